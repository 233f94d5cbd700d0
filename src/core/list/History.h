// Remembered texts of the Find, Filter and Show Only dialogs: at most eight
// per section, newest first, under keys <prefix>1 ... <prefix>8.
#pragma once

#include <QString>
#include <QStringList>

constexpr int kHistorySize = 8;

// Reads <prefix>1, <prefix>2, ... and stops at the first missing or empty key.
QStringList ReadHistory(const QString& section, const QString& prefix);

// Rewrites the section: `used` first, then the earlier texts in their order
// without any text exactly equal to `used`, at most eight in all.
void RewriteHistory(const QString& section, const QString& prefix, const QString& used,
                    const QStringList& earlier);
