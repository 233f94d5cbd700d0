#include "core/mail/SendListMail.h"

#include "core/base/AppState.h"
#include "core/base/EventPump.h"
#include "core/base/FileParts.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/base/UserInteraction.h"
#include "core/list/AddressList.h"
#include "core/list/AddressValidation.h"
#include "core/mail/Backend.h"
#include "core/mail/SendRun.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>

#include <QObject>
#include <QStringList>
#include <optional>

namespace {

Session& RequireSession() {
    const MailSessionPtr& s = MailSession();
    if (!s || !s->LoggedOn())
        throw MailError(MailErr::LogonFailed,
                        QStringLiteral("There is no mail session to send with."));
    return *s;
}

bool sendRunning = false;

// A send is an operation that the Cancel button of its dialog stops; the
// running flag lets closing the main window wait for it.
class SendOperation : public OperationScope {
public:
    explicit SendOperation(Pointer pointer) : OperationScope(Cancel::Button, pointer) {
        sendRunning = true;
    }
    ~SendOperation() { sendRunning = false; }
};

// The run's progress: one step of the bar per message, and the running
// number in the text.
class Progress {
public:
    explicit Progress(ProgressReport& report) : report_(report) {}
    void Start(qsizetype count) {
        report_.SetBarSteps(count);
        report_.StepBar();
        report_.SetText(QObject::tr("Sending message to each address..."));
        DoEvents();
    }
    // After each message: one step further, the running number, pending events.
    void Sent(qsizetype number) {
        report_.StepBar();
        report_.SetText(prefix_ + QString::number(number) + QLatin1Char(')'));
        DoEvents();
    }
    bool Cancelled() { return report_.CancelRequested(); }
    // The run waits for the profile's sending limit.
    void Pause(const QDateTime& until) {
        report_.SetText(QObject::tr("Pausing for the sending limit until %1")
                            .arg(QLocale().toString(until.time(), QLocale::LongFormat)));
        DoEvents();
    }

private:
    ProgressReport& report_;
    const QString prefix_ = QObject::tr("Sending message to each address (");
};

// The one Internet address the address resolves to, as SendOneMessage
// will resolve it; nothing when it is not exactly one.
std::optional<QString> SendableAddress(const QString& address) {
    Recipient r;
    r.SetAddress(address);
    try {
        r.Resolve();
        return mailimpl::ParseMailbox(r.AddressEntry()->Address());
    } catch (const MailError&) {
        return std::nullopt;
    }
}


// The draft as the run sends it: a blank subject goes as one space.
MessageDraft RunDraft(const MessageDraft& draft) {
    MessageDraft message = draft;
    if (message.subject.isEmpty())
        message.subject = QStringLiteral(" ");
    return message;
}

QString RunDigest(const MessageDraft& draft, const Profile& profile) {
    return MessageDigest(RunDraft(draft), profile.senderAddress,
                         profile.listUnsubscribe ? ListUnsubscribeValue(profile.senderAddress)
                                                 : QString());
}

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

// What a run over the list did, for the summary at its end.
struct ListRun {
    qsizetype sent = 0;
    QStringList refused;      // refused for good and skipped
    QStringList refusedLines; // each with the server's reply
    QStringList inDoubt;      // may have been taken; not sent again
    qsizetype queued = 0;     // kept in the Outbox (refused for now, skipped)
    QString logPath;
};

// The address an entry is sent to, as the log and a resumed run know it.
QString LogAddress(const mailimpl::StreamItem& item) {
    return item.to.value(0);
}

// Sends to every valid entry of the list, over the profile's connections
// (each on a thread of its own), at the pace the profile allows, with every
// address in the send log. An entry that passes the address rule but is not
// one Internet address (a blank, a comma, angle brackets, a control
// character) is refused before anything reaches a server: it goes into
// `skipped` and the run goes on. True when the run was not cancelled.
// Failures end the run as MailError, after the message in hand was kept in
// the Outbox; with SkipRefused a recipient refused for good is skipped and
// one refused for now kept in the Outbox, and the run goes on.
bool SendToList(OperationScope& operation, const MessageDraft& draft,
                const AddressListModel& list, Progress& progress, QStringList& skipped,
                const SendListOptions& options, ListRun& run) {
    Session& session = RequireSession();
    const Profile& profile = session.CurrentProfile();
    const QString unsubscribe =
        profile.listUnsubscribe ? ListUnsubscribeValue(profile.senderAddress) : QString();
    const qsizetype n = list.Count();
    progress.Start(n);
    // The log's records that go to disk at once are written aside: a disk
    // that is slow to flush never holds up the window.
    std::unique_ptr<SendLog> log;
    const QString logDir = SendLogPathFor(session.OutboxPath());
    const QString digest = RunDigest(draft, profile);
    operation.RunAside([&] {
        log = options.resume ? SendLog::Continue(options.resume->path)
                             : SendLog::Start(logDir, options.listPath, digest, n);
    });
    run.logPath = log->Path();
    const auto logOutcome = [&](const QString& kind, const mailimpl::StreamItem& item,
                                const QString& reply) {
        log->Outcome(kind, item.id, LogAddress(item), reply);
    };

    // Builds the next message to send, or nothing at the end of the list.
    qsizetype next = 0;
    const QString smtp = QStringLiteral("SMTP:");
    const auto nextItem = [&]() -> std::optional<mailimpl::StreamItem> {
        while (next < n) {
            const qsizetype index = next++;
            const QString entry = list.At(index);
            if (!IsValidAddress(entry))
                continue;
            const QString address = entry.contains(smtp) ? entry : smtp + entry;
            const std::optional<QString> mailbox = SendableAddress(address);
            if (!mailbox) {
                skipped.append(entry);
                continue;
            }
            if (options.resume && options.resume->Handled(*mailbox))
                continue;
            // The message itself is built when its connection is about to
            // send it (see build below).
            return mailimpl::StreamItem{index + 1, profile.senderAddress, {*mailbox}, {}};
        }
        return std::nullopt;
    };

    // Fills in a message's data; raises MailError (an attachment that
    // cannot be read, say).
    const auto build = [&](mailimpl::StreamItem& item) {
        MessagePtr m = BuildOneMessage(smtp + item.to.value(0), draft, unsubscribe);
        item.to = m->EnvelopeTo();
        item.data = m->Raw();
    };

    // Into the Outbox, built first when no connection got that far.
    const auto keep = [&](mailimpl::StreamItem& item) {
        if (item.data.isEmpty())
            build(item);
        session.QueueMessage(item.from, item.to, item.data);
    };

    mailimpl::Transport* first = session.SendTransport();
    if (!first)
        throw MailError(MailErr::NoSupport, SendBlockText(SendBlock::NoTransport));
    // The first connection opens here: on a thread of its own, so that the
    // window goes on answering, unless a password may have to be asked for.
    try {
        if (session.SendPasswordKnown())
            operation.RunAside([first] { first->Connect(); });
        else
            first->Connect();
    } catch (const MailError& e) {
        if (e.number != MailErr::NetworkError)
            throw;
        if (std::optional<mailimpl::StreamItem> item = nextItem()) {
            build(*item);
            session.QueueMessage(item->from, item->to, item->data);
            logOutcome(QStringLiteral("queued"), *item, e.description);
        }
        MailError kept = e;
        kept.description += QStringLiteral(" The message was kept in the Outbox.");
        log->End(QStringLiteral("error"));
        throw kept;
    }

    // The further connections outlive the dispatcher, which joins their threads.
    std::vector<std::unique_ptr<mailimpl::Transport>> extra;
    SendDispatcher dispatcher(log.get());
    SendThrottle throttle(profile.maxPerMinute, profile.maxPerHour);
    dispatcher.SetInterval(throttle.IntervalMs());
    dispatcher.AddConnection(first);
    for (int i = 1; i < profile.connections; ++i)
        if (std::unique_ptr<mailimpl::Transport> t = session.NewSendTransport()) {
            dispatcher.AddConnection(t.get(), true);
            extra.push_back(std::move(t));
        }
    // Messages released ahead: each connection's next ones, and enough more
    // that one flush of their intents to the send log serves many messages.
    const qsizetype window = 2 * qsizetype(extra.size() + 1) + 30;

    qint64 shownPause = 0;
    bool stopping = false, cancelled = false, listDone = false;
    std::optional<MailError> failure, lastConnectionError;
    std::optional<mailimpl::StreamItem> pending;
    const auto stop = [&](std::optional<MailError> why) {
        if (why && !failure)
            failure = std::move(why);
        stopping = true;
        dispatcher.Stop();
    };

    // What to do with the outcomes the connections reported: each is
    // counted, logged, retried, kept in the Outbox or left for a resumed
    // run, whenever it comes (also the last ones, reported as the last
    // connection ended).
    const auto handle = [&](std::vector<SendOutcome> outcomes) {
        for (SendOutcome& o : outcomes) {
            mailimpl::StreamItem& item = o.item;
            if (!o.failure) {
                ++run.sent;
                progress.Sent(item.id);
                continue;
            }
            const MailError& e = *o.failure;
            if (o.inDoubt) {
                run.inDoubt.append(LogAddress(item));
                if (o.connectionEnded && dispatcher.LiveConnections() == 0)
                    stop(e);
                continue;
            }
            const bool forGood = e.refusal == MailError::Refusal::ForGood;
            const bool forNow = e.refusal == MailError::Refusal::ForNow;
            if (profile.skipRefused && forGood) {
                logOutcome(QStringLiteral("refused"), item, e.description);
                run.refused.append(LogAddress(item));
                run.refusedLines.append(LogAddress(item) + QStringLiteral(": ") +
                                        ServerReplyIn(e.description));
                continue;
            }
            const bool connectionFailed = e.refusal == MailError::Refusal::None &&
                                          e.number != MailErr::InvalidParameter &&
                                          e.number != MailErr::DiskError;
            if (connectionFailed) {
                lastConnectionError = e;
                if (!stopping && dispatcher.LiveConnections() > 0) {
                    // Another connection sends it.
                    logOutcome(QStringLiteral("failed"), item, e.description);
                    dispatcher.Retry(item);
                    continue;
                }
            }
            if (stopping) {
                // The run ends already: like the addresses not reached, this
                // one is left for a resumed run.
                logOutcome(QStringLiteral("failed"), item, e.description);
                continue;
            }
            if (e.number == MailErr::DiskError || e.number == MailErr::InvalidParameter) {
                logOutcome(QStringLiteral("failed"), item, e.description);
                stop(e);
                continue;
            }
            // Refused for now, or no connection left: the Outbox keeps it.
            keep(o.item);
            logOutcome(QStringLiteral("queued"), item, e.description);
            ++run.queued;
            if (profile.skipRefused && forNow)
                continue;
            MailError kept = e;
            kept.description += QStringLiteral(" The message was kept in the Outbox.");
            stop(kept);
        }
    };

    for (;;) {
        if (!stopping && progress.Cancelled()) {
            cancelled = true;
            stop(std::nullopt);
        }
        while (!stopping && !listDone && dispatcher.Waiting() < window) {
            if (!pending && !(pending = nextItem())) {
                listDone = true;
                dispatcher.Finish();
                break;
            }
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            const qint64 allowed = throttle.NextAllowed();
            if (allowed > now) {
                // A pause of half a second or more shows, with its end.
                if (allowed - now >= 500 && shownPause != allowed) {
                    shownPause = allowed;
                    progress.Pause(QDateTime::fromMSecsSinceEpoch(allowed));
                }
                break;
            }
            throttle.Released(now);
            dispatcher.Release(std::move(*pending));
            pending.reset();
        }

        std::vector<SendOutcome> outcomes = dispatcher.Take(10);
        dispatcher.ServeBuilds([&](mailimpl::StreamItem& item) {
            try {
                build(item);
                return true;
            } catch (const MailError& e) {
                logOutcome(QStringLiteral("failed"), item, e.description);
                stop(e);
                return false;
            }
        });
        handle(std::move(outcomes));
        if (!stopping && progress.Cancelled()) {
            cancelled = true;
            stop(std::nullopt);
        }
        dispatcher.Acknowledge();
        if (dispatcher.LiveConnections() == 0) {
            // What the last connection reported after the Take above.
            handle(dispatcher.Take(0));
            // The last connection ended while messages were waiting (one
            // that failed on another connection, say): the first of them
            // is kept in the Outbox, as the message in hand of a run over
            // one connection would be.
            std::deque<mailimpl::StreamItem> left = dispatcher.TakeWaiting();
            if (!stopping && !left.empty()) {
                mailimpl::StreamItem& item = left.front();
                MailError e = lastConnectionError.value_or(MailError(
                    MailErr::NetworkError,
                    QStringLiteral("No connection to the outgoing mail server is left.")));
                keep(item);
                logOutcome(QStringLiteral("queued"), item, e.description);
                ++run.queued;
                e.description += QStringLiteral(" The message was kept in the Outbox.");
                stop(e);
            } else if (!stopping && !(listDone && !pending)) {
                stop(lastConnectionError.value_or(MailError(
                    MailErr::NetworkError,
                    QStringLiteral("No connection to the outgoing mail server is left."))));
            }
            break;
        }
        DoEvents();
    }
    dispatcher.Stop();
    dispatcher.Join();
    // A connection may report once more as it ends (the message behind the
    // one in hand when it broke, say).
    handle(dispatcher.Take(0));
    const QString end = failure     ? QStringLiteral("error")
                        : cancelled ? QStringLiteral("cancelled")
                                    : QStringLiteral("complete");
    operation.RunAside([&] { log->End(end); });
    if (failure)
        throw *failure;
    return !cancelled;
}

// One line of the skipped-entries box: control characters shown as
// U+FFFD, a long entry cut short.
QString ShownEntry(const QString& entry) {
    constexpr qsizetype kMaxShown = 100;
    QString shown = entry.left(kMaxShown);
    for (QChar& c : shown) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            c = QChar(QChar::ReplacementCharacter);
    }
    if (entry.size() > kMaxShown)
        shown += QStringLiteral("...");
    return shown;
}

