#include "list/AddressList.h"

#include "list/AddressValidation.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

inline char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// The first 18 units, ASCII-lowered, 7 bits each, packed into two words so
// that comparing (hi, lo) as integers orders like CompareAddresses. Only
// valid when those units are all ASCII; then unequal keys decide the order
// on their own (a shorter string pads with 0, which sorts first).
constexpr int kKeyUnits = 18;

struct SortItem {
    uint64_t hi; // units 0-8; bit 63 set when the key is not valid
    uint64_t lo; // units 9-17
    uint32_t index;
} __attribute__((packed));

constexpr uint64_t kNoKey = uint64_t(1) << 63;

inline void MakeKey(const QString& s, SortItem& item) {
    const auto* p = reinterpret_cast<const char16_t*>(s.constData());
    const qsizetype n = std::min<qsizetype>(s.size(), kKeyUnits);
    uint64_t words[2] = {0, 0};
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c >= 0x80) {
            item.hi = kNoKey;
            item.lo = 0;
            return;
        }
        words[i / 9] |= uint64_t(AsciiLower(c)) << (56 - 7 * (i % 9));
    }
    item.hi = words[0];
    item.lo = words[1];
}

inline int CompareItems(const SortItem& a, const SortItem& b, const std::vector<QString>& v) {
    if (!((a.hi | b.hi) & kNoKey)) {
        if (a.hi != b.hi)
            return a.hi < b.hi ? -1 : 1;
        if (a.lo != b.lo)
            return a.lo < b.lo ? -1 : 1;
    }
    return CompareAddresses(v[a.index], v[b.index]);
}

// Frees every entry, fetching the scattered string headers ahead so that a
// million releases do not each wait on memory.
void ReleaseAll(std::vector<QString>& v) {
    const size_t n = v.size();
    for (size_t k = 0; k < n; ++k) {
        if (k + 8 < n)
            __builtin_prefetch(v[k + 8].constData());
        v[k] = QString();
    }
    std::vector<QString>().swap(v);
}

} // namespace

int CompareAddresses(const QString& a, const QString& b) {
    return CompareAddresses(QStringView(a), QStringView(b));
}

