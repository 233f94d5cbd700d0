#include "core/base/FileParts.h"

QString GetFolderPart(const QString& path) {
    if (path.isEmpty())
        return QString();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A bare file name has no folder part.
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString GetFilePart(const QString& path) {
    if (path.isEmpty())
        return QString();
    return path.mid(GetFolderPart(path).size());
}
