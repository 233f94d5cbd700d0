// The hand-over between a send run's window thread and its connections.
// The window thread releases messages into a queue (at the pace the
// profile allows); each connection runs on a thread of its own, takes the
// next one, builds it from the run's message, waits only for its intent to
// be on disk, records "sending" in the log before the data's final dot, and
// reports the outcome into a batch that the window thread takes when it
// looks (about 20 times a second, or at once when it is woken: a failure, a
// connection that ended, a queue running low). Neither side waits for the
// other; nothing of the window or the Outbox is touched off its thread.
//
// Locks, in the order they may be taken: SendDispatcher::mutex_, then
// IntentWriter's and SendLog's own (which never take another).
#pragma once

#include "core/base/Locking.h"
#include "core/mail/Backend.h"
#include "core/mail/MailError.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

class IntentWriter;
class RunMessage;
class SendLog;

struct SendOutcome {
    mailimpl::StreamItem item;
    std::optional<MailError> failure; // none: the server accepted it
    bool inDoubt = false;
    QByteArray reply;
    // The connection that reported it has ended (its way out failed).
    bool connectionEnded = false;
    // Its merge fields took their fallbacks: the data file has no row for it.
    bool withoutRow = false;
};

class SendDispatcher {
public:
    // `log` (may be null) gets the intents, each message's "sending" record
    // and the "accepted" and "doubt" outcomes; `intentAhead` bounds the
    // intents written beyond the messages settled. `wake` is called from a
    // connection's thread when the window thread should look now; it is
    // called once until the next Take.
    SendDispatcher(SendLog* log, const RunMessage& message, qint64 intentAhead,
                   std::function<void()> wake);
    ~SendDispatcher();
    SendDispatcher(const SendDispatcher&) = delete;
    SendDispatcher& operator=(const SendDispatcher&) = delete;

    // The least time between two messages going out (the sending limits):
    // each connection waits for it right before it commits a message, both
    // for the "sending" record (whose time is the one the wait ended at) and
    // for the data that follows it, so the limits hold for what reaches the
    // server, however long a connection took to open.
    void SetInterval(qint64 ms);
    // A connection wakes the window thread when the queue holds this many
    // messages or fewer (and more are to come).
    void SetLowWater(qsizetype n);

    // Starts a connection's thread. The transport must outlive Join; with
    // `closeAfter` its thread closes it at the end (saying QUIT there).
    void AddConnection(mailimpl::Transport* transport, bool closeAfter = false);

    // ---- the window thread ----
    // Numbers messages in the order they will be released and hands them
    // to the intent writer ahead of their release, so that one flush covers
    // the first messages of a run too.
    void Plan(std::vector<mailimpl::StreamItem>& items) EXCLUDES(mutex_);
    // Queues messages for the connections, in order (planned first, or
    // planned here).
    void Release(std::vector<mailimpl::StreamItem> items) EXCLUDES(mutex_);
    // Puts an item back in front (one a failed connection did not send).
    void Retry(mailimpl::StreamItem item) EXCLUDES(mutex_);
    // Takes back the messages no connection took.
    std::deque<mailimpl::StreamItem> TakeWaiting() EXCLUDES(mutex_);
    // Nothing more is released: the connections end once the queue is empty.
    void Finish() EXCLUDES(mutex_);
    // The run stops: no connection commits another message from now on.
    void Stop() EXCLUDES(mutex_);
    // The outcomes reported since the last call (never waits).
    std::vector<SendOutcome> Take() EXCLUDES(mutex_);
    int LiveConnections() const EXCLUDES(mutex_);
    void Join();

private:
    class Sink;
    using Clock = std::chrono::system_clock; // the log's clock; finer than a millisecond
    std::optional<mailimpl::StreamItem> Next(Sink& sink, bool wait) EXCLUDES(mutex_);
    bool Committing(mailimpl::StreamItem& item) EXCLUDES(mutex_);
    void Done(Sink& sink, const mailimpl::StreamItem& item, const MailError* failure,
              bool inDoubt, const QByteArray& reply) EXCLUDES(mutex_);
    void ConnectionEnded(Sink& sink) EXCLUDES(mutex_);
    // Reports a failure of the run itself (the log, the message) and stops it.
    void Fail(const mailimpl::StreamItem& item, const MailError& e) EXCLUDES(mutex_);
    Clock::time_point PaceCommit(MutexLock& lock, Clock::time_point& last, bool stoppable)
        REQUIRES(mutex_);
    // Called with the lock held; true when the window thread is to be woken
    // (the caller calls wake_ after letting go of the lock).
    bool WantWake(bool urgent) REQUIRES(mutex_);

    SendLog* const log_;
    const RunMessage& message_;
    const std::function<void()> wake_;
    std::unique_ptr<IntentWriter> intents_; // null without a log

    mutable Mutex mutex_;
    CondVar ready_changed_; // connections wait here for messages
    CondVar paced_;         // and here for the sending limits
    std::deque<mailimpl::StreamItem> ready_ GUARDED_BY(mutex_);
    std::vector<SendOutcome> outcomes_ GUARDED_BY(mutex_);
    qint64 nextSeq_ GUARDED_BY(mutex_) = 1;
    qsizetype lowWater_ GUARDED_BY(mutex_) = 0;
    Clock::duration interval_ GUARDED_BY(mutex_){};
    // The last "sending" record, the last data.
    Clock::time_point lastRecord_ GUARDED_BY(mutex_){}, lastData_ GUARDED_BY(mutex_){};
    int idle_ GUARDED_BY(mutex_) = 0; // connections waiting for a message
    int live_ GUARDED_BY(mutex_) = 0;
    bool finished_ GUARDED_BY(mutex_) = false;
    bool stopped_ GUARDED_BY(mutex_) = false;
    bool woken_ GUARDED_BY(mutex_) = false; // a wake-up is on its way
    std::vector<std::unique_ptr<Sink>> sinks_ GUARDED_BY(mutex_);
    // The messages in hand (by seq) built without a row of the data file.
    std::unordered_set<qint64> withoutRow_ GUARDED_BY(mutex_);
    std::vector<std::thread> threads_; // the window thread's only
};
