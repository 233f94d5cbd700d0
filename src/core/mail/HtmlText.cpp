// The text a person reads in an HTML body.
#include "core/mail/HtmlText.h"

#include <QRegularExpression>
#include <QTextDocumentFragment>

namespace mailimpl {

QString HtmlToText(const QString& html) {
    // Scripts and styles are no text; Qt's reader would show a style's rules.
    static const QRegularExpression drop(QStringLiteral("<(script|style)\\b.*?</\\1\\s*>"),
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    QString h = html;
    if (h.contains(QLatin1String("<s"), Qt::CaseInsensitive))
        h.remove(drop);
    // Qt's HTML reader decodes every entity and turns blocks into lines; a
    // non-breaking space becomes a plain one.
    QString t = QTextDocumentFragment::fromHtml(h).toPlainText();
    t.replace(QChar::Nbsp, QLatin1Char(' '));
    t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    t.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return t;
}

} // namespace mailimpl
