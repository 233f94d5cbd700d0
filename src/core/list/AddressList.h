// The address list document: every entry of lstAddresses, kept in the
// list's own order (ascending, case-insensitive; a new entry goes before the
// entries that compare equal to it).
#pragma once

#include "core/base/RawBuffer.h"

#include <QAbstractListModel>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <utility>
#include <vector>

// The one ordering of the list: case-insensitive comparison (<0, 0, >0).
// Same sign as QString::compare(..., Qt::CaseInsensitive), with a fast path
// for ASCII.
int CompareAddresses(const QString& a, const QString& b);
int CompareAddresses(QStringView a, QStringView b);
// The same order on the UTF-8 forms of two entries.
int CompareAddresses(QByteArrayView a, QByteArrayView b);
// CompareAddresses(a, b) == 0, a word at a time for ASCII entries.
bool SameAddress(QByteArrayView a, QByteArrayView b);

// True when a sorts before b in the list's order.
struct AddressLess {
    bool operator()(const QString& a, const QString& b) const { return CompareAddresses(a, b) < 0; }
};

// Called with the running count of added entries at every multiple of 10.
using CountProgress = std::function<void(qsizetype count)>;

// A compact sequence of entries: their UTF-8 bytes in one buffer, each
// followed by CR LF, so that the buffer is the list file's image, plus the
// start offset of every entry. Entries are converted to QString on demand.
class EntryStore {
public:
    EntryStore() = default;
    // The entries in the given order.
    explicit EntryStore(const std::vector<QString>& entries);

    qsizetype Count() const { return static_cast<qsizetype>(starts_.size()); }
    bool IsEmpty() const { return starts_.empty(); }
    QString At(qsizetype index) const { return Decode(Utf8At(index)); }
    // The text of an entry's bytes (a U+FEFF at the start is kept).
    static QString Decode(QByteArrayView utf8);
    // The entry's bytes without its line end.
    QByteArrayView Utf8At(qsizetype index) const {
        const auto i = static_cast<size_t>(index);
        const uint64_t begin = starts_[i];
        const uint64_t end = i + 1 < starts_.size() ? starts_[i + 1] : bytes_.size();
        return QByteArrayView(bytes_.data() + begin, qsizetype(end - begin - 2));
    }
    // Every entry followed by CR LF (empty for no entries).
    QByteArrayView Image() const { return QByteArrayView(bytes_.data(), qsizetype(bytes_.size())); }
    // Offset of entry `index` in Image(); StartOf(Count()) is the image's size.
    uint64_t StartOf(qsizetype index) const {
        return static_cast<size_t>(index) < starts_.size() ? starts_[size_t(index)] : bytes_.size();
    }
    // Asks for entry `index`'s start offset to be fetched into the cache
    // ahead of its use (for look-ups of many entries at random places).
    void PrefetchStart(qsizetype index) const { __builtin_prefetch(starts_.data() + index); }
    // The index of the first entry with the most bytes (-1 when empty).
    qsizetype LongestEntry() const;
    // The entry holding image offset `offset` (which must be inside the image).
    qsizetype EntryAtOffset(uint64_t offset, qsizetype from = 0) const;

    void Reserve(qsizetype entries, qsizetype bytes);
    void Append(QByteArrayView utf8);
    void Append(QStringView entry);
    void InsertAt(qsizetype index, QByteArrayView utf8);
    void RemoveAt(qsizetype index);
    // Removes every entry whose flag is set, in place; returns how many.
    qsizetype RemoveFlagged(const std::vector<char>& remove);
    void Clear();
    // Empties the store but keeps its memory for new entries.
    void Reset() {
        bytes_.resize(0);
        starts_.resize(0);
    }

    std::vector<QString> ToStrings() const;
    bool operator==(const EntryStore& other) const {
        return starts_ == other.starts_ && bytes_ == other.bytes_;
    }

private:
    friend qsizetype ApplySortedInsert(EntryStore&, struct InsertPlan);
    friend class SortedRunBuilder;

