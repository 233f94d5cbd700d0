// The hand-over between a send run's main thread and its connections: the
// main thread builds the messages and releases them (at the pace the
// profile allows); each connection runs on a thread of its own, takes the
// next released message, records "sending" in the log before the data's
// final dot, and reports the outcome back. Nothing of the window or the
// Outbox is touched off the main thread.
#pragma once

#include "core/mail/Backend.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

class SendLog;

struct SendOutcome {
    mailimpl::StreamItem item;
    std::optional<MailError> failure; // none: the server accepted it
    bool inDoubt = false;
    QByteArray reply;
    // The connection that reported it has ended (its way out failed).
    bool connectionEnded = false;
};

class SendDispatcher {
public:
    // `log` (may be null) gets the "sending" record of each message and the
    // "accepted" and "doubt" outcomes.
    explicit SendDispatcher(SendLog* log);
    ~SendDispatcher();
    SendDispatcher(const SendDispatcher&) = delete;
    SendDispatcher& operator=(const SendDispatcher&) = delete;

    // The least time between two messages going out (the sending limits):
    // each connection waits for it right before it commits a message, both
    // for the "sending" record (whose time is the one the wait ended at) and
    // for the data that follows it, so the limits hold for what reaches the
    // server, however long a connection took to open or a message to build.
    void SetInterval(qint64 ms) { interval_ = std::chrono::milliseconds(ms); }

    // Starts a connection's thread. The transport must outlive Join; with
    // `closeAfter` its thread closes it at the end (saying QUIT there).
    void AddConnection(mailimpl::Transport* transport, bool closeAfter = false);

    // ---- main thread ----
    void Release(mailimpl::StreamItem item);
    // Puts an item back in front (one a failed connection did not send).
    void Retry(mailimpl::StreamItem item);
    qsizetype Waiting() const;
    // Takes back the messages no connection took.
    std::deque<mailimpl::StreamItem> TakeWaiting();
    // Nothing more is released: the connections end once the queue is empty.
    void Finish();
    // The run stops: no message is committed from now on.
    void Stop();
    // The outcomes reported since the last call, waiting up to `ms` for one
    // (or for a message to build).
    std::vector<SendOutcome> Take(int ms);
    // The caller has dealt with (and shown) what Take returned: only now may
    // the connections commit further messages, so a Cancel pressed after a
    // message was shown as sent stops every later one.
    void Acknowledge();
    // Builds the data of the messages the connections are about to commit.
    // When `build` fails (or the run was stopped) that message is not sent.
    void ServeBuilds(const std::function<bool(mailimpl::StreamItem&)>& build);
    int LiveConnections() const;
    void Join();

private:
    class Sink;
    std::optional<mailimpl::StreamItem> Next(bool wait);
    bool Committing(mailimpl::StreamItem& item);
    void EnsureIntended(const mailimpl::StreamItem& item);
    struct BuildRequest {
        mailimpl::StreamItem* item;
        bool done = false;
        bool ok = false;
    };
    std::deque<BuildRequest*> builds_;
    bool abandoned_ = false;
    qint64 handedOut_ = 0; // outcomes returned by Take
    // The wall clock, as the log's times are; finer than a millisecond.
    using Clock = std::chrono::system_clock;
    Clock::time_point PaceCommit(std::unique_lock<std::mutex>& lock, Clock::time_point& last,
                                 bool stoppable = true);
    Clock::duration interval_{};
    Clock::time_point lastRecord_{}, lastData_{}; // the last "sending" record, the last data
    void Done(Sink& sink, const mailimpl::StreamItem& item, const MailError* failure, bool inDoubt,
              const QByteArray& reply);

    SendLog* log_;
    std::mutex intentMutex_;            // one intent batch at a time
    std::unordered_set<qint64> intended_; // under intentMutex_
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<mailimpl::StreamItem> ready_;
    std::vector<SendOutcome> outcomes_;
    qint64 reported_ = 0; // outcomes reported
    qint64 taken_ = 0;    // of them taken by the main thread
    bool finished_ = false;
    bool stopped_ = false;
    int live_ = 0;
    std::vector<std::unique_ptr<Sink>> sinks_;
    std::vector<std::thread> threads_;
};

// The pace the profile allows: messages spread evenly over the minute and
// the hour, so neither limit is ever passed in any window of time.
class SendThrottle {
public:
    SendThrottle(int perMinute, int perHour);
    bool Limited() const { return intervalMs_ > 0; }
    qint64 IntervalMs() const { return intervalMs_; }
    // When the next message may go (msecs since the epoch); 0: now.
    qint64 NextAllowed() const;
    void Released(qint64 nowMs) { last_ = nowMs; }

private:
    qint64 intervalMs_ = 0;
    qint64 last_ = -1;
};
