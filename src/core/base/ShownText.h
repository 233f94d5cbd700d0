// Text from outside (files, messages, servers) as a window shows it: the
// characters that would change how the text looks without showing
// themselves are written out.
#pragma once

#include <QString>
#include <QStringView>

// `text` with every control character (C0, DEL, C1), line and paragraph
// separator and bidirectional formatting character (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069) written as "<U+XXXX>", so
// that nothing from outside can break a message box's lines or turn its
// text around. With `maxChars` above 0, a text that would show longer is
// cut after the last whole character (or written-out one) that fits, and
// ends in an ellipsis.
QString EscapedForDisplay(QStringView text, qsizetype maxChars = 0);
