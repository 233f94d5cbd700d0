// Duplicate removal over the sorted address list.
#pragma once

#include <QString>
#include <QStringView>

// The key two entries are compared by when duplicates are removed: the
// entry trimmed and in lower case.
QString DuplicateKey(QStringView entry);

// Removes from the address list every entry whose key equals the key of the
// entry directly below it, keeping the lowest of each run. Returns the number
// removed. (AddressListModel::RemoveDuplicates on the program's list.)
qsizetype RemoveDuplicateAddresses();
