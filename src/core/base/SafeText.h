// Text from outside (a server's reply, a mail folder's name) as it is
// shown: control characters and the characters that change the direction
// of the text around them appear as "<U+XXXX>", so that they can neither
// hide nor reorder what the user reads.
#pragma once

#include <QString>
#include <QStringView>

// True for a character that EscapeUnsafeCharacters escapes.
bool IsUnsafeCharacter(char32_t c);
// `keepLineBreaks`: CR, LF and tab stay as they are (a message box's own
// layout).
QString EscapeUnsafeCharacters(QStringView text, bool keepLineBreaks = false);
