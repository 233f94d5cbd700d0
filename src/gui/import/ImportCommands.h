// Tools > Import Email Addresses: the commands of the three importers.
#pragma once

#include "core/list/AddReport.h"

#include <QString>
#include <QStringList>
#include <vector>

class CommandTable;
class OperationScope;

// Adds the importers' rows with their handlers.
void RegisterImportCommands(CommandTable& table);

// The menu commands (also reached through RunNamedCommand).
void ImportFromFolders();
void ImportFromMessageText();
void ImportFromAddressBooks();

// Puts collected addresses (already in normal form) into the address list
// as AddImportedAddress puts each one, in the order found, with the
// duplicate filter; sets ListChanged and fits the list's scroll width when
// the list grew. When the profile keeps removed addresses out, those on
// the list's suppression list are left out unless the user, asked, wants
// them (`scope`, when given, has its wait pointer lifted while asking).
// Returns how many were added and what was left out.
AddReport AddImportedAddresses(std::vector<QString> addresses, OperationScope* scope = nullptr);
