// Cut, Copy, Paste, Delete and Select All on the address list and on the
// text boxes, and the removal of selected list entries.
#pragma once

class QAbstractItemView;

// Puts the selected addresses on the clipboard, in list order, CR LF between.
void CopySelectedAddresses();
// Removes the selected entries of a list view (the address list or another).
void RemoveSelectedItems(QAbstractItemView* list);
// Adds the addresses found in the clipboard text to the list.
void PasteAddresses();

// True when the address list has the focus.
bool AddressListIsActive();

void CutCommand();
void CopyCommand();
void PasteCommand();
void DeleteCommand();
void SelectAllCommand();
void DeleteAddressCommand();
