/*
 * Keeps a text layer over one QSettings object in INI form and user scope, addressing each value
 * as "section/key". The object is created on first use; ReopenSettingsStore deletes it, so the
 * next call opens the file anew. The parse helpers turn text into numbers in the C locale. The
 * strict readers throw SettingFormatError for text that is no number, while the lenient reader
 * falls back to the default.
 */
#include "core/base/SettingsStore.h"

#include "core/base/AppState.h"

#include <QLocale>
#include <QSettings>

namespace {

// One store object for the whole run; QSettings caches and syncs itself. It
// is never destroyed at exit, where Qt's own caches may already be gone.
QSettings*& StoreHolder() {
    static QSettings* settings = nullptr;
    return settings;
}

QSettings& Store() {
    QSettings*& settings = StoreHolder();
    // Made on first use, and made again after ReopenSettingsStore has reset the pointer.
    if (!settings)
        settings = new QSettings(QSettings::IniFormat, QSettings::UserScope, kAppName, kAppName);
    return *settings;
}

QString KeyPath(const QString& section, const QString& key) {
    return section + QLatin1Char('/') + key;
}

} // namespace

QString ReadSetting(const QString& section, const QString& key, const QString& defaultValue) {
    const QVariant value = Store().value(KeyPath(section, key));
    // An invalid QVariant means the key is absent.
    if (!value.isValid())
        return defaultValue;
    // QSettings turns a value holding commas into a list; give back the text.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

void WriteSetting(const QString& section, const QString& key, const QString& value) {
    Store().setValue(KeyPath(section, key), value);
}

void DeleteSection(const QString& section) {
    Store().remove(section);
}

bool SettingExists(const QString& section, const QString& key) {
    return Store().contains(KeyPath(section, key));
}

void ReopenSettingsStore() {
    delete StoreHolder(); // writes what is pending
    // Cleared so that the next Store() call builds a fresh object from the file.
    StoreHolder() = nullptr;
}

void FlushSettings() {
    Store().sync();
}

QString SettingsFilePath() {
    return Store().fileName();
}

SettingFormatError::SettingFormatError(const QString& section, const QString& key,
                                       const QString& value)
    : std::runtime_error(QStringLiteral("Setting %1/%2 holds \"%3\", which is not a number")
                             .arg(section, key, value)
                             .toStdString()),
      section_(section), key_(key) {}

// toInt is tried first. Otherwise the text is parsed as a C-locale double, range-checked so the
// cast stays within int, and rounded half away from zero: "260.0" gives 260, "2.5" gives 3, "-2.5"
// gives -3, and "3e9" is rejected.
bool ParseSettingInt(const QString& text, int* value) {
    bool ok = false;
    const QString trimmed = text.trimmed();
    int number = trimmed.toInt(&ok);
    if (!ok) {
        // A stored whole number may carry a fraction ("260.0"); round it.
        const double d = QLocale::c().toDouble(trimmed, &ok);
        if (!ok || d > 2147483647.0 || d < -2147483648.0)
            return false;
        number = static_cast<int>(d < 0 ? d - 0.5 : d + 0.5);
    }
    *value = number;
    return true;
}

bool ParseSettingDouble(const QString& text, double* value) {
    bool ok = false;
    // The C locale makes "." the only decimal separator, so "8,25" fails whatever the system
    // locale is.
    const double number = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        return false;
    *value = number;
    return true;
}

int ReadIntSetting(const QString& section, const QString& key, int defaultValue) {
    // A missing key gives the default without parsing; a present key that is empty or not a number
    // throws.
    if (!SettingExists(section, key))
        return defaultValue;
    const QString text = ReadSetting(section, key);
    int value = 0;
    if (!ParseSettingInt(text, &value))
        throw SettingFormatError(section, key, text);
    return value;
}

double ReadDoubleSetting(const QString& section, const QString& key, double defaultValue) {
    if (!SettingExists(section, key))
        return defaultValue;
    const QString text = ReadSetting(section, key);
    double value = 0;
    if (!ParseSettingDouble(text, &value))
        throw SettingFormatError(section, key, text);
    return value;
}

int ReadLenientIntSetting(const QString& section, const QString& key, int defaultValue) {
    int value = defaultValue;
    // The default is passed as text, so a missing key parses back to defaultValue; a failed parse
    // leaves the default as well.
    if (!ParseSettingInt(ReadSetting(section, key, QString::number(defaultValue)), &value))
        value = defaultValue;
    return value;
}
