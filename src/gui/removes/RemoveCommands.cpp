#include "gui/removes/RemoveCommands.h"

#include "gui/base/CommandTable.h"

#include <QObject>

void RegisterRemoveCommands(CommandTable& table) {
    table.Add({.name = QStringLiteral("mnuProcessRemoves"),
               .caption = QObject::tr("Process &Remove Requests"),
               .helpTopic = 6});
}
