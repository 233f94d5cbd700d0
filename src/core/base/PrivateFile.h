// Small files of the program's own (state kept between runs) that only the
// user may read: written whole and crash-safe, read without following links.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// Replaces the file at `path` with `data`: a new file beside it (mode 0600),
// written and synced, renamed over the old one, the folder synced; the
// folder is made when missing. A link at `path` is replaced, never followed.
// Returns the error, or the empty text.
QString WritePrivateFile(const QString& path, QByteArrayView data);

// The file's bytes, at most `maxBytes` of them; nothing when it is missing,
// a link or no regular file, or cannot be read.
std::optional<QByteArray> ReadPrivateFile(const QString& path, qint64 maxBytes);
