// Tools > Process Remove Requests: the command, and its two branches that
// take the requests from a text file or from the inbox.
#pragma once

#include "core/removes/RemoveRequests.h"

class CommandTable;

// Adds the row of Process Remove Requests with its handler.
void RegisterRemoveCommands(CommandTable& table);

// The menu command: asks to open a list when none is loaded, else shows
// frmRemoves and, on OK, runs the chosen branch and shows how many
// addresses were removed.
void ProcessRemovesCommand();

// Asks for a remove file and takes every address it names off the list;
// Esc in the main window stops it. Returns what the run did (nothing when
// no file was chosen).
RemoveRunResult CompareRemoveList();
// Takes the senders of the inbox's remove requests off the list (subject
// containing "remove", or holding the word "unsubscribe"), and with
// `bounces` the recipients that the inbox's delivery status reports say
// failed for good, logging on first when there is no session. The messages
// are never changed.
RemoveRunResult CompareRemoveMessages(bool unreadOnly, bool bounces = false);
