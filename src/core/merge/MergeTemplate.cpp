/*
 * Parses a text with merge fields once into a row of pieces (plain text, an address field, or a
 * column field carrying its fallback), checking every column name against the data and raising
 * MergeError on a field that is unclosed, names nothing, or names a missing column. Fill walks
 * those pieces, appending plain text, the address or the row's cell straight into one string. A
 * blank value is cut back and replaced by the fallback, and for a header each inserted part gets
 * its control characters made spaces. The plain text's length, summed at construction, sizes
 * Fill's reservation.
 */
#include "core/merge/MergeTemplate.h"

#include <QObject>

namespace {

const QString kOpen = QStringLiteral("{{");
const QString kClose = QStringLiteral("}}");

// Only spaces and tabs count as blank, so a value of just spaces takes the fallback while a value
// holding a line break is kept.
bool IsBlankValue(QStringView v) {
    for (const QChar c : v)
        if (c != u' ' && c != u'\t')
            return false;
    return true;
}

// C0 controls (tab included), DEL, C1 controls and the Unicode line and paragraph separators.
bool BreaksLine(char16_t u) {
    return u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029;
}

// Makes the characters of `text` from `at` on one line: each line break or
// other control character a space.
void MakeOneLine(QString& text, qsizetype at) {
    for (QChar* c = text.data() + at; c != text.data() + text.size(); ++c)
        if (BreaksLine(c->unicode()))
            *c = QLatin1Char(' ');
}

// The start of a field that is not closed, for the text that reports it.
QString OpeningOf(QStringView rest) {
    // At most 30 characters are shown: a 50-character rest shows its first 30 followed by "...".
    constexpr qsizetype kShown = 30;
    QString shown = rest.left(kShown).toString();
    MakeOneLine(shown, 0);
    return rest.size() > kShown ? shown + QStringLiteral("...") : shown;
}

} // namespace

MergeTemplate::MergeTemplate(const QString& text, const MergeData& data) {
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(kOpen, at);
        if (open < 0)
            break;
        // The close is sought only after the opening, so in "{{a{{b}}" the name is "a{{b", which
        // no column matches.
        const qsizetype close = text.indexOf(kClose, open + kOpen.size());
        if (close < 0)
            throw MergeError(QObject::tr("The message has a '{{' without a closing '}}': '%1'.")
                                 .arg(OpeningOf(QStringView(text).sliced(open))));
        const QStringView inside = QStringView(text).sliced(open + 2, close - open - 2);
        // Only the first bar splits, so "{{name|a|b}}" has the fallback "a|b".
        const qsizetype bar = inside.indexOf(QLatin1Char('|'));
        const QString name = (bar < 0 ? inside : inside.left(bar)).trimmed().toString();
        const QString fallback = bar < 0 ? QString() : inside.sliced(bar + 1).trimmed().toString();
        if (name.isEmpty())
            throw MergeError(
                QObject::tr("The message has '%1', which names no column.")
                    .arg(QStringView(text).sliced(open, close + 2 - open).toString()));
        // "email" in any letter case means the address, even if the data also has a column of that
        // name.
        qsizetype column = kEmail;
        if (name.compare(QLatin1String("email"), Qt::CaseInsensitive) != 0) {
            column = data.ColumnNamed(name);
            if (column < 0)
                throw MergeError(QObject::tr("The message names the column '%1', which the data "
                                             "file does not have.")
                                     .arg(name));
        }
        // Empty plain pieces are not stored.
        if (open > at)
            pieces_.push_back({text.mid(at, open - at), kText});
        pieces_.push_back({fallback, column});
        // The scan resumes right after "}}", so a text with no field ends up as a single plain
        // piece.
        at = close + kClose.size();
    }
    if (at < text.size())
        pieces_.push_back({text.mid(at), kText});
    // Only plain text is counted; values and fallbacks fall to the 64 spare characters in Fill.
    for (const Piece& p : pieces_)
        textSize_ += p.column == kText ? p.text.size() : 0;
}

QString MergeTemplate::Fill(const MergeData& data, qsizetype row, const QString& address,
                            Values values, qsizetype room) const {
    QString out;
    // Example: 200 plain characters with room 8 reserve 272.
    out.reserve(textSize_ + 64 + room);
    for (const Piece& p : pieces_) {
        if (p.column == kText) {
            out += p.text;
            continue;
        }
        // The value goes straight in, and is taken back for the fallback
        // when it is blank.
        const qsizetype at = out.size();
        // A column field with row -1 appends nothing, so it always falls back; the address field
        // ignores the row.
        if (p.column == kEmail)
            out += address;
        else if (row >= 0)
            data.Table().AppendText(row, p.column, out);
        // Only the part appended for this field is tested, so an empty value, too, is replaced by
        // the fallback, which may itself be empty.
        if (IsBlankValue(QStringView(out).sliced(at))) {
            out.truncate(at);
            out += p.text;
        }
        // This runs after the fallback swap, so a fallback spanning lines is flattened too.
        if (values == Values::OneLine)
            MakeOneLine(out, at);
    }
    return out;
}
