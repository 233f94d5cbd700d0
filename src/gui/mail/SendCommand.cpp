/*
 * Runs the Send Mail and Send Test commands. Each checks that no operation is busy, logs on when
 * needed and makes sure the profile can send, then runs the send with a SendDialogProgress that
 * drives the "Sending Email" dialog. The closeAfterSend flag, set by StopSendAndClose, is read
 * once the run returns and then closes the main window through a zero-delay timer. The list send
 * leaves its closing status in RunEndText, which ShowCommandEnd shows or replaces with the address
 * count. Addresses the server refused for good can be taken off the list afterwards, and an
 * optional observer sees every progress text.
 */
#include "gui/mail/SendCommand.h"

#include "core/base/AppState.h"
#include "core/base/EventPump.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/base/UserInteraction.h"
#include "core/list/AddressCount.h"
#include "core/list/AddressList.h"
#include "core/list/AddressValidation.h"
#include "core/mail/Logon.h"
#include "core/mail/Mail.h"
#include "core/send/SendListMail.h"
#include "gui/base/CommandTable.h"
#include "gui/base/MainWorkspace.h"
#include "gui/compose/MessageEditor.h"
#include "gui/list/ListDocument.h"
#include "gui/mail/frmProfiles.h"
#include "gui/mail/frmSendMail.h"
#include "gui/mail/frmSendTest.h"
#include "gui/merge/MergeCommands.h"

#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <memory>

namespace {

// The main window closes once the running send has ended.
bool closeAfterSend = false;

// A function-local static, so the observer exists on first use; an empty function means no
// observer is set.
SendProgressObserver& Observer() {
    static SendProgressObserver observer;
    return observer;
}

// The run's progress in the "Sending Email" dialog: the text under the bar,
// the bar's position, and Cancel.
class SendDialogProgress : public ProgressReport {
public:
    // The dialog is owned here and destroyed by Close or with this object; after that every report
    // method leaves it alone.
    explicit SendDialogProgress(QWidget* owner) : dialog_(std::make_unique<frmSendMail>(owner)) {}
    void Show() { dialog_->show(); }
    void SetText(const QString& text) override {
        if (!dialog_)
            return;
        dialog_->SetUpdateText(text);
        // The observer gets the dialog after its text has changed, so a watcher can read it or
        // cancel the run.
        if (Observer())
            Observer()(*dialog_);
    }
    void BeginBar() override {
        if (dialog_)
            dialog_->picPercentBar->DrawTo(position_);
    }
    void SetBarSteps(qsizetype count) override {
        // The bar runs from 10 to ScaleWidth, split into count steps: a width of 410 and 100 steps
        // give 4 per step, so position_ reaches 410 after the last StepBar.
        if (dialog_)
            step_ = float(dialog_->picPercentBar->ScaleWidth() - 10) / float(count);
    }
    void StepBar() override {
        position_ += step_;
        if (dialog_)
            dialog_->picPercentBar->DrawTo(position_);
    }
    // Cancel in the dialog sets DialogCancelled.
    bool CancelRequested() override { return App().DialogCancelled; }
    void Close() override { dialog_.reset(); }

private:
    std::unique_ptr<frmSendMail> dialog_;
    // The bar starts 10 units in, which is why SetBarSteps leaves those 10 out of the span it
    // divides.
    float position_ = 10;
    float step_ = 0;
};

} // namespace

bool EnsureProfileCanSend() {
    // Repeats until the profile can send or the user stops; each pass reads the block again after
    // the edited profile has been logged on with.
    for (;;) {
        const SendBlock block = ProfileSendBlock();
        if (block == SendBlock::None || block == SendBlock::NoSession)
            return true; // without a session SendListMail reports it
        const QString crlf = QStringLiteral("\r\n");
        const QString text =
            SendBlockText(block) + crlf + crlf +
            QObject::tr("Choose OK to open the profile editor and set it up, or Cancel to stop. "
                        "No message has been queued.");
        // Any answer but OK stops the send.
        if (ShowMessageBox(text, MsgStyle::OkCancel | MsgStyle::Exclamation) != MsgResult::Ok)
            return false;
        const QString saved = EditMailProfile(DialogOwner(), MailSession()->ProfileName());
        // An empty name means the editor was cancelled; a failed logon with the saved profile also
        // ends the loop.
        if (saved.isEmpty() || !LogonWithProfile(saved))
            return false;
    }
}

