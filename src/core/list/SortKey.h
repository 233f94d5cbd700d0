// The integer sort key of an entry, which decides most comparisons of the
// list's order without looking at the entry's bytes.
#pragma once

#include "core/list/AddressList.h"

#include <QByteArrayView>
#include <algorithm>
#include <cstdint>
#include <cstring>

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
