#include "core/list/History.h"

#include "core/base/SettingsStore.h"

QStringList ReadHistory(const QString& section, const QString& prefix) {
    QStringList texts;
    for (int i = 1; i <= kHistorySize; ++i) {
        const QString text = ReadSetting(section, prefix + QString::number(i));
        if (text.isEmpty())
            break;
        texts << text;
    }
    return texts;
}

void RewriteHistory(const QString& section, const QString& prefix, const QString& used,
                    const QStringList& earlier) {
    DeleteSection(section);
    WriteSetting(section, prefix + QLatin1Char('1'), used);
    int key = 2;
    for (const QString& text : earlier) {
        if (key > kHistorySize)
            break;
        if (text == used)
            continue;
        WriteSetting(section, prefix + QString::number(key++), text);
    }
}
