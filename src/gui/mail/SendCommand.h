// File > Send Mail: the questions about an empty subject or body, the logon,
// and the send with its "Sending Email" dialog.
#pragma once

#include <functional>

class CommandTable;
class MainWorkspace;
class frmSendMail;

// Adds the row of File > Send Mail (and so the toolbar's Send Mail button).
void RegisterSendCommands(CommandTable& table, MainWorkspace* form);

// The Send command: asks about an empty subject or body, logs on when there
// is no session, then runs SendListMail under the hourglass.
void SendMailCommand(MainWorkspace* form);
// File > Send a Test to Myself: the message once to one address the user
// confirms (the profile's own at first), logged as a test.
void SendTestCommand(MainWorkspace* form);

// With a profile that cannot send (no sender address, no outgoing mail
// server) says so and offers the profile editor; after a save it logs on
// again with the profile and checks once more. False when the user
// cancels: nothing is queued then.
bool EnsureProfileCanSend();

// Sends the editor's message to the list with the "Sending Email" dialog
// showing the progress and offering Cancel.
void SendListMail();

// Asks the running send to stop after its current message, and the main
// window to close once the send has ended.
void StopSendAndClose();

// Called after every change of the dialog's progress text, before pending
// events run (tests watch and cancel the run through it).
using SendProgressObserver = std::function<void(frmSendMail& dialog)>;
void SetSendProgressObserver(SendProgressObserver observer);
