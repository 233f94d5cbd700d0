#include "core/send/ListSendRun.h"

#include "core/base/NetworkWait.h"
#include "core/base/Operation.h"
#include "core/base/WindowThread.h"
#include "core/list/AddressList.h"
#include "core/list/AddressValidation.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Mime.h"
#include "core/mail/Profiles.h"
#include "core/merge/MergeMessage.h"
#include "core/send/RunMessage.h"
#include "core/send/SendDispatcher.h"
#include "core/send/SendListMail.h"
#include "core/send/SendProgress.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QHash>
#include <QTimer>

#include <iterator>

using mailimpl::StreamItem;

namespace {

// How often the window thread looks at the run when nothing wakes it.
constexpr int kLookMs = 50;
// The first messages go one at a time, each shown before the next is
// released: a Cancel pressed on seeing the first one stop the run before
// any other goes.
constexpr qint64 kCarefulStart = 2;
// Messages planned first, before the rest of the window is read.
constexpr qsizetype kFirstPlanned = 64;
// After Cancel, how long a connection may go on waiting for its server's
// reply before the wait is ended (its message then counts as the log says:
// in doubt once its data went out).
constexpr int kCancelGraceMs = 1000;

// The server's reply quoted in a transport's error text (the whole text
// when it quotes none).
QString ServerReplyIn(const QString& description) {
    const QString mark = QStringLiteral("replied \"");
    const qsizetype from = description.indexOf(mark);
    const qsizetype to = description.lastIndexOf(QLatin1Char('"'));
    if (from < 0 || to <= from + mark.size())
        return description;
    return description.mid(from + mark.size(), to - from - mark.size());
}

QString LogAddress(const StreamItem& item) {
    return item.to.value(0);
}

MailError NoConnectionLeft() {
    return MailError(MailErr::NetworkError,
                     QStringLiteral("No connection to the outgoing mail server is left."));
}

} // namespace

std::optional<QString> SendableAddress(const QString& entry) {
    const QString smtp = QStringLiteral("SMTP:");
    Recipient r;
    r.SetAddress(entry.contains(smtp) ? entry : smtp + entry);
    try {
        r.Resolve();
        return mailimpl::ParseMailbox(r.AddressEntry()->Address());
    } catch (const MailError&) {
        return std::nullopt;
    }
}

void ForEachSendableAddress(const AddressListModel& list,
                            const std::function<void(const QString&)>& each) {
    for (qsizetype i = 0; i < list.Count(); ++i) {
        const QString entry = list.At(i);
        if (!IsValidAddress(entry))
            continue;
        if (const std::optional<QString> mailbox = SendableAddress(entry))
            each(*mailbox);
    }
}

MessageDraft RunDraft(const MessageDraft& draft) {
    MessageDraft message = draft;
    if (message.subject.isEmpty())
        message.subject = QStringLiteral(" ");
    return message;
}

std::shared_ptr<const MergeMessage> RunMerge(OperationScope& operation, const MessageDraft& draft,
                                             const SendListOptions& options) {
    if (options.merge || draft.mergeDataPath.isEmpty())
        return options.merge;
    std::shared_ptr<const MergeMessage> merge;
    try {
        operation.RunAside(
            [&] { merge = PrepareMerge(draft.subject, draft.body, draft.mergeDataPath); });
    } catch (const MergeError& e) {
        throw MailError(MailErr::InvalidParameter, e.Text());
    }
    return merge;
}

QString RunDigest(const MessageDraft& draft, const Profile& profile) {
    return MessageDigest(RunDraft(draft), profile.senderAddress,
                         profile.listUnsubscribe ? ListUnsubscribeValue(profile.senderAddress)
                                                 : QString());
}

QString RunListKey(const QString& listPath, const AddressListModel& list) {
    if (!listPath.isEmpty())
        return ListKeyForFile(listPath);
    return ListKeyForEntries(list.Count(), [&list](qsizetype i) { return list.At(i); });
}

