#include "core/send/SendDispatcher.h"

#include "core/mail/MailError.h"
#include "core/send/IntentWriter.h"
#include "core/send/RunMessage.h"
#include "core/send/SendLog.h"

#include <QDateTime>

#include <algorithm>

using mailimpl::StreamItem;

class SendDispatcher::Sink : public mailimpl::StreamSink {
public:
    explicit Sink(SendDispatcher& d) : d_(d) {}
    std::optional<StreamItem> Next(bool wait) override { return d_.Next(*this, wait); }
    bool Committing(StreamItem& item) override { return d_.Committing(item); }
    void Done(const StreamItem& item, const MailError* failure, bool inDoubt,
              const QByteArray& reply) override {
        d_.Done(*this, item, failure, inDoubt, reply);
    }
    bool ended = false; // under the dispatcher's mutex

private:
    SendDispatcher& d_;
};

SendDispatcher::SendDispatcher(SendLog* log, const RunMessage& message, qint64 intentAhead,
                               std::function<void()> wake)
    : log_(log), message_(message), wake_(std::move(wake)),
      intents_(log ? std::make_unique<IntentWriter>(*log, intentAhead) : nullptr) {}

SendDispatcher::~SendDispatcher() {
    Stop();
    Join();
}

void SendDispatcher::SetInterval(qint64 ms) {
    MutexLock lock(mutex_);
    interval_ = std::chrono::milliseconds(ms);
}

void SendDispatcher::SetLowWater(qsizetype n) {
    MutexLock lock(mutex_);
    lowWater_ = n;
}

void SendDispatcher::AddConnection(mailimpl::Transport* transport, bool closeAfter) {
    Sink* s;
    {
        MutexLock lock(mutex_);
        sinks_.push_back(std::make_unique<Sink>(*this));
        s = sinks_.back().get();
        ++live_;
    }
    threads_.emplace_back([this, transport, s, closeAfter] {
        try {
            // Opened at once, beside the others, rather than when the first
            // message comes. A failure shows again, with the message in
            // hand, when the stream opens it.
            transport->Connect();
        } catch (...) {
        }
        try {
            transport->DeliverStream(*s);
            if (closeAfter)
                transport->Close();
        } catch (...) {
            // A transport reports its failures through Done; anything else
            // only ends this connection.
        }
        ConnectionEnded(*s);
    });
}

void SendDispatcher::Plan(std::vector<StreamItem>& items) {
    if (items.empty())
        return;
    {
        MutexLock lock(mutex_);
        for (StreamItem& item : items) {
            item.seq = nextSeq_++;
            if (intents_)
                intents_->Add(item.seq, item.id, item.to.value(0));
        }
    }
    if (intents_)
        intents_->Kick();
}

void SendDispatcher::Release(std::vector<StreamItem> items) {
    if (items.empty())
        return;
    if (items.front().seq == 0)
        Plan(items);
    bool wakeConnections;
    {
        MutexLock lock(mutex_);
        for (StreamItem& item : items)
            ready_.push_back(std::move(item));
        wakeConnections = idle_ > 0;
    }
    if (wakeConnections)
        ready_changed_.NotifyAll();
}

void SendDispatcher::Retry(StreamItem item) {
    {
        MutexLock lock(mutex_);
        ready_.push_front(std::move(item));
    }
    ready_changed_.NotifyAll();
}

std::deque<StreamItem> SendDispatcher::TakeWaiting() {
    MutexLock lock(mutex_);
    std::deque<StreamItem> out;
    out.swap(ready_);
    return out;
}

void SendDispatcher::Finish() {
    {
        MutexLock lock(mutex_);
        finished_ = true;
    }
    ready_changed_.NotifyAll();
}

void SendDispatcher::Stop() {
    {
        MutexLock lock(mutex_);
        stopped_ = true;
    }
    ready_changed_.NotifyAll();
    paced_.NotifyAll();
}

std::vector<SendOutcome> SendDispatcher::Take() {
    MutexLock lock(mutex_);
    woken_ = false;
    std::vector<SendOutcome> out;
    out.swap(outcomes_);
    return out;
}

int SendDispatcher::LiveConnections() const {
    MutexLock lock(mutex_);
    return live_;
}

void SendDispatcher::Join() {
    for (std::thread& t : threads_)
        if (t.joinable())
            t.join();
    threads_.clear();
}

