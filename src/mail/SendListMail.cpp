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
bool SendToList(const QString& subject, const QString& body, int importance, Progress& progress,
                QStringList& skipped) {
    const qsizetype n = AddressList().Count();
    progress.Start(n);
    const QString smtp = QStringLiteral("SMTP:");
    for (qsizetype i = 0; i < n; ++i) {
        if (App().DialogCancelled)
            return false;
        const QString entry = AddressList().At(i);
        if (!IsValidAddress(entry))
            continue;
        const QString address = entry.contains(smtp) ? entry : smtp + entry;
        if (!IsSendable(address)) {
            skipped.append(entry);
            continue;
        }
        SendOneMessage(address, subject, body, importance);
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
            SendBusyGuard busy;
            WaitCursor hourglass;
            SetStatusText(QObject::tr("Sending mail..."));
            report = DeliverOutbox();
        }
        if (report)
            ShowDeliveryProblems(*report);
    }
    return true;
}

// Sends to the recipients chosen in the address books. True when the run
// went through: not cancelled, and something was chosen.
bool SendToChosen(const QString& subject, const QString& body, int importance, Progress& progress) {
    SelectRecipients();
    const auto chosen = SelectedRecipients();
    if (!chosen || chosen->Count() == 0)
        return false;
    progress.Start(chosen->Count());
    qsizetype k = 0;
    for (const RecipientPtr& r : *chosen) {
        if (App().DialogCancelled)
            return false;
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
    return true;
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
    QStringList skipped;
    std::optional<OutboxDelivery> delivery;
    try {
        if (!App().DialogCancelled) {
            const frmMain* form = App().MainForm;
            QString subject = form ? MessageSubject(form) : QString();
            if (subject.isEmpty())
                subject = QStringLiteral(" ");
            const QString body = form ? MessageBodyText(form) : QString();
            const int importance = ReadSettingNumber(QStringLiteral("Urgency"), 1);

            dialog->picPercentBar->DrawTo(10);
            const bool complete = AddressList().Count() > 0
                                      ? SendToList(subject, body, importance, progress, skipped)
                                      : SendToChosen(subject, body, importance, progress);

            // Only a complete run delivers the queue.
            if (complete && !App().DialogCancelled) {
                dialog.reset();
                if (ReadSettingNumber(QStringLiteral("SendNow"), 0) == 1)
                    delivery = DeliverOutbox();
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
                           QStringLiteral("SendListMail"), failure->number, failure->description,
                           SupportLine::AddressAlone),
                       MsgStyle::Critical);
    dialog.reset();
    if (!skipped.isEmpty())
        ShowSkippedEntries(skipped);
    if (delivery)
        ShowDeliveryProblems(*delivery);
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
    if (!OfferQueuedMessages())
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
