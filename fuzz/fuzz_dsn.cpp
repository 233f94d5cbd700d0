// Feeds arbitrary bytes to the reading of delivery status reports: as a
// whole message, as a header block and as the report part's field blocks.
// Every failed recipient read is one plain address, named once.
#include "core/mail/DeliveryStatus.h"

#include <QSet>
#include <cstddef>
#include <cstdint>

namespace {

void CheckRecipients(const std::vector<QString>& found) {
    QSet<QString> seen;
    for (const QString& a : found) {
        if (a.count(QLatin1Char('@')) != 1 || a.contains(QLatin1Char(',')) ||
            a.contains(QLatin1Char(' ')) || a.contains(QLatin1Char('\r')) ||
            a.contains(QLatin1Char('\n')) || a != a.toLower() || seen.contains(a))
            __builtin_trap();
        seen.insert(a);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)mailimpl::IsDeliveryReportHeader(bytes);
    CheckRecipients(mailimpl::FailedRecipients(bytes));
    CheckRecipients(mailimpl::FailedRecipientsOfStatus(bytes));
    return 0;
}
