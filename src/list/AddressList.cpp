#include "list/AddressList.h"

#include <algorithm>

int CompareAddresses(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive);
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
    entries_ = std::move(sortedEntries);
    endResetModel();
}

AddressListModel& AddressList() {
    // Lives until the process ends; views detach from it when they go.
    static auto* model = new AddressListModel;
    return *model;
}

qsizetype AddressCount() {
    return AddressList().Count();
}
