/*
 * Serves the help that is compiled in as Qt resources under :/help: a fixed table maps each
 * context topic number to a page, an anchor and a title, and helpers turn pages, anchors and
 * "page#anchor" targets into qrc URLs. Page text, single topic sections and the contents and
 * keyword lists are read from the resources on demand, each read first making sure the resources
 * are registered. The list files are parsed line by line into flat lists that the help window
 * turns into its tree and index.
 */
#include "gui/help/HelpTopics.h"

#include <QCollator>
#include <QFile>
#include <QStringList>
#include <algorithm>

// Q_INIT_RESOURCE cannot be used inside a namespace, so the call sits in this file-level function
// rather than in the anonymous namespace below.
static void RegisterHelpResources() {
    Q_INIT_RESOURCE(help);
}

void InitHelpResources() {
    // A function-local static is initialised once, even with concurrent callers, so the resource
    // registration runs on the first call only.
    static const bool done = [] {
        RegisterHelpResources();
        return true;
    }();
    Q_UNUSED(done);
}

const QList<HelpTopic>& HelpTopics() {
    // Built once on first use and never changed, so pointers into it from FindHelpTopic stay valid
    // for the rest of the run. Several topics can share one page and differ only by anchor.
    static const QList<HelpTopic> topics = {
        {2, QStringLiteral("index.html"), QStringLiteral("about"), QStringLiteral("About Rostrel")},
        {4, QStringLiteral("settings.html"), QStringLiteral("settings"),
         QStringLiteral("Settings")},
        {6, QStringLiteral("removes.html"), QStringLiteral("removes"),
         QStringLiteral("Process Remove Requests")},
        {8, QStringLiteral("import.html"), QStringLiteral("import"),
         QStringLiteral("Importing email addresses")},
        {10, QStringLiteral("editing.html"), QStringLiteral("add-address"),
         QStringLiteral("Add Email Address")},
        {12, QStringLiteral("search.html"), QStringLiteral("filter"), QStringLiteral("Filter")},
        {13, QStringLiteral("search.html"), QStringLiteral("show-only"),
         QStringLiteral("Show Only")},
        {14, QStringLiteral("search.html"), QStringLiteral("find"), QStringLiteral("Find")},
        {16, QStringLiteral("settings.html"), QStringLiteral("filter-duplicates"),
         QStringLiteral("Filter duplicate addresses")},
        {19, QStringLiteral("settings.html"), QStringLiteral("signature-file"),
         QStringLiteral("Signature file")},
        {20, QStringLiteral("message.html"), QStringLiteral("attachments"),
         QStringLiteral("Attachments")},
        {22, QStringLiteral("settings.html"), QStringLiteral("fonts"),
         QStringLiteral("Address and message fonts")},
        {23, QStringLiteral("settings.html"), QStringLiteral("large-icons"),
         QStringLiteral("Large icons")},
        {24, QStringLiteral("settings.html"), QStringLiteral("tool-tips"),
         QStringLiteral("Tool tips")},
        {36, QStringLiteral("settings.html"), QStringLiteral("send-now"),
         QStringLiteral("Send mail immediately")},
        {37, QStringLiteral("settings.html"), QStringLiteral("importance"),
         QStringLiteral("Importance")},
        {38, QStringLiteral("settings.html"), QStringLiteral("profile-choice"),
         QStringLiteral("Mail profile choice")},
        {40, QStringLiteral("profiles.html"), QStringLiteral("setup"),
         QStringLiteral("Setting up a mail profile")},
    };
    return topics;
}

const HelpTopic* FindHelpTopic(int number) {
    // Linear search; the first entry with the number wins, and an unknown number gives nullptr.
    for (const HelpTopic& topic : HelpTopics())
        if (topic.number == number)
            return &topic;
    return nullptr;
}

QUrl HelpPageUrl(const QString& page, const QString& anchor) {
    QUrl url(QStringLiteral("qrc:/help/") + page);
    // An empty anchor leaves the URL without any fragment, so no trailing "#" appears.
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    return url;
}