void ShowSkippedEntries(const QStringList& skipped) {
    constexpr qsizetype kListed = 10;
    const QString crlf = QStringLiteral("\r\n");
    const qsizetype n = skipped.size();
    QString text =
        n == 1 ? QObject::tr("1 address was skipped because it is not a valid email address:")
               : QObject::tr("%1 addresses were skipped because they are not valid email "
                             "addresses:")
                     .arg(n);
    for (qsizetype i = 0; i < n && i < kListed; ++i)
        text += crlf + ShownEntry(skipped[i]);
    if (n > kListed)
        text += crlf + QObject::tr("and %1 more").arg(n - kListed);
    ShowMessageBox(text, MsgStyle::Exclamation);
}

// Delivers the Outbox, letting window events run between messages.
// Nothing when the profile has no transport: its messages stay queued.
std::optional<OutboxDelivery> DeliverOutbox() {
    try {
        return RequireSession().DeliverQueued([] { DoEvents(); });
    } catch (const MailError&) {
        return std::nullopt;
    }
}

// One box for whatever the delivery of the Outbox could not do, with the
// server's replies.
void ShowDeliveryProblems(const OutboxDelivery& r) {
    if (r.problems.empty())
        return;
    using Fate = OutboxDelivery::Fate;
    constexpr size_t kListed = 10;
    const QString crlf = QStringLiteral("\r\n");
    qsizetype unsent = r.notTried;
    bool moved = false;
    for (const auto& p : r.problems) {
        unsent += p.fate != Fate::SentNotRemoved;
        moved = moved || p.fate == Fate::MovedToFailed;
    }
    QString text;
    if (unsent == 0)
        text = QObject::tr("The messages in the Outbox were sent, but not every one could be "
                           "removed from it:");
    else if (r.queued == 1)
        text = QObject::tr("The message in the Outbox could not be sent:");
    else
        text = QObject::tr("%1 of the %2 messages in the Outbox could not be sent:")
                   .arg(unsent)
                   .arg(r.queued);
    for (size_t i = 0; i < r.problems.size() && i < kListed; ++i) {
        const auto& p = r.problems[i];
        text += crlf + p.text;
        if (p.fate == Fate::MovedToFailed)
            text += QObject::tr(" It was moved to the folder \"Failed\".");
        else if (p.fate == Fate::StaysQueued)
            text += QObject::tr(" It stays in the Outbox.");
    }
    if (r.problems.size() > kListed)
        text += crlf + QObject::tr("and %1 more").arg(r.problems.size() - kListed);
    if (r.notTried == 1)
        text += crlf + QObject::tr("1 more message was not tried; it stays in the Outbox.");
    else if (r.notTried > 1)
        text += crlf + QObject::tr("%1 more messages were not tried; they stay in the Outbox.")
                           .arg(r.notTried);
    if (moved)
        text += crlf + crlf + QObject::tr("The folder \"Failed\" is %1.").arg(r.failedFolder);
    ShowMessageBox(text, MsgStyle::Exclamation);
}

