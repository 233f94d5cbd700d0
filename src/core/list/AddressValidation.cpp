/*
 * Decides whether a text may be an address and gives its normal form: blanks trimmed at both ends,
 * then lowered, by a plain ASCII loop that hands the trimmed text to QString::toLower at the first
 * non-ASCII code unit.
 */
#include "core/list/AddressValidation.h"

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

} // namespace

bool IsValidAddress(QStringView text) {
    if (text.isEmpty())
        return false;
    bool at = false;
    bool dot = false;
    for (const QChar c : text) {
        if (c == u'@')
            at = true;
        else if (c == u'.')
            dot = true;
        if (at && dot)
            return true;
    }
    return false;
}

QString NormalizeAddress(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin].unicode()))
        ++begin;
    while (end > begin && IsBlank(text[end - 1].unicode()))
        --end;
    const QStringView trimmed = text.sliced(begin, end - begin);

    // Nearly every address is ASCII: lower it without the Unicode tables.
    QString out(trimmed.size(), Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const char16_t c = trimmed[i].unicode();
        // The partly filled copy is dropped and the whole trimmed text is lowered with Unicode
        // rules.
        if (c >= 0x80)
            return trimmed.toString().toLower();
        // 'Q' (0x51) plus 32 gives 'q' (0x71).
        dst[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    }
    return out;
}
