/*
 * Formats a count as "N Address" or "N Addresses" and shows the address list's count on the status
 * bar.
 */
#include "core/list/AddressCount.h"

#include "core/base/StatusText.h"
#include "core/list/AddressList.h"

#include <QObject>

QString AddressCountText(qsizetype count) {
    return QString::number(count) +
           (count == 1 ? QObject::tr(" Address") : QObject::tr(" Addresses"));
}

void ShowAddressCount() {
    SetStatusText(AddressCountText(AddressCount()));
}
