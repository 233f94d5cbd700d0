/*
 * Sorts code points into safe and unsafe: C0 and C1 controls, direction marks, embeddings and
 * isolates, the line and paragraph separators, and U+FEFF count as unsafe. Unsafe characters are
 * rewritten as their hex code.
 */
#include "core/base/SafeText.h"

bool IsUnsafeCharacter(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 ||
           c == 0x2029 || c == 0xFEFF;
}

QString EscapeUnsafeCharacters(QStringView text, bool keepLineBreaks) {
    qsizetype i = 0;
    const auto at = [&](qsizetype k) { return char32_t(text[k].unicode()); };
    // Text with no unsafe UTF-16 unit is returned as a plain copy; otherwise the safe prefix is
    // copied once and the scan goes on from there.
    while (i < text.size() && !IsUnsafeCharacter(at(i)))
        ++i;
    if (i == text.size())
        return text.toString();
    QString out = text.first(i).toString();
    for (; i < text.size(); ++i) {
        const char32_t c = at(i);
        if (IsUnsafeCharacter(c) &&
            !(keepLineBreaks && (c == u'\r' || c == u'\n' || c == u'\t')))
            out += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += text[i];
    }
    return out;
}
