#include "core/mail/SendListMail.h"

#include "core/base/AppState.h"
#include "core/base/EventPump.h"
#include "core/base/FileParts.h"
#include "core/base/MessageBox.h"
#include "core/base/SettingsStore.h"
#include "core/base/StatusText.h"
#include "core/base/UserInteraction.h"
#include "core/list/AddressList.h"
#include "core/list/AddressValidation.h"

#include <QObject>

namespace {

Session& RequireSession() {
    const MailSessionPtr& s = MailSession();
    if (!s || !s->LoggedOn())
        throw MailError(MailErr::LogonFailed,
                        QStringLiteral("There is no mail session to send with."));
    return *s;
}

// Keeps the list operations that check OperationBusy from changing the list
// while messages go out, and a second Send from starting inside this one.
class SendBusyGuard {
public:
    SendBusyGuard() { App().OperationBusy = true; }
    ~SendBusyGuard() { App().OperationBusy = false; }
    SendBusyGuard(const SendBusyGuard&) = delete;
    SendBusyGuard& operator=(const SendBusyGuard&) = delete;
};

// The run's progress: one step of the bar per message, and the running
// number in the text.
class Progress {
public:
    explicit Progress(ProgressReport& report) : report_(report) {}
    void Start(qsizetype count) {
        report_.SetBarSteps(count);
        report_.StepBar();
        report_.SetText(QObject::tr("Sending message to each address..."));
        DoEvents();
    }
    // After each message: one step further, the running number, pending events.
    void Sent(qsizetype number) {
        report_.StepBar();
        report_.SetText(prefix_ + QString::number(number) + QLatin1Char(')'));
        DoEvents();
    }
    bool Cancelled() { return report_.CancelRequested(); }

private:
    ProgressReport& report_;
    const QString prefix_ = QObject::tr("Sending message to each address (");
};

void SendToList(const MessageDraft& draft, const AddressListModel& list, Progress& progress) {
    const qsizetype n = list.Count();
    progress.Start(n);
    const QString smtp = QStringLiteral("SMTP:");
    for (qsizetype i = 0; i < n; ++i) {
        if (progress.Cancelled())
            return;
        const QString entry = list.At(i);
        if (!IsValidAddress(entry))
            continue;
        SendOneMessage(entry.contains(smtp) ? entry : smtp + entry, draft);
        progress.Sent(i + 1);
    }
}

void SendToChosen(const MessageDraft& draft, Progress& progress) {
    SelectRecipients();
    const auto chosen = SelectedRecipients();
    if (!chosen || chosen->Count() == 0)
        return;
    progress.Start(chosen->Count());
    qsizetype k = 0;
    for (const RecipientPtr& r : *chosen) {
        if (progress.Cancelled())
            return;
        if (r->DisplayType() == 1 || r->DisplayType() == 5) {
            // A distribution list: one message to each member, one level deep.
            for (const AddressEntryPtr& member : *r->AddressEntry()->Members()) {
                // A member that is itself a list has no address: it goes by its name.
                const QString a = member->Address().isEmpty() ? member->Name() : member->Address();
                const QString type =
                    a.contains(QLatin1Char('@')) ? QStringLiteral("SMTP:") : QStringLiteral("EX:");
                SendOneMessage(type + a, draft);
                progress.Sent(++k);
            }
        } else {
            SendOneMessage(r->Address(), draft);
            progress.Sent(++k);
        }
    }
}

} // namespace

std::shared_ptr<RecipientCollection>& SelectedRecipients() {
    static std::shared_ptr<RecipientCollection> selected;
    return selected;
}

void SendOneMessage(const QString& address, const MessageDraft& draft) {
    const QStringList& files = draft.attachments;
    const qsizetype count = files.size();
    MessagePtr message = RequireSession().Outbox()->Messages()->Add();
    message->SetSubject(draft.subject);
    message->SetText(draft.body + QStringLiteral("\r\n\r\n"));
    message->SetImportance(draft.importance);
    const qsizetype position = message->Text().size();

    RecipientPtr recipient = message->Recipients()->Add();
    recipient->SetAddress(address);
    recipient->SetType(RecipType::To);
    recipient->Resolve();

    for (qsizetype i = 0; i < count; ++i) {
        AttachmentPtr attachment = message->Attachments()->Add();
        attachment->SetType(AttachType::FileData);
        attachment->SetPosition(position);
        attachment->SetName(GetFilePart(files[i]));
        attachment->ReadFromFile(files[i]);
    }
    message->Update();
    message->Send(false);
}

void SelectRecipients() {
    SelectedRecipients().reset();
    std::shared_ptr<RecipientCollection> chosen;
    try {
        chosen = RequireSession().AddressBook(QObject::tr("Select Recipients"), true, 1,
                                              QObject::tr("&To"));
    } catch (const MailError&) {
        return; // cancelled or failed: nothing is sent
    }
    SelectedRecipients() = chosen;
    if (!chosen || chosen->Count() == 0)
        ShowMessageBox(QObject::tr("No recipients were selected."), MsgStyle::Exclamation);
}

void SendListMail(const MessageDraft& draft, const AddressListModel& list, ProgressReport& report) {
    SendBusyGuard busy;
    Progress progress(report);
    SetStatusText(QObject::tr("Sending mail..."));
    report.SetText(QObject::tr("Logging on to mail service..."));
    DoEventsNow();

    std::optional<MailError> failure;
    try {
        if (!progress.Cancelled()) {
            MessageDraft message = draft;
            if (message.subject.isEmpty())
                message.subject = QStringLiteral(" ");

            report.BeginBar();
            if (list.Count() > 0)
                SendToList(message, list, progress);
            else
                SendToChosen(message, progress);

            if (!progress.Cancelled()) {
                report.Close();
                if (ReadLenientIntSetting(QStringLiteral("Settings"), QStringLiteral("SendNow"),
                                          0) == 1) {
                    try {
                        RequireSession().DeliverNow();
                    } catch (const std::exception&) {
                        // What cannot be delivered now stays queued.
                    }
                }
            }
        }
    } catch (const MailError& e) {
        failure = e;
    } catch (const std::exception& e) {
        failure = MailError(MailErr::CallFailed, QString::fromLocal8Bit(e.what()));
    }
    if (failure)
        ShowMessageBox(UnexpectedErrorText(
                           QObject::tr("An error occurred while trying to send mail."),
                           QStringLiteral("SendListMail"), failure->number, failure->description),
                       MsgStyle::Critical);
}
