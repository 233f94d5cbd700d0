// The File and Edit menu commands that work on the address list document.
#pragma once

class frmMain;

// Wires the list commands to their menu items.
void ConnectListCommands(frmMain* form);

// Save: writes to the list's file, or asks for one first.
void SaveCommand();
