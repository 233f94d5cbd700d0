// The address list document: every entry of lstAddresses, kept in the
// list's own order (ascending, case-insensitive; a new entry goes before the
// entries that compare equal to it).
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringView>
#include <functional>
#include <vector>

// The one ordering of the list: case-insensitive comparison (<0, 0, >0).
// Same sign as QString::compare(..., Qt::CaseInsensitive), with a fast path
// for ASCII.
int CompareAddresses(const QString& a, const QString& b);
int CompareAddresses(QStringView a, QStringView b);

// True when a sorts before b in the list's order.
struct AddressLess {
    bool operator()(const QString& a, const QString& b) const { return CompareAddresses(a, b) < 0; }
};

// Called with the running count of added entries at every multiple of 10.
using CountProgress = std::function<void(qsizetype count)>;

// Inserts `entries` into the sorted vector `list` with the result of inserting
// them one by one, in the given order, at their sorted place (before equal
// entries); with `filterDuplicates`, an inserted entry is taken out again
// when the entry directly after it is exactly equal. Returns the number
// added; `progress` sees the running count of added entries (in the order of
// `entries`) at every multiple of 10.
qsizetype InsertSortedMany(std::vector<QString>& list, std::vector<QString> entries,
                           bool filterDuplicates, const CountProgress& progress = {});

// The duplicate key of an entry: trimmed and lower-cased (NormalizeAddress).
// Removes every entry whose key equals the key of the entry directly after
// it, so of each run of equal keys the last one stays. Returns the number
// removed.
qsizetype RemoveAdjacentDuplicates(std::vector<QString>& list);

class AddressListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit AddressListModel(QObject* parent = nullptr);

    // QAbstractListModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    qsizetype Count() const { return static_cast<qsizetype>(entries_.size()); }
    const QString& At(qsizetype index) const { return entries_[static_cast<size_t>(index)]; }
    const std::vector<QString>& Entries() const { return entries_; }

    // Inserts at the sorted place, before entries equal to it; returns its index.
    qsizetype Insert(const QString& entry);
    void RemoveAt(qsizetype index);
    void Clear();

    // Replaces every entry in one step; `sortedEntries` must already be in
    // the list's order. Views are reset once.
    void ReplaceAll(std::vector<QString> sortedEntries);

    // Bulk operations: one pass, one model reset; the result equals the
    // single-entry rules applied one by one.

    // Inserts normalised entries as InsertSortedMany does; returns how many
    // were added.
    qsizetype InsertMany(std::vector<QString> normalizedEntries, bool filterDuplicates,
                         const CountProgress& progress = {});
    // Removes the given rows (any order, repeats and rows out of range ignored).
    void RemoveRows(std::vector<qsizetype> rows);
    // Removes every entry whose duplicate key equals its lower neighbour's;
    // returns the number removed.
    qsizetype RemoveDuplicates();

private:
    std::vector<QString> entries_;
};

// The document of the program.
AddressListModel& AddressList();
qsizetype AddressCount();
