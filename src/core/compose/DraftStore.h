// The message draft kept on disk, so that a program that ended in any way
// (closed, killed, the system down) starts again with the message it had:
// subject, body, the attached files' paths, the importance and the merge
// data file's path.
#pragma once

#include "core/base/Locking.h"
#include "core/compose/MessageDraft.h"

#include <QString>
#include <optional>
#include <thread>

// Where the draft is kept: in the program's data folder.
QString DraftFilePath();

// Writes the draft whole: a temporary file beside it, flushed, then renamed
// over the old one, so that the file always holds one whole draft. False
// when it could not be written.
bool WriteDraftFile(const QString& path, const MessageDraft& draft);
// The kept draft; nothing when there is none or it cannot be read.
std::optional<MessageDraft> ReadDraftFile(const QString& path);

// Keeps the draft as it changes: Keep() hands over the latest value and
// returns at once; a thread of its own writes it within about a second,
// the latest value only.
class DraftKeeper {
public:
    explicit DraftKeeper(QString path);
    ~DraftKeeper(); // writes what is still waiting
    DraftKeeper(const DraftKeeper&) = delete;
    DraftKeeper& operator=(const DraftKeeper&) = delete;

    void Keep(const MessageDraft& draft) EXCLUDES(mutex_);
    // Returns once every value handed over is on disk.
    void Flush() EXCLUDES(mutex_);

private:
    void Run() EXCLUDES(mutex_);

    const QString path_;
    Mutex mutex_;
    CondVar changed_, written_;
    std::optional<MessageDraft> waiting_ GUARDED_BY(mutex_);
    bool writing_ GUARDED_BY(mutex_) = false;
    bool stop_ GUARDED_BY(mutex_) = false;
    int flushing_ GUARDED_BY(mutex_) = 0;
    std::thread thread_;
};
