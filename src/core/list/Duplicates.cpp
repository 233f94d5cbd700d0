/*
 * Duplicate keys are the address normal form, and removal acts on the program's list.
 */
#include "core/list/Duplicates.h"

#include "core/list/AddressList.h"
#include "core/list/AddressValidation.h"

QString DuplicateKey(QStringView entry) {
    return NormalizeAddress(entry);
}

qsizetype RemoveDuplicateAddresses() {
    return AddressList().RemoveDuplicates();
}
