// Remembered texts of the Find, Filter and Show Only dialogs: at most eight
// per family, newest first, entry 1 the newest.
#pragma once

#include "core/base/Settings.h"

#include <QString>
#include <QStringList>

// Reads entries 1, 2, ... and stops at the first missing or empty one.
QStringList ReadHistory(Settings::Family family);

// Rewrites the family's section: `used` first, then the earlier texts in
// their order without any text exactly equal to `used`, at most eight in all.
void RewriteHistory(Settings::Family family, const QString& used, const QStringList& earlier);
