/*
 * Searches and filters the shared address list document. The substring tests upper-case both sides
 * before comparing. The prefix lookup binary-searches the sorted entries using the list's own
 * ordering. KeepEntries rebuilds the list with a single ReplaceAll call.
 */
#include "list/ListSearch.h"

#include "list/AddressList.h"

#include <algorithm>

bool ContainsIgnoringCase(const QString& entry, const QString& text) {
    return entry.toUpper().contains(text.toUpper());
}

qsizetype FindFirstContaining(const QString& text, qsizetype from) {
    const AddressListModel& list = AddressList();
    const QString upper = text.toUpper();
    // A negative start is clamped to 0; -1 means no entry from there on holds the text.
    for (qsizetype i = std::max<qsizetype>(0, from); i < list.Count(); ++i)
        if (list.At(i).toUpper().contains(upper))
            return i;
    return -1;
}

qsizetype FirstWithPrefix(const QString& prefix) {
    const auto& entries = AddressList().Entries();
    // The first entry not sorting before the prefix is where any match must start: for "abc",
    // "Bob", "bobby" and prefix "bo", it lands on "Bob" at index 1.
    const auto place = std::lower_bound(entries.begin(), entries.end(), prefix, AddressLess{});
    if (place == entries.end() || !place->startsWith(prefix, Qt::CaseInsensitive))
        return -1;
    return place - entries.begin();
}

qsizetype KeepEntries(const QString& text, bool keepMatching) {
    const QString upper = text.toUpper();
    std::vector<QString> kept;
    for (const QString& entry : AddressList().Entries())
        if (entry.toUpper().contains(upper) == keepMatching)
            kept.push_back(entry);
    // Taken before ReplaceAll, which changes Count; kept keeps the list order, so the sorted
    // precondition of ReplaceAll holds.
    const qsizetype removed = AddressList().Count() - static_cast<qsizetype>(kept.size());
    AddressList().ReplaceAll(std::move(kept));
    return removed;
}
