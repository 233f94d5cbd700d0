// The send log: one file per list and run, beside the Outbox, that records
// every address of a run with its outcome and the server's reply, so that a
// run that ended early (Cancel, an error, the program killed) can go on
// with only the addresses that have no message yet.
//
// The file is text, appended to and never rewritten, one record a line,
// fields separated by tabs (a tab, line break or % inside a field is
// written %09, %0A, %0D, %25):
//   rostrel-send-log 1
//   run       RUN-ID
//   list      LIST KEY (the list file's path, or entries:SHA-256 OF THE ENTRIES)
//   digest    SHA-256 OF THE MESSAGE
//   purpose   test                 only in the log of a test send
//   total     ADDRESSES IN THE LIST
//   TIME boot     BOOT-ID            the system start the records after it belong to
//   TIME intent   N ADDRESS          on disk before the message's data goes out
//   TIME sending  N ADDRESS          written before the data's final dot goes out
//   TIME accepted N ADDRESS REPLY    the server took it
//   TIME refused  N ADDRESS REPLY    refused for good (5xx)
//   TIME queued   N ADDRESS REPLY    kept in the Outbox, which delivers it later
//   TIME doubt    N ADDRESS REPLY    the data went out, no reply came
//   TIME failed   N ADDRESS REPLY    not sent (to be sent on resuming)
//   TIME resume
//   TIME end      complete | cancelled | error | superseded
// TIME is UTC with milliseconds (ISO 8601); N counts list entries from 1.
//
// Intents go to disk a batch at a time with one flush, ahead of the
// messages they name; the records after them are written without a flush of
// their own. If only the program ended (killed, crashed), the system still
// wrote every record out: a "sending" without an outcome is in doubt, an
// intent without "sending" was never sent. If the system itself went down
// (the log's last boot is not the current one), the records after the last
// flush may be gone: an intent without an outcome is in doubt too (the
// run keeps at most about 64 messages intended ahead of the ones settled,
// so few are).
#pragma once

#include "core/base/Locking.h"
#include "core/compose/MessageDraft.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// What a send log says.
struct SendLogState {
    QString path;
    QString runId, listPath, digest;
    qsizetype total = 0;
    bool test = false;     // a test send, never resumed nor asked about
    bool finished = false; // ended complete, or superseded by a new run
    bool complete = false; // its last end says complete
    QDateTime endTime;     // of its last end record
    // Addresses (lower case) by what became of them.
    QSet<QString> accepted, queued, inDoubt, refused;
    // Of inDoubt, the ones no doubt record names yet: their message was
    // going out when the program (or the system) stopped.
    QSet<QString> unsettled;
    struct Event {
        QDateTime time;
        QString kind;
        qsizetype index = 0;
        QString address, reply;
    };
    std::vector<Event> events;
    // True when the address must get no further message from this run.
    bool Handled(const QString& address) const;
    // True when the address is in doubt and no message to it is known to
    // have arrived or to wait in the Outbox.
    bool OnlyInDoubt(const QString& address) const;
};

// The current system start's id (empty where the system does not tell).
QString CurrentBootId();

// `thisBoot`: the system start the reader runs in.
std::optional<SendLogState> ReadSendLog(const QString& path,
                                        const QString& thisBoot = CurrentBootId());

// Finished runs' logs are kept this long after their last record; a run
// that did not finish keeps its log until it is resumed or superseded.
constexpr int kKeepFinishedSendLogsDays = 90;

// Deletes the logs in `dir` of runs that ended for good (complete, or
// superseded) and were last written before `before`. A new log does this.
void PruneSendLogs(const QString& dir, const QDateTime& before);

// The key that ties a run to its list: the list file's absolute path, or
// for a list without a file, the digest of its entries.
QString ListKeyForFile(const QString& listPath);
QString ListKeyForEntries(qsizetype count, const std::function<QString(qsizetype)>& entryAt);

// The latest run in `dir` of this message to this list (test sends left
// out), finished or not.
std::optional<SendLogState> FindLastRun(const QString& dir, const QString& listKey,
                                        const QString& digest);
// The same when it did not finish.
std::optional<SendLogState> FindUnfinishedRun(const QString& dir, const QString& listKey,
                                              const QString& digest);

// What tells one message from another: sender, subject, body, importance,
// the attachments' names and contents, the List-Unsubscribe value, and the
// merge data file's contents.
QString MessageDigest(const MessageDraft& draft, const QString& sender,
                      const QString& listUnsubscribe);

// Appends to a log; safe to call from several threads.
class SendLog {
public:
    ~SendLog();
    SendLog(const SendLog&) = delete;
    SendLog& operator=(const SendLog&) = delete;
    // A new log in `dir` (created when missing). Raises MailError when it
    // cannot be written.
    enum class Purpose { List, Test };
    static std::unique_ptr<SendLog> Start(const QString& dir, const QString& listKey,
                                          const QString& digest, qsizetype total,
                                          Purpose purpose = Purpose::List);
    // Goes on with an existing log (a resumed run).
    static std::unique_ptr<SendLog> Continue(const QString& path);
    QString Path() const { return path_; }

    // The messages about to go, by list position and address: on disk
    // before it returns, with one flush (the IntentWriter calls it).
    void Intend(const std::vector<std::pair<qsizetype, QString>>& messages);
    // Written before it returns (no flush: the message's intent is on disk
    // already); `at` is the record's time (now when not given).
    void Sending(qsizetype index, const QString& address, const QDateTime& at = {});
    // The outcomes go to disk with the next flushed record.
    void Outcome(const QString& kind, qsizetype index, const QString& address,
                 const QString& reply);
    void End(const QString& how);

    // False once the disk could not give the log more room: the records of
    // the messages in hand still fit, but no further message may start.
    bool HasRoom() const;

private:
    SendLog(QString path, int fd) : path_(std::move(path)), fd_(fd) {}
    void Append(const QStringList& fields, bool flush);
    void Write(const QByteArray& lines, bool flush);
    void Reserve() REQUIRES(mutex_);
    const QString path_;
    const int fd_ = -1;
    mutable Mutex mutex_; // one record's write at a time
    // Room taken on the disk ahead of the log's end, so that a disk that
    // fills up never cuts off the record of a message that went out or
    // into the Outbox.
    qint64 reservedLeft_ GUARDED_BY(mutex_) = 0;
    bool noRoom_ GUARDED_BY(mutex_) = false;
    // A new log's folder entry goes to disk with the log's first flush
    // (every flush returns after it).
    bool newInDir_ = false; // set before the log is shared
    std::once_flag dirSynced_;
};
