// Wiring of the address list commands to the main window's menus.
#pragma once

class MainWorkspace;

// Connects the File and Edit list commands, the recent files, Add Address,
// Delete Address and Remove Duplicate Addresses to their menu items.
void ConnectListCommands(MainWorkspace* form);

// Remove Duplicate Addresses (Edit menu).
void RemoveDuplicatesCommand();
// The duplicate removal itself; refused while an operation runs.
void RemoveDuplicates();
