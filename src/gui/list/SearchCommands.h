// Find, Find Next, Filter, Show Only and the incremental search box.
#pragma once

#include <QString>

class CommandTable;
class MainWorkspace;
class frmFind;

// Adds the rows of Find, Find Next, Filter and Show Only.
void RegisterSearchCommands(CommandTable& table);
// Wires the search box to the list.
void ConnectSearchBox(MainWorkspace* form);

void FindCommand();
void FindNextCommand();
void FilterCommand();
void ShowOnlyCommand();

// Searches with the Find dialog's text from the next start position.
void FindAddress();
// Removes the entries that contain the text / that do not.
void FilterAddresses(const QString& text);
void ShowOnlyAddresses(const QString& text);
// Selects the first entry beginning with the search box's text.
void SearchBoxChanged(const QString& text);

// The Find dialog kept (hidden) between searches, or null.
frmFind* LoadedFindDialog();
// Position at which the next search begins.
qsizetype FindStartIndex();

// "No email addresses are loaded. ..." with Yes running the Open command.
void OfferToOpenList();
