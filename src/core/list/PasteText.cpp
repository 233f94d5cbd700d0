/*
 * Splits clipboard text into pieces at CR LF, a lone CR or a lone LF through ForEachPiece, and
 * each public function consumes those pieces in order: as raw strings, as validated normal
 * addresses, as entries appended to an EntryStore, or as a test for several non-blank lines.
 * FormatClipboardText goes the other way, joining entries with CR LF.
 */
#include "core/list/PasteText.h"

#include "core/list/AddressValidation.h"

#include <algorithm>

namespace {

// Calls fn(piece) for every piece of `text`.
template <typename Fn> void ForEachPiece(QStringView text, Fn&& fn) {
    const qsizetype n = text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = text[i].unicode();
        if (c != u'\r' && c != u'\n') {
            ++i;
            continue;
        }
        fn(text.sliced(start, i - start));
        ++i;
        // A CR directly followed by LF is one line end, so "a\r\nb" gives two pieces, not three
        // with an empty one between.
        if (c == u'\r' && i < n && text[i] == u'\n')
            ++i;
        start = i;
    }
    // The last piece is always passed on, even when empty: "a\n" gives "a" and "".
    fn(text.sliced(start));
}

bool IsBlank(QStringView piece) {
    for (QChar c : piece)
        if (c != u' ' && c != u'\t')
            return false;
    return true;
}

} // namespace

std::vector<QString> SplitPastedText(QStringView clipboardText) {
    std::vector<QString> pieces;
    ForEachPiece(clipboardText, [&](QStringView piece) { pieces.push_back(piece.toString()); });
    return pieces;
}

std::vector<QString> PastedAddresses(QStringView clipboardText) {
    std::vector<QString> addresses;
    ForEachPiece(clipboardText, [&](QStringView piece) {
        if (IsValidAddress(piece))
            addresses.push_back(NormalizeAddress(piece));
    });
    return addresses;
}

EntryStore PastedAddressStore(QStringView clipboardText, qsizetype* notAddresses) {
    EntryStore store;
    QByteArray lowered;
    qsizetype refused = 0;
    ForEachPiece(clipboardText, [&](QStringView piece) {
        if (!IsValidAddress(piece)) {
            // Empty pieces and pieces of only spaces and tabs fail validation but are not counted
            // as refused.
            refused += !IsBlank(piece);
            return;
        }
        // ASCII pieces are trimmed and lowered into bytes without a QString.
        qsizetype b = 0;
        qsizetype e = piece.size();
        // Spaces and tabs are trimmed from both ends before the bytes are lowered.
        while (b < e && (piece[b] == u' ' || piece[b] == u'\t'))
            ++b;
        while (e > b && (piece[e - 1] == u' ' || piece[e - 1] == u'\t'))
            --e;
        lowered.resize(e - b);
        char* dst = lowered.data();
        for (qsizetype i = b; i < e; ++i) {
            const char16_t c = piece[i].unicode();
            // On any character of 0x80 or above, the whole piece goes through NormalizeAddress
            // instead, and the bytes lowered so far are dropped.
            if (c >= 0x80) {
                store.Append(QStringView(NormalizeAddress(piece)));
                return;
            }
            *dst++ = char((c >= u'A' && c <= u'Z') ? c + 32 : c);
        }
        store.Append(QByteArrayView(lowered));
    });
    if (notAddresses)
        *notAddresses = refused;
    return store;
}

bool HoldsSeveralLinesWithAddress(QStringView clipboardText) {
    int lines = 0;
    bool address = false;
    ForEachPiece(clipboardText, [&](QStringView piece) {
        if (IsBlank(piece))
            return;
        // The count stops at 2 because only "two or more" matters.
        lines = std::min(lines + 1, 2);
        address = address || IsValidAddress(piece);
    });
    return lines >= 2 && address;
}

QString FormatClipboardText(const std::vector<QString>& entries) {
    qsizetype size = 0;
    for (const QString& e : entries)
        size += e.size() + 2;
    QString text;
    text.reserve(size);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            text += u"\r\n";
        text += entries[i];
    }
    return text;
}
