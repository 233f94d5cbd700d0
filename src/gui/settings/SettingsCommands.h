// Tools > Settings.
#pragma once

class CommandTable;

// Adds the row of Settings. The settings dialog is not built yet: its item
// stays disabled.
void RegisterSettingsCommands(CommandTable& table);