int CompareAddresses(QStringView a, QStringView b) {
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    // Skip identical units four at a time: they fold alike.
    while (i + 4 <= n) {
        uint64_t wa;
        uint64_t wb;
        std::memcpy(&wa, pa + i, sizeof wa);
        std::memcpy(&wb, pb + i, sizeof wb);
        if (wa != wb)
            break;
        i += 4;
    }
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

qsizetype InsertSortedMany(std::vector<QString>& list, std::vector<QString> entries,
                           bool filterDuplicates, const CountProgress& progress) {
    const size_t m = entries.size();
    if (m == 0)
        return 0;

    // Sort the new entries by the list's order; equal ones latest first,
    // which is where inserting each before its equals leaves them.
    std::vector<SortItem> items(m);
    for (size_t i = 0; i < m; ++i) {
        items[i].index = static_cast<uint32_t>(i);
        MakeKey(entries[i], items[i]);
    }
    std::sort(items.begin(), items.end(), [&entries](const SortItem& a, const SortItem& b) {
        const int c = CompareItems(a, b, entries);
        return c != 0 ? c < 0 : a.index > b.index;
    });

    // Walk each group of equal entries in insertion order: an entry is
    // dropped when the group's current first entry (the neighbour it would
    // be inserted before) is exactly equal to it.
    std::vector<bool> dropped(m, false);
    size_t dropCount = 0;
    if (filterDuplicates) {
        size_t cursor = 0;
        for (size_t g = 0; g < m;) {
            size_t end = g + 1;
            while (end < m && CompareItems(items[end - 1], items[end], entries) == 0)
                ++end;
            const QString& rep = entries[items[g].index];
            const auto place = std::lower_bound(list.begin() + static_cast<ptrdiff_t>(cursor),
                                                list.end(), rep, AddressLess{});
            cursor = static_cast<size_t>(place - list.begin());
            const QString* head =
                (place != list.end() && CompareAddresses(*place, rep) == 0) ? &*place : nullptr;
            for (size_t k = end; k-- > g;) {
                const QString& e = entries[items[k].index];
                if (head && *head == e) {
                    dropped[items[k].index] = true;
                    ++dropCount;
                } else {
                    head = &e;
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

    // Survivors in sorted order, moved into a new vector (sequential writes,
    // reads prefetched a little ahead).
    const size_t added = m - dropCount;
    std::vector<QString> sorted;
    {
        std::vector<uint32_t> order;
        order.reserve(added);
        for (const SortItem& it : items) {
            if (!dropped[it.index])
                order.push_back(it.index);
        }
        std::vector<SortItem>().swap(items);
        std::vector<bool>().swap(dropped);
        sorted.reserve(added);
        constexpr size_t kAhead = 8;
        for (size_t k = 0; k < added; ++k) {
            if (k + kAhead < added)
                __builtin_prefetch(&entries[order[k + kAhead]]);
            sorted.push_back(std::move(entries[order[k]]));
        }
    }
    std::vector<QString>().swap(entries);
    entries.swap(sorted);

    if (list.empty()) {
        list = std::move(entries);
        return static_cast<qsizetype>(added);
    }

    // Merge from the back; a new entry goes before existing equal ones.
    size_t i = list.size();
    size_t j = added;
    list.resize(list.size() + added);
    size_t k = list.size();
    while (j > 0) {
        if (i > 8)
            __builtin_prefetch(list[i - 8].constData());
        if (i > 0 && CompareAddresses(list[i - 1], entries[j - 1]) >= 0)
            list[--k] = std::move(list[--i]);
        else
            list[--k] = std::move(entries[--j]);
    }
    return static_cast<qsizetype>(added);
}

namespace {

// Marks every entry whose duplicate key equals the key of the entry after
// it (the last entry: when its key is empty, as the walk from the bottom
// starts with an empty previous key). Returns the number marked.
size_t MarkAdjacentDuplicates(const std::vector<QString>& list, std::vector<bool>& remove) {
    const size_t n = list.size();
    remove.assign(n, false);
    if (n == 0)
        return 0;
    // The key of an entry already in normal form is the entry itself.
    auto keyOf = [](const QString& e, QString& scratch) -> QStringView {
        if (IsNormalizedAscii(e))
            return e;
        scratch = NormalizeAddress(e);
        return scratch;
    };
    QString scratch[2];
    int curSlot = 0;
    QStringView cur = keyOf(list[0], scratch[curSlot]);
    size_t marked = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        if (i + 8 < n)
            __builtin_prefetch(list[i + 8].constData());
        const QStringView next = keyOf(list[i + 1], scratch[1 - curSlot]);
        if (cur == next) {
            remove[i] = true;
            ++marked;
        }
        cur = next;
        curSlot = 1 - curSlot;
    }
    if (cur.isEmpty()) {
        remove[n - 1] = true;
        ++marked;
    }
    return marked;
}

void CompactUnmarked(std::vector<QString>& list, const std::vector<bool>& remove) {
    size_t out = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (remove[i])
            continue;
        if (out != i)
            list[out] = std::move(list[i]);
        ++out;
    }
    list.resize(out);
}

} // namespace

qsizetype RemoveAdjacentDuplicates(std::vector<QString>& list) {
    std::vector<bool> remove;
    const size_t marked = MarkAdjacentDuplicates(list, remove);
    if (marked > 0)
        CompactUnmarked(list, remove);
    return static_cast<qsizetype>(marked);
}

AddressListModel::AddressListModel(QObject* parent) : QAbstractListModel(parent) {}

int AddressListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return static_cast<int>(std::min<size_t>(entries_.size(), INT_MAX));
}

QVariant AddressListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return At(index.row());
    return {};
}

qsizetype AddressListModel::Insert(const QString& entry) {
    const auto place = std::lower_bound(entries_.begin(), entries_.end(), entry, AddressLess{});
    const auto row = static_cast<int>(place - entries_.begin());
    beginInsertRows(QModelIndex(), row, row);
    entries_.insert(place, entry);
    endInsertRows();
    return row;
}

void AddressListModel::RemoveAt(qsizetype index) {
    const int row = static_cast<int>(index);
    beginRemoveRows(QModelIndex(), row, row);
    entries_.erase(entries_.begin() + index);
    endRemoveRows();
}

void AddressListModel::Clear() {
    ReplaceAll({});
}

void AddressListModel::ReplaceAll(std::vector<QString> sortedEntries) {
    beginResetModel();
    ReleaseAll(entries_);
    entries_ = std::move(sortedEntries);
    endResetModel();
}

qsizetype AddressListModel::InsertMany(std::vector<QString> normalizedEntries,
                                       bool filterDuplicates, const CountProgress& progress) {
    if (normalizedEntries.empty())
        return 0;
    beginResetModel();
    const qsizetype added =
        InsertSortedMany(entries_, std::move(normalizedEntries), filterDuplicates, progress);
    endResetModel();
    return added;
}

void AddressListModel::RemoveRows(std::vector<qsizetype> rows) {
    const auto n = static_cast<qsizetype>(entries_.size());
    std::erase_if(rows, [n](qsizetype r) { return r < 0 || r >= n; });
    if (rows.empty())
        return;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    beginResetModel();
    if (static_cast<qsizetype>(rows.size()) == n) {
        ReleaseAll(entries_);
    } else {
        size_t out = static_cast<size_t>(rows.front());
        size_t next = 0;
        for (size_t i = out; i < entries_.size(); ++i) {
            if (next < rows.size() && static_cast<size_t>(rows[next]) == i) {
                ++next;
                continue;
            }
            entries_[out++] = std::move(entries_[i]);
        }
        entries_.resize(out);
    }
    endResetModel();
}

qsizetype AddressListModel::RemoveDuplicates() {
    std::vector<bool> remove;
    const size_t marked = MarkAdjacentDuplicates(entries_, remove);
    if (marked == 0)
        return 0; // nothing changes: no reset
    beginResetModel();
    CompactUnmarked(entries_, remove);
    endResetModel();
    return static_cast<qsizetype>(marked);
}

AddressListModel& AddressList() {
    // Lives until the process ends; views detach from it when they go.
    static auto* model = new AddressListModel;
    return *model;
}

qsizetype AddressCount() {
    return AddressList().Count();
}
