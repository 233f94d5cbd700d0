#include "core/send/SendListMail.h"

#include "core/base/AppState.h"
#include "core/base/EventPump.h"
#include "core/base/FileParts.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/base/UserInteraction.h"
#include "core/base/WindowThread.h"
#include "core/list/AddressList.h"
#include "core/list/AddressValidation.h"
#include "core/mail/Backend.h"
#include "core/mail/MailError.h"
#include "core/mail/Profiles.h"
#include "core/merge/MergeMessage.h"
#include "core/send/ListSendRun.h"
#include "core/send/SendProgress.h"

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
    explicit SendOperation(Pointer pointer, Cancel cancel = Cancel::Button)
        : OperationScope(cancel, pointer) {
        sendRunning = true;
    }
    ~SendOperation() { sendRunning = false; }
};

// The connection a send used ends with it, saying QUIT (aside: the server
// may take a moment to answer); the next send opens a new one. Left open,
// it would only wait idle until the server drops it.
void EndSendSession(OperationScope& operation) {
    const MailSessionPtr& s = MailSession();
    if (!s || !s->LoggedOn())
        return;
    if (mailimpl::Transport* t = s->SendTransport())
        operation.RunAside([t] { t->Close(); });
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

// Up to ten entries of a summary box, then how many more.
QString ListedEntries(const QStringList& entries) {
    constexpr qsizetype kListed = 10;
    const QString crlf = QStringLiteral("\r\n");
    QString text;
    for (qsizetype i = 0; i < entries.size() && i < kListed; ++i)
        text += crlf + ShownEntry(entries[i]);
    if (entries.size() > kListed)
        text += crlf + QObject::tr("and %1 more").arg(entries.size() - kListed);
    return text;
}

void ShowSkippedEntries(const QStringList& skipped) {
    const qsizetype n = skipped.size();
    const QString text =
        (n == 1 ? QObject::tr("1 address was skipped because it is not a valid email address:")
                : QObject::tr("%1 addresses were skipped because they are not valid email "
                              "addresses:")
                      .arg(n)) +
        ListedEntries(skipped);
    ShowMessageBox(text, MsgStyle::Exclamation);
}

// Delivers the Outbox on a thread of its own, so that the window goes on
// answering; a password the connection needs is asked for on the window's
// thread meanwhile. Nothing when the profile has no transport: its
// messages stay queued.
std::optional<OutboxDelivery> DeliverOutbox(OperationScope& operation) {
    std::optional<OutboxDelivery> report;
    try {
        Session& session = RequireSession();
        operation.RunAside([&] {
            AskingThroughWindow asking;
            report = session.DeliverQueued();
        });
    } catch (const MailError&) {
        return std::nullopt;
    }
    return report;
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

// The draft as the recipient at `address` (with its type in front) gets
// it from the data file.
MessageDraft MergedFor(const MessageDraft& draft, const MergeMessage* merge, const QString& address,
                       ListRunSummary& run) {
    if (!merge)
        return draft;
    const QString mailbox = SendableAddress(address).value_or(address);
    MergeMessage::Filled filled = merge->For(mailbox);
    run.withoutRow += !filled.hasRow;
    MessageDraft merged = draft;
    merged.subject = filled.subject.isEmpty() ? QStringLiteral(" ") : filled.subject;
    merged.body = filled.body;
    return merged;
}

// Sends to the recipients chosen in the address books, each message merged
// when `merge` is given. True when the run went through: not cancelled, and
// something was chosen.
bool SendToChosen(const MessageDraft& draft, const MergeMessage* merge, SendProgress& progress,
                  ListRunSummary& run) {
    SelectRecipients();
    const auto chosen = SelectedRecipients();
    if (!chosen || chosen->Count() == 0)
        return false;
    // A distribution list counts its members: the total is what is sent.
    qsizetype total = 0;
    for (const RecipientPtr& r : *chosen) {
        qsizetype n = 1;
        if (r->DisplayType() == 1 || r->DisplayType() == 5) {
            try {
                n = r->AddressEntry()->Members()->Count();
            } catch (const MailError&) {
                // The run itself reports a list it cannot read.
            }
        }
        total += n;
    }
    progress.Start(total);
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
                SendOneMessage(type + a, MergedFor(draft, merge, type + a, run));
                ++run.sent;
                progress.Sent(++k);
            }
        } else {
            SendOneMessage(r->Address(), MergedFor(draft, merge, r->Address(), run));
            ++run.sent;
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

SendListResult SendTestMessage(const MessageDraft& draft, const QString& address,
                               ProgressReport& report, const TestMerge& merged) {
    AddressListModel one;
    one.Insert(address);
    SendListOptions options;
    options.test = true;
    options.merge = merged.merge;
    // The test carries one recipient's values, as that recipient gets them.
    if (!draft.mergeDataPath.isEmpty()) {
        try {
            OperationScope reading;
            const std::shared_ptr<const MergeMessage> merge = RunMerge(reading, draft, options);
            options.merge = merged.mergeAs.isEmpty() ? merge->WithFixedRow(0)
                                                     : merge->WithFixedRecipient(merged.mergeAs);
        } catch (const MailError& e) {
            ShowMessageBox(e.description, MsgStyle::Exclamation);
            return {};
        }
    }
    SendListResult result = SendListMail(draft, one, report, options);
    if (result.sent == 1)
        result.statusText = QObject::tr("Test message sent to %1.").arg(ShownEntry(address));
    return result;
}

QString RunStatusText(const ListRunSummary& run, RunEnd how) {
    QStringList parts{QObject::tr("%L1 sent").arg(run.sent)};
    if (run.notValid > 0)
        parts << QObject::tr("%L1 skipped as not valid").arg(run.notValid);
    if (!run.refused.isEmpty())
        parts << QObject::tr("%L1 refused").arg(run.refused.size());
    if (run.queued > 0)
        parts << QObject::tr("%L1 kept in the Outbox").arg(run.queued);
    const qsizetype doubt =
        run.inDoubt.size() + (run.resentInDoubt ? 0 : run.earlierInDoubt.size());
    if (doubt > 0)
        parts << QObject::tr("%L1 in doubt").arg(doubt);
    if (run.withoutRow > 0)
        parts
            << QObject::tr("%L1 with the fallbacks (no row in the data file)").arg(run.withoutRow);
    const QString counts = parts.join(QStringLiteral(", "));
    switch (how) {
    case RunEnd::Complete:
        return QObject::tr("Sending finished: %1.").arg(counts);
    case RunEnd::Cancelled:
        return QObject::tr("Sending cancelled: %1.").arg(counts);
    case RunEnd::Error:
        break;
    }
    return QObject::tr("Sending stopped by an error: %1.").arg(counts);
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
        bool cancelled = false;
        {
            // No dialog shows: Esc ends the wait for a server that stalls,
            // as closing the window does.
            SendOperation sending(OperationScope::Pointer::Wait,
                                  OperationScope::Cancel::KeyOrButton);
            SetStatusText(QObject::tr("Sending mail..."));
            report = DeliverOutbox(sending);
            cancelled = sending.Cancelled();
        }
        if (report)
            ShowDeliveryProblems(*report);
        // A cancelled delivery ends the command: the list is not sent.
        if (cancelled)
            return false;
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
bool ShowRunSummary(const ListRunSummary& run, bool skipRefused) {
    const bool queuedToSay = skipRefused && run.queued > 0;
    if (run.refused.isEmpty() && run.inDoubt.isEmpty() && run.earlierInDoubt.isEmpty() &&
        !queuedToSay)
        return false;
    const QString crlf = QStringLiteral("\r\n");
    QStringList parts{QObject::tr("%L1 sent").arg(run.sent)};
    if (!run.refused.isEmpty())
        parts << QObject::tr("%L1 refused").arg(run.refused.size());
    if (queuedToSay)
        parts << QObject::tr("%L1 kept in the Outbox").arg(run.queued);
    if (!run.inDoubt.isEmpty())
        parts << QObject::tr("%L1 in doubt").arg(run.inDoubt.size());
    QString text = parts.join(QStringLiteral(", "));
    text += ListedEntries(run.refusedLines);
    if (!run.inDoubt.isEmpty())
        text += crlf + crlf +
                QObject::tr("The connection broke after these messages went out whole, before the "
                            "server confirmed them. They may have arrived, so they are not sent "
                            "again:") +
                ListedEntries(run.inDoubt);
    if (!run.earlierInDoubt.isEmpty())
        text += crlf + crlf +
                (run.resentInDoubt
                     ? QObject::tr("The last run stopped while the messages to these addresses "
                                   "were going out; they were sent again:")
                     : QObject::tr("The last run stopped while the messages to these addresses "
                                   "were going out; they may or may not have arrived, and were "
                                   "not sent again:")) +
                ListedEntries(run.earlierInDoubt);
    text += crlf + crlf + QObject::tr("The send log is %1.").arg(run.logPath);
    if (run.refused.isEmpty()) {
        ShowMessageBox(text, MsgStyle::Exclamation);
        return false;
    }
    text += crlf + crlf + QObject::tr("Do you want to remove the refused addresses from the list?");
    return ShowMessageBox(text, MsgStyle::YesNo | MsgStyle::Question) == MsgResult::Yes;
}

} // namespace

namespace {

// The list's addresses as the last run left them.
struct RunStanding {
    qsizetype total = 0;   // sendable addresses in the list now
    qsizetype done = 0;    // sent, or kept in the Outbox
    qsizetype inDoubt = 0; // going out when the run stopped
};

RunStanding StandingOf(const SendLogState& run, const AddressListModel& list) {
    RunStanding s;
    ForEachSendableAddress(list, [&](const QString& mailbox) {
        ++s.total;
        if (run.OnlyInDoubt(mailbox))
            ++s.inDoubt;
        else
            s.done += run.Handled(mailbox);
    });
    return s;
}

// Asks whether to go on with an unfinished run. False on Cancel.
bool AskResume(SendLogState last, const RunStanding& standing, SendListOptions* options) {
    const qsizetype remaining = standing.total - standing.done - standing.inDoubt;
    int answer;
    bool include = false;
    if (standing.inDoubt == 0) {
        answer = ShowMessageBox(
            QObject::tr("The last send to this list did not finish: %L1 of %L2 sent. Send to the "
                        "remaining %L3?")
                .arg(standing.done)
                .arg(standing.total)
                .arg(remaining),
            MsgStyle::YesNoCancel | MsgStyle::Question);
    } else {
        answer = ShowMessageBoxWithCheck(
            QObject::tr("The last send to this list did not finish: %L1 of %L2 sent, %L3 in doubt "
                        "(the program stopped while their messages were going out; they may or "
                        "may not have arrived). Send to the remaining %L4?")
                .arg(standing.done)
                .arg(standing.total)
                .arg(standing.inDoubt)
                .arg(remaining),
            MsgStyle::YesNoCancel | MsgStyle::Question,
            standing.inDoubt == 1
                ? QObject::tr("Also send to the address in doubt")
                : QObject::tr("Also send to the %L1 addresses in doubt").arg(standing.inDoubt),
            &include);
    }
    if (answer == MsgResult::Cancel)
        return false;
    if (answer == MsgResult::Yes) {
        options->resume = std::move(last);
        options->resendInDoubt = include;
        return true;
    }
    // A new run to everyone: the old one is not offered again.
    try {
        SendLog::Continue(last.path)->End(QStringLiteral("superseded"));
    } catch (const MailError&) {
    }
    return true;
}

// Asks whether to send a message again to a list that had it whole.
bool AskSendAgain(const SendLogState& last) {
    const qsizetype n = last.accepted.size() + last.queued.size();
    return ShowMessageBox(
               QObject::tr("This message was already sent to this list on %1 (%L2 addresses). "
                           "Send it to everyone again?")
                   .arg(QLocale().toString(last.endTime.toLocalTime(), QLocale::ShortFormat))
                   .arg(n),
               MsgStyle::YesNo | MsgStyle::Question | MsgStyle::DefaultButton2) == MsgResult::Yes;
}

} // namespace

bool OfferResume(const MessageDraft& draft, const AddressListModel& list,
                 SendListOptions* options) {
    options->resume.reset();
    options->resendInDoubt = false;
    const MailSessionPtr& s = MailSession();
    if (!s || !s->LoggedOn() || list.Count() == 0 || options->test)
        return true;
    const Profile& profile = s->CurrentProfile();
    const QString logDir = SendLogPathFor(s->OutboxPath());
    // A large list's log takes a while to read and count, and the digest
    // reads the attachments and the data file: the window answers meanwhile.
    std::optional<SendLogState> last;
    RunStanding standing;
    {
        OperationScope looking;
        looking.RunAside([&] {
            const QString digest = RunDigest(draft, profile);
            last = FindLastRun(logDir, RunListKey(options->listPath, list), digest);
            if (last && !last->finished)
                standing = StandingOf(*last, list);
        });
    }
    if (!last)
        return true;
    if (!last->finished)
        return AskResume(std::move(*last), standing, options);
    if (last->complete)
        return AskSendAgain(*last);
    return true;
}

SendListResult SendListMail(const MessageDraft& draft, const AddressListModel& list,
                            ProgressReport& report, const SendListOptions& options) {
    SendListResult result;
    ListRunSummary run;
    bool skipRefused = false;

    SendOperation sending(OperationScope::Pointer::Wait);
    SendProgress progress(report);
    SetStatusText(QObject::tr("Sending mail..."));
    report.SetText(QObject::tr("Logging on to mail service..."));
    DoEventsNow();

    std::optional<MailError> failure;
    bool cancelled = false;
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
            const bool complete =
                list.Count() > 0 ? ListSendRun(sending, RequireSession(), message, list, progress,
                                               options, run, skipped)
                                       .Run()
                                 : SendToChosen(message, RunMerge(sending, message, options).get(),
                                                progress, run);
            cancelled = !complete;

            // Only a complete run delivers the queue.
            if (complete && !progress.Cancelled()) {
                report.Close();
                if (AppSettings().Flag(Settings::Key::SendNow))
                    delivery = DeliverOutbox(sending);
            }
        }
    } catch (const MailError& e) {
        failure = e;
    } catch (const std::exception& e) {
        failure = MailError(MailErr::CallFailed, QString::fromLocal8Bit(e.what()));
    }
    EndSendSession(sending);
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
    result.statusText = RunStatusText(run, failure                             ? RunEnd::Error
                                           : cancelled || progress.Cancelled() ? RunEnd::Cancelled
                                                                               : RunEnd::Complete);
    result.removeRefused = ShowRunSummary(run, skipRefused);
    return result;
}
