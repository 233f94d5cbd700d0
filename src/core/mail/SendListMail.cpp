#include "core/mail/SendListMail.h"

#include "core/base/AppState.h"
#include "core/base/EventPump.h"
#include "core/base/FileParts.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/base/UserInteraction.h"
#include "core/list/AddressList.h"
#include "core/list/AddressValidation.h"

#include <QObject>
#include <QStringList>
#include <optional>

namespace {

Session& RequireSession() {
    const MailSessionPtr& s = MailSession();
    if (!s || !s->LoggedOn())
        throw MailError(MailErr::LogonFailed,
                        QStringLiteral("There is no mail session to send with."));
    return *s;
}

bool sendRunning = false;

// A send is an operation that the Cancel button of its dialog stops; the
// running flag lets closing the main window wait for it.
class SendOperation : public OperationScope {
public:
    explicit SendOperation(Pointer pointer) : OperationScope(Cancel::Button, pointer) {
        sendRunning = true;
    }
    ~SendOperation() { sendRunning = false; }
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

// True when the address resolves to exactly one Internet address, as
// SendOneMessage will resolve it.
bool IsSendable(const QString& address) {
    Recipient r;
    r.SetAddress(address);
    try {
        r.Resolve();
        return true;
    } catch (const MailError&) {
        return false;
    }
}

// Sends to every valid entry of the list. An entry that passes the address
// rule but is not one Internet address (a blank, a comma, angle brackets, a
// control character) is refused before anything reaches a server: it goes
// into `skipped` and the run goes on. True when the run was not cancelled.
bool SendToList(const MessageDraft& draft, const AddressListModel& list, Progress& progress,
                QStringList& skipped) {
    const qsizetype n = list.Count();
    progress.Start(n);
    const QString smtp = QStringLiteral("SMTP:");
    for (qsizetype i = 0; i < n; ++i) {
        if (progress.Cancelled())
            return false;
        const QString entry = list.At(i);
        if (!IsValidAddress(entry))
            continue;
        const QString address = entry.contains(smtp) ? entry : smtp + entry;
        if (!IsSendable(address)) {
            skipped.append(entry);
            continue;
        }
        SendOneMessage(address, draft);
        progress.Sent(i + 1);
    }
    return true;
}

// One line of the skipped-entries box: control characters shown as
// U+FFFD, a long entry cut short.
QString ShownEntry(const QString& entry) {
    constexpr qsizetype kMaxShown = 100;
    QString shown = entry.left(kMaxShown);
    for (QChar& c : shown) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            c = QChar(QChar::ReplacementCharacter);
    }
    if (entry.size() > kMaxShown)
        shown += QStringLiteral("...");
    return shown;
}

void ShowSkippedEntries(const QStringList& skipped) {
    constexpr qsizetype kListed = 10;
    const QString crlf = QStringLiteral("\r\n");
    const qsizetype n = skipped.size();
    QString text =
        n == 1 ? QObject::tr("1 address was skipped because it is not a valid email address:")
               : QObject::tr("%1 addresses were skipped because they are not valid email "
                             "addresses:")
                     .arg(n);
    for (qsizetype i = 0; i < n && i < kListed; ++i)
        text += crlf + ShownEntry(skipped[i]);
    if (n > kListed)
        text += crlf + QObject::tr("and %1 more").arg(n - kListed);
    ShowMessageBox(text, MsgStyle::Exclamation);
}

// Delivers the Outbox, letting window events run between messages.
// Nothing when the profile has no transport: its messages stay queued.
std::optional<OutboxDelivery> DeliverOutbox() {
    try {
        return RequireSession().DeliverQueued([] { DoEvents(); });
    } catch (const MailError&) {
        return std::nullopt;
    }
}

// One box for whatever the delivery of the Outbox could not do, with the
// server's replies.
void ShowDeliveryProblems(const OutboxDelivery& r) {
    if (r.problems.empty())
        return;
    using Fate = OutboxDelivery::Fate;
    constexpr size_t kListed = 10;
    const QString crlf = QStringLiteral("\r\n");
    qsizetype unsent = r.notTried;
    bool moved = false;
    for (const auto& p : r.problems) {
        unsent += p.fate != Fate::SentNotRemoved;
        moved = moved || p.fate == Fate::MovedToFailed;
    }
    QString text;
    if (unsent == 0)
        text = QObject::tr("The messages in the Outbox were sent, but not every one could be "
                           "removed from it:");
    else if (r.queued == 1)
        text = QObject::tr("The message in the Outbox could not be sent:");
    else
        text = QObject::tr("%1 of the %2 messages in the Outbox could not be sent:")
                   .arg(unsent)
                   .arg(r.queued);
    for (size_t i = 0; i < r.problems.size() && i < kListed; ++i) {
        const auto& p = r.problems[i];
        text += crlf + p.text;
        if (p.fate == Fate::MovedToFailed)
            text += QObject::tr(" It was moved to the folder \"Failed\".");
        else if (p.fate == Fate::StaysQueued)
            text += QObject::tr(" It stays in the Outbox.");
    }
    if (r.problems.size() > kListed)
        text += crlf + QObject::tr("and %1 more").arg(r.problems.size() - kListed);
    if (r.notTried == 1)
        text += crlf + QObject::tr("1 more message was not tried; it stays in the Outbox.");
    else if (r.notTried > 1)
        text += crlf + QObject::tr("%1 more messages were not tried; they stay in the Outbox.")
                           .arg(r.notTried);
    if (moved)
        text += crlf + crlf + QObject::tr("The folder \"Failed\" is %1.").arg(r.failedFolder);
    ShowMessageBox(text, MsgStyle::Exclamation);
}

// Sends to the recipients chosen in the address books. True when the run
// went through: not cancelled, and something was chosen.
bool SendToChosen(const MessageDraft& draft, Progress& progress) {
    SelectRecipients();
    const auto chosen = SelectedRecipients();
    if (!chosen || chosen->Count() == 0)
        return false;
    progress.Start(chosen->Count());
    qsizetype k = 0;
    for (const RecipientPtr& r : *chosen) {
        if (progress.Cancelled())
            return false;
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
    return true;
}

} // namespace

SendBlock ProfileSendBlock() {
    const MailSessionPtr& s = MailSession();
    if (!s || !s->LoggedOn())
        return SendBlock::NoSession;
    if (s->SenderAddress().trimmed().isEmpty())
        return SendBlock::NoSender;
    if (!s->HasTransport())
        return SendBlock::NoTransport;
    return SendBlock::None;
}

QString SendBlockText(SendBlock block) {
    switch (block) {
    case SendBlock::NoSender:
        return QObject::tr("This profile has no sender e-mail address, so no message can be "
                           "sent with it.");
    case SendBlock::NoTransport:
        return QObject::tr("This profile has no outgoing mail server, so no message can be "
                           "sent with it.");
    case SendBlock::NoSession:
        return QObject::tr("There is no mail session to send with.");
    case SendBlock::None:
        break;
    }
    return QString();
}

bool SendIsRunning() {
    return sendRunning;
}

// When the Outbox holds messages, asks whether to send them before the
// list. False when the user cancels the command.
bool OfferQueuedMessages() {
    qsizetype n = 0;
    try {
        Session& session = RequireSession();
        if (!session.HasTransport())
            return true;
        n = session.QueuedCount();
    } catch (const MailError&) {
        return true; // SendListMail reports a missing session
    }
    if (n == 0)
        return true;
    const QString text =
        n == 1 ? QObject::tr("The Outbox holds 1 message that was not sent yet. Do you want to "
                             "send it now?")
               : QObject::tr("The Outbox holds %1 messages that were not sent yet. Do you want "
                             "to send them now?")
                     .arg(n);
    const int answer = ShowMessageBox(text, MsgStyle::YesNoCancel | MsgStyle::Question);
    if (answer == MsgResult::Cancel)
        return false;
    if (answer == MsgResult::Yes) {
        std::optional<OutboxDelivery> report;
        {
            SendOperation sending(OperationScope::Pointer::Wait);
            SetStatusText(QObject::tr("Sending mail..."));
            report = DeliverOutbox();
        }
        if (report)
            ShowDeliveryProblems(*report);
    }
    return true;
}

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
        chosen = RequireSession().AddressBook(QObject::tr("Select Recipients"), QObject::tr("&To"));
    } catch (const MailError&) {
        return; // cancelled or failed: nothing is sent
    }
    SelectedRecipients() = chosen;
    if (!chosen || chosen->Count() == 0)
        ShowMessageBox(QObject::tr("No recipients were selected."), MsgStyle::Exclamation);
}

