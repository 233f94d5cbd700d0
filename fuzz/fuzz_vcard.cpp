// Feeds arbitrary bytes to the vCard address book parser.
#include "core/mail/Mail.h"
#include "core/mail/vcard/VCard.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const auto& e : mailimpl::AddressEntriesFromVCards(bytes)) {
        if (e->DisplayType() == 1)
            (void)e->Members()->Count();
        (void)e->Address().size();
    }
    return 0;
}
