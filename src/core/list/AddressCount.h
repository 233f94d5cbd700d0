// The address count that most commands leave on the status bar.
#pragma once

#include <QString>

// "1 Address", "0 Addresses", "2 Addresses", ...
QString AddressCountText(qsizetype count);
// Shows the count of the address list as the status text.
void ShowAddressCount();
