// Reading the text files that go into the message: UTF-8, or Windows-1252
// for a file that is not valid UTF-8 (files made on older systems).
#pragma once

#include <QByteArray>
#include <QString>

// Decodes file bytes: UTF-8 (a leading byte order mark is dropped) when the
// bytes are valid UTF-8, otherwise Windows-1252.
QString DecodeTextBytes(const QByteArray& bytes);

// Number of characters (code points) of a text.
qsizetype CharacterCount(const QString& text);

enum class TextFileStatus { Ok, NotFound, OpenFailed, ReadFailed, TooLarge };

// Reads a whole text file. NotFound when nothing exists at the path,
// OpenFailed when it exists but cannot be opened (a folder, no access),
// ReadFailed when reading broke off. With maxBytes >= 0, a file of more
// bytes is not read at all and gives TooLarge.
TextFileStatus ReadTextFile(const QString& path, QString* text, qint64 maxBytes = -1);
