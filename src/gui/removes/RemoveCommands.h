// Tools > Process Remove Requests.
#pragma once

class CommandTable;

// Adds the row of Process Remove Requests. The command is not built yet:
// its item stays disabled.
void RegisterRemoveCommands(CommandTable& table);