// Sends to the recipients chosen in the address books. True when the run
// went through: not cancelled, and something was chosen.
bool SendToChosen(const MessageDraft& draft, Progress& progress) {
    SelectRecipients();
    const auto chosen = SelectedRecipients();
    if (!chosen || chosen->Count() == 0)
        return false;
    progress.Start(chosen->Count());
    qsizetype k = 0;
    for (const RecipientPtr& r : *chosen) {
        if (progress.Cancelled())
            return false;
        if (r->DisplayType() == 1 || r->DisplayType() == 5) {
            // A distribution list: one message to each member, one level deep.
            for (const AddressEntryPtr& member : *r->AddressEntry()->Members()) {
                // A member that is itself a list has no address: it goes by its name.
                const QString a = member->Address().isEmpty() ? member->Name() : member->Address();
                const QString type =
                    a.contains(QLatin1Char('@')) ? QStringLiteral("SMTP:") : QStringLiteral("EX:");
                SendOneMessage(type + a, draft);
                progress.Sent(++k);
            }
        } else {
            SendOneMessage(r->Address(), draft);
            progress.Sent(++k);
        }
    }
    return true;
}

} // namespace

SendBlock ProfileSendBlock() {
    const MailSessionPtr& s = MailSession();
    if (!s || !s->LoggedOn())
        return SendBlock::NoSession;
    if (s->SenderAddress().trimmed().isEmpty())
        return SendBlock::NoSender;
    if (!s->HasTransport())
        return SendBlock::NoTransport;
    return SendBlock::None;
}

