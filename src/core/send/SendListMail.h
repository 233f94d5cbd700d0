// Send Mail: a message sent to each valid address of the list as a message
// of its own; with an empty list, to recipients chosen in the address books.
#pragma once

#include "core/compose/MessageDraft.h"
#include "core/mail/Mail.h"
#include "core/send/ListSendRun.h"
#include "core/send/SendLog.h"

#include <QString>
#include <memory>
#include <optional>

class AddressListModel;
class ProgressReport;

struct SendListResult {
    qsizetype sent = 0;
    // Addresses the server refused for good, skipped (with SkipRefused).
    QStringList refused;
    // The user chose to remove the refused addresses from the list.
    bool removeRefused = false;
    // The run's end in one line, for the status bar.
    QString statusText;
};

// Sends the draft once to `address` (one Internet address) as a run of its
// own, logged as a test: it is never resumed nor asked about as a run of
// the list. A merged draft carries the values of the row of `mergeAs` (the
// fallbacks where it has none), or of the data file's first row when
// `mergeAs` is empty; `merge` is the draft's merge data when already read.
struct TestMerge {
    std::shared_ptr<const MergeMessage> merge;
    QString mergeAs;
};
SendListResult SendTestMessage(const MessageDraft& draft, const QString& address,
                               ProgressReport& report, const TestMerge& merged = {});

// The one-line summary of a run: sent, skipped as not valid, refused, kept
// in the Outbox, in doubt.
enum class RunEnd { Complete, Cancelled, Error };
QString RunStatusText(const ListRunSummary& run, RunEnd how);

// Runs the whole send: the draft to every valid entry of `list` (or to the
// chosen recipients), then, after a complete run with SendNow 1, the
// delivery of the queue. `progress` shows the run and carries Cancel; it is
// closed before the queue is delivered. Failures end the run and show one
// error box. A run over a list keeps a send log beside the Outbox.
SendListResult SendListMail(const MessageDraft& draft, const AddressListModel& list,
                            ProgressReport& progress, const SendListOptions& options = {});

// Before a run of this message to this list (`options->listPath`, or the
// list's entries when it has no file): when the last such run did not
// finish, asks whether to send to the remaining addresses (and to those in
// doubt); Yes fills `options->resume`, No starts afresh (the old run is
// closed). When it finished complete, asks whether to send it to everyone
// again. False when the user cancels or says No to sending again.
bool OfferResume(const MessageDraft& draft, const AddressListModel& list, SendListOptions* options);

// The List-Unsubscribe value that asks for removal by mail to `sender`.
QString ListUnsubscribeValue(const QString& sender);

// What keeps the session's profile from sending mail.
enum class SendBlock {
    None,        // it can send
    NoSession,   // there is no logged-on session
    NoSender,    // the profile names no sender address
    NoTransport, // the profile names no outgoing mail server or command
};
SendBlock ProfileSendBlock();
// The sentence that says why the profile cannot send (empty for None).
QString SendBlockText(SendBlock block);

// True while SendListMail (or the delivery of the queue before it) runs.
bool SendIsRunning();

// When the Outbox holds messages, asks whether to send them before the list
// and delivers them on Yes. False when the user cancels the command (Cancel
// there, or Esc while the Outbox is delivered).
bool OfferQueuedMessages();

// Creates, addresses and sends one message; `address` carries its type in
// front ("SMTP:" or "EX:"). Failures reach the caller as MailError.
void SendOneMessage(const QString& address, const MessageDraft& draft);
// The same message built (Update done) but not sent.
MessagePtr BuildOneMessage(const QString& address, const MessageDraft& draft,
                           const QString& listUnsubscribe = {});

// Shows the recipient chooser and keeps the choice in SelectedRecipients.
void SelectRecipients();
// The last choice of SelectRecipients, or null.
std::shared_ptr<RecipientCollection>& SelectedRecipients();
