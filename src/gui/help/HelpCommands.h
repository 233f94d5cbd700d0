// The Help menu: the help window's contents and keyword search, the About
// box and the web pages.
#pragma once

class CommandTable;
class MainWorkspace;

// Adds the Help menu's rows.
void RegisterHelpCommands(CommandTable& table, MainWorkspace* form);