void StopSendAndClose() {
    // DialogCancelled makes the running send stop at its next CancelRequested check;
    // closeAfterSend is read once the run has returned.
    App().DialogCancelled = true;
    closeAfterSend = true;
}

void SetSendProgressObserver(SendProgressObserver observer) {
    Observer() = std::move(observer);
}

namespace {

// Removes the entries whose address the server refused for good.
void RemoveRefusedEntries(const QStringList& refused) {
    // Refused addresses are compared lower-cased, so case differences between the server's report
    // and the list do not matter.
    QSet<QString> gone;
    for (const QString& a : refused)
        gone.insert(a.toLower());
    AddressListModel& list = AddressList();
    // One flag per entry, filled in the loop and handed to RemoveFlagged so all removals happen at
    // once.
    std::vector<char> remove(size_t(list.Count()), 0);
    const QString smtp = QStringLiteral("SMTP:");
    qsizetype n = 0;
    for (qsizetype i = 0; i < list.Count(); ++i) {
        QString entry = list.At(i).trimmed();
        if (const qsizetype at = entry.indexOf(smtp); at >= 0)
            entry = entry.mid(at + smtp.size()).trimmed();
        if (gone.contains(entry.toLower())) {
            remove[size_t(i)] = 1;
            ++n;
        }
    }
    // When nothing matched, the list and its changed flag stay as they were.
    if (n == 0)
        return;
    list.RemoveFlagged(remove);
    App().ListChanged = true;
}

// The status text a run ended with, shown once the command is done.
QString& RunEndText() {
    // Shared between SendListMail and ShowCommandEnd; emptied before each run and again once it
    // has been shown.
    static QString text;
    return text;
}

} // namespace

void SendListMail() {
    MainWorkspace* form = Workspace();
    // Without a workspace an empty draft is used.
    const MessageDraft draft = form ? CurrentMessageDraft(form) : MessageDraft{};
    SendListOptions options;
    options.listPath = CurrentListPath();
    bool mergeOk = true;
    // PrepareMergeForSend reports through mergeOk; false stops the command before any dialog is
    // shown.
    options.merge = PrepareMergeForSend(draft, mergeOk);
    if (!mergeOk)
        return;
    // OfferResume may change options; false means the user chose not to go on.
    if (!OfferResume(draft, AddressList(), &options))
        return;
    SendDialogProgress progress(DialogOwner());
    progress.Show();
    // The four-argument SendListMail does the run; this one only wraps it with the dialog and the
    // follow-up.
    const SendListResult result = SendListMail(draft, AddressList(), progress, options);
    RunEndText() = result.statusText;
    // Refused entries are removed only when the result asks for it.
    if (result.removeRefused)
        RemoveRefusedEntries(result.refused);
}

namespace {

// The run's summary when there was a run, the address count otherwise.
void ShowCommandEnd() {
    // Empty text means no run ended with a status, so the address count is shown instead.
    if (RunEndText().isEmpty())
        ShowAddressCount();
    else
        SetStatusText(RunEndText());
    RunEndText().clear();
}

} // namespace

void SendMailCommand(MainWorkspace* form) {
    if (OperationBusy())
        return;
    // Cleared before each command so a Cancel from an earlier run does not stop this one.
    App().DialogCancelled = false;
    // Any answer but Yes, Cancel included, puts focus back in the empty box and sends nothing.
    if (form->SubjectBox()->text().isEmpty() &&
        ShowMessageBox(
            QObject::tr("This message has no subject. Are you sure you want to send it?"),
            MsgStyle::YesNoCancel | MsgStyle::Question) != MsgResult::Yes) {
        form->SubjectBox()->setFocus();
        return;
    }
    if (MessageBodyEmpty(form) &&
        ShowMessageBox(QObject::tr("This message is blank.  Are you sure you want to send it?"),
                       MsgStyle::YesNoCancel | MsgStyle::Question) != MsgResult::Yes) {
        form->BodyBox()->setFocus();
        return;
    }
    // With no session one is created and logged on; a failure ends the command.
    if (!MailSession() && !CreateSessionAndLogon())
        return;
    if (!EnsureProfileCanSend()) {
        ShowAddressCount();
        return;
    }
    // Reset before the run so that only a StopSendAndClose during this command closes the window.
    closeAfterSend = false;
    RunEndText().clear();
    // When OfferQueuedMessages returns false, or a close was asked for meanwhile, the list send is
    // skipped.
    if (OfferQueuedMessages() && !closeAfterSend)
        SendListMail();
    if (closeAfterSend) {
        closeAfterSend = false;
        // The close is queued on the event loop instead of being called from inside the command
        // handler.
        QTimer::singleShot(0, form->Window(), &QWidget::close);
        return;
    }
    form->LayoutPass();
    ShowCommandEnd();
}

