#include "list/Duplicates.h"

#include "list/AddressList.h"
#include "list/AddressValidation.h"

QString DuplicateKey(QStringView entry) {
    return NormalizeAddress(entry);
}

qsizetype RemoveDuplicateAddresses() {
    return AddressList().RemoveDuplicates();
}
