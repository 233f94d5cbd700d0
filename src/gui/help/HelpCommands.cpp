#include "gui/help/HelpCommands.h"

#include "gui/base/CommandTable.h"

#include <QObject>

void RegisterHelpCommands(CommandTable& table) {
    table.Add({.name = QStringLiteral("mnuHelpContents"),
               .caption = QObject::tr("&Contents"),
               .shortcut = QKeySequence(QStringLiteral("F1"))});
    table.Add({.name = QStringLiteral("mnuHelpSearch"), .caption = QObject::tr("&Search")});
    table.Add(
        {.name = QStringLiteral("mnuAbout"), .caption = QObject::tr("&About"), .helpTopic = 2});
    table.Add({.name = QStringLiteral("mnuGoFAQ"),
               .caption = QObject::tr("Frequently Asked &Questions")});
    table.Add({.name = QStringLiteral("mnuGoSupport"), .caption = QObject::tr("Online &Support")});
    table.Add({.name = QStringLiteral("mnuGoFeedback"), .caption = QObject::tr("Send &Feedback")});
    table.Add({.name = QStringLiteral("mnuGoToWhatsNew"), .caption = QObject::tr("What's &New")});
    table.Add({.name = QStringLiteral("mnuGoHomePage"),
               .caption = QObject::tr("Kelvane Works &Home Page")});
}
