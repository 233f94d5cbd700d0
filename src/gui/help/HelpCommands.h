// The Help menu: the help viewer, the About box and the web pages.
#pragma once

class CommandTable;

// Adds the Help menu's rows. The commands are not built yet: their items
// stay disabled.
void RegisterHelpCommands(CommandTable& table);
