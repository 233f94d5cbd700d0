#include "core/mail/SendRun.h"

#include "core/mail/SendLog.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>

using mailimpl::StreamItem;

class SendDispatcher::Sink : public mailimpl::StreamSink {
public:
    explicit Sink(SendDispatcher& d) : d_(d) {}
    std::optional<StreamItem> Next(bool wait) override {
        if (ended_)
            return std::nullopt;
        return d_.Next(wait);
    }
    bool Committing(StreamItem& item) override { return !ended_ && d_.Committing(item); }
    void Done(const StreamItem& item, const MailError* failure, bool inDoubt,
              const QByteArray& reply) override {
        d_.Done(*this, item, failure, inDoubt, reply);
    }
    bool ended_ = false;

private:
    SendDispatcher& d_;
};

SendDispatcher::SendDispatcher(SendLog* log) : log_(log) {}

SendDispatcher::~SendDispatcher() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        abandoned_ = true;
        changed_.notify_all();
    }
    Join();
}

void SendDispatcher::AddConnection(mailimpl::Transport* transport, bool closeAfter) {
    auto sink = std::make_unique<Sink>(*this);
    Sink* s = sink.get();
    {
        std::lock_guard lock(mutex_);
        sinks_.push_back(std::move(sink));
        ++live_;
    }
    threads_.emplace_back([this, transport, s, closeAfter] {
        try {
            transport->DeliverStream(*s);
            if (closeAfter)
                transport->Close();
        } catch (...) {
            // A transport reports its failures through Done; anything else
            // only ends this connection.
        }
        std::lock_guard lock(mutex_);
        if (!s->ended_) {
            s->ended_ = true;
            --live_;
        }
        changed_.notify_all();
    });
}

void SendDispatcher::Release(StreamItem item) {
    std::lock_guard lock(mutex_);
    // Only a connection with nothing to take waits for this: each wake-up
    // costs a round of the scheduler, so there is none when some wait.
    const bool wasEmpty = ready_.empty();
    ready_.push_back(std::move(item));
    if (wasEmpty)
        changed_.notify_all();
}

void SendDispatcher::Retry(StreamItem item) {
    std::lock_guard lock(mutex_);
    ready_.push_front(std::move(item));
    changed_.notify_all();
}

qsizetype SendDispatcher::Waiting() const {
    std::lock_guard lock(mutex_);
    return qsizetype(ready_.size());
}

std::deque<StreamItem> SendDispatcher::TakeWaiting() {
    std::lock_guard lock(mutex_);
    std::deque<StreamItem> out;
    out.swap(ready_);
    return out;
}

void SendDispatcher::Finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

void SendDispatcher::Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

std::vector<SendOutcome> SendDispatcher::Take(int ms) {
    std::unique_lock lock(mutex_);
    if (outcomes_.empty() && builds_.empty() && live_ > 0 && ms > 0)
        changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            return !outcomes_.empty() || !builds_.empty() || live_ == 0;
        });
    std::vector<SendOutcome> out;
    out.swap(outcomes_);
    handedOut_ += qint64(out.size());
    return out;
}

void SendDispatcher::Acknowledge() {
    std::lock_guard lock(mutex_);
    taken_ = handedOut_;
    changed_.notify_all();
}

void SendDispatcher::ServeBuilds(const std::function<bool(StreamItem&)>& build) {
    for (;;) {
        BuildRequest* r;
        bool stopped;
        {
            std::lock_guard lock(mutex_);
            if (builds_.empty())
                return;
            r = builds_.front();
            builds_.pop_front();
            stopped = stopped_;
        }
        // The asking connection waits for `done`, so the item stays put.
        const bool ok = !stopped && build(*r->item);
        std::lock_guard lock(mutex_);
        r->ok = ok && !stopped_;
        r->done = true;
        changed_.notify_all();
    }
}

int SendDispatcher::LiveConnections() const {
    std::lock_guard lock(mutex_);
    return live_;
}

void SendDispatcher::Join() {
    for (std::thread& t : threads_)
        if (t.joinable())
            t.join();
    threads_.clear();
}

std::optional<StreamItem> SendDispatcher::Next(bool wait) {
    std::unique_lock lock(mutex_);
    if (wait)
        changed_.wait(lock, [&] { return stopped_ || !ready_.empty() || finished_; });
    if (stopped_ || ready_.empty())
        return std::nullopt;
    // Nobody waits for the queue to shrink: no wake-up here.
    StreamItem item = std::move(ready_.front());
    ready_.pop_front();
    return item;
}

