/*
 * Reads and rewrites remembered texts kept in Settings under indexes FirstIndex to LastIndex of a
 * family, the newest at FirstIndex.
 */
#include "core/list/History.h"

QStringList ReadHistory(Settings::Family family) {
    const Settings& settings = AppSettings();
    QStringList texts;
    for (int i = Settings::FirstIndex(family); i <= Settings::LastIndex(family); ++i) {
        const QString text = settings.Entry(family, i);
        // Texts after the first empty entry are never read.
        if (text.isEmpty())
            break;
        texts << text;
    }
    return texts;
}

void RewriteHistory(Settings::Family family, const QString& used, const QStringList& earlier) {
    Settings& settings = AppSettings();
    // Cleared first, so that no older entry survives beyond the new count.
    settings.ClearFamily(family);
    int key = Settings::FirstIndex(family);
    settings.SetEntry(family, key++, used);
    for (const QString& text : earlier) {
        if (key > Settings::LastIndex(family))
            break;
        if (text == used)
            continue;
        settings.SetEntry(family, key++, text);
    }
}