QString SendBlockText(SendBlock block) {
    switch (block) {
    case SendBlock::NoSender:
        return QObject::tr("This profile has no sender e-mail address, so no message can be "
                           "sent with it.");
    case SendBlock::NoTransport:
        return QObject::tr("This profile has no outgoing mail server, so no message can be "
                           "sent with it.");
    case SendBlock::NoSession:
        return QObject::tr("There is no mail session to send with.");
    case SendBlock::None:
        break;
    }
    return QString();
}

bool SendIsRunning() {
    return sendRunning;
}

// When the Outbox holds messages, asks whether to send them before the
// list. False when the user cancels the command.
bool OfferQueuedMessages() {
    qsizetype n = 0;
    try {
        Session& session = RequireSession();
        if (!session.HasTransport())
            return true;
        n = session.QueuedCount();
    } catch (const MailError&) {
        return true; // SendListMail reports a missing session
    }
    if (n == 0)
        return true;
    const QString text =
        n == 1 ? QObject::tr("The Outbox holds 1 message that was not sent yet. Do you want to "
                             "send it now?")
               : QObject::tr("The Outbox holds %1 messages that were not sent yet. Do you want "
                             "to send them now?")
                     .arg(n);
    const int answer = ShowMessageBox(text, MsgStyle::YesNoCancel | MsgStyle::Question);
    if (answer == MsgResult::Cancel)
        return false;
    if (answer == MsgResult::Yes) {
        std::optional<OutboxDelivery> report;
        {
            SendOperation sending(OperationScope::Pointer::Wait);
            SetStatusText(QObject::tr("Sending mail..."));
            report = DeliverOutbox();
        }
        if (report)
            ShowDeliveryProblems(*report);
    }
    return true;
}

