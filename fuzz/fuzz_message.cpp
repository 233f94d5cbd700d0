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
    (void)mailimpl::ExtractText(bytes);
    (void)mailimpl::EnvelopeOf(bytes);
    return 0;
}
