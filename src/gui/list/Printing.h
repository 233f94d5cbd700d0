// File > Print (the address list) and File > Print Message Text.
#pragma once

class CommandTable;
class MainWorkspace;

// Adds the rows of both print commands.
void RegisterPrintCommands(CommandTable& table, MainWorkspace* form);

// Prints every address of the list, one per line, once per chosen copy.
void PrintAddressList();
// Prints the subject, an empty line and the body, once per chosen copy.
void PrintMessageText(MainWorkspace* form);
