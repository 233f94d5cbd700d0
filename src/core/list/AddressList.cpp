#include "core/list/AddressList.h"

#include "core/base/TextDecoding.h"
#include "core/list/AddressValidation.h"
#include "core/list/SortKey.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

namespace {

inline char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

inline unsigned char AsciiLowerByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

int Sign(int v) {
    return (v > 0) - (v < 0);
}

bool IsAsciiBytes(QByteArrayView s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const qsizetype n = s.size();
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        if (w & 0x8080808080808080ULL)
            return false;
    }
    for (; i < n; ++i) {
        if (p[i] >= 0x80)
            return false;
    }
    return true;
}

// First index in [from, Count()) whose entry does not sort before `entry`:
// a galloping search, cheap when the answer is close to `from`.
qsizetype LowerBoundFrom(const EntryStore& list, qsizetype from, QByteArrayView entry) {
    const qsizetype n = list.Count();
    auto before = [&](qsizetype i) { return CompareAddresses(list.Utf8At(i), entry) < 0; };
    qsizetype lo = from; // every index below lo sorts before entry
    qsizetype step = 1;
    qsizetype hi = from;
    while (hi < n && before(hi)) {
        lo = hi + 1;
        hi = from + step;
        step *= 2;
    }
    hi = std::min(hi, n);
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (before(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The duplicate key of an entry is NormalizeAddress of it. For ASCII that
// is the trimmed bytes, lowered.
QByteArrayView TrimBlanks(QByteArrayView s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.sliced(b, e - b);
}

bool AsciiKeysEqual(QByteArrayView a, QByteArrayView b) {
    a = TrimBlanks(a);
    b = TrimBlanks(b);
    if (a.size() != b.size())
        return false;
    const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
    const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (pa[i] != pb[i] && AsciiLowerByte(pa[i]) != AsciiLowerByte(pb[i]))
            return false;
    }
    return true;
}

bool KeysEqual(QByteArrayView a, bool aAscii, QByteArrayView b, bool bAscii) {
    if (aAscii && bAscii)
        return AsciiKeysEqual(a, b);
    return NormalizeAddress(EntryStore::Decode(a)) == NormalizeAddress(EntryStore::Decode(b));
}

} // namespace

qsizetype FlagAdjacentDuplicates(const EntryStore& list, std::vector<char>& remove) {
    const qsizetype n = list.Count();
    remove.assign(size_t(n), 0);
    if (n == 0)
        return 0;
    qsizetype flagged = 0;
    QByteArrayView cur = list.Utf8At(0);
    bool curAscii = IsAsciiBytes(cur);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QByteArrayView next = list.Utf8At(i + 1);
        const bool nextAscii = IsAsciiBytes(next);
        if (KeysEqual(cur, curAscii, next, nextAscii)) {
            remove[size_t(i)] = 1;
            ++flagged;
        }
        cur = next;
        curAscii = nextAscii;
    }
    if (TrimBlanks(cur).isEmpty()) {
        remove[size_t(n - 1)] = 1;
        ++flagged;
    }
    return flagged;
}

int CompareAddresses(const QString& a, const QString& b) {
    return CompareAddresses(QStringView(a), QStringView(b));
}

namespace {
// Start of the first 8-byte block in which the two differ: identical units
// fold alike, so they are skipped a block at a time.
template <typename Unit>
qsizetype SkipIdenticalBlocks(const Unit* pa, const Unit* pb, qsizetype n) {
    constexpr qsizetype step = sizeof(uint64_t) / sizeof(Unit);
    qsizetype i = 0;
    while (i + step <= n) {
        uint64_t wa;
        uint64_t wb;
        std::memcpy(&wa, pa + i, sizeof wa);
        std::memcpy(&wb, pb + i, sizeof wb);
        if (wa != wb)
            break;
        i += step;
    }
    return i;
}
} // namespace

