// The per-user settings store: text values by section and key, kept in one
// INI file in the user's config folder under the application name "Rostrel".
#pragma once

#include <QString>
#include <stdexcept>

// Reads a value; a missing key (or section) gives `defaultValue`, a key that
// exists with an empty value gives the empty text.
QString ReadSetting(const QString& section, const QString& key, const QString& defaultValue = {});

// Stores a value, creating the section and key as needed. The empty text is
// a value: the key then exists and reads as empty.
void WriteSetting(const QString& section, const QString& key, const QString& value);

// Removes a section with all of its keys.
void DeleteSection(const QString& section);

// True when the key exists (with any value, empty included).
bool SettingExists(const QString& section, const QString& key);

// Writes pending changes to disk.
void FlushSettings();

// Full path of the file that holds the store.
QString SettingsFilePath();

// Writes pending changes and opens the store anew at its current place
// (after QSettings::setPath moved it, as tests do).
void ReopenSettingsStore();

// Thrown by the numeric readers when a stored value is not a number.
class SettingFormatError : public std::runtime_error {
public:
    SettingFormatError(const QString& section, const QString& key, const QString& value);
    const QString& Section() const { return section_; }
    const QString& Key() const { return key_; }

private:
    QString section_;
    QString key_;
};

// Numeric readers for the values that start-up converts. A missing key gives
// the default; an empty or non-numeric value throws SettingFormatError.
int ReadIntSetting(const QString& section, const QString& key, int defaultValue);
double ReadDoubleSetting(const QString& section, const QString& key, double defaultValue);

// A whole number read leniently: a missing key, or text that is no number,
// gives the default.
int ReadLenientIntSetting(const QString& section, const QString& key, int defaultValue);

// Converts stored decimal text to a number the way every reader does:
// surrounding blanks are ignored, "." is the decimal separator.
bool ParseSettingInt(const QString& text, int* value);
bool ParseSettingDouble(const QString& text, double* value);