void SendListMail(const MessageDraft& draft, const AddressListModel& list, ProgressReport& report) {
    SendOperation sending(OperationScope::Pointer::Wait);
    Progress progress(report);
    SetStatusText(QObject::tr("Sending mail..."));
    report.SetText(QObject::tr("Logging on to mail service..."));
    DoEventsNow();

    std::optional<MailError> failure;
    QStringList skipped;
    std::optional<OutboxDelivery> delivery;
    try {
        // A profile that cannot send queues nothing: the messages would only
        // wait in the Outbox without a sender or a way out.
        if (const SendBlock block = ProfileSendBlock();
            block == SendBlock::NoSender || block == SendBlock::NoTransport)
            throw MailError(MailErr::NoSupport,
                            SendBlockText(block) +
                                QStringLiteral(" No message was queued; set the profile up with "
                                               "Tools > Settings..., Mail Profiles..."));
        if (!progress.Cancelled()) {
            MessageDraft message = draft;
            if (message.subject.isEmpty())
                message.subject = QStringLiteral(" ");

            report.BeginBar();
            const bool complete = list.Count() > 0 ? SendToList(message, list, progress, skipped)
                                                   : SendToChosen(message, progress);

            // Only a complete run delivers the queue.
            if (complete && !progress.Cancelled()) {
                report.Close();
                if (AppSettings().Flag(Settings::Key::SendNow))
                    delivery = DeliverOutbox();
            }
        }
    } catch (const MailError& e) {
        failure = e;
    } catch (const std::exception& e) {
        failure = MailError(MailErr::CallFailed, QString::fromLocal8Bit(e.what()));
    }
    if (failure)
        ShowMessageBox(
            UnexpectedErrorText(QObject::tr("An error occurred while trying to send mail."),
                                QStringLiteral("SendListMail"), failure->number,
                                failure->description, SupportLine::AddressAlone),
            MsgStyle::Critical);
    report.Close();
    if (!skipped.isEmpty())
        ShowSkippedEntries(skipped);
    if (delivery)
        ShowDeliveryProblems(*delivery);
}
