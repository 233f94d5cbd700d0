// Tools > Import Email Addresses: the commands of the three importers.
#pragma once

class CommandTable;

// Adds the importers' rows. The importers are not built yet: their items
// stay disabled.
void RegisterImportCommands(CommandTable& table);