std::shared_ptr<RecipientCollection>& SelectedRecipients() {
    static std::shared_ptr<RecipientCollection> selected;
    return selected;
}

void SendOneMessage(const QString& address, const MessageDraft& draft) {
    BuildOneMessage(address, draft)->Send(false);
}

MessagePtr BuildOneMessage(const QString& address, const MessageDraft& draft,
                           const QString& listUnsubscribe) {
    const QStringList& files = draft.attachments;
    const qsizetype count = files.size();
    MessagePtr message = RequireSession().Outbox()->Messages()->Add();
    message->SetSubject(draft.subject);
    message->SetText(draft.body + QStringLiteral("\r\n\r\n"));
    message->SetImportance(draft.importance);
    message->SetListUnsubscribe(listUnsubscribe);
    const qsizetype position = message->Text().size();

    RecipientPtr recipient = message->Recipients()->Add();
    recipient->SetAddress(address);
    recipient->SetType(RecipType::To);
    recipient->Resolve();

    for (qsizetype i = 0; i < count; ++i) {
        AttachmentPtr attachment = message->Attachments()->Add();
        attachment->SetType(AttachType::FileData);
        attachment->SetPosition(position);
        attachment->SetName(GetFilePart(files[i]));
        attachment->ReadFromFile(files[i]);
    }
    message->Update();
    return message;
}

