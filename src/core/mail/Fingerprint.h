// A server certificate's digest as the user is shown it, by the stores and
// transports that check certificates.
#pragma once

#include <QByteArray>
#include <QString>

namespace mailimpl {

// A digest as colon-separated upper-case hex pairs.
inline QString FingerprintText(const QByteArray& digest) {
    return QString::fromLatin1(digest.toHex(':').toUpper());
}

} // namespace mailimpl
