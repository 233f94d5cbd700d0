// Tools > Import Email Addresses: the commands of the three importers.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class CommandTable;

// Adds the importers' rows with their handlers.
void RegisterImportCommands(CommandTable& table);

// The menu commands (also reached through RunNamedCommand).
void ImportFromFolders();
void ImportFromMessageText();
void ImportFromAddressBooks();

// Puts collected addresses (already in normal form) into the address list
// as AddImportedAddress puts each one, in the order found, with the
// duplicate filter; sets ListChanged and fits the list's scroll width when
// the list grew. Returns how many were added.
qsizetype AddImportedAddresses(std::vector<QString> addresses);
