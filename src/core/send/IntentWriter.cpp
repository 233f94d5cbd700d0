/*
 * Writes intents on a thread of its own. Add queues messages, and Kick or Settled wake the thread
 * once half the allowed room is free. Run hands each batch to SendLog::Intend with the mutex
 * released. WaitFlushed raises wantedSeq_ so that the next batch reaches that message whatever the
 * room, then sleeps on flushed_. The first write failure is kept in failure_, ends the thread and
 * is thrown to the waiters.
 */
#include "core/send/IntentWriter.h"

#include "core/send/SendLog.h"

#include <algorithm>
#include <utility>
#include <vector>

IntentWriter::IntentWriter(SendLog& log, qint64 ahead)
    : log_(log), ahead_(std::max<qint64>(ahead, 1)) {
    // Started in the body, so every field Run reads is already initialized.
    thread_ = std::thread([this] { Run(); });
}

IntentWriter::~IntentWriter() {
    {
        MutexLock lock(mutex_);
        stop_ = true;
    }
    work_.NotifyAll();
    thread_.join();
}

void IntentWriter::Add(qint64 seq, qint64 index, const QString& address) {
    MutexLock lock(mutex_);
    pending_.push_back({seq, index, address});
}

void IntentWriter::Kick() {
    bool wake;
    {
        MutexLock lock(mutex_);
        wake = idle_ && HasWork();
    }
    if (wake)
        work_.NotifyOne();
}

void IntentWriter::WaitFlushed(qint64 seq) {
    MutexLock lock(mutex_);
    if (seq <= flushedSeq_)
        return;
    // A higher wantedSeq_ makes HasWork true without room; a lower seq is covered by the higher
    // one already wanted.
    if (seq > wantedSeq_) {
        wantedSeq_ = seq;
        if (idle_)
            work_.NotifyOne();
    }
    ++waiting_;
    while (seq > flushedSeq_ && !failure_ && !stop_)
        flushed_.Wait(lock);
    --waiting_;
    if (seq <= flushedSeq_)
        return;
    if (failure_)
        throw *failure_;
    throw MailError(MailErr::CallFailed, QStringLiteral("The send run has ended."));
}

void IntentWriter::Settled() {
    bool wake;
    {
        MutexLock lock(mutex_);
        ++settled_;
        const Clock::time_point now = Clock::now();
        // Example: 50 settled over a 20 ms sample gives a pace of 50*100/20 = 250 per 100 ms.
        if (const Clock::duration sample = now - sampleStart_; sample >= kPaceSample) {
            pace_ = (settled_ - sampleSettled_) * kPaceSpan.count() /
                    std::chrono::duration_cast<std::chrono::milliseconds>(sample).count();
            sampleSettled_ = settled_;
            sampleStart_ = now;
        }
        // Woken when half the room is free: many intents to one flush.
        wake = idle_ && !pending_.empty() && intended_ - settled_ <= Ahead() / 2;
    }
    if (wake)
        work_.NotifyOne();
}

qint64 IntentWriter::Ahead() const {
    // With ahead_ 64: pace 10 gives 64, pace 250 gives 250, pace 9000 gives 4096; an ahead_ above
    // kMaxAhead is kept as it is.
    return std::clamp(pace_, ahead_, std::max(ahead_, kMaxAhead));
}

// Work: messages waiting for their intent, and room for half the intents
// allowed ahead (many to one flush), or a connection that waits for one.
bool IntentWriter::HasWork() const {
    if (pending_.empty())
        return false;
    const qint64 ahead = Ahead();
    const qint64 room = ahead - (intended_ - settled_);
    // Example: ahead 64 with 40 written but unsettled leaves room 24, under 32, so only a
    // waited-for message starts a batch.
    return room >= std::max<qint64>(ahead / 2, 1) || pending_.front().seq <= wantedSeq_;
}

void IntentWriter::Run() {
    MutexLock lock(mutex_);
    for (;;) {
        while (!stop_ && !failure_ && !HasWork()) {
            idle_ = true;
            work_.Wait(lock);
            idle_ = false;
        }
        if (stop_ || failure_)
            return;
        std::vector<std::pair<qsizetype, QString>> batch;
        qint64 last = 0;
        const qint64 room = std::max(Ahead() - (intended_ - settled_), qint64(0));
        while (!pending_.empty() &&
               (qint64(batch.size()) < room || pending_.front().seq <= wantedSeq_)) {
            Pending& p = pending_.front();
            batch.emplace_back(qsizetype(p.index), std::move(p.address));
            last = p.seq;
            pending_.pop_front();
        }
        // Unlocked so that Add, Settled and WaitFlushed go on during the disk write.
        lock.Unlock();
        std::optional<MailError> error;
        try {
            log_.Intend(batch);
        } catch (const MailError& e) {
            error = e;
        }
        lock.Relock();
        if (error)
            failure_ = std::move(error);
        else {
            intended_ += qint64(batch.size());
            // Seqs rise by one and leave pending_ in order, so every intent up to last is now on
            // disk.
            flushedSeq_ = last;
        }
        if (waiting_ > 0)
            flushed_.NotifyAll();
    }
}
