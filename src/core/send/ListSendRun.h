// One run of Send Mail over the address list: the run's message made ready
// once, its send log, the first connection opened (asking for a password
// if need be), further connections on threads of their own, and the window
// thread's part: releasing the list's addresses to the connections at the
// pace the profile allows and dealing with their outcomes in batches, in an
// event loop of its own so that the window goes on answering.
#pragma once

#include "core/compose/MessageDraft.h"
#include "core/mail/Backend.h"
#include "core/mail/MailError.h"
#include "core/send/SendLog.h"
#include "core/send/SendThrottle.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AddressListModel;
class MergeMessage;
class OperationScope;
class QEventLoop;
class QObject;
class RunMessage;
class SendDispatcher;
class SendProgress;
class Session;
struct Profile;
struct SendOutcome;

struct SendListOptions {
    // The list's file, which ties the run's send log to it (empty for a
    // list never saved: the digest of its entries ties it instead).
    QString listPath;
    // Go on with this unfinished run: only the addresses it did not send
    // to get a message.
    std::optional<SendLogState> resume;
    // With `resume`: the addresses it left in doubt get the message again.
    bool resendInDoubt = false;
    // A test send: its log says so, and it is never resumed nor counted as
    // a run of the list.
    bool test = false;
    // The draft's merge data read and checked (PrepareMerge); without it a
    // draft that names a data file has it read as the run starts.
    std::shared_ptr<const MergeMessage> merge;
};

// What a run over the list did, for the summary at its end.
struct ListRunSummary {
    qsizetype sent = 0;
    qsizetype notValid = 0;   // entries skipped as not valid addresses
    QStringList refused;      // refused for good and skipped
    QStringList refusedLines; // each with the server's reply
    QStringList inDoubt;      // may have been taken; not sent again
    qsizetype queued = 0;     // kept in the Outbox (refused for now, skipped)
    // A resumed run: the list's addresses the earlier run left in doubt,
    // and whether this run sent them the message again.
    QStringList earlierInDoubt;
    bool resentInDoubt = false;
    // Sent with the fallbacks: the address has no row in the data file.
    qsizetype withoutRow = 0;
    QString logPath;
};

// The key that ties a run's log to the list: its file, or its entries.
QString RunListKey(const QString& listPath, const AddressListModel& list);

// The one Internet address a list entry is sent to, as the run and the
// resume question know it; nothing when it is not exactly one.
std::optional<QString> SendableAddress(const QString& entry);

// Calls `each` with the address of every entry of the list a run sends to,
// in list order (entries that are not valid, or not one Internet address,
// left out).
void ForEachSendableAddress(const AddressListModel& list,
                            const std::function<void(const QString&)>& each);

// The draft as a run sends it: a blank subject goes as one space.
MessageDraft RunDraft(const MessageDraft& draft);

// The run's merge data: the options' own, else read from the draft's data
// file aside (null without one). Raises MailError (InvalidParameter) when
// the file cannot be used or the message does not fit it.
std::shared_ptr<const MergeMessage> RunMerge(OperationScope& operation, const MessageDraft& draft,
                                             const SendListOptions& options);

// The digest that ties a send log to the message.
QString RunDigest(const MessageDraft& draft, const Profile& profile);

class ListSendRun {
public:
    // `draft` as RunDraft gives it. Entries that pass the address rule but
    // are not one Internet address go into `skipped`.
    ListSendRun(OperationScope& operation, Session& session, const MessageDraft& draft,
                const AddressListModel& list, SendProgress& progress,
                const SendListOptions& options, ListRunSummary& summary, QStringList& skipped);
    ~ListSendRun();
    ListSendRun(const ListSendRun&) = delete;
    ListSendRun& operator=(const ListSendRun&) = delete;

    // True when the run was not cancelled. Failures end the run as
    // MailError, after the message in hand was kept in the Outbox; with
    // SkipRefused a recipient refused for good is skipped and one refused
    // for now kept in the Outbox, and the run goes on.
    bool Run();

private:
    void PrepareMessage();
    void OpenLog();
    void CreateDispatcher();
    void AddFurtherConnections();
    void StopConnections();
    void ConnectFirst();
    void RunLoop();
    void Wake();
    // One look at the run: outcomes, Cancel, the attachments, more
    // addresses released, the end.
    void Step();
    void StepOnce();
    void CheckCancel();
    void CheckAttachments();
    void CheckLogRoom();
    void ReleaseMore();
    void PlanAhead(qsizetype n);
    void ReleasePlanned();
    void HandleOutcomes(std::vector<SendOutcome> outcomes);
    void HandleFailure(SendOutcome& o);
    void EndWithoutConnections();
    void EndRun();
    void SettleEarlierDoubt();
    std::optional<mailimpl::StreamItem> NextItem();
    void Keep(mailimpl::StreamItem& item);
    void LogOutcome(const QString& kind, const mailimpl::StreamItem& item, const QString& reply);
    void Stop(std::optional<MailError> why);

    OperationScope& operation_;
    const MessageDraft& draft_;
    const AddressListModel& list_;
    SendProgress& progress_;
    const SendListOptions& options_;
    ListRunSummary& summary_;
    QStringList& skipped_;
    Session& session_;
    const Profile& profile_;

    // Declared first so that it goes last: the connections' wake-ups are
    // queued to it until the dispatcher has joined them.
    std::unique_ptr<QObject> wakeTarget_;
    std::unique_ptr<RunMessage> message_;
    std::shared_ptr<const MergeMessage> merge_;
    std::unique_ptr<SendLog> log_;
    // The further connections outlive the dispatcher, which joins their threads.
    std::vector<std::unique_ptr<mailimpl::Transport>> extra_;
    std::unique_ptr<SendDispatcher> dispatcher_;
    SendThrottle throttle_;
    QEventLoop* loop_ = nullptr;

    qsizetype next_ = 0; // the next list entry to look at
    // Read from the list and planned (their intents on their way to disk),
    // not released yet.
    std::deque<mailimpl::StreamItem> planned_;
    qsizetype window_ = 0; // messages released and not yet dealt with, at most
    qint64 released_ = 0;  // messages handed to the connections
    qint64 handled_ = 0;   // outcomes dealt with
    qint64 shownPause_ = 0;
    bool pauseTimer_ = false;
    bool stopping_ = false, cancelled_ = false, ended_ = false;
    bool listRead_ = false; // NextItem found the end of the list
    bool listDone_ = false; // and every message was released
    bool inStep_ = false, again_ = false;
    std::optional<MailError> failure_, lastConnectionError_;
};
