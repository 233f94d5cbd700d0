#include "mail/SendListMail.h"

#include "app/AppState.h"
#include "app/DialogHelpers.h"
#include "app/EventPump.h"
#include "app/MessageBox.h"
#include "app/SettingsStore.h"
#include "app/StatusBar.h"
#include "app/frmMain.h"
#include "compose/MessageEditor.h"
#include "compose/frmAttachments.h"
#include "list/AddressList.h"
#include "list/AddressValidation.h"
#include "list/ListDocument.h"
#include "mail/Logon.h"
#include "mail/frmSendMail.h"

#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

SendProgressObserver& Observer() {
    static SendProgressObserver observer;
    return observer;
}

// A whole number from a setting of section Settings; text that is no number
// counts as the default.
int ReadSettingNumber(const QString& key, int defaultValue) {
    int value = defaultValue;
    if (!ParseSettingInt(
            ReadSetting(QStringLiteral("Settings"), key, QString::number(defaultValue)), &value))
        value = defaultValue;
    return value;
}

Session& RequireSession() {
    const MailSessionPtr& s = MailSession();
    if (!s || !s->LoggedOn())
        throw MailError(MailErr::LogonFailed,
                        QStringLiteral("There is no mail session to send with."));
    return *s;
}

bool sendRunning = false;
bool closeAfterSend = false;

// Keeps every command that changes the list from running while messages go
// out (the run lets window events run), and a second Send from starting
// inside this one. A close asked for meanwhile happens once the run is over.
class SendBusyGuard {
public:
    SendBusyGuard() {
        App().OperationBusy = true;
        sendRunning = true;
    }
    ~SendBusyGuard() {
        App().OperationBusy = false;
        sendRunning = false;
        if (closeAfterSend) {
            closeAfterSend = false;
            if (frmMain* form = App().MainForm)
                QTimer::singleShot(0, form, &QWidget::close);
        }
    }
    SendBusyGuard(const SendBusyGuard&) = delete;
    SendBusyGuard& operator=(const SendBusyGuard&) = delete;

private:
    ListBusyScope list_;
};

// The dialog's progress: the bar's position and the text under it.
class Progress {
public:
    explicit Progress(frmSendMail& dialog) : dialog_(dialog) {}
    void SetText(const QString& text) {
        dialog_.SetUpdateText(text);
        if (Observer())
            Observer()(dialog_);
    }
    void Start(qsizetype count) {
        step_ = float(dialog_.picPercentBar->ScaleWidth() - 10) / float(count);
        Advance();
        SetText(QObject::tr("Sending message to each address..."));
        DoEvents();
    }
    // After each message: one step further, the running number, pending events.
    void Sent(qsizetype number) {
        Advance();
        SetText(prefix_ + QString::number(number) + QLatin1Char(')'));
        DoEvents();
    }
    void Advance() {
        position_ += step_;
        dialog_.picPercentBar->DrawTo(position_);
    }

private:
    frmSendMail& dialog_;
    float position_ = 10;
    float step_ = 0;
    const QString prefix_ = QObject::tr("Sending message to each address (");
};

void SendToList(const QString& subject, const QString& body, int importance, Progress& progress) {
    const qsizetype n = AddressList().Count();
    progress.Start(n);
    const QString smtp = QStringLiteral("SMTP:");
    for (qsizetype i = 0; i < n; ++i) {
        if (App().DialogCancelled)
            return;
        const QString entry = AddressList().At(i);
        if (!IsValidAddress(entry))
            continue;
        SendOneMessage(entry.contains(smtp) ? entry : smtp + entry, subject, body, importance);
        progress.Sent(i + 1);
    }
}

