// Send Mail: the message of the editor, with every attached file, sent to
// each valid address of the list as a message of its own; with an empty
// list, to recipients chosen in the address books.
#pragma once

#include "mail/Mail.h"

#include <QString>
#include <functional>
#include <memory>

class frmMain;
class frmSendMail;

// Wires File > Send Mail (and so the toolbar's Send Mail button).
void ConnectSendCommands(frmMain* form);

// The Send command: asks about an empty subject or body, logs on when there
// is no session, then runs SendListMail under the hourglass.
void SendMailCommand(frmMain* form);

// Runs the whole send with its "Sending Email" dialog and reports its own
// failures in one error box.
void SendListMail();

// True while SendListMail runs.
bool SendIsRunning();
// Asks the running send to stop after its current message, and the main
// window to close once the send has ended.
void StopSendAndClose();

// Creates, addresses and sends one message; `address` carries its type in
// front ("SMTP:" or "EX:"). Failures reach the caller as MailError.
void SendOneMessage(const QString& address, const QString& subject, const QString& body,
                    int importance);

// Shows the recipient chooser and keeps the choice in SelectedRecipients.
void SelectRecipients();
// The last choice of SelectRecipients, or null.
std::shared_ptr<RecipientCollection>& SelectedRecipients();

// Called after every change of the dialog's progress text, before pending
// events run (tests watch and cancel the run through it).
using SendProgressObserver = std::function<void(frmSendMail& dialog)>;
void SetSendProgressObserver(SendProgressObserver observer);