bool SendDispatcher::Committing(StreamItem& item) {
    QDateTime at;
    {
        // What was reported so far must have reached the main thread, so
        // that a Cancel pressed after it showed stops this message.
        std::unique_lock lock(mutex_);
        const qint64 mark = reported_;
        changed_.wait(lock, [&] { return stopped_ || taken_ >= mark; });
        if (stopped_)
            return false;
        if (item.data.isEmpty()) {
            // Built now, on the main thread: a message is made when it goes,
            // from the files as they are then.
            BuildRequest r{&item};
            builds_.push_back(&r);
            changed_.notify_all();
            changed_.wait(lock, [&] { return r.done || abandoned_; });
            if (!r.done) {
                std::erase(builds_, &r);
                return false;
            }
            if (!r.ok)
                return false;
        }
        // The sending limits are kept at the moment the "sending" record is
        // stamped, with the very time it bears, so that the log shows the
        // spacing that was kept (building the message may take any time).
        const Clock::time_point now = PaceCommit(lock, lastRecord_);
        if (stopped_)
            return false;
        at = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(),
            Qt::UTC);
    }
    if (log_) {
        try {
            EnsureIntended(item);
            log_->Sending(item.id, item.to.value(0), at);
        } catch (const MailError& e) {
            // Without its record the message must not go: the run stops.
            std::lock_guard lock(mutex_);
            stopped_ = true;
            outcomes_.push_back({item, e, false, {}, false});
            ++reported_;
            changed_.notify_all();
            return false;
        }
    }
    if (interval_ > Clock::duration::zero()) {
        // Writing the record to disk takes its own time, not always the
        // same: the data keeps the spacing too. The record says the message
        // goes, so it goes even when the run stops meanwhile (this wait is
        // no longer than the difference between two records' writing times).
        std::unique_lock lock(mutex_);
        PaceCommit(lock, lastData_, false);
    }
    return true;
}

// Puts the message's intent on disk before it can go out, together with
// those of the messages waiting after it: one flush serves them all.
void SendDispatcher::EnsureIntended(const StreamItem& item) {
    constexpr size_t kBatch = 64;
    std::lock_guard intentLock(intentMutex_);
    if (intended_.contains(item.id))
        return;
    std::vector<std::pair<qsizetype, QString>> batch{{qsizetype(item.id), item.to.value(0)}};
    {
        std::lock_guard lock(mutex_);
        for (const StreamItem& next : ready_) {
            if (batch.size() >= kBatch)
                break;
            if (!intended_.contains(next.id))
                batch.emplace_back(qsizetype(next.id), next.to.value(0));
        }
    }
    log_->Intend(batch);
    for (const auto& message : batch)
        intended_.insert(message.first);
}

// Waits until one interval has passed since `last` (a stop ends the wait
// when `stoppable`), then moves `last` to now and returns it.
SendDispatcher::Clock::time_point SendDispatcher::PaceCommit(std::unique_lock<std::mutex>& lock,
                                                             Clock::time_point& last,
                                                             bool stoppable) {
    Clock::time_point now = Clock::now();
    if (interval_ <= Clock::duration::zero())
        return now;
    while (now < last + interval_) {
        // A timed wait may end early (or by a notification): the loop
        // checks the clock again.
        changed_.wait_until(lock, last + interval_);
        if (stoppable && stopped_)
            return now;
        now = Clock::now();
    }
    last = now;
    return now;
}

void SendDispatcher::Done(Sink& sink, const StreamItem& item, const MailError* failure,
                          bool inDoubt, const QByteArray& reply) {
    const bool connectionFailed = failure && failure->refusal == MailError::Refusal::None &&
                                  failure->number != MailErr::InvalidParameter;
    if (log_) {
        try {
            if (!failure)
                log_->Outcome(QStringLiteral("accepted"), item.id, item.to.value(0),
                              QString::fromUtf8(reply));
            else if (inDoubt)
                log_->Outcome(QStringLiteral("doubt"), item.id, item.to.value(0),
                              failure->description);
        } catch (const MailError&) {
            // The next flushed record reports a log that cannot be written.
        }
    }
    std::lock_guard lock(mutex_);
    SendOutcome o{item, failure ? std::optional<MailError>(*failure) : std::nullopt, inDoubt,
                  reply, false};
    if (connectionFailed && !sink.ended_) {
        sink.ended_ = true;
        --live_;
        o.connectionEnded = true;
    }
    outcomes_.push_back(std::move(o));
    ++reported_;
    changed_.notify_all();
}

SendThrottle::SendThrottle(int perMinute, int perHour) {
    if (perMinute > 0)
        intervalMs_ = std::max(intervalMs_, (60'000 + perMinute - 1) / qint64(perMinute));
    if (perHour > 0)
        intervalMs_ = std::max(intervalMs_, (3'600'000 + perHour - 1) / qint64(perHour));
}

qint64 SendThrottle::NextAllowed() const {
    if (intervalMs_ <= 0 || last_ < 0)
        return 0;
    return last_ + intervalMs_;
}