bool SendDispatcher::WantWake(bool urgent) {
    if (woken_ || !wake_)
        return false;
    if (!urgent && (finished_ || qsizetype(ready_.size()) > lowWater_))
        return false;
    woken_ = true;
    return true;
}

std::optional<StreamItem> SendDispatcher::Next(Sink& sink, bool wait) {
    std::optional<StreamItem> item;
    {
        MutexLock lock(mutex_);
        if (wait) {
            ++idle_;
            while (!stopped_ && ready_.empty() && !finished_ && !sink.ended)
                ready_changed_.Wait(lock);
            --idle_;
        }
        if (stopped_ || sink.ended || ready_.empty())
            return std::nullopt;
        item = std::move(ready_.front());
        ready_.pop_front();
    }
    // Built here, ahead of its envelope's replies, on this connection's
    // thread: the window thread never builds a message.
    if (item->data.isEmpty()) {
        bool withoutRow = false;
        try {
            item->data = message_.BuildFor(item->to.value(0), &withoutRow);
        } catch (const MailError& e) {
            Fail(*item, e);
            return std::nullopt;
        }
        if (withoutRow) {
            MutexLock lock(mutex_);
            withoutRow_.insert(item->seq);
        }
    }
    return item;
}

bool SendDispatcher::Committing(StreamItem& item) {
    {
        MutexLock lock(mutex_);
        if (stopped_)
            return false;
    }
    if (intents_) {
        try {
            intents_->WaitFlushed(item.seq);
        } catch (const MailError& e) {
            Fail(item, e);
            return false;
        }
    }
    QDateTime at;
    {
        // The sending limits are kept at the moment the "sending" record is
        // stamped, with the very time it bears, so that the log shows the
        // spacing that was kept.
        MutexLock lock(mutex_);
        const Clock::time_point now = PaceCommit(lock, lastRecord_, true);
        if (stopped_)
            return false;
        at = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(),
            Qt::UTC);
    }
    if (log_) {
        try {
            log_->Sending(item.id, item.to.value(0), at);
        } catch (const MailError& e) {
            // Without its record the message must not go: the run stops.
            Fail(item, e);
            return false;
        }
    }
    MutexLock lock(mutex_);
    if (interval_ > Clock::duration::zero()) {
        // Writing the record takes its own time, not always the same: the
        // data keeps the spacing too. The record says the message goes, so
        // it goes even when the run stops meanwhile.
        PaceCommit(lock, lastData_, false);
    }
    return true;
}

void SendDispatcher::Fail(const StreamItem& item, const MailError& e) {
    bool wake;
    {
        MutexLock lock(mutex_);
        stopped_ = true;
        outcomes_.push_back({item, e, false, {}, false});
        wake = WantWake(true);
    }
    ready_changed_.NotifyAll();
    paced_.NotifyAll();
    if (wake)
        wake_();
}

// Waits until one interval has passed since `last` (a stop ends the wait
// when `stoppable`), then moves `last` to now and returns it.
SendDispatcher::Clock::time_point SendDispatcher::PaceCommit(MutexLock& lock,
                                                             Clock::time_point& last,
                                                             bool stoppable) {
    Clock::time_point now = Clock::now();
    if (interval_ <= Clock::duration::zero())
        return now;
    while (now < last + interval_) {
        // A timed wait may end early (or by a notification): the loop
        // checks the clock again.
        paced_.WaitUntil(lock, last + interval_);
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
    if (intents_)
        intents_->Settled();
    bool wake;
    {
        MutexLock lock(mutex_);
        SendOutcome o{item, failure ? std::optional<MailError>(*failure) : std::nullopt, inDoubt,
                      reply, false};
        // The data is not needed any more: a batch of outcomes stays small.
        o.item.data = QByteArray();
        o.withoutRow = !withoutRow_.empty() && withoutRow_.erase(item.seq) > 0;
        if (connectionFailed && !sink.ended) {
            sink.ended = true;
            --live_;
            o.connectionEnded = true;
        }
        outcomes_.push_back(std::move(o));
        wake = WantWake(failure != nullptr);
    }
    if (wake)
        wake_();
}

void SendDispatcher::ConnectionEnded(Sink& sink) {
    bool wake;
    {
        MutexLock lock(mutex_);
        if (!sink.ended) {
            sink.ended = true;
            --live_;
        }
        wake = WantWake(true);
    }
    if (wake)
        wake_();
}
