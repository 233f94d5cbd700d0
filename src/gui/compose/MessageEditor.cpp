/*
 * Message pane commands and the message text as other code reads it. MessageBodyText turns the
 * document's separators into CR LF; drafts, body lines and the saved text file all go through it.
 * InsertTextFile and SaveMessageText run inside an OperationScope around a clsCommonDialog.
 * InsertSignature may go round through the settings dialog, reached only through the opener that
 * SetSettingsDialogOpener stores. RegisterComposeCommands binds menu names to these functions, and
 * ConnectMessagePane puts one click filter, owned by the window, on four pane widgets.
 */
#include "gui/compose/MessageEditor.h"

#include "core/base/AppState.h"
#include "core/base/EventPump.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/compose/AttachedFiles.h"
#include "core/compose/TextFiles.h"
#include "core/merge/MergeChoice.h"
#include "core/list/AddressCount.h"
#include "gui/base/CommandTable.h"
#include "gui/base/DialogHelpers.h"
#include "gui/base/MainWorkspace.h"
#include "gui/base/clsCommonDialog.h"
#include "gui/compose/frmAttachments.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QObject>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// A function-local static, so it exists before any opener is installed; it stays empty until
// SetSettingsDialogOpener is called.
std::function<void()>& SettingsOpener() {
    static std::function<void()> opener;
    return opener;
}

// Replaces the whole body in one undoable step.
void ReplaceBody(QPlainTextEdit* body, const QString& text) {
    // The edit block makes select-all plus insert a single undo step; afterwards the view starts
    // at the top.
    QTextCursor cursor(body->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    body->moveCursor(QTextCursor::Start);
}

// Appends a line break and the text, then brings the end into view.
void AppendToBody(QPlainTextEdit* body, const QString& text) {
    // The cursor is moved to the end before the edit block opens, so only the insertion itself
    // forms the undo step.
    QTextCursor cursor(body->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // The text always starts after a line break, even when the body is empty or ends in the middle
    // of a line.
    cursor.insertText(kCrLf + text);
    cursor.endEditBlock();
    QScrollBar* bar = body->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Shows the address count when a message box is clicked, and puts the focus
// in the subject when its label or strip is clicked.
class MessagePaneClicks : public QObject {
public:
    MessagePaneClicks(MainWorkspace* form) : QObject(form->Window()), form_(form) {}

protected:
    // Only mouse button releases count, and false is always returned, so the click still reaches
    // the watched widget.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        // The body is matched through its viewport, because that is the widget the filter is
        // installed on and that receives a plain text edit's mouse events.
        if (watched == form_->SubjectBox() || watched == form_->BodyBox()->viewport())
            ShowAddressCount();
        else if (watched == form_->SubjectLabel() || watched == form_->HeaderStrip())
            form_->SubjectBox()->setFocus(Qt::MouseFocusReason);
        return false;
    }

private:
    MainWorkspace* form_;
};

} // namespace

QString MessageSubject(const MainWorkspace* form) {
    return form->SubjectBox()->text();
}

// Example: "Hi", a paragraph separator, then "there" comes out as "Hi\r\nthere"; every other
// character is copied as it stands.
QString MessageBodyText(const MainWorkspace* form) {
    // The document's own text keeps no-break spaces, which the plain-text
    // view would turn into spaces; only the paragraph breaks change.
    QString text = form->BodyBox()->document()->toRawText();
    QString out;
    // The extra size / 32 leaves room for the CR added at each line break without reallocating.
    out.reserve(text.size() + text.size() / 32);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xfdd0: // frame markers, absent from a plain text document
        case 0xfdd1:
            out += kCrLf;
            break;
        default:
            out += c;
        }
    }
    return out;
}

QStringList MessageBodyLines(const MainWorkspace* form) {
    // Without this check an empty document would split into one empty string rather than no lines.
    if (MessageBodyEmpty(form))
        return {};
    return MessageBodyText(form).split(kCrLf);
}

bool MessageBodyEmpty(const MainWorkspace* form) {
    return form->BodyBox()->document()->isEmpty();
}

// The snapshot that DraftWatcher::Keep hands to the keeper; each field is read at the moment of
// the call.
MessageDraft CurrentMessageDraft(const MainWorkspace* form) {
    MessageDraft draft;
    draft.subject = MessageSubject(form);
    draft.body = MessageBodyText(form);
    draft.attachments = MessageAttachments().Files();
    draft.importance = ImportanceSetting();
    draft.mergeDataPath = MessageMergeData().Path();
    return draft;
}