QUrl HelpTopicUrl(const HelpTopic& topic) {
    return HelpPageUrl(topic.page, topic.anchor);
}

QUrl HelpHomeUrl() {
    return HelpPageUrl(QStringLiteral("index.html"));
}

QUrl HelpTargetUrl(const QString& target) {
    // Splits at the first "#": "search.html#find" gives page "search.html" and anchor "find", that
    // is qrc:/help/search.html#find; "index.html" has no "#" and keeps no fragment.
    const qsizetype hash = target.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return HelpPageUrl(target);
    return HelpPageUrl(target.left(hash), target.mid(hash + 1));
}

namespace {
QString ReadResource(const QString& name) {
    // Registration happens here too, so a read works even when no window has been built yet.
    InitHelpResources();
    QFile file(QStringLiteral(":/help/") + name);
    // A missing resource gives an empty string, the same as an empty file; callers treat empty as
    // "not there".
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The lines of a list file of the help, without comments and empty lines.
QStringList ListLines(const QString& name) {
    QStringList lines;
    for (const QString& line : ReadResource(name).split(QLatin1Char('\n'))) {
        // The test uses the trimmed text, but the line is kept untrimmed so HelpContents can still
        // see its leading spaces; only carriage returns are removed, for files with CRLF endings.
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#')))
            lines << QString(line).remove(QLatin1Char('\r'));
    }
    return lines;
}
} // namespace

QString HelpPageSource(const QString& page) {
    return ReadResource(page);
}

QString HelpTopicFragment(const HelpTopic& topic) {
    const QString source = HelpPageSource(topic.page);
    // The marker ends in "-->", so anchor "filter" matches "<!--topic:filter-->" only and never
    // "<!--topic:filter-duplicates-->".
    const QString begin = QStringLiteral("<!--topic:%1-->").arg(topic.anchor);
    const qsizetype start = source.indexOf(begin);
    if (start < 0)
        return QString();
    const qsizetype from = start + begin.size();
    // The closing marker is searched from the end of the opening one, so the first "<!--/topic-->"
    // after the section ends it; a missing closing marker gives an empty fragment.
    const qsizetype end = source.indexOf(QStringLiteral("<!--/topic-->"), from);
    if (end < 0)
        return QString();
    return source.mid(from, end - from).trimmed();
}

QList<HelpContentsLine> HelpContents() {
    // contents.txt: "Title|target", indented by two spaces under its book.
    QList<HelpContentsLine> contents;
    for (const QString& line : ListLines(QStringLiteral("contents.txt"))) {
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        if (bar < 0)
            continue;
        // Any leading space makes a line level 1; deeper indentation is not told apart, so "
        // Fonts|settings.html#fonts" is still level 1.
        const int level = line.startsWith(QLatin1Char(' ')) ? 1 : 0;
        // "  Find | search.html#find" gives title "Find" and target "search.html#find"; a line
        // with a "|" but nothing after it gets an empty target.
        contents.append({level, line.left(bar).trimmed(), line.mid(bar + 1).trimmed()});
    }
    return contents;
}

QList<HelpKeyword> HelpIndex() {
    // keywords.txt: "keyword|target".
    QList<HelpKeyword> index;
    for (const QString& line : ListLines(QStringLiteral("keywords.txt"))) {
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        // Requires "|" after at least one character, so a line starting with "|" (empty keyword)
        // is dropped, as is a line without one.
        if (bar > 0)
            index.append({line.left(bar).trimmed(), line.mid(bar + 1).trimmed()});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // stable_sort keeps the file order among keywords that compare equal, such as the same word in
    // two cases, each pointing to its own target.
    std::stable_sort(index.begin(), index.end(), [&collator](const auto& a, const auto& b) {
        return collator.compare(a.keyword, b.keyword) < 0;
    });
    return index;
}