QString ListUnsubscribeValue(const QString& sender) {
    // The address as a mailto URI (RFC 6068): whatever is not a plain URI
    // character is percent-encoded, so it cannot end the <...> or add
    // header fields. Only mailto: List-Unsubscribe-Post (RFC 8058) needs an
    // https URI and is left out.
    return QStringLiteral("<mailto:") +
           QString::fromLatin1(QUrl::toPercentEncoding(sender.trimmed(), "@")) +
           QStringLiteral("?subject=remove>");
}

void SelectRecipients() {
    SelectedRecipients().reset();
    std::shared_ptr<RecipientCollection> chosen;
    try {
        chosen = RequireSession().AddressBook(QObject::tr("Select Recipients"), QObject::tr("&To"));
    } catch (const MailError&) {
        return; // cancelled or failed: nothing is sent
    }
    SelectedRecipients() = chosen;
    if (!chosen || chosen->Count() == 0)
        ShowMessageBox(QObject::tr("No recipients were selected."), MsgStyle::Exclamation);
}

namespace {

// The summary of a run that skipped refused recipients or left messages in
// doubt; true when the user chose to remove the refused addresses.
bool ShowRunSummary(const ListRun& run, bool skipRefused) {
    const bool queuedToSay = skipRefused && run.queued > 0;
    if (run.refused.isEmpty() && run.inDoubt.isEmpty() && !queuedToSay)
        return false;
    constexpr qsizetype kListed = 10;
    const QString crlf = QStringLiteral("\r\n");
    QStringList parts{QObject::tr("%L1 sent").arg(run.sent)};
    if (!run.refused.isEmpty())
        parts << QObject::tr("%L1 refused").arg(run.refused.size());
    if (queuedToSay)
        parts << QObject::tr("%L1 kept in the Outbox").arg(run.queued);
    if (!run.inDoubt.isEmpty())
        parts << QObject::tr("%L1 in doubt").arg(run.inDoubt.size());
    QString text = parts.join(QStringLiteral(", "));
    for (qsizetype i = 0; i < run.refusedLines.size() && i < kListed; ++i)
        text += crlf + ShownEntry(run.refusedLines[i]);
    if (run.refusedLines.size() > kListed)
        text += crlf + QObject::tr("and %1 more").arg(run.refusedLines.size() - kListed);
    if (!run.inDoubt.isEmpty()) {
        text += crlf + crlf +
                QObject::tr("The connection broke after these messages went out whole, before the "
                            "server confirmed them. They may have arrived, so they are not sent "
                            "again:");
        for (qsizetype i = 0; i < run.inDoubt.size() && i < kListed; ++i)
            text += crlf + ShownEntry(run.inDoubt[i]);
        if (run.inDoubt.size() > kListed)
            text += crlf + QObject::tr("and %1 more").arg(run.inDoubt.size() - kListed);
    }
    text += crlf + crlf + QObject::tr("The send log is %1.").arg(run.logPath);
    if (run.refused.isEmpty()) {
        ShowMessageBox(text, MsgStyle::Exclamation);
        return false;
    }
    text += crlf + crlf + QObject::tr("Do you want to remove the refused addresses from the list?");
    return ShowMessageBox(text, MsgStyle::YesNo | MsgStyle::Question) == MsgResult::Yes;
}

} // namespace

