#include "gui/import/ImportCommands.h"

#include "gui/base/CommandTable.h"

#include <QObject>

void RegisterImportCommands(CommandTable& table) {
    table.Add({.name = QStringLiteral("mnuImportFromAddressBooks"),
               .caption = QObject::tr("from &Address Book..."),
               .helpTopic = 8});
    table.Add({.name = QStringLiteral("mnuImportFromFolders"),
               .caption = QObject::tr("from &Messages or Contacts..."),
               .helpTopic = 8});
    table.Add({.name = QStringLiteral("mnuImportFromMessageText"),
               .caption = QObject::tr("from &Text in Messages..."),
               .helpTopic = 8});
}
