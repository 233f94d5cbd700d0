// Text from the bytes of outside files (list files, message text files,
// address books): UTF-8 when the bytes are well-formed UTF-8, otherwise
// Windows-1252, the code page such files were written in before UTF-8.
#pragma once

#include <QByteArrayView>
#include <QString>

// What happens to a U+FEFF at the very start: dropped as a byte order mark,
// or kept as a character (a list line is one of many: only the file's first
// line can start with a byte order mark, and the reader removes that one).
enum class LeadingBom { Drop, Keep };

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut off at the end.
bool IsWellFormedUtf8(QByteArrayView bytes);

// Well-formed UTF-8 bytes as text.
QString DecodeUtf8(QByteArrayView bytes, LeadingBom bom);

// Windows-1252 bytes as text; the five bytes the code page leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their code.
QString DecodeWindows1252(QByteArrayView bytes);

// UTF-8 when the bytes are well-formed UTF-8, otherwise Windows-1252.
QString DecodeUtf8OrWindows1252(QByteArrayView bytes, LeadingBom bom);
