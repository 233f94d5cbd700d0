// The integer sort key of an entry, which decides most comparisons of the
// list's order without looking at the entry's bytes.
#pragma once

#include "core/list/AddressList.h"

#include <QByteArrayView>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

// The first 16 bytes, ASCII-lowered, as two big-endian words (a shorter
// entry padded with 0), so that comparing (hi, lo) as integers orders like
// CompareAddresses. Only valid when those bytes are all ASCII; then unequal
// keys decide the order on their own (the padding sorts first, as a shorter
// entry does).
constexpr int kKeyBytes = 16;
constexpr uint64_t kNoKey = uint64_t(1) << 63; // in hi: not valid

struct SortKey {
    uint64_t hi; // bytes 0-7
    uint64_t lo; // bytes 8-15
};

struct SortItem {
    uint64_t hi;
    uint64_t lo;
    uint32_t index;
} __attribute__((packed));

// Adds 0x20 to every byte 'A'-'Z' of a word whose bytes are all below 0x80.
inline uint64_t LowerAsciiWord(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    const uint64_t atLeastA = w + kOnes * (0x80 - 'A');
    const uint64_t pastZ = w + kOnes * (0x80 - 'Z' - 1);
    const uint64_t upper = atLeastA & ~pastZ & (kOnes * 0x80);
    return w | (upper >> 2);
}

inline SortKey MakeSortKey(QByteArrayView s) {
    uint64_t words[2] = {0, 0};
    if (s.size() >= kKeyBytes)
        std::memcpy(words, s.data(), kKeyBytes);
    else if (!s.isEmpty())
        std::memcpy(words, s.data(), size_t(s.size()));
    if ((words[0] | words[1]) & 0x8080808080808080ULL)
        return {kNoKey, 0};
    return {__builtin_bswap64(LowerAsciiWord(words[0])), __builtin_bswap64(LowerAsciiWord(words[1]))};
}

inline void MakeKey(QByteArrayView s, SortItem& item) {
    const SortKey key = MakeSortKey(s);
    item.hi = key.hi;
    item.lo = key.lo;
}

// The order of two entries given with their keys.
inline int CompareKeyed(uint64_t ahi, uint64_t alo, QByteArrayView a, uint64_t bhi, uint64_t blo,
                        QByteArrayView b) {
    if (!((ahi | bhi) & kNoKey)) {
        if (ahi != bhi)
            return ahi < bhi ? -1 : 1;
        if (alo != blo)
            return alo < blo ? -1 : 1;
    }
    return CompareAddresses(a, b);
}

inline int CompareItems(const SortItem& a, const SortItem& b, const EntryStore& s) {
    return CompareKeyed(a.hi, a.lo, s.Utf8At(a.index), b.hi, b.lo, s.Utf8At(b.index));
}

namespace keysort {

// Byte `depth` (0-15) of an item's key.
inline unsigned KeyByte(const SortItem& item, unsigned depth) {
    const uint64_t word = depth < 8 ? item.hi : item.lo;
    return unsigned(word >> (56 - 8 * (depth & 7))) & 0xFF;
}

// A group this small is finished by comparison.
constexpr size_t kSmallGroup = 48;

// Sorts items whose keys are all valid and equal in bytes [0, depth):
// spreads them by the next key byte into `spare` (room for n items) and
// back, then sorts each group further; groups that are small, or whose
// keys are equal throughout, are finished by `less`.
template <typename Less>
void SpreadByKeyBytes(SortItem* items, size_t n, unsigned depth, SortItem* spare, Less& less) {
    for (;;) {
        if (n <= kSmallGroup || depth == kKeyBytes) {
            std::sort(items, items + n, less);
            return;
        }
        size_t count[256] = {};
        for (size_t i = 0; i < n; ++i)
            ++count[KeyByte(items[i], depth)];
        if (count[KeyByte(items[0], depth)] == n) {
            ++depth; // all alike in this byte
            continue;
        }
        size_t start[256];
        size_t at = 0;
        for (unsigned b = 0; b < 256; ++b) {
            start[b] = at;
            at += count[b];
        }
        for (size_t i = 0; i < n; ++i)
            spare[start[KeyByte(items[i], depth)]++] = items[i];
        std::memcpy(static_cast<void*>(items), spare, n * sizeof(SortItem));
        at = 0;
        for (unsigned b = 0; b < 256; ++b) {
            if (count[b] > 1)
                SpreadByKeyBytes(items + at, count[b], depth + 1, spare + at, less);
            at += count[b];
        }
        return;
    }
}

} // namespace keysort

// Sorts items into the order `less` gives, which must be a total order that
// agrees with the keys wherever both are valid (as CompareKeyed does, with a
// tie-break of its own): the key bytes do most of the work, so the entries'
// bytes are read only for equal keys. Items without a valid key are sorted
// by `less` alone and merged in. `spare` is working room for n items.
template <typename Less> void SortByKeys(SortItem* items, size_t n, SortItem* spare, Less less) {
    if (n < 2)
        return;
    SortItem* const keyless = std::partition(
        items, items + n, [](const SortItem& item) { return !(item.hi & kNoKey); });
    const size_t keyed = size_t(keyless - items);
    keysort::SpreadByKeyBytes(items, keyed, 0, spare, less);
    if (keyed == n)
        return;
    std::sort(keyless, items + n, less);
    if (keyed == 0)
        return;
    std::merge(items, keyless, keyless, items + n, spare, less);
    std::memcpy(static_cast<void*>(items), spare, n * sizeof(SortItem));
}
