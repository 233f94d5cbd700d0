// The integer sort key of an entry, which decides most comparisons of the
// list's order without looking at the entry's bytes.
#pragma once

#include "core/list/AddressList.h"

#include <QByteArrayView>
#include <algorithm>
#include <cstdint>

// The first 18 bytes, ASCII-lowered, 7 bits each, packed into two words so
// that comparing (hi, lo) as integers orders like CompareAddresses. Only
// valid when those bytes are all ASCII; then unequal keys decide the order
// on their own (a shorter entry pads with 0, which sorts first).
constexpr int kKeyBytes = 18;
constexpr uint64_t kNoKey = uint64_t(1) << 63;

struct SortKey {
    uint64_t hi; // bytes 0-8; bit 63 set when the key is not valid
    uint64_t lo; // bytes 9-17
};

struct SortItem {
    uint64_t hi;
    uint64_t lo;
    uint32_t index;
} __attribute__((packed));

inline SortKey MakeSortKey(QByteArrayView s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const qsizetype n = std::min<qsizetype>(s.size(), kKeyBytes);
    uint64_t words[2] = {0, 0};
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c >= 0x80)
            return {kNoKey, 0};
        const unsigned char lower = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
        words[i / 9] |= uint64_t(lower) << (56 - 7 * (i % 9));
    }
    return {words[0], words[1]};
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
