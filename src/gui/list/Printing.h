// File > Print (the address list) and File > Print Message Text.
#pragma once

class MainWorkspace;

// Wires both print commands to their menu items.
void ConnectPrintCommands(MainWorkspace* form);

// Prints every address of the list, one per line, once per chosen copy.
void PrintAddressList();
// Prints the subject, an empty line and the body, once per chosen copy.
void PrintMessageText(MainWorkspace* form);
