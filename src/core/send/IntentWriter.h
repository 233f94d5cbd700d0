// Puts the intents of a send run's messages on the send log's disk ahead of
// them, on a thread of its own, many with one flush (group commit): a
// connection about to commit a message waits only when that message's
// intent is not flushed yet. The intents ahead of the messages settled are
// bounded, so that after a system crash few count as in doubt: at most
// `ahead`, or as many as settled in the last tenth of a second when the
// server takes them faster (a flush that stalls for a moment then does not
// stall the connections), never more than kMaxAhead.
#pragma once

#include "core/base/Locking.h"
#include "core/mail/MailError.h"

#include <QString>
#include <chrono>
#include <deque>
#include <optional>
#include <thread>

class SendLog;

class IntentWriter {
public:
    IntentWriter(SendLog& log, qint64 ahead);
    ~IntentWriter(); // stops the thread; intents not written yet are dropped
    IntentWriter(const IntentWriter&) = delete;
    IntentWriter& operator=(const IntentWriter&) = delete;

    // A message released to the connections; `seq` rises by one with each.
    void Add(qint64 seq, qint64 index, const QString& address) EXCLUDES(mutex_);
    // Wakes the thread for what Add brought (one wake-up per batch).
    void Kick() EXCLUDES(mutex_);
    // Returns once the intent of message `seq` is on disk; raises the
    // log's MailError when intents cannot be written.
    void WaitFlushed(qint64 seq) EXCLUDES(mutex_);
    // A message has its outcome: room for one more intent.
    void Settled() EXCLUDES(mutex_);

    static constexpr qint64 kMaxAhead = 4096;
    // The span of sending that the intents may cover ahead, at the pace
    // measured over the last kPaceSample or more.
    static constexpr std::chrono::milliseconds kPaceSpan{100};
    static constexpr std::chrono::milliseconds kPaceSample{10};

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        qint64 seq, index;
        QString address;
    };
    void Run() EXCLUDES(mutex_);
    bool HasWork() const REQUIRES(mutex_);
    qint64 Ahead() const REQUIRES(mutex_);

    SendLog& log_;
    const qint64 ahead_;
    Mutex mutex_;
    CondVar work_;    // the thread waits here for messages and room
    CondVar flushed_; // connections wait here for their intent
    std::deque<Pending> pending_ GUARDED_BY(mutex_);
    qint64 flushedSeq_ GUARDED_BY(mutex_) = 0; // every intent up to it is on disk
    qint64 wantedSeq_ GUARDED_BY(mutex_) = 0;  // a connection waits for this one
    qint64 intended_ GUARDED_BY(mutex_) = 0;   // intents written
    qint64 settled_ GUARDED_BY(mutex_) = 0;
    // The pace (messages settled in a kPaceSpan) and the sample now being
    // counted.
    qint64 pace_ GUARDED_BY(mutex_) = 0;
    qint64 sampleSettled_ GUARDED_BY(mutex_) = 0;
    Clock::time_point sampleStart_ GUARDED_BY(mutex_) = Clock::now();
    int waiting_ GUARDED_BY(mutex_) = 0;       // connections in WaitFlushed
    bool idle_ GUARDED_BY(mutex_) = false;     // the thread waits for work
    bool stop_ GUARDED_BY(mutex_) = false;
    std::optional<MailError> failure_ GUARDED_BY(mutex_);
    std::thread thread_;
};
