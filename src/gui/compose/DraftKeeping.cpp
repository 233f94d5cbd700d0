/*
 * Keeps the message draft on disk while the user edits it, and puts it back into the pane at
 * start-up. A DraftWatcher, created as a direct child of the form's window and found again by its
 * object name, listens to the subject, the body, the attachment model, the merge data choice and
 * the urgency setting. The first change starts a single-shot timer whose timeout hands a fresh
 * snapshot to its DraftKeeper. KeepDraftOf creates at most one watcher per window,
 * StopKeepingDraft flushes and deletes it, and RestoreKeptDraft reads the draft file on its own,
 * without a watcher.
 */
#include "gui/compose/DraftKeeping.h"

#include "core/base/Settings.h"
#include "core/compose/AttachedFiles.h"
#include "core/compose/DraftStore.h"
#include "core/merge/MergeChoice.h"
#include "core/merge/MergeData.h"
#include "gui/base/MainWorkspace.h"
#include "gui/compose/MessageEditor.h"

#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

// Lives as a child of the form: its keeper writes the last draft when the
// form goes.
class DraftWatcher : public QObject {
public:
    DraftWatcher(MainWorkspace* form, QObject* parent)
        : QObject(parent), form_(form), keeper_(DraftFilePath()) {
        // WatcherOf looks the watcher up by this name; with another name KeepDraftOf would not
        // find it and would add a second watcher.
        setObjectName(QStringLiteral("draftWatcher"));
        // Typing goes on: the draft is taken once the changes pause or
        // half a second has passed, not at every key.
        timer_.setSingleShot(true);
        timer_.setInterval(500);
        connect(&timer_, &QTimer::timeout, this, [this] { Keep(); });
        // The timer is only started when idle, so later changes do not push the deadline back: a
        // change at t=0 and more at t=300 and t=450 give one snapshot at t=500.
        const auto keep = [this] {
            if (!timer_.isActive())
                timer_.start();
        };
        connect(form->SubjectBox(), &QLineEdit::textChanged, this, keep);
        connect(form->BodyBox()->document(), &QTextDocument::contentsChanged, this, keep);
        AttachedFiles& files = MessageAttachments();
        connect(&files, &QAbstractItemModel::rowsInserted, this, keep);
        connect(&files, &QAbstractItemModel::rowsRemoved, this, keep);
        connect(&files, &QAbstractItemModel::modelReset, this, keep);
        connect(&files, &QAbstractItemModel::dataChanged, this, keep);
        connect(&MessageMergeData(), &MergeChoice::changed, this, keep);
        // Only the urgency key counts; any other settings change leaves the timer alone.
        connect(&AppSettings(), &Settings::changed, this, [this](Settings::Key key) {
            if (key == Settings::Key::Urgency && !timer_.isActive())
                timer_.start();
        });
    }
    // Takes the snapshot at the moment of the call, so a timeout stores the state as it is then,
    // not as it was at the first change.
    void Keep() { keeper_.Keep(CurrentMessageDraft(form_)); }
    // The timer is stopped first so that a pending timeout cannot take another snapshot after the
    // flush.
    void Flush() {
        timer_.stop();
        Keep();
        keeper_.Flush();
    }

private:
    MainWorkspace* form_;
    QTimer timer_;
    DraftKeeper keeper_;
};

// FindDirectChildrenOnly matches the way KeepDraftOf creates the watcher, with the window itself
// as its parent.
DraftWatcher* WatcherOf(MainWorkspace* form) {
    return form->Window()->findChild<DraftWatcher*>(QStringLiteral("draftWatcher"),
                                                    Qt::FindDirectChildrenOnly);
}

// The data file comes back with its row count (-1 when it can no longer
// be read: sending then says why).
void RestoreMergeData(const QString& path) {
    // Stays -1 when there is no data file path or when reading the file throws MergeError.
    qsizetype rows = -1;
    if (!path.isEmpty()) {
        try {
            rows = MergeData::ReadFile(path)->RowCount();
        } catch (const MergeError&) {
        }
    }
    MessageMergeData().Set(path, rows);
}

} // namespace

// False when the file cannot be read or when subject, body, attachments and merge data path are
// all empty.
bool RestoreKeptDraft(MainWorkspace* form) {
    const std::optional<MessageDraft> kept = ReadDraftFile(DraftFilePath());
    if (!kept || (kept->subject.isEmpty() && kept->body.isEmpty() && kept->attachments.isEmpty() &&
                  kept->mergeDataPath.isEmpty()))
        return false;
    form->SubjectBox()->setText(kept->subject);
    QString body = kept->body;
    // Drafts hold the body with CR LF line ends, as MessageBodyText gives it, so they are brought
    // back to the plain line feeds the editor takes.
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    form->BodyBox()->setPlainText(body);
    AttachedFiles& files = MessageAttachments();
    // The list is emptied first and duplicate paths in the draft are added only once.
    files.Clear();
    for (const QString& file : kept->attachments)
        if (!files.Contains(file))
            files.Append(file);
    RestoreMergeData(kept->mergeDataPath);
    return true;
}

// Repeated calls for the same window do nothing; the watcher goes away with the window, its
// parent.
void KeepDraftOf(MainWorkspace* form) {
    if (!WatcherOf(form))
        new DraftWatcher(form, form->Window());
}

// A window without a watcher is left as it is.
void StopKeepingDraft(MainWorkspace* form) {
    if (DraftWatcher* w = WatcherOf(form)) {
        w->Flush();
        delete w;
    }
}
