// The four most recently used list files in the File menu.
#pragma once

#include <QString>
#include <QStringList>

// Reads the four slots from the store and shows their menu entries.
void LoadRecentFiles();
// Puts a path first, rewrites the store and refreshes the menu.
void AddRecentFile(const QString& path);
// The four stored paths, newest first (empty texts for empty slots).
QStringList RecentFiles();
// Reopens the file of menu entry `index` (0 to 3).
void OpenRecentFile(int index);
