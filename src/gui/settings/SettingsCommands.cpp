#include "gui/settings/SettingsCommands.h"

#include "gui/base/CommandTable.h"

#include <QObject>

void RegisterSettingsCommands(CommandTable& table) {
    table.Add({.name = QStringLiteral("mnuSettings"), .caption = QObject::tr("Settings...")});
}
