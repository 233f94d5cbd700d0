#include "core/compose/AttachedFiles.h"

#include <algorithm>

AttachedFiles::AttachedFiles(QObject* parent) : QStringListModel(parent) {}

bool AttachedFiles::Contains(const QString& path) const {
    // File names differ by letter case here: only the same path is the same
    // file.
    return stringList().contains(path);
}

void AttachedFiles::Append(const QString& path) {
    const int row = rowCount();
    insertRows(row, 1);
    setData(index(row), path);
}

void AttachedFiles::RemoveRows(std::vector<int> rows) {
    // From the last row up, so the rows still to go keep their numbers.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows)
        removeRows(row, 1);
}

void AttachedFiles::Clear() {
    setStringList({});
}

AttachedFiles& MessageAttachments() {
    // Lives until the process ends; views detach from it when they go.
    static auto* files = new AttachedFiles;
    return *files;
}
