#include "core/base/ShownText.h"

namespace {

bool Hidden(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString EscapedForDisplay(QStringView text, qsizetype maxChars) {
    const bool cut = maxChars > 0 && text.size() > maxChars;
    if (cut) {
        qsizetype end = maxChars;
        if (QChar::isLowSurrogate(text[end].unicode()))
            --end; // not between the halves of a pair
        text = text.first(end);
    }
    QString out;
    out.reserve(text.size() + (cut ? 1 : 0));
    for (const QChar c : text) {
        if (Hidden(c.unicode()))
            out += QStringLiteral("<U+%1>").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    if (cut)
        out += QChar(0x2026);
    return out;
}
