#include "core/merge/MergeTemplate.h"

#include <QObject>

namespace {

const QString kOpen = QStringLiteral("{{");
const QString kClose = QStringLiteral("}}");

bool IsBlankValue(QStringView v) {
    for (const QChar c : v)
        if (c != u' ' && c != u'\t')
            return false;
    return true;
}

bool BreaksLine(char16_t u) {
    return u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029;
}

// The start of a field that is not closed, for the text that reports it.
QString OpeningOf(QStringView rest) {
    constexpr qsizetype kShown = 30;
    QString shown = rest.left(kShown).toString();
    for (QChar& c : shown)
        if (BreaksLine(c.unicode()))
            c = QLatin1Char(' ');
    return rest.size() > kShown ? shown + QStringLiteral("...") : shown;
}

} // namespace

QString OneLineValue(const QString& value) {
    for (const QChar c : value)
        if (BreaksLine(c.unicode())) {
            QString line = value;
            for (QChar& d : line)
                if (BreaksLine(d.unicode()))
                    d = QLatin1Char(' ');
            return line;
        }
    return value;
}

MergeTemplate::MergeTemplate(const QString& text, const MergeData& data) {
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(kOpen, at);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(kClose, open + kOpen.size());
        if (close < 0)
            throw MergeError(QObject::tr("The message has a '{{' without a closing '}}': '%1'.")
                                 .arg(OpeningOf(QStringView(text).sliced(open))));
        const QStringView inside = QStringView(text).sliced(open + 2, close - open - 2);
        const qsizetype bar = inside.indexOf(QLatin1Char('|'));
        const QString name = (bar < 0 ? inside : inside.left(bar)).trimmed().toString();
        const QString fallback = bar < 0 ? QString() : inside.sliced(bar + 1).trimmed().toString();
        if (name.isEmpty())
            throw MergeError(
                QObject::tr("The message has '%1', which names no column.")
                    .arg(QStringView(text).sliced(open, close + 2 - open).toString()));
        qsizetype column = kEmail;
        if (name.compare(QLatin1String("email"), Qt::CaseInsensitive) != 0) {
            column = data.ColumnNamed(name);
            if (column < 0)
                throw MergeError(QObject::tr("The message names the column '%1', which the data "
                                             "file does not have.")
                                     .arg(name));
        }
        if (open > at)
            pieces_.push_back({text.mid(at, open - at), kText});
        pieces_.push_back({fallback, column});
        at = close + kClose.size();
    }
    if (at < text.size())
        pieces_.push_back({text.mid(at), kText});
    for (const Piece& p : pieces_)
        textSize_ += p.column == kText ? p.text.size() : 0;
}

QString MergeTemplate::Fill(const MergeData& data, qsizetype row, const QString& address,
                            Values values) const {
    QString out;
    out.reserve(textSize_ + 64);
    for (const Piece& p : pieces_) {
        if (p.column == kText) {
            out += p.text;
            continue;
        }
        QString value = p.column == kEmail ? address
                        : row >= 0         ? data.Value(row, p.column)
                                           : QString();
        if (IsBlankValue(value))
            value = p.text;
        out += values == Values::OneLine ? OneLineValue(value) : value;
    }
    return out;
}
