/*
 * Builds the form of outside text that a window shows by walking it one piece at a time: an unsafe
 * UTF-16 unit becomes a "<U+XXXX>" tag, any other unit or whole surrogate pair is copied, and the
 * optional limit is tested before each piece goes in.
 */
#include "core/base/ShownText.h"

#include "core/base/SafeText.h"

#include <algorithm>

QString EscapedForDisplay(QStringView text, qsizetype maxChars) {
    QString out;
    // With a limit, room for the kept units plus the ellipsis; written-out pieces may still make
    // the text grow past this.
    out.reserve(maxChars > 0 ? std::min(text.size(), maxChars) + 1 : text.size());
    for (qsizetype i = 0; i < text.size();) {
        const char16_t c = text[i].unicode();
        // One piece: a character written out, a surrogate pair, or one unit.
        const qsizetype units =
            QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        const QString piece = IsUnsafeCharacter(c)
                                  ? QStringLiteral("<U+%1>").arg(QString::number(c, 16).toUpper(),
                                                                 4, QLatin1Char('0'))
                                  : text.sliced(i, units).toString();
        // The limit counts UTF-16 units and a piece never goes in halfway: with maxChars 5, "abcd"
        // and then a tag of 8 units gives "abcd…".
        if (maxChars > 0 && out.size() + piece.size() > maxChars) {
            out += QChar(0x2026);
            return out;
        }
        out += piece;
        i += units;
    }
    return out;
}