ListSendRun::ListSendRun(OperationScope& operation, Session& session, const MessageDraft& draft,
                         const AddressListModel& list, SendProgress& progress,
                         const SendListOptions& options, ListRunSummary& summary,
                         QStringList& skipped)
    : operation_(operation), draft_(draft), list_(list), progress_(progress), options_(options),
      summary_(summary), skipped_(skipped), session_(session), profile_(session_.CurrentProfile()),
      wakeTarget_(std::make_unique<QObject>()),
      throttle_(profile_.maxPerMinute, profile_.maxPerHour) {}

ListSendRun::~ListSendRun() = default;

bool ListSendRun::Run() {
    progress_.Start(list_.Count());
    PrepareMessage();
    OpenLog();
    SettleEarlierDoubt();
    CreateDispatcher();
    // With the password known, the further connections open beside the
    // first: their set-up (TLS, logon) overlaps instead of following it.
    const bool extrasFirst = session_.SendPasswordKnown();
    if (extrasFirst)
        AddFurtherConnections();
    ConnectFirst();
    // Every connection ends with the run, saying QUIT on its own thread,
    // all at once.
    dispatcher_->AddConnection(session_.SendTransport(), true);
    if (!extrasFirst)
        AddFurtherConnections();
    RunLoop();
    EndRun();
    if (failure_)
        throw *failure_;
    return !cancelled_;
}

// The message once for the whole run: header values checked, attachments
// and merge data read.
void ListSendRun::PrepareMessage() {
    merge_ = RunMerge(operation_, draft_, options_);
    message_ = std::make_unique<RunMessage>(
        draft_, profile_.senderName, profile_.senderAddress,
        profile_.listUnsubscribe ? ListUnsubscribeValue(profile_.senderAddress) : QString(),
        merge_);
}

// The log's records that go to disk at once are written aside: a disk that
// is slow to flush never holds up the window.
void ListSendRun::OpenLog() {
    const QString logDir = SendLogPathFor(session_.OutboxPath());
    const qsizetype n = list_.Count();
    operation_.RunAside([&] {
        // The digest reads the attachments and the data file: aside too.
        const QString digest = RunDigest(draft_, profile_);
        if (options_.resume) {
            log_ = SendLog::Continue(options_.resume->path);
        } else if (options_.test) {
            log_ =
                SendLog::Start(logDir, QStringLiteral("test"), digest, n, SendLog::Purpose::Test);
        } else {
            log_ = SendLog::Start(logDir, RunListKey(options_.listPath, list_), digest, n);
        }
    });
    summary_.logPath = log_->Path();
}

// The messages that were going out when the earlier run stopped get their
// doubt record now, so that the log says what the resume question said;
// the summary names every address that run left in doubt.
void ListSendRun::SettleEarlierDoubt() {
    if (!options_.resume)
        return;
    const SendLogState& earlier = *options_.resume;
    QHash<QString, qsizetype> indexOf;
    for (const SendLogState::Event& e : earlier.events)
        if (e.kind == QLatin1String("sending"))
            indexOf.insert(e.address.toLower(), e.index);
    QStringList unsettled(earlier.unsettled.begin(), earlier.unsettled.end());
    unsettled.sort();
    operation_.RunAside([&] {
        for (const QString& a : std::as_const(unsettled))
            log_->Outcome(QStringLiteral("doubt"), indexOf.value(a), a,
                          QStringLiteral("The program stopped while the message was going out."));
    });
    summary_.earlierInDoubt = QStringList(earlier.inDoubt.begin(), earlier.inDoubt.end());
    summary_.earlierInDoubt.sort();
    summary_.resentInDoubt = options_.resendInDoubt;
}

// The first connection opens here, on a thread of its own so that the
// window goes on answering; a password it needs is asked for on the
// window's thread meanwhile. When the server cannot be reached, the first
// message waits in the Outbox.
void ListSendRun::ConnectFirst() {
    mailimpl::Transport* first = session_.SendTransport();
    if (!first) {
        StopConnections();
        throw MailError(MailErr::NoSupport, SendBlockText(SendBlock::NoTransport));
    }
    try {
        operation_.RunAside([first] {
            AskingThroughWindow asking;
            first->Connect();
        });
    } catch (const MailError& e) {
        StopConnections();
        if (e.number != MailErr::NetworkError)
            throw;
        if (std::optional<StreamItem> item = NextItem()) {
            Keep(*item);
            LogOutcome(QStringLiteral("queued"), *item, e.description);
        }
        MailError kept = e;
        kept.description += QStringLiteral(" The message was kept in the Outbox.");
        log_->End(QStringLiteral("error"));
        throw kept;
    }
}

