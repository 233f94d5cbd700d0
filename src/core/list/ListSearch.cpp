#include "core/list/ListSearch.h"

#include "core/list/AddressList.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The upper-case search text. When it is ASCII, an ASCII entry contains it
// exactly when the entry's bytes match it with a-z folded onto A-Z; that
// search runs over the whole store image at once. Entries holding other
// characters are tested as text.
class Needle {
public:
    explicit Needle(const QString& text) : upper_(text.toUpper()) {
        ascii_ =
            std::all_of(upper_.cbegin(), upper_.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (!ascii_)
            return;
        for (const QChar c : upper_) {
            const auto u = static_cast<unsigned char>(c.unicode());
            // A letter matches either case: setting bit 5 folds both onto
            // the lower-case letter and no other byte.
            const bool letter = u >= 'A' && u <= 'Z';
            fold_.push_back(letter ? 0x20 : 0);
            bytes_.push_back(static_cast<unsigned char>(u | (letter ? 0x20 : 0)));
        }
    }

    const QString& Upper() const { return upper_; }
    bool IsAscii() const { return ascii_; }
    size_t Size() const { return bytes_.size(); }

    bool MatchesAt(const unsigned char* p) const {
        for (size_t j = 0; j < bytes_.size(); ++j) {
            if ((p[j] | fold_[j]) != bytes_[j])
                return false;
        }
        return true;
    }

    // Calls onMatch(pos) for candidate positions in [begin, end) (the whole
    // text fits before end) in increasing order; onMatch returns where the
    // search goes on (> pos).
    template <typename Fn>
    void Scan(const unsigned char* data, size_t begin, size_t end, Fn&& onMatch) const {
        const size_t m = bytes_.size();
        if (end - begin < m)
            return;
        const size_t lastStart = end - m; // last position a match may start at
        size_t i = begin;
        size_t resume = begin; // candidates before it are passed over
#if defined(__SSE2__)
        const __m128i firstFold = _mm_set1_epi8(char(fold_[0]));
        const __m128i firstByte = _mm_set1_epi8(char(bytes_[0]));
        const __m128i lastFold = _mm_set1_epi8(char(fold_[m - 1]));
        const __m128i lastByte = _mm_set1_epi8(char(bytes_[m - 1]));
        // Candidates: the first and the last byte both match.
        while (i + 16 <= lastStart + 1) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + m - 1));
            const __m128i eq = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, firstFold), firstByte),
                                             _mm_cmpeq_epi8(_mm_or_si128(b, lastFold), lastByte));
            unsigned mask = unsigned(_mm_movemask_epi8(eq));
            while (mask != 0) {
                const size_t pos = i + size_t(__builtin_ctz(mask));
                mask &= mask - 1;
                if (pos >= resume && MatchesAt(data + pos))
                    resume = onMatch(pos);
            }
            i = std::max(i + 16, resume);
        }
#endif
        i = std::max(i, resume);
        while (i <= lastStart) {
            if (MatchesAt(data + i))
                i = onMatch(i);
            else
                ++i;
        }
    }

private:
    QString upper_;
    bool ascii_ = true;
    std::vector<unsigned char> bytes_;
    std::vector<unsigned char> fold_;
};

bool TextContains(QByteArrayView entry, const Needle& needle) {
    return EntryStore::Decode(entry).toUpper().contains(needle.Upper());
}

// Position of the first byte >= 0x80 in [begin, end), or end.
size_t NextHighByte(const unsigned char* data, size_t begin, size_t end) {
    size_t i = begin;
#if defined(__SSE2__)
    for (; i + 16 <= end; i += 16) {
        const int mask =
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
        if (mask != 0)
            return i + size_t(__builtin_ctz(unsigned(mask)));
    }
#endif
    for (; i < end; ++i) {
        if (data[i] >= 0x80)
            return i;
    }
    return end;
}

// Sets hit[k - first] for every entry k in [first, last) whose upper-case
// form contains the needle.
void MarkContaining(const EntryStore& store, const Needle& needle, qsizetype first, qsizetype last,
                    std::vector<char>& hit) {
    hit.assign(size_t(last - first), 0);
    if (first >= last)
        return;
    if (needle.Upper().isEmpty()) {
        std::fill(hit.begin(), hit.end(), 1);
        return;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(store.Image().data());
    const size_t begin = store.StartOf(first);
    const size_t end = store.StartOf(last);

    // ASCII: one scan over the image; a match must lie inside one entry.
    if (needle.IsAscii()) {
        qsizetype cursor = first;
        needle.Scan(data, begin, end, [&](size_t pos) -> size_t {
            const qsizetype k = store.EntryAtOffset(pos, cursor);
            cursor = k;
            const size_t contentEnd = store.StartOf(k + 1) - 2;
            if (pos + needle.Size() > contentEnd)
                return pos + 1;
            hit[size_t(k - first)] = 1;
            return store.StartOf(k + 1);
        });
    }

    // Entries with other characters: decide them as text (this overrides
    // what the byte scan said; an ASCII needle may match through case
    // mappings such as U+0131 -> I).
    qsizetype cursor = first;
    for (size_t pos = NextHighByte(data, begin, end); pos < end;) {
        const qsizetype k = store.EntryAtOffset(pos, cursor);
        cursor = k;
        hit[size_t(k - first)] = TextContains(store.Utf8At(k), needle) ? 1 : 0;
        pos = NextHighByte(data, store.StartOf(k + 1), end);
    }
}

} // namespace

bool ContainsIgnoringCase(const QString& entry, const QString& text) {
    return entry.toUpper().contains(text.toUpper());
}

qsizetype FindFirstContaining(const QString& text, qsizetype from) {
    const EntryStore& store = AddressList().Store();
    const Needle needle(text);
    // Blocks of entries, so that a match near `from` is found without
    // scanning the whole list.
    constexpr qsizetype kBlock = 4096;
    std::vector<char> hit;
    for (qsizetype first = std::max<qsizetype>(0, from); first < store.Count(); first += kBlock) {
        const qsizetype last = std::min(store.Count(), first + kBlock);
        MarkContaining(store, needle, first, last, hit);
        const auto it = std::find(hit.begin(), hit.end(), 1);
        if (it != hit.end())
            return first + (it - hit.begin());
    }
    return -1;
}

qsizetype FirstWithPrefix(const QString& prefix) {
    const AddressListModel& list = AddressList();
    const qsizetype place = list.LowerBound(prefix);
    if (place == list.Count() || !list.At(place).startsWith(prefix, Qt::CaseInsensitive))
        return -1;
    return place;
}

std::vector<char> ThinningFlags(const EntryStore& store, const QString& text, bool keepMatching) {
    std::vector<char> hit;
    MarkContaining(store, Needle(text), 0, store.Count(), hit);
    // Flip the hits into the entries to remove.
    const char removeIf = keepMatching ? 0 : 1;
    for (char& h : hit)
        h = (h == removeIf) ? 1 : 0;
    return hit;
}

qsizetype KeepEntries(const QString& text, bool keepMatching) {
    AddressListModel& list = AddressList();
    return list.RemoveFlagged(ThinningFlags(list.Store(), text, keepMatching));
}
