// The address list document: every entry of lstAddresses, kept in the
// list's own order (ascending, case-insensitive; a new entry goes before the
// entries that compare equal to it).
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <vector>

// The one ordering of the list: case-insensitive comparison (<0, 0, >0).
int CompareAddresses(const QString& a, const QString& b);

// True when a sorts before b in the list's order.
struct AddressLess {
    bool operator()(const QString& a, const QString& b) const { return CompareAddresses(a, b) < 0; }
};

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

private:
    std::vector<QString> entries_;
};

// The document of the program.
AddressListModel& AddressList();
qsizetype AddressCount();
