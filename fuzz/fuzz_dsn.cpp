// Feeds arbitrary bytes to the reading of delivery status reports: as a
// whole message, as a header block and as the report part's field blocks.
// Every failed recipient read is one plain address, named once.
#include "core/mail/DeliveryStatus.h"

#include <QSet>
#include <cstddef>
#include <cstdint>

namespace {

void CheckRecipients(const std::vector<FailedDelivery>& found) {
    QSet<QString> seen;
    for (const FailedDelivery& d : found) {
        const QString& a = d.address;
        if (!d.status.startsWith(QLatin1String("5.")))
            __builtin_trap();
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
    CheckRecipients(mailimpl::FailedDeliveries(bytes));
    CheckRecipients(mailimpl::FailedDeliveriesOfStatus(bytes));
    return 0;
}
