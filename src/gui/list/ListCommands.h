// Wiring of the address list commands to the main window's menus.
#pragma once

class CommandTable;
class MainWorkspace;

// Adds the rows of the File and Edit list commands, the recent files, Add
// Address, Delete Address and Remove Duplicate Addresses, with the Edit
// menu's enabling rules.
void RegisterListCommands(CommandTable& table, MainWorkspace* form);

// Remove Duplicate Addresses (Edit menu).
void RemoveDuplicatesCommand();
// The duplicate removal itself; refused while an operation runs.
void RemoveDuplicates();