    RawBuffer<char> bytes_;
    RawBuffer<uint64_t> starts_;
};

// InsertSortedMany in two steps: the plan only reads the list (it may be
// made aside, while the list is shown), the apply step changes it.
struct InsertPlan {
    EntryStore entries;             // the new entries as given
    std::vector<uint32_t> order;    // the ones that go in, in the list's order
    std::vector<qsizetype> places;  // where each goes (empty for an empty list)
    qsizetype listCount = 0;        // the list's size the plan was made for
    bool filterDuplicates = false;
};
InsertPlan PlanSortedInsert(const EntryStore& list, EntryStore entries, bool filterDuplicates,
                            const CountProgress& progress = {});
// Returns the number added.
qsizetype ApplySortedInsert(EntryStore& list, InsertPlan plan);

// Inserts `entries` into the sorted store `list` with the result of inserting
// them one by one, in the given order, at their sorted place (before equal
// entries); with `filterDuplicates`, an inserted entry is taken out again
// when the entry directly after it is exactly equal. Returns the number
// added; `progress` sees the running count of added entries (in the order of
// `entries`) at every multiple of 10.
qsizetype InsertSortedMany(EntryStore& list, EntryStore entries, bool filterDuplicates,
                           const CountProgress& progress = {});

class AddressListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit AddressListModel(QObject* parent = nullptr);

    // QAbstractListModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The display text of an entry longer than this many bytes is its start
    // followed by an ellipsis.
    static constexpr qsizetype kMaxShownBytes = 1024;

    qsizetype Count() const { return store_.Count(); }
    QString At(qsizetype index) const { return store_.At(index); }
    // The entry as the list and the printout show it (see kMaxShownBytes).
    QString ShownText(qsizetype index) const;
    // The entries at the given rows, in that order (rows out of range skipped).
    std::vector<QString> EntriesAt(const std::vector<qsizetype>& rows) const;
    const EntryStore& Store() const { return store_; }
    // The first row whose entry does not sort before `entry` (Count() if none).
    qsizetype LowerBound(const QString& entry) const;

    // Inserts at the sorted place, before entries equal to it; returns its index.
    qsizetype Insert(const QString& entry);
    void RemoveAt(qsizetype index);
    void Clear();

    // Replaces every entry in one step; `sortedEntries` must already be in
    // the list's order. Views are reset once.
    void ReplaceAll(EntryStore sortedEntries);

    // Bulk operations: one pass, one model reset; the result equals the
    // single-entry rules applied one by one.

    // Inserts normalised entries as InsertSortedMany does; returns how many
    // were added.
    qsizetype InsertMany(const std::vector<QString>& normalizedEntries, bool filterDuplicates,
                         const CountProgress& progress = {});
    qsizetype InsertMany(EntryStore normalizedEntries, bool filterDuplicates,
                         const CountProgress& progress = {});
    // Inserts what a plan made for this list says; returns how many.
    qsizetype InsertPlanned(InsertPlan plan);
    // Removes the given rows (any order, repeats and rows out of range ignored).
    void RemoveRows(std::vector<qsizetype> rows);
    // Removes the entries whose flag is set (one flag per entry); returns how
    // many. The model is reset even when nothing goes.
    qsizetype RemoveFlagged(const std::vector<char>& remove);
    // Removes every entry whose duplicate key equals its lower neighbour's;
    // returns the number removed.
    qsizetype RemoveDuplicates();

private:
    EntryStore store_;
};

// The first index of `store` (in the list's order) whose entry does not sort
// before `entry` (Count() if none): a binary search.
qsizetype LowerBoundIn(const EntryStore& store, const QString& entry);

// Flags every entry whose duplicate key (NormalizeAddress) equals the key
// of the entry after it, and the last entry when its key is empty: what
// Remove Duplicates removes. Returns the number flagged.
qsizetype FlagAdjacentDuplicates(const EntryStore& list, std::vector<char>& remove);

// The document of the program.
AddressListModel& AddressList();
qsizetype AddressCount();
