// Tools > Settings.
#pragma once

class CommandTable;

// Adds the row of Tools > Settings... and lets Insert > Signature open the
// settings dialog.
void RegisterSettingsCommands(CommandTable& table);
