#include "gui/settings/SettingsCommands.h"

#include "gui/base/CommandTable.h"
#include "gui/compose/MessageEditor.h"
#include "gui/settings/frmSettings.h"

#include <QObject>

void RegisterSettingsCommands(CommandTable& table) {
    table.Add({.name = QStringLiteral("mnuSettings"),
               .caption = QObject::tr("Settings..."),
               .handler = [] { SettingsCommand(); }});
    // Insert > Signature opens the same dialog when no signature file is set.
    SetSettingsDialogOpener([] { SettingsCommand(); });
}
