// The help pages shipped with the program (Qt resources under :/help) and
// the one table that maps each context topic number to its page and anchor.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

struct HelpTopic {
    int number;
    QString page;   // file under :/help, e.g. "settings.html"
    QString anchor; // anchor on the page; also names the pop-up's section
    QString title;
};

// Every context topic, by number.
const QList<HelpTopic>& HelpTopics();
const HelpTopic* FindHelpTopic(int number);

// Makes sure the help resources are registered (they live in a static
// library); cheap after the first call.
void InitHelpResources();

// qrc:/help/<page>[#anchor]
QUrl HelpPageUrl(const QString& page, const QString& anchor = QString());
QUrl HelpTopicUrl(const HelpTopic& topic);
// The page that Help > Contents opens.
QUrl HelpHomeUrl();

// A page's HTML source, empty when the page is missing.
QString HelpPageSource(const QString& page);
// The HTML of a topic's own section (between <!--topic:ANCHOR--> and the
// next <!--/topic--> of its page) for the pop-up; empty when missing.
QString HelpTopicFragment(const HelpTopic& topic);

// The contents tree: one line per entry, `level` 0 for a book, 1 for a
// page under it; `target` is "page.html" or "page.html#anchor".
struct HelpContentsLine {
    int level;
    QString title;
    QString target;
};
QList<HelpContentsLine> HelpContents();

// The keyword index, sorted by keyword without regard to case.
struct HelpKeyword {
    QString keyword;
    QString target;
};
QList<HelpKeyword> HelpIndex();

// The URL of a contents or index target.
QUrl HelpTargetUrl(const QString& target);