bool OfferResume(const MessageDraft& draft, const AddressListModel& list, const QString& listPath,
                 std::optional<SendLogState>* resume) {
    resume->reset();
    const MailSessionPtr& s = MailSession();
    if (!s || !s->LoggedOn() || listPath.isEmpty() || list.Count() == 0)
        return true;
    const Profile& profile = s->CurrentProfile();
    const QString logDir = SendLogPathFor(s->OutboxPath());
    const QString digest = RunDigest(draft, profile);
    // M: the addresses the list holds now; N: of them, the ones the run
    // sent to (or may have: in doubt) or kept in the Outbox. A large list's
    // log takes a while to read and count: the window answers meanwhile.
    std::optional<SendLogState> last;
    qsizetype total = 0, done = 0;
    {
        OperationScope looking;
        looking.RunAside([&] {
            last = FindUnfinishedRun(logDir, listPath, digest);
            if (!last)
                return;
            const QString smtp = QStringLiteral("SMTP:");
            for (qsizetype i = 0; i < list.Count(); ++i) {
                const QString entry = list.At(i);
                if (!IsValidAddress(entry))
                    continue;
                const std::optional<QString> mailbox =
                    SendableAddress(entry.contains(smtp) ? entry : smtp + entry);
                if (!mailbox)
                    continue;
                ++total;
                done += last->Handled(*mailbox);
            }
        });
    }
    if (!last)
        return true;
    const int answer = ShowMessageBox(
        QObject::tr("The last send to this list did not finish: %L1 of %L2 sent. Send to the "
                    "remaining %L3?")
            .arg(done)
            .arg(total)
            .arg(total - done),
        MsgStyle::YesNoCancel | MsgStyle::Question);
    if (answer == MsgResult::Cancel)
        return false;
    if (answer == MsgResult::Yes) {
        *resume = std::move(last);
        return true;
    }
    // A new run to everyone: the old one is not offered again.
    try {
        SendLog::Continue(last->path)->End(QStringLiteral("superseded"));
    } catch (const MailError&) {
    }
    return true;
}

SendListResult SendListMail(const MessageDraft& draft, const AddressListModel& list,
                            ProgressReport& report, const SendListOptions& options) {
    SendListResult result;
    ListRun run;
    bool skipRefused = false;

    SendOperation sending(OperationScope::Pointer::Wait);
    Progress progress(report);
    SetStatusText(QObject::tr("Sending mail..."));
    report.SetText(QObject::tr("Logging on to mail service..."));
    DoEventsNow();

    std::optional<MailError> failure;
    QStringList skipped;
    std::optional<OutboxDelivery> delivery;
    try {
        // A profile that cannot send queues nothing: the messages would only
        // wait in the Outbox without a sender or a way out.
        if (const SendBlock block = ProfileSendBlock();
            block == SendBlock::NoSender || block == SendBlock::NoTransport)
            throw MailError(MailErr::NoSupport,
                            SendBlockText(block) +
                                QStringLiteral(" No message was queued; set the profile up with "
                                               "Tools > Settings..., Mail Profiles..."));
        if (!progress.Cancelled()) {
            const MessageDraft message = RunDraft(draft);
            skipRefused = RequireSession().CurrentProfile().skipRefused;

            report.BeginBar();
            const bool complete = list.Count() > 0
                                      ? SendToList(sending, message, list, progress, skipped,
                                                   options, run)
                                      : SendToChosen(message, progress);

            // Only a complete run delivers the queue.
            if (complete && !progress.Cancelled()) {
                report.Close();
                if (AppSettings().Flag(Settings::Key::SendNow))
                    delivery = DeliverOutbox();
            }
        }
    } catch (const MailError& e) {
        failure = e;
    } catch (const std::exception& e) {
        failure = MailError(MailErr::CallFailed, QString::fromLocal8Bit(e.what()));
    }
    if (failure)
        ShowMessageBox(
            UnexpectedErrorText(QObject::tr("An error occurred while trying to send mail."),
                                QStringLiteral("SendListMail"), failure->number,
                                failure->description, SupportLine::AddressAlone),
            MsgStyle::Critical);
    report.Close();
    if (!skipped.isEmpty())
        ShowSkippedEntries(skipped);
    if (delivery)
        ShowDeliveryProblems(*delivery);
    result.sent = run.sent;
    result.refused = run.refused;
    result.removeRefused = ShowRunSummary(run, skipRefused);
    return result;
}