void ListSendRun::CreateDispatcher() {
    const int connections = std::max(profile_.connections, 1);
    // Messages released ahead of what the window thread has dealt with:
    // enough that the connections never run dry between two looks.
    window_ = 1024 + 4 * qsizetype(connections);
    // Intents ahead of the messages settled (more with a fast server: a
    // tenth of a second's worth): one flush serves many, and after a system
    // crash few count as in doubt.
    const qint64 intentAhead = 64 + 2 * qint64(connections);
    dispatcher_ =
        std::make_unique<SendDispatcher>(log_.get(), *message_, intentAhead, [this] { Wake(); });
    dispatcher_->SetInterval(throttle_.IntervalMs());
    dispatcher_->SetLowWater(window_ / 2);
}

// The profile's further connections, each connecting on a thread of its own.
void ListSendRun::AddFurtherConnections() {
    const int connections = std::max(profile_.connections, 1);
    for (int i = 1; i < connections; ++i)
        if (std::unique_ptr<mailimpl::Transport> t = session_.NewSendTransport()) {
            dispatcher_->AddConnection(t.get(), true);
            extra_.push_back(std::move(t));
        }
}

// The run ends before it began: the further connections (perhaps still
// connecting) are stopped and joined aside, so the window goes on answering.
void ListSendRun::StopConnections() {
    dispatcher_->Stop();
    operation_.RunAside([this] { dispatcher_->Join(); });
}

// Called on a connection's thread: the window thread looks at the run as
// soon as its event loop comes round.
void ListSendRun::Wake() {
    QMetaObject::invokeMethod(
        wakeTarget_.get(), [this] { Step(); }, Qt::QueuedConnection);
}

void ListSendRun::RunLoop() {
    QEventLoop loop;
    QTimer look;
    look.setInterval(kLookMs);
    QObject::connect(&look, &QTimer::timeout, wakeTarget_.get(), [this] { Step(); });
    loop_ = &loop;
    look.start();
    Step();
    if (!ended_)
        loop.exec();
    look.stop();
    loop_ = nullptr;
}

void ListSendRun::Step() {
    // Showing progress may run events, and with them another look: that one
    // is taken by the look in progress.
    if (inStep_) {
        again_ = true;
        return;
    }
    if (ended_)
        return;
    inStep_ = true;
    do {
        again_ = false;
        StepOnce();
    } while (again_ && !ended_);
    inStep_ = false;
    if (ended_ && loop_)
        loop_->quit();
}

void ListSendRun::StepOnce() {
    try {
        CheckCancel();
        HandleOutcomes(dispatcher_->Take());
        CheckCancel();
        CheckAttachments();
        CheckLogRoom();
        ReleaseMore();
    } catch (const MailError& e) {
        // The log could not be written: nothing more goes out.
        if (!stopping_)
            Stop(e);
    }
    if (dispatcher_->LiveConnections() == 0) {
        try {
            EndWithoutConnections();
        } catch (const MailError& e) {
            if (!stopping_)
                Stop(e);
        }
        ended_ = true;
    }
}

// A disk too full to give the log room stops the run before another
// message starts; the records of those in hand still fit.
void ListSendRun::CheckLogRoom() {
    if (!stopping_ && !log_->HasRoom())
        Stop(MailError(
            MailErr::DiskError,
            QStringLiteral("The disk that holds the send log %1 is full.").arg(log_->Path())));
}

void ListSendRun::CheckCancel() {
    if (!stopping_ && progress_.Cancelled()) {
        cancelled_ = true;
        Stop(std::nullopt);
        QTimer::singleShot(kCancelGraceMs, wakeTarget_.get(), [] { netwait::CancelWaits(); });
    }
}

// A file that changed or vanished since the run read it stops the run:
// checked on each look, never per message.
void ListSendRun::CheckAttachments() {
    if (stopping_)
        return;
    try {
        message_->CheckAttachmentsUnchanged();
    } catch (const MailError& e) {
        Stop(e);
    }
}

