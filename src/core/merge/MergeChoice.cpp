/*
 * Keeps the merge file's path and rows, and emits changed only when either differs.
 */
#include "core/merge/MergeChoice.h"

void MergeChoice::Set(const QString& path, qsizetype rows) {
    if (path == path_ && rows == rows_)
        return;
    path_ = path;
    rows_ = rows;
    Q_EMIT changed();
}

MergeChoice& MessageMergeData() {
    static MergeChoice choice;
    return choice;
}