void InsertTextFile(MainWorkspace* form) {
    // While another operation runs the command does nothing at all.
    if (OperationBusy())
        return;
    // Pointer::Later defers the wait pointer until a file has been chosen; it is shown at
    // ShowWaitPointer.
    OperationScope inserting(OperationScope::Cancel::None, OperationScope::Pointer::Later);

    clsCommonDialog dialog;
    dialog.CancelError = true;
    dialog.Filter = kTextFileFilter;
    dialog.DefaultExt = QStringLiteral("*.txt");
    dialog.DialogTitle = QObject::tr("Insert Text File");
    dialog.flags = kOpenTextFileFlags;
    dialog.ShowOpen();
    inserting.PumpNow();
    // An empty name is taken as no file chosen, and the body is left untouched.
    if (dialog.FileName.isEmpty())
        return;

    inserting.ShowWaitPointer();
    SetStatusText(QObject::tr("Inserting text file..."));
    QString text;
    // A character takes at most four bytes of UTF-8 (plus a byte order
    // mark), so a larger file is too large whatever it holds.
    const qint64 maxBytes = 4 * kMaxInsertedTextChars + 3;
    // With kMaxInsertedTextChars at 30461 the byte cap is 121847. A file under the byte cap can
    // still hold too many characters, e.g. 40000 ASCII characters, so the count below catches it.
    TextFileStatus status = ReadTextFile(dialog.FileName, &text, maxBytes);
    if (status == TextFileStatus::Ok && CharacterCount(text) > kMaxInsertedTextChars)
        status = TextFileStatus::TooLarge;
    // The pointer is restored before any message box, so that no box is shown under the wait
    // pointer.
    inserting.RestorePointer();
    switch (status) {
    case TextFileStatus::Ok:
        ReplaceBody(form->BodyBox(), text);
        form->Window()->update();
        break;
    // A missing file and one that would not open give the same message.
    case TextFileStatus::NotFound:
    case TextFileStatus::OpenFailed:
        ShowMessageBox(QObject::tr("File not found at that location.") + kCrLf +
                           QObject::tr("Please try again and double-check your entry."),
                       MsgStyle::Exclamation);
        break;
    case TextFileStatus::TooLarge:
        ShowMessageBox(QObject::tr("File too large.") + kCrLf +
                           QObject::tr("Maximum message size is 32 Kb."),
                       MsgStyle::Exclamation);
        break;
    case TextFileStatus::ReadFailed:
        ShowMessageBox(QObject::tr("File could not be opened."), MsgStyle::Critical,
                       QObject::tr("File Open Error"));
        break;
    }
}

void InsertSignature(MainWorkspace* form) {
    // Each pass reads the setting again, so a file just chosen in the settings dialog is tried on
    // the next pass. A set path is tried once and the function then returns whatever the outcome.
    for (;;) {
        const QString sig = AppSettings().Text(Settings::Key::Sig);
        if (!sig.isEmpty()) {
            WaitCursor hourglass;
            QString text;
            const TextFileStatus status = ReadTextFile(sig, &text);
            hourglass.Restore();
            if (status == TextFileStatus::Ok) {
                AppendToBody(form->BodyBox(), text);
            } else if (status == TextFileStatus::NotFound) {
                // At start-up a stale path is dropped quietly, so that later
                // start-ups do not try it again.
                if (!App().StartupComplete)
                    AppSettings().SetText(Settings::Key::Sig, QString());
                else
                    ShowMessageBox(QObject::tr("File not found at that location."),
                                   MsgStyle::Exclamation);
            } else {
                ShowMessageBox(QObject::tr("Signature file could not be opened."),
                               MsgStyle::Critical, QObject::tr("File Open Error"));
            }
            return;
        }
        // During start-up a missing setting ends the command without asking.
        if (!App().StartupComplete)
            return;
        const int answer = ShowMessageBox(QObject::tr("Would you like to select a signature file?"),
                                          MsgStyle::YesNoCancel | MsgStyle::Question);
        if (answer != MsgResult::Yes)
            return;
        // DialogCancelled is set by the opener; with no opener installed it is always set, so the
        // loop ends here.
        OpenSettingsDialogForSignature();
        if (App().DialogCancelled)
            return;
    }
}

