// Send Mail: a message sent to each valid address of the list as a message
// of its own; with an empty list, to recipients chosen in the address books.
#pragma once

#include "core/compose/MessageDraft.h"
#include "core/mail/Mail.h"

#include <QString>
#include <memory>

class AddressListModel;
class ProgressReport;

// Runs the whole send: the draft to every valid entry of `list` (or to the
// chosen recipients), then, after a complete run with SendNow 1, the
// delivery of the queue. `progress` shows the run and carries Cancel; it is
// closed before the queue is delivered. Failures end the run and show one
// error box.
void SendListMail(const MessageDraft& draft, const AddressListModel& list,
                  ProgressReport& progress);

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
// and delivers them on Yes. False when the user cancels the command.
bool OfferQueuedMessages();

// Creates, addresses and sends one message; `address` carries its type in
// front ("SMTP:" or "EX:"). Failures reach the caller as MailError.
void SendOneMessage(const QString& address, const MessageDraft& draft);

// Shows the recipient chooser and keeps the choice in SelectedRecipients.
void SelectRecipients();
// The last choice of SelectRecipients, or null.
std::shared_ptr<RecipientCollection>& SelectedRecipients();
