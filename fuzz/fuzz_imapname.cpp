// Arbitrary bytes as an IMAP mailbox name in modified UTF-7, and arbitrary
// text encoded to that form by a reference encoder and decoded back.
#include "core/mail/imap/ImapStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Modified UTF-7: printable ASCII stands for itself ("&" as "&-"); every
// other run of UTF-16 units goes as "&", modified base64 ("," for "/", no
// padding) and "-".
QByteArray EncodeMailboxName(const QString& name) {
    QByteArray out;
    for (qsizetype i = 0; i < name.size();) {
        const char16_t c = name[i].unicode();
        if (c >= 0x20 && c < 0x7f) {
            out += char(c);
            if (c == '&')
                out += '-';
            ++i;
            continue;
        }
        QByteArray utf16;
        while (i < name.size() && (name[i].unicode() < 0x20 || name[i].unicode() >= 0x7f)) {
            utf16 += char(name[i].unicode() >> 8);
            utf16 += char(name[i].unicode() & 0xff);
            ++i;
        }
        out += '&' + utf16.toBase64(QByteArray::OmitTrailingEquals).replace('/', ',') + '-';
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString decoded = mailimpl::DecodeMailboxName(bytes);
    // Without "&" a name is plain text.
    if (!bytes.contains('&') && decoded != QString::fromLatin1(bytes))
        std::abort();
    // Any text survives the way through the server's form.
    QString text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text += QChar(char16_t((data[i] << 8) | data[i + 1]));
    if (mailimpl::DecodeMailboxName(EncodeMailboxName(text)) != text)
        std::abort();
    return 0;
}