// The check keeps start-up from running InsertSignature when no signature is set.
void AppendStartupSignature(MainWorkspace* form) {
    if (!AppSettings().Text(Settings::Key::Sig).isEmpty())
        InsertSignature(form);
}

void SaveMessageText(MainWorkspace* form) {
    if (OperationBusy())
        return;
    OperationScope saving(OperationScope::Cancel::None, OperationScope::Pointer::Later);

    Settings& settings = AppSettings();
    clsCommonDialog dialog;
    dialog.Filter = kTextFileFilter;
    dialog.DefaultExt = QStringLiteral("*.txt");
    dialog.DialogTitle = QObject::tr("Save Message Text");
    dialog.InitDir = settings.Text(Settings::Key::MsgPath);
    dialog.FileName = settings.Text(Settings::Key::MsgFile);
    dialog.flags = kSaveTextFileFlags;
    dialog.ShowSave();
    // A zero APIReturn ends the command before anything is stored in the settings.
    if (dialog.APIReturn() == 0)
        return;

    saving.PumpNow();
    // The target is built from the folder part and FileTitle, and both are stored for the next
    // save before the write is tried.
    const QString msgPath = GetFolderPart(dialog.FileName);
    const QString msgFile = dialog.FileTitle;
    settings.SetText(Settings::Key::MsgPath, msgPath);
    settings.SetText(Settings::Key::MsgFile, msgFile);
    const QString target = msgPath + msgFile;
    if (target.isEmpty())
        return;

    saving.ShowWaitPointer();
    SetStatusText(QObject::tr("Saving email message..."));
    // Written through a temporary file: a failed save leaves an older file whole.
    QSaveFile file(target);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        // The text goes out as UTF-8 with one CR LF added at the end.
        const QByteArray bytes = (MessageBodyText(form) + kCrLf).toUtf8();
        // A short write counts as a failure, and commit is then skipped so the temporary file is
        // not kept.
        ok = file.write(bytes) == bytes.size();
        saving.Pump();
        ok = ok && file.commit();
    }
    saving.RestorePointer();
    if (!ok)
        ShowMessageBox(QObject::tr("File not saved."), MsgStyle::Critical,
                       QObject::tr("Save Error"));
}

// Runs the installed opener when there is one; that opener is then responsible for setting
// DialogCancelled.
void OpenSettingsDialogForSignature() {
    if (SettingsOpener()) {
        SettingsOpener()();
        return;
    }
    // No settings dialog yet: behave as if it was cancelled.
    App().DialogCancelled = true;
}

void SetSettingsDialogOpener(std::function<void()> opener) {
    SettingsOpener() = std::move(opener);
}

// The handlers keep the form pointer, so the form has to outlive the rows added to the table.
void RegisterComposeCommands(CommandTable& table, MainWorkspace* form) {
    table.Add({.name = QStringLiteral("mnuSaveMessage"),
               .caption = QObject::tr("Save Message Text"),
               .handler = [form] {
                   SaveMessageText(form);
                   ShowAddressCount();
               }});
    // ShowAttachmentsCommand shows the address count itself, so this row needs no form.
    table.Add({.name = QStringLiteral("mnuInsertAttachment"),
               .caption = QObject::tr("&File Attachment..."),
               .helpTopic = 20,
               .toolbarSlot = 12,
               .handler = [] { ShowAttachmentsCommand(); }});
    table.Add({.name = QStringLiteral("mnuInsertFile"),
               .caption = QObject::tr("&Text from File..."),
               .handler = [form] {
                   InsertTextFile(form);
                   ShowAddressCount();
               }});
    // Unlike the other two rows that take the form, this one does not refresh the address count
    // afterwards.
    table.Add({.name = QStringLiteral("mnuSignature"),
               .caption = QObject::tr("&Signature"),
               .handler = [form] { InsertSignature(form); }});
}

void ConnectMessagePane(MainWorkspace* form) {
    // The filter is parented to the window and goes with it; calling this twice installs a second
    // filter on each widget.
    auto* clicks = new MessagePaneClicks(form);
    form->SubjectBox()->installEventFilter(clicks);
    form->BodyBox()->viewport()->installEventFilter(clicks);
    form->SubjectLabel()->installEventFilter(clicks);
    form->HeaderStrip()->installEventFilter(clicks);
}
