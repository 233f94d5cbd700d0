/*
 * Keeps the four most recent list paths in the settings store's RecentFile slots and mirrors them
 * into the File menu entries mnuLastFileUsed0 to mnuLastFileUsed3. AddRecentFile rewrites the
 * slots with the new path first and then calls LoadRecentFiles to refresh the menu. OpenRecentFile
 * reads the path back from the chosen entry's data, asks about unsaved changes and loads it.
 */
#include "gui/list/RecentFiles.h"

#include "core/base/AppState.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/Settings.h"
#include "core/list/AddressCount.h"
#include "gui/base/MainWorkspace.h"
#include "gui/list/ListDocument.h"

#include <QAction>

namespace {
const char* const kPrefixes[4] = {"&1 ", "&2 ", "&3 ", "&4 "};
} // namespace

QStringList RecentFiles() {
    QStringList paths;
    for (int i = 0; i < 4; ++i)
        paths << AppSettings().Entry(Settings::Family::RecentFile, i);
    return paths;
}

void LoadRecentFiles() {
    MainWorkspace* form = Workspace();
    if (!form)
        return;
    const QStringList paths = RecentFiles();
    // Stops at the first empty slot; AddRecentFile fills the slots from 0 with no gaps, so every
    // stored path before it is shown.
    for (int i = 0; i < 4 && !paths[i].isEmpty(); ++i) {
        form->Action(QStringLiteral("mnuSeparator1"))->setVisible(true);
        QAction* entry = form->Action(QStringLiteral("mnuLastFileUsed%1").arg(i));
        // "&" in a path must show as itself, not as an access key.
        QString shown = paths[i];
        shown.replace(QLatin1Char('&'), QLatin1String("&&"));
        entry->setText(QLatin1String(kPrefixes[i]) + shown);
        // The unescaped path is kept as the entry's data, and OpenRecentFile reads it from there
        // rather than from the doubled-ampersand text.
        entry->setData(paths[i]);
        entry->setVisible(true);
        entry->setEnabled(true);
    }
}

void AddRecentFile(const QString& path) {
    // Drops any earlier copy of the path so it appears once: with A, B, C, D stored, adding C
    // gives C, A, B, D, and adding a new E gives E, A, B, C with D falling off.
    QStringList others;
    for (const QString& old : RecentFiles())
        if (old != path)
            others << old;
    Settings& settings = AppSettings();
    settings.SetEntry(Settings::Family::RecentFile, 0, path);
    for (int i = 1; i < 4; ++i)
        settings.SetEntry(Settings::Family::RecentFile, i,
                          i - 1 < others.size() ? others[i - 1] : QString());
    LoadRecentFiles();
}

void OpenRecentFile(int index) {
    MainWorkspace* form = Workspace();
    if (!form || index < 0 || index > 3 || OperationBusy())
        return;
    const QString path =
        form->Action(QStringLiteral("mnuLastFileUsed%1").arg(index))->data().toString();
    // Cancel, or a save that was cancelled or failed, leaves the current list loaded.
    if (!OfferToSaveChanges()) {
        ShowAddressCount();
        return;
    }
    LoadList(path);
    ShowAddressCount();
}
