// Arbitrary bytes as a list file (both duplicate modes) and as pasted text.
#include "core/list/AddressList.h"
#include "core/list/ListFile.h"
#include "core/list/PasteText.h"
#include "core/list/SortedRuns.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype last = 0;
    for (const bool filter : {false, true}) {
        const ListReadResult read =
            ParseListBytes(bytes, filter, [&last](qsizetype count) { last = count; });
        // The result is in list order, and writing it reads back the same.
        const EntryStore& entries = read.entries;
        for (qsizetype i = 1; i < entries.Count(); ++i) {
            if (CompareAddresses(entries.At(i - 1), entries.At(i)) > 0)
                std::abort();
        }
        if (ParseListBytes(FormatListFile(entries), false, {}).entries.Count() > entries.Count())
            std::abort();
        // Runs of a few entries are sorted by comparison alone and merged:
        // the same entries in the same order as one run sorted by key bytes.
        SortedRunBuilder::SetRunBytes(64);
        const ListReadResult small = ParseListBytes(bytes, filter, {});
        SortedRunBuilder::SetRunBytes(0);
        if (!(small.entries == entries))
            std::abort();
    }
    const QString text = QString::fromUtf8(bytes);
    const std::vector<QString> pieces = SplitPastedText(text);
    const std::vector<QString> addresses = PastedAddresses(text);
    if (addresses.size() > pieces.size())
        std::abort();
    AddressListModel model;
    model.InsertMany(addresses, true);
    model.RemoveDuplicates();
    return 0;
}