void ListSendRun::ReleaseMore() {
    if (stopping_ || listDone_)
        return;
    // The first messages are read and released before the rest of the
    // window, so that their intents' flush overlaps the reading.
    if (released_ == 0) {
        PlanAhead(kFirstPlanned);
        ReleasePlanned();
    }
    PlanAhead(window_);
    ReleasePlanned();
}

// Reads the list and plans its messages until `n` are planned ahead of
// what is released (or the list ends).
void ListSendRun::PlanAhead(qsizetype n) {
    if (listRead_ || qsizetype(planned_.size()) >= n)
        return;
    std::vector<StreamItem> plan;
    while (qsizetype(planned_.size() + plan.size()) < n) {
        std::optional<StreamItem> item = NextItem();
        if (!item) {
            listRead_ = true;
            break;
        }
        plan.push_back(std::move(*item));
    }
    dispatcher_->Plan(plan);
    std::move(plan.begin(), plan.end(), std::back_inserter(planned_));
}

// Hands planned messages to the connections, as many as may be in flight
// and the sending limits allow.
void ListSendRun::ReleasePlanned() {
    if (stopping_ || listDone_)
        return;
    const qint64 allowedInFlight = handled_ < kCarefulStart ? 1 : window_;
    std::vector<StreamItem> batch;
    while (!planned_.empty() && released_ + qint64(batch.size()) - handled_ < allowedInFlight) {
        if (!throttle_.Limited()) {
            batch.push_back(std::move(planned_.front()));
            planned_.pop_front();
            continue;
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 allowed = throttle_.NextAllowed();
        if (allowed > now) {
            // A pause of half a second or more shows, with its end.
            if (allowed - now >= 500 && shownPause_ != allowed) {
                shownPause_ = allowed;
                progress_.Pause(QDateTime::fromMSecsSinceEpoch(allowed));
            }
            if (!pauseTimer_ && allowed - now < kLookMs) {
                pauseTimer_ = true;
                QTimer::singleShot(int(allowed - now), wakeTarget_.get(), [this] {
                    pauseTimer_ = false;
                    Step();
                });
            }
            break;
        }
        throttle_.Released(now);
        batch.push_back(std::move(planned_.front()));
        planned_.pop_front();
    }
    released_ += qint64(batch.size());
    dispatcher_->Release(std::move(batch));
    if (listRead_ && planned_.empty()) {
        listDone_ = true;
        dispatcher_->Finish();
    }
}

// The next entry of the list to send to, or nothing at its end.
std::optional<StreamItem> ListSendRun::NextItem() {
    const qsizetype n = list_.Count();
    while (next_ < n) {
        const qsizetype index = next_++;
        const QString entry = list_.At(index);
        if (!IsValidAddress(entry)) {
            ++summary_.notValid;
            continue;
        }
        const std::optional<QString> mailbox = SendableAddress(entry);
        if (!mailbox) {
            ++summary_.notValid;
            skipped_.append(entry);
            continue;
        }
        if (options_.resume && options_.resume->Handled(*mailbox) &&
            !(options_.resendInDoubt && options_.resume->OnlyInDoubt(*mailbox)))
            continue;
        StreamItem item;
        item.id = index + 1;
        item.from = profile_.senderAddress;
        item.to = QStringList{*mailbox};
        return item;
    }
    return std::nullopt;
}

// Into the Outbox, built here when no connection built it.
void ListSendRun::Keep(StreamItem& item) {
    if (item.data.isEmpty())
        item.data = message_->BuildFor(item.to.value(0));
    session_.QueueMessage(item.from, item.to, item.data);
}

void ListSendRun::LogOutcome(const QString& kind, const StreamItem& item, const QString& reply) {
    log_->Outcome(kind, item.id, LogAddress(item), reply);
}

void ListSendRun::Stop(std::optional<MailError> why) {
    if (why && !failure_)
        failure_ = std::move(why);
    stopping_ = true;
    dispatcher_->Stop();
}

// Each outcome is counted, logged, retried, kept in the Outbox or left for
// a resumed run, whenever it comes (also the last ones, reported as the
// last connection ended). The messages sent show as one step.
void ListSendRun::HandleOutcomes(std::vector<SendOutcome> outcomes) {
    qsizetype sent = 0, lastSent = 0;
    for (SendOutcome& o : outcomes) {
        ++handled_;
        if (!o.failure) {
            ++summary_.sent;
            summary_.withoutRow += o.withoutRow;
            ++sent;
            lastSent = o.item.id;
            continue;
        }
        HandleFailure(o);
    }
    if (sent > 0)
        progress_.Show(sent, lastSent);
}

void ListSendRun::HandleFailure(SendOutcome& o) {
    StreamItem& item = o.item;
    const MailError& e = *o.failure;
    if (o.inDoubt) {
        summary_.inDoubt.append(LogAddress(item));
        if (o.connectionEnded && dispatcher_->LiveConnections() == 0)
            Stop(e);
        return;
    }
    const bool forGood = e.refusal == MailError::Refusal::ForGood;
    const bool forNow = e.refusal == MailError::Refusal::ForNow;
    if (profile_.skipRefused && forGood) {
        LogOutcome(QStringLiteral("refused"), item, e.description);
        summary_.refused.append(LogAddress(item));
        summary_.refusedLines.append(LogAddress(item) + QStringLiteral(": ") +
                                     ServerReplyIn(e.description));
        return;
    }
    const bool connectionFailed = e.refusal == MailError::Refusal::None &&
                                  e.number != MailErr::InvalidParameter &&
                                  e.number != MailErr::DiskError;
    if (connectionFailed) {
        lastConnectionError_ = e;
        if (!stopping_ && dispatcher_->LiveConnections() > 0) {
            // Another connection sends it: it counts as released once more.
            LogOutcome(QStringLiteral("failed"), item, e.description);
            ++released_;
            dispatcher_->Retry(item);
            return;
        }
    }
    if (stopping_) {
        // The run ends already: like the addresses not reached, this one is
        // left for a resumed run.
        LogOutcome(QStringLiteral("failed"), item, e.description);
        return;
    }
    if (e.number == MailErr::DiskError || e.number == MailErr::InvalidParameter ||
        e.number == MailErr::CallFailed) {
        LogOutcome(QStringLiteral("failed"), item, e.description);
        Stop(e);
        return;
    }
    // Refused for now, or no connection left: the Outbox keeps it.
    Keep(item);
    LogOutcome(QStringLiteral("queued"), item, e.description);
    ++summary_.queued;
    if (profile_.skipRefused && forNow)
        return;
    MailError kept = e;
    kept.description += QStringLiteral(" The message was kept in the Outbox.");
    Stop(kept);
}

// The last connection ended: the run is over. When it ended while messages
// were waiting (one that failed on another connection, say), the first of
// them is kept in the Outbox, as the message in hand of a run over one
// connection would be.
void ListSendRun::EndWithoutConnections() {
    // What the last connection reported as it ended.
    HandleOutcomes(dispatcher_->Take());
    std::deque<StreamItem> left = dispatcher_->TakeWaiting();
    if (!stopping_ && !left.empty()) {
        StreamItem& item = left.front();
        MailError e = lastConnectionError_.value_or(NoConnectionLeft());
        Keep(item);
        LogOutcome(QStringLiteral("queued"), item, e.description);
        ++summary_.queued;
        e.description += QStringLiteral(" The message was kept in the Outbox.");
        Stop(e);
    } else if (!stopping_ && !listDone_) {
        Stop(lastConnectionError_.value_or(NoConnectionLeft()));
    }
}

// The connections' threads are joined aside (one may still be saying
// QUIT), the last outcomes dealt with, and the log closed.
void ListSendRun::EndRun() {
    dispatcher_->Stop();
    operation_.RunAside([this] { dispatcher_->Join(); });
    try {
        HandleOutcomes(dispatcher_->Take());
    } catch (const MailError& e) {
        if (!failure_)
            failure_ = e;
    }
    // The intent writer stops before the log's end is written, so that no
    // intent of a message the run did not reach comes after it.
    operation_.RunAside([this] { dispatcher_.reset(); });
    const QString end = failure_     ? QStringLiteral("error")
                        : cancelled_ ? QStringLiteral("cancelled")
                                     : QStringLiteral("complete");
    operation_.RunAside([&] { log_->End(end); });
}
