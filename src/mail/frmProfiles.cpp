#include "mail/Mail.h"
std::optional<QString> ShowProfileChooser() { return std::nullopt; }
std::optional<std::vector<AddressEntryPtr>> ShowRecipientChooser(const QString&, const QString&, const std::vector<AddressListPtr>&) { return std::nullopt; }