void SendToChosen(const QString& subject, const QString& body, int importance, Progress& progress) {
    SelectRecipients();
    const auto chosen = SelectedRecipients();
    if (!chosen || chosen->Count() == 0)
        return;
    progress.Start(chosen->Count());
    qsizetype k = 0;
    for (const RecipientPtr& r : *chosen) {
        if (App().DialogCancelled)
            return;
        if (r->DisplayType() == 1 || r->DisplayType() == 5) {
            // A distribution list: one message to each member, one level deep.
            for (const AddressEntryPtr& member : *r->AddressEntry()->Members()) {
                // A member that is itself a list has no address: it goes by its name.
                const QString a = member->Address().isEmpty() ? member->Name() : member->Address();
                const QString type =
                    a.contains(QLatin1Char('@')) ? QStringLiteral("SMTP:") : QStringLiteral("EX:");
                SendOneMessage(type + a, subject, body, importance);
                progress.Sent(++k);
            }
        } else {
            SendOneMessage(r->Address(), subject, body, importance);
            progress.Sent(++k);
        }
    }
}

} // namespace

bool SendIsRunning() {
    return sendRunning;
}

void StopSendAndClose() {
    App().DialogCancelled = true;
    closeAfterSend = true;
}

void SetSendProgressObserver(SendProgressObserver observer) {
    Observer() = std::move(observer);
}

std::shared_ptr<RecipientCollection>& SelectedRecipients() {
    static std::shared_ptr<RecipientCollection> selected;
    return selected;
}

void SendOneMessage(const QString& address, const QString& subject, const QString& body,
                    int importance) {
    const QStringList files = AttachmentFiles();
    const qsizetype count = files.size();
    MessagePtr message = RequireSession().Outbox()->Messages()->Add();
    message->SetSubject(subject);
    message->SetText(body + QStringLiteral("\r\n\r\n"));
    message->SetImportance(importance);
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

void SendListMail() {
    SendBusyGuard busy;
    auto dialog = std::make_unique<frmSendMail>(App().MainForm);
    Progress progress(*dialog);
    dialog->show();
    SetStatusText(QObject::tr("Sending mail..."));
    progress.SetText(QObject::tr("Logging on to mail service..."));
    DoEventsNow();

    std::optional<MailError> failure;
    try {
        if (!App().DialogCancelled) {
            const frmMain* form = App().MainForm;
            QString subject = form ? MessageSubject(form) : QString();
            if (subject.isEmpty())
                subject = QStringLiteral(" ");
            const QString body = form ? MessageBodyText(form) : QString();
            const int importance = ReadSettingNumber(QStringLiteral("Urgency"), 1);

            dialog->picPercentBar->DrawTo(10);
            if (AddressList().Count() > 0)
                SendToList(subject, body, importance, progress);
            else
                SendToChosen(subject, body, importance, progress);

            if (!App().DialogCancelled) {
                dialog.reset();
                if (ReadSettingNumber(QStringLiteral("SendNow"), 0) == 1) {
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

void SendMailCommand(frmMain* form) {
    if (App().OperationBusy)
        return;
    App().DialogCancelled = false;
    if (form->txtEmailSubject->text().isEmpty() &&
        ShowMessageBox(
            QObject::tr("This message has no subject. Are you sure you want to send it?"),
            MsgStyle::YesNoCancel | MsgStyle::Question) != MsgResult::Yes) {
        form->txtEmailSubject->setFocus();
        return;
    }
    if (MessageBodyEmpty(form) &&
        ShowMessageBox(QObject::tr("This message is blank.  Are you sure you want to send it?"),
                       MsgStyle::YesNoCancel | MsgStyle::Question) != MsgResult::Yes) {
        form->txtEmailBody->setFocus();
        return;
    }
    if (!MailSession() && !CreateSessionAndLogon())
        return;
    {
        WaitCursor hourglass;
        SendListMail();
    }
    form->LayoutPass();
    ShowAddressCount();
}

void ConnectSendCommands(frmMain* form) {
    form->ConnectCommand(QStringLiteral("mnuSend"), [form] { SendMailCommand(form); });
}