int CompareAddresses(QStringView a, QStringView b) {
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = SkipIdenticalBlocks(pa, pb, n);
    for (; i < n; ++i) {
        const char16_t ca = pa[i];
        const char16_t cb = pb[i];
        if (ca == cb)
            continue;
        if ((ca | cb) >= 0x80) {
            // Unicode case folding from here on; start at a whole code point
            // (the units before i are identical or ASCII).
            qsizetype from = i;
            if (from > 0 && QChar::isHighSurrogate(pa[from - 1]))
                --from;
            return a.sliced(from).compare(b.sliced(from), Qt::CaseInsensitive);
        }
        const int d = int(AsciiLower(ca)) - int(AsciiLower(cb));
        if (d != 0)
            return d;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareAddresses(QByteArrayView a, QByteArrayView b) {
    const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
    const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = SkipIdenticalBlocks(pa, pb, n);
    for (; i < n; ++i) {
        const unsigned char ca = pa[i];
        const unsigned char cb = pb[i];
        if (ca == cb)
            continue;
        // The identical bytes before i end on a whole character; a byte
        // beyond ASCII here needs Unicode case folding: compare as text.
        if ((ca | cb) >= 0x80)
            return Sign(CompareAddresses(EntryStore::Decode(a), EntryStore::Decode(b)));
        const int d = int(AsciiLowerByte(ca)) - int(AsciiLowerByte(cb));
        if (d != 0)
            return d;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameAddress(QByteArrayView a, QByteArrayView b) {
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    if (a.size() != b.size()) {
        // ASCII folds byte for byte: only text beyond it can fold to the
        // same text from a different length.
        if (IsAsciiBytes(a) && IsAsciiBytes(b))
            return false;
        return CompareAddresses(a, b) == 0;
    }
    const qsizetype n = a.size();
    uint64_t seen = 0;
    for (qsizetype i = 0; i < n; i += 8) {
        uint64_t wa = 0;
        uint64_t wb = 0;
        const size_t len = size_t(std::min<qsizetype>(8, n - i));
        std::memcpy(&wa, a.data() + i, len);
        std::memcpy(&wb, b.data() + i, len);
        seen |= wa | wb;
        // A difference among ASCII bytes decides, whatever follows.
        if (LowerAsciiWord(wa) != LowerAsciiWord(wb))
            return (seen & kHighs) == 0 ? false : CompareAddresses(a, b) == 0;
    }
    return (seen & kHighs) == 0 || CompareAddresses(a, b) == 0;
}

// ---- EntryStore

QString EntryStore::Decode(QByteArrayView utf8) {
    if (IsAsciiBytes(utf8))
        return QString::fromLatin1(utf8);
    return DecodeUtf8(utf8, LeadingBom::Keep);
}

EntryStore::EntryStore(const std::vector<QString>& entries) {
    qsizetype units = 0;
    for (const QString& e : entries)
        units += e.size() + 2;
    Reserve(qsizetype(entries.size()), units);
    for (const QString& e : entries)
        Append(QStringView(e));
}

qsizetype EntryStore::LongestEntry() const {
    // One pass over the start offsets (no entry text is read): about a
    // millisecond for a million entries.
    const size_t n = starts_.size();
    qsizetype longest = -1;
    uint64_t most = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t length = (i + 1 < n ? starts_[i + 1] : bytes_.size()) - starts_[i];
        if (longest < 0 || length > most) {
            longest = qsizetype(i);
            most = length;
        }
    }
    return longest;
}

qsizetype EntryStore::EntryAtOffset(uint64_t offset, qsizetype from) const {
    const uint64_t* begin = starts_.data();
    return qsizetype(std::upper_bound(begin + from, begin + starts_.size(), offset) - begin) - 1;
}

void EntryStore::Reserve(qsizetype entries, qsizetype bytes) {
    starts_.reserve(size_t(entries));
    bytes_.reserve(size_t(bytes));
}

void EntryStore::Append(QByteArrayView utf8) {
    starts_.push_back(bytes_.size());
    const size_t at = bytes_.size();
    bytes_.resize(at + size_t(utf8.size()) + 2);
    char* dst = bytes_.data() + at;
    if (!utf8.isEmpty())
        std::memcpy(dst, utf8.data(), size_t(utf8.size()));
    dst[utf8.size()] = '\r';
    dst[utf8.size() + 1] = '\n';
}

void EntryStore::Append(QStringView entry) {
    const qsizetype n = entry.size();
    const char16_t* src = entry.utf16();
    const size_t at = bytes_.size();
    bytes_.resize(at + size_t(n) + 2);
    char* dst = bytes_.data() + at;
    qsizetype i = 0;
    for (; i < n && src[i] < 0x80; ++i)
        dst[i] = char(src[i]);
    if (i < n) {
        bytes_.resize(at);
        Append(QByteArrayView(entry.toUtf8()));
        return;
    }
    dst[n] = '\r';
    dst[n + 1] = '\n';
    starts_.push_back(at);
}

void EntryStore::InsertAt(qsizetype index, QByteArrayView utf8) {
    const uint64_t at = StartOf(index);
    const uint64_t len = uint64_t(utf8.size()) + 2;
    const size_t oldBytes = bytes_.size();
    bytes_.resize(oldBytes + size_t(len));
    char* b = bytes_.data();
    std::memmove(b + at + len, b + at, size_t(oldBytes - at));
    if (!utf8.isEmpty())
        std::memcpy(b + at, utf8.data(), size_t(utf8.size()));
    b[at + len - 2] = '\r';
    b[at + len - 1] = '\n';
    const size_t n = starts_.size();
    starts_.resize(n + 1);
    uint64_t* s = starts_.data();
    for (size_t k = n; k > size_t(index); --k)
        s[k] = s[k - 1] + len;
    s[index] = at;
}

void EntryStore::RemoveAt(qsizetype index) {
    const uint64_t begin = StartOf(index);
    const uint64_t len = StartOf(index + 1) - begin;
    if (Count() == 1) {
        Clear();
        return;
    }
    char* b = bytes_.data();
    std::memmove(b + begin, b + begin + len, size_t(bytes_.size() - begin - len));
    bytes_.resize(bytes_.size() - size_t(len));
    uint64_t* s = starts_.data();
    const size_t n = starts_.size();
    for (size_t k = size_t(index); k + 1 < n; ++k)
        s[k] = s[k + 1] - len;
    starts_.resize(n - 1);
}

qsizetype EntryStore::RemoveFlagged(const std::vector<char>& remove) {
    const size_t n = starts_.size();
    size_t first = 0;
    while (first < n && !remove[first])
        ++first;
    if (first == n)
        return 0;
    size_t out = first;
    uint64_t pos = starts_[first];
    // Runs of kept entries move down with one memmove each.
    size_t i = first;
    while (i < n) {
        while (i < n && remove[i])
            ++i;
        size_t j = i;
        while (j < n && !remove[j])
            ++j;
        if (i < j) {
            const uint64_t begin = starts_[i];
            const uint64_t end = StartOf(qsizetype(j));
            const uint64_t shift = begin - pos;
            std::memmove(bytes_.data() + pos, bytes_.data() + begin, size_t(end - begin));
            for (size_t k = i; k < j; ++k)
                starts_[out++] = starts_[k] - shift;
            pos += end - begin;
        }
        i = j;
    }
    const qsizetype removed = qsizetype(n - out);
    if (out == 0) {
        Clear();
    } else {
        starts_.resize(out);
        bytes_.resize(size_t(pos));
    }
    return removed;
}

void EntryStore::Clear() {
    bytes_.Free();
    starts_.Free();
}

std::vector<QString> EntryStore::ToStrings() const {
    std::vector<QString> out;
    out.reserve(starts_.size());
    for (qsizetype i = 0; i < Count(); ++i)
        out.push_back(At(i));
    return out;
}

// ---- Bulk insert

namespace {

// Sorts items by their keys and `less` (see SortByKeys); a large buffer has
// both halves sorted side by side and then merged. `less` must be a total
// order (no two items equal).
template <typename Less> void SortOnTwoCores(RawBuffer<SortItem>& items, Less less) {
    const size_t n = items.size();
    SortItem* const first = items.data();
    RawBuffer<SortItem> spare;
    spare.resize(n);
    if (n < 65536 || std::thread::hardware_concurrency() < 2) {
        SortByKeys(first, n, spare.data(), less);
        return;
    }
    const size_t half = n / 2;
    std::thread other([&] { SortByKeys(first, half, spare.data(), less); });
    SortByKeys(first + half, n - half, spare.data() + half, less);
    other.join();
    std::merge(first, first + half, first + half, first + n, spare.data(), less);
    items = std::move(spare);
}

} // namespace

InsertPlan PlanSortedInsert(const EntryStore& list, EntryStore entries, bool filterDuplicates,
                            const CountProgress& progress) {
    InsertPlan plan;
    plan.listCount = list.Count();
    plan.filterDuplicates = filterDuplicates;
    const size_t m = size_t(entries.Count());
    if (m == 0)
        return plan;

    // Sort the new entries by the list's order; equal ones latest first,
    // which is where inserting each before its equals leaves them.
    RawBuffer<SortItem> items;
    items.resize(m);
    for (size_t i = 0; i < m; ++i) {
        items[i].index = static_cast<uint32_t>(i);
        MakeKey(entries.Utf8At(qsizetype(i)), items[i]);
    }
    SortOnTwoCores(items, [&entries](const SortItem& a, const SortItem& b) {
        const int c = CompareItems(a, b, entries);
        return c != 0 ? c < 0 : a.index > b.index;
    });

    // Walk each group of equal entries in insertion order: an entry is
    // dropped when the group's current first entry (the neighbour it would
    // be inserted before) is exactly equal to it.
    std::vector<char> dropped(m, 0);
    size_t dropCount = 0;
    const qsizetype n = list.Count();
    // Where each sorted item goes in the old list, when the walk finds it.
    std::vector<qsizetype> itemPlace(filterDuplicates && n > 0 ? m : 0);
    if (filterDuplicates) {
        qsizetype cursor = 0;
        for (size_t g = 0; g < m;) {
            size_t end = g + 1;
            while (end < m && CompareItems(items[end - 1], items[end], entries) == 0)
                ++end;
            const QByteArrayView rep = entries.Utf8At(items[g].index);
            cursor = LowerBoundFrom(list, cursor, rep);
            if (!itemPlace.empty())
                std::fill(itemPlace.begin() + ptrdiff_t(g), itemPlace.begin() + ptrdiff_t(end),
                          cursor);
            QByteArrayView head;
            bool hasHead = false;
            if (cursor < list.Count() && CompareAddresses(list.Utf8At(cursor), rep) == 0) {
                head = list.Utf8At(cursor);
                hasHead = true;
            }
            for (size_t k = end; k-- > g;) {
                const QByteArrayView e = entries.Utf8At(items[k].index);
                if (hasHead && head == e) {
                    dropped[items[k].index] = 1;
                    ++dropCount;
                } else {
                    head = e;
                    hasHead = true;
                }
            }
            g = end;
        }
    }

    if (progress) {
        qsizetype count = 0;
        for (size_t i = 0; i < m; ++i) {
            if (dropped[i])
                continue;
            if (++count % 10 == 0)
                progress(count);
        }
    }

    // Survivors in sorted order, and where each goes: before the first old
    // entry that does not sort before it (so before existing equal ones).
    // Into an empty list, e.g. a load, every place is 0.
    const size_t added = m - dropCount;
    std::vector<uint32_t> order;
    order.reserve(added);
    std::vector<qsizetype> places;
    places.reserve(n > 0 ? added : 0);
    qsizetype cursor = 0;
    for (size_t k = 0; k < m; ++k) {
        const uint32_t index = items[k].index;
        if (dropped[index])
            continue;
        order.push_back(index);
        if (n > 0) {
            cursor = itemPlace.empty() ? LowerBoundFrom(list, cursor, entries.Utf8At(index))
                                       : itemPlace[k];
            places.push_back(cursor);
        }
    }
    items.Free();
    std::vector<char>().swap(dropped);
    std::vector<qsizetype>().swap(itemPlace);
    plan.entries = std::move(entries);
    plan.order = std::move(order);
    plan.places = std::move(places);
    return plan;
}

qsizetype ApplySortedInsert(EntryStore& list, InsertPlan plan) {
    const EntryStore& entries = plan.entries;
    const std::vector<uint32_t>& order = plan.order;
    const std::vector<qsizetype>& places = plan.places;
    const size_t added = order.size();
    const qsizetype n = list.Count();
    if (added == 0)
        return 0;
    if (n != plan.listCount) // planned for another state of the list: plan again
        return ApplySortedInsert(
            list, PlanSortedInsert(list, std::move(plan.entries), plan.filterDuplicates));

    uint64_t newBytes = 0;
    for (uint32_t k : order)
        newBytes += uint64_t(entries.Utf8At(k).size()) + 2;

    // Merge in place from the back: grow both buffers, then move each run of
    // old entries up by the size of the new entries before it and write the
    // new entries into the gaps. Nothing is read after it is overwritten.
    const uint64_t oldBytes = list.bytes_.size();
    list.bytes_.resize(size_t(oldBytes + newBytes));
    list.starts_.resize(size_t(n) + added);
    char* bytes = list.bytes_.data();
    uint64_t* starts = list.starts_.data();
    auto oldStart = [&](qsizetype i) { return i < n ? starts[i] : oldBytes; };
    uint64_t shift = newBytes; // bytes of the new entries 0..k
    qsizetype runEnd = n;
    for (size_t k = added; k-- > 0;) {
        const qsizetype runBegin = n > 0 ? places[k] : 0;
        // Old entries [runBegin, runEnd) follow new entries 0..k.
        const uint64_t from = oldStart(runBegin);
        const uint64_t to = oldStart(runEnd);
        std::memmove(bytes + from + shift, bytes + from, size_t(to - from));
        for (qsizetype i = runEnd; i-- > runBegin;)
            starts[size_t(i) + k + 1] = starts[i] + shift;
        const QByteArrayView e = entries.Utf8At(order[k]);
        shift -= uint64_t(e.size()) + 2;
        char* dst = bytes + from + shift;
        if (!e.isEmpty())
            std::memcpy(dst, e.data(), size_t(e.size()));
        dst[e.size()] = '\r';
        dst[e.size() + 1] = '\n';
        starts[size_t(runBegin) + k] = from + shift;
        runEnd = runBegin;
    }
    return static_cast<qsizetype>(added);
}

qsizetype InsertSortedMany(EntryStore& list, EntryStore entries, bool filterDuplicates,
                           const CountProgress& progress) {
    return ApplySortedInsert(list,
                             PlanSortedInsert(list, std::move(entries), filterDuplicates, progress));
}

// ---- Model

AddressListModel::AddressListModel(QObject* parent) : QAbstractListModel(parent) {}

int AddressListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return static_cast<int>(std::min<qsizetype>(Count(), INT_MAX));
}

QVariant AddressListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return ShownText(index.row());
    return {};
}

QString AddressListModel::ShownText(qsizetype index) const {
    const QByteArrayView utf8 = store_.Utf8At(index);
    if (utf8.size() <= kMaxShownBytes)
        return EntryStore::Decode(utf8);
    // An entry too long to be an address shows its start only, so that
    // painting and measuring it stay cheap; the entry itself stays whole.
    qsizetype cut = kMaxShownBytes;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    return EntryStore::Decode(utf8.first(cut)) + QChar(0x2026);
}

std::vector<QString> AddressListModel::EntriesAt(const std::vector<qsizetype>& rows) const {
    std::vector<QString> out;
    out.reserve(rows.size());
    for (qsizetype r : rows) {
        if (r >= 0 && r < Count())
            out.push_back(At(r));
    }
    return out;
}

qsizetype AddressListModel::LowerBound(const QString& entry) const {
    return LowerBoundIn(store_, entry);
}

qsizetype LowerBoundIn(const EntryStore& store, const QString& entry) {
    // Text beyond ASCII is compared as text: its UTF-8 form may not carry
    // every unit (an unpaired surrogate).
    const bool ascii =
        std::all_of(entry.cbegin(), entry.cend(), [](QChar c) { return c.unicode() < 0x80; });
    const QByteArray utf8 = ascii ? entry.toLatin1() : QByteArray();
    qsizetype lo = 0;
    qsizetype hi = store.Count();
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        const int c = ascii ? CompareAddresses(store.Utf8At(mid), QByteArrayView(utf8))
                            : CompareAddresses(store.At(mid), entry);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

qsizetype AddressListModel::Insert(const QString& entry) {
    const qsizetype place = LowerBound(entry);
    const auto row = static_cast<int>(place);
    beginInsertRows(QModelIndex(), row, row);
    store_.InsertAt(place, QByteArrayView(entry.toUtf8()));
    endInsertRows();
    return place;
}

void AddressListModel::RemoveAt(qsizetype index) {
    const int row = static_cast<int>(index);
    beginRemoveRows(QModelIndex(), row, row);
    store_.RemoveAt(index);
    endRemoveRows();
}

void AddressListModel::Clear() {
    ReplaceAll({});
}

void AddressListModel::ReplaceAll(EntryStore sortedEntries) {
    beginResetModel();
    store_ = std::move(sortedEntries);
    endResetModel();
}

qsizetype AddressListModel::InsertMany(const std::vector<QString>& normalizedEntries,
                                       bool filterDuplicates, const CountProgress& progress) {
    if (normalizedEntries.empty())
        return 0;
    return InsertMany(EntryStore(normalizedEntries), filterDuplicates, progress);
}

qsizetype AddressListModel::InsertMany(EntryStore normalizedEntries, bool filterDuplicates,
                                       const CountProgress& progress) {
    if (normalizedEntries.IsEmpty())
        return 0;
    beginResetModel();
    const qsizetype count =
        InsertSortedMany(store_, std::move(normalizedEntries), filterDuplicates, progress);
    endResetModel();
    return count;
}

void AddressListModel::RemoveRows(std::vector<qsizetype> rows) {
    const qsizetype n = Count();
    std::vector<char> remove(size_t(n), 0);
    bool any = false;
    for (qsizetype r : rows) {
        if (r >= 0 && r < n) {
            remove[size_t(r)] = 1;
            any = true;
        }
    }
    if (any)
        RemoveFlagged(remove);
}

qsizetype AddressListModel::RemoveFlagged(const std::vector<char>& remove) {
    beginResetModel();
    const qsizetype removed = store_.RemoveFlagged(remove);
    endResetModel();
    return removed;
}

qsizetype AddressListModel::InsertPlanned(InsertPlan plan) {
    beginResetModel();
    const qsizetype count = ApplySortedInsert(store_, std::move(plan));
    endResetModel();
    return count;
}

qsizetype AddressListModel::RemoveDuplicates() {
    std::vector<char> remove;
    const qsizetype flagged = FlagAdjacentDuplicates(store_, remove);
    if (flagged == 0)
        return 0; // nothing changes: no reset
    beginResetModel();
    store_.RemoveFlagged(remove);
    endResetModel();
    return flagged;
}

AddressListModel& AddressList() {
    // Lives until the process ends; views detach from it when they go.
    static auto* model = new AddressListModel;
    return *model;
}

qsizetype AddressCount() {
    return AddressList().Count();
}
