// Feeds arbitrary bytes to message reading: headers, addresses, the text
// of the body and the envelope of a queued message.
#include "core/mail/Backend.h"
#include "core/mail/Mime.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    mailimpl::MessageData m;
    m.headers = bytes;
    m.headersLoaded = true;
    mailimpl::ParseHeaders(m);
    // The fast readings of address lists and subjects read what GMime reads.
    std::vector<mailimpl::ParsedAddress> quick;
    if (mailimpl::FastParseAddressList(bytes, quick)) {
        const auto full = mailimpl::ParseAddressListWithGMime(bytes);
        if (full.size() != quick.size())
            __builtin_trap();
        for (size_t i = 0; i < quick.size(); ++i)
            if (quick[i].name != full[i].name || quick[i].address != full[i].address)
                __builtin_trap();
    }
    if (!bytes.contains('\0') &&
        mailimpl::DecodeHeaderText(bytes) != mailimpl::DecodeHeaderTextWithGMime(bytes))
        __builtin_trap();
    (void)mailimpl::ExtractText(bytes);
    (void)mailimpl::EnvelopeOf(bytes);
    return 0;
}
