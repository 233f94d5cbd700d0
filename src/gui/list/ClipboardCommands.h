// Cut, Copy, Paste, Delete and Select All on the address list and on the
// text boxes, and the removal of selected list entries.
#pragma once

#include "core/list/AddReport.h"

class QAbstractItemView;

// Puts the selected addresses on the clipboard, in list order, CR LF between.
void CopySelectedAddresses();
// Removes the selected entries of a list view (the address list or another).
void RemoveSelectedItems(QAbstractItemView* list);
// Adds the addresses found in the clipboard text to the list and shows
// what it added and left out.
AddReport PasteAddresses();
// Before anything is in the list (no file opened, nothing added, the list
// still under its cover) a paste of several lines that hold addresses
// makes a new list and pastes into it, as New Email List and Paste would:
// true when it did. The message text keeps what is pasted into it.
bool PasteStartsNewList();

// True when the address list has the focus.
bool AddressListIsActive();

void CutCommand();
void CopyCommand();
void PasteCommand();
void DeleteCommand();
void SelectAllCommand();
void DeleteAddressCommand();
