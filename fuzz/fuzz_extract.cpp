// Feeds arbitrary text to the address extraction of Import from Message
// Text, with and without filters: every result is non-empty, free of NUL
// and of "@@", and in lower case.
#include "core/import/Importers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    static const ImportFilters none;
    static const ImportFilters some(QStringList{QStringLiteral("Example"), QStringLiteral(" "),
                                                QStringLiteral("never")});
    for (const ImportFilters* filters : {&none, &some}) {
        std::vector<QString> found;
        ExtractAddresses(text, *filters, found);
        for (const QString& a : found)
            if (a.isEmpty() || a.contains(QChar(0)) || a.contains(QLatin1String("@@")) ||
                a != a.toLower() || (filters == &some && a.contains(QLatin1String("example"))))
                std::abort();
    }
    return 0;
}