namespace {

// The test send's recipient and whose data fills its merge fields in.
struct TestChoice {
    QString address;
    QString mergeAs;
};

// The one Internet address typed into `box`, or nothing after telling the
// user it is not one.
std::optional<QString> TypedMailbox(const QComboBox* box) {
    // The text must pass IsValidAddress and SendableAddress must give a mailbox; if either fails
    // the message quotes the trimmed text.
    const QString address = box->currentText().trimmed();
    if (IsValidAddress(address))
        if (std::optional<QString> mailbox = SendableAddress(address))
            return mailbox;
    ShowMessageBox(QObject::tr("\"%1\" is not a valid email address.").arg(address),
                   MsgStyle::Exclamation);
    return std::nullopt;
}

// Where the test goes: the address used last, else the profile's own; with
// `merge`, also whose data fills it in: one of the list's addresses, the
// first with a row unless the user picks another. Nothing on Cancel.
std::optional<TestChoice> AskTestAddress(std::shared_ptr<const MergeMessage> merge) {
    // Choices are the remembered address, then the profile's sender; blanks and case-insensitive
    // duplicates are left out, so both can collapse into one entry.
    const QString remembered = AppSettings().Text(Settings::Key::TestAddress).trimmed();
    const QString own = MailSession() ? MailSession()->SenderAddress().trimmed() : QString();
    QStringList choices;
    for (const QString& a : {remembered, own})
        if (!a.isEmpty() && !choices.contains(a, Qt::CaseInsensitive))
            choices << a;
    frmSendTest dialog(DialogOwner(), choices, std::move(merge));
    // The same dialog is shown again after an invalid address, with what was typed still in it,
    // until both boxes hold valid addresses or the user cancels.
    for (;;) {
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        const std::optional<QString> mailbox = TypedMailbox(dialog.cboTexts);
        if (!mailbox)
            continue;
        TestChoice choice{*mailbox, {}};
        // When cboChoice is null, mergeAs stays empty.
        if (dialog.cboChoice) {
            const std::optional<QString> mergeAs = TypedMailbox(dialog.cboChoice);
            if (!mergeAs)
                continue;
            choice.mergeAs = *mergeAs;
        }
        // The address is remembered only after every box passed, so a cancelled or invalid attempt
        // changes no setting.
        AppSettings().SetText(Settings::Key::TestAddress, *mailbox);
        return choice;
    }
}

} // namespace

void SendTestCommand(MainWorkspace* form) {
    if (OperationBusy())
        return;
    App().DialogCancelled = false;
    if (!MailSession() && !CreateSessionAndLogon())
        return;
    if (!EnsureProfileCanSend()) {
        ShowAddressCount();
        return;
    }
    // The draft and merge are prepared only after the logon and the profile check have passed.
    const MessageDraft draft = CurrentMessageDraft(form);
    bool mergeOk = true;
    const std::shared_ptr<const MergeMessage> merge = PrepareMergeForSend(draft, mergeOk);
    if (!mergeOk)
        return;
    const std::optional<TestChoice> choice = AskTestAddress(merge);
    if (!choice)
        return;
    closeAfterSend = false;
    SendListResult result;
    {
        SendDialogProgress progress(DialogOwner());
        progress.Show();
        result = SendTestMessage(draft, choice->address, progress, {merge, choice->mergeAs});
    }
    if (closeAfterSend) {
        closeAfterSend = false;
        QTimer::singleShot(0, form->Window(), &QWidget::close);
        return;
    }
    form->LayoutPass();
    SetStatusText(result.statusText);
}

void RegisterSendCommands(CommandTable& table, MainWorkspace* form) {
    // toolbarSlot 0 gives Send Mail a toolbar button; the test command has no slot.
    table.Add({.name = QStringLiteral("mnuSend"),
               .caption = QObject::tr("Send &Mail"),
               .toolbarSlot = 0,
               .handler = [form] { SendMailCommand(form); }});
    table.Add({.name = QStringLiteral("mnuSendTest"),
               .caption = QObject::tr("Send a &Test to Myself..."),
               .description = QObject::tr("Sends the message once to your own address, as the "
                                          "list would get it."),
               .handler = [form] { SendTestCommand(form); }});
}
