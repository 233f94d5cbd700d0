/*
 * Maps each Settings::Key and Family to a row of a constexpr table giving its section, entry name,
 * type, reading rule, default and flag rule. The table is indexed directly by the enum value, and
 * static_asserts keep table and enums in step. Reads and writes go through the SettingsStore
 * functions. Setters emit changed or familyChanged only when the stored text, or a value held in
 * memory, really changes. Dups, Icons and Tips are also mirrored in int fields: LoadHeldValues
 * fills them from the store, and SetText updates them.
 */
#include "core/base/Settings.h"

#include "core/base/SettingsStore.h"

#include <QtGlobal>
#include <iterator>

namespace {

using Key = Settings::Key;
using Family = Settings::Family;
using Type = Settings::Type;
using Reading = Settings::Reading;
using FlagOn = Settings::FlagOn;

// `missing` is the text a missing key reads as; `on` decides which numbers count as on when the
// key is a flag.
struct KeySpec {
    Key key;
    const char* section;
    const char* name;
    Type type;
    Reading reading;
    const char* missing;
    FlagOn on;
};

// In the order of Settings::Key.
// clang-format off
constexpr KeySpec kKeys[] = {
    {Key::Dups, "Settings", "Dups", Type::Flag, Reading::Strict, "0", FlagOn::NonZero},
    {Key::Icons, "Settings", "Icons", Type::Flag, Reading::Strict, "0", FlagOn::ExactlyOne},
    {Key::Tips, "Settings", "Tips", Type::Flag, Reading::Strict, "1", FlagOn::NonZero},
    {Key::Urgency, "Settings", "Urgency", Type::Number, Reading::Lenient, "1", FlagOn::NonZero},
    {Key::SendNow, "Settings", "SendNow", Type::Flag, Reading::Lenient, "0", FlagOn::ExactlyOne},
    {Key::Profile, "Settings", "Profile", Type::Text, Reading::Lenient, "Default", FlagOn::NonZero},
    {Key::Sig, "Settings", "Sig", Type::Text, Reading::Lenient, "", FlagOn::NonZero},
    {Key::AFont, "Settings", "AFont", Type::Text, Reading::Lenient, "Tahoma", FlagOn::NonZero},
    {Key::MFont, "Settings", "MFont", Type::Text, Reading::Lenient, "Tahoma", FlagOn::NonZero},
    {Key::AFontSize, "Settings", "AFontSize", Type::Decimal, Reading::Strict, "8.25", FlagOn::NonZero},
    {Key::MFontSize, "Settings", "MFontSize", Type::Decimal, Reading::Strict, "8.25", FlagOn::NonZero},
    {Key::Main, "Dlgs", "Main", Type::Number, Reading::Strict, "0", FlagOn::NonZero},
    {Key::MainL, "Dlgs", "MainL", Type::Number, Reading::Strict, "", FlagOn::NonZero},
    {Key::MainT, "Dlgs", "MainT", Type::Number, Reading::Strict, "", FlagOn::NonZero},
    {Key::MainW, "Dlgs", "MainW", Type::Number, Reading::Strict, "", FlagOn::NonZero},
    {Key::MainH, "Dlgs", "MainH", Type::Number, Reading::Strict, "", FlagOn::NonZero},
    {Key::Lst, "Dlgs", "lst", Type::Number, Reading::Strict, "260", FlagOn::NonZero},
    {Key::ListPath, "FileLoc", "ListPath", Type::Text, Reading::Lenient, "", FlagOn::NonZero},
    {Key::ListName, "FileLoc", "ListName", Type::Text, Reading::Lenient, "", FlagOn::NonZero},
    {Key::MsgPath, "MsgLoc", "MsgPath", Type::Text, Reading::Lenient, "", FlagOn::NonZero},
    {Key::MsgFile, "MsgLoc", "MsgFile", Type::Text, Reading::Lenient, "", FlagOn::NonZero},
    {Key::Remove, "Import", "Remove", Type::Text, Reading::Lenient, "List", FlagOn::NonZero},
    {Key::UnRead, "Import", "UnRead", Type::Text, Reading::Lenient, "All", FlagOn::NonZero},
    {Key::Type, "Import", "Type", Type::Text, Reading::Lenient, "To", FlagOn::NonZero},
    {Key::Bounces, "Import", "Bounces", Type::Flag, Reading::Lenient, "0", FlagOn::ExactlyOne},
    {Key::TestAddress, "Mail", "TestAddress", Type::Text, Reading::Lenient, "", FlagOn::NonZero},
};
// clang-format on

constexpr bool KeysInOrder() {
    // Each row's key must equal its index, so that Spec(key) can index the table without
    // searching.
    for (std::size_t i = 0; i < std::size(kKeys); ++i)
        if (static_cast<std::size_t>(kKeys[i].key) != i)
            return false;
    return true;
}
static_assert(KeysInOrder(), "kKeys follows the order of Settings::Key");
// Together with the order check, this ties the row count to the enum: a key added without its row
// fails to compile.
static_assert(static_cast<std::size_t>(Key::TestAddress) + 1 == std::size(kKeys),
              "every key has its row");

const KeySpec& Spec(Key key) {
    return kKeys[static_cast<std::size_t>(key)];
}

// When `names` is set, entry names come from it, counted from `first`. `ownsSection` tells whether
// the whole section belongs to the family, so ClearFamily may delete it.
struct FamilySpec {
    Family family;
    const char* section;
    const char* prefix; // entry name = prefix + index, unless names are given
    const char* const* names;
    int first;
    int last;
    bool ownsSection;
};

// Indexed by index minus first: RecentFile index 2 gives "Third".
constexpr const char* kRecentNames[] = {"First", "Second", "Third", "Fourth"};

// In the order of Settings::Family.
constexpr FamilySpec kFamilies[] = {
    {Family::RecentFile, "Menus", "", kRecentNames, 0, 3, true},
    {Family::FilterHistory, "Filters", "Filter", nullptr, 1, 8, true},
    {Family::SearchHistory, "Searches", "Search", nullptr, 1, 8, true},
    {Family::FindHistory, "Finds", "Find", nullptr, 1, 8, true},
    {Family::ImportFilter, "Import", "iFilter", nullptr, 0, 9, false},
};

constexpr bool FamiliesInOrder() {
    for (std::size_t i = 0; i < std::size(kFamilies); ++i)
        if (static_cast<std::size_t>(kFamilies[i].family) != i)
            return false;
    return true;
}
static_assert(FamiliesInOrder(), "kFamilies follows the order of Settings::Family");

const FamilySpec& Spec(Family family) {
    return kFamilies[static_cast<std::size_t>(family)];
}

// Both ends are inclusive: FilterHistory takes 1 to 8 and rejects 0.
bool InRange(Family family, int index) {
    return index >= Spec(family).first && index <= Spec(family).last;
}

bool IsNumeric(Key key) {
    const Type type = Spec(key).type;
    return type == Type::Number || type == Type::Flag;
}

// The default of a number key as a number: an empty default is 0.
int NumberDefault(Key key) {
    int value = 0;
    // An empty default does not parse and leaves `value` at 0; "260" gives 260.
    ParseSettingInt(Settings::Default(key), &value);
    return value;
}

// With ExactlyOne a stored 2 is off (Icons); with NonZero it is on (Dups).
bool FlagValue(Key key, int number) {
    return Spec(key).on == FlagOn::ExactlyOne ? number == 1 : number != 0;
}

} // namespace

QString Settings::Section(Key key) {
    return QLatin1String(Spec(key).section);
}

QString Settings::Name(Key key) {
    return QLatin1String(Spec(key).name);
}

Settings::Type Settings::TypeOf(Key key) {
    return Spec(key).type;
}

Settings::Reading Settings::ReadingOf(Key key) {
    return Spec(key).reading;
}

Settings::FlagOn Settings::FlagRule(Key key) {
    return Spec(key).on;
}

QString Settings::Default(Key key) {
    return QLatin1String(Spec(key).missing);
}

QString Settings::Section(Family family) {
    return QLatin1String(Spec(family).section);
}

QString Settings::Name(Family family, int index) {
    const FamilySpec& spec = Spec(family);
    Q_ASSERT(InRange(family, index));
    if (spec.names)
        return QLatin1String(spec.names[index - spec.first]);
    // Example: FilterHistory index 3 gives "Filter3", ImportFilter index 0 gives "iFilter0".
    return QLatin1String(spec.prefix) + QString::number(index);
}

int Settings::FirstIndex(Family family) {
    return Spec(family).first;
}

int Settings::LastIndex(Family family) {
    return Spec(family).last;
}

QString Settings::Text(Key key) const {
    return ReadSetting(Section(key), Name(key), Default(key));
}

int Settings::Number(Key key) const {
    return Number(key, NumberDefault(key));
}

int Settings::Number(Key key, int missing) const {
    Q_ASSERT(IsNumeric(key));
    // A missing key gives `missing` under either rule; only text that is no number differs: Strict
    // throws SettingFormatError, Lenient gives `missing`.
    if (Spec(key).reading == Reading::Strict)
        return ReadIntSetting(Section(key), Name(key), missing);
    return ReadLenientIntSetting(Section(key), Name(key), missing);
}

bool Settings::Flag(Key key) const {
    return FlagValue(key, Number(key));
}

// Lets a caller replace the table default for a missing key, as for Dups shown on with 1.
bool Settings::Flag(Key key, int missing) const {
    return FlagValue(key, Number(key, missing));
}

double Settings::Decimal(Key key) const {
    Q_ASSERT(Spec(key).type == Type::Decimal);
    double missing = 0;
    // The default is parsed first; "8.25" gives 8.25, and an empty default would leave 0.
    ParseSettingDouble(Default(key), &missing);
    if (Spec(key).reading == Reading::Strict)
        return ReadDoubleSetting(Section(key), Name(key), missing);
    double value = missing;
    // A missing key reads as the default text and parses back to it; unparsable stored text also
    // falls back to the default.
    if (!ParseSettingDouble(ReadSetting(Section(key), Name(key), Default(key)), &value))
        value = missing;
    return value;
}

bool Settings::Exists(Key key) const {
    return SettingExists(Section(key), Name(key));
}

bool Settings::Write(Key key, const QString& value) {
    const QString section = Section(key);
    const QString name = Name(key);
    // Compared before writing: a missing key counts as changed even when the new text equals its
    // default. The result tells SetText whether to emit.
    const bool differs = !SettingExists(section, name) || ReadSetting(section, name) != value;
    WriteSetting(section, name, value);
    return differs;
}

// Only the three held flags have a field in memory; every other key gives nullptr.
int* Settings::HeldSlot(Key key) {
    switch (key) {
    case Key::Dups:
        return &filterDuplicates_;
    case Key::Icons:
        return &largeIcons_;
    case Key::Tips:
        return &showToolTips_;
    default:
        return nullptr;
    }
}

void Settings::SetText(Key key, const QString& value) {
    bool differs = Write(key, value);
    if (int* held = HeldSlot(key)) {
        int number = 0;
        // Text that is no number is held as 0. The signal goes out if either the stored text or
        // the held value changed, so writing "1" over a stored "1" while 0 is held still emits.
        const int now = ParseSettingInt(value, &number) ? number : 0;
        differs = differs || *held != now;
        *held = now;
    }
    if (differs)
        Q_EMIT changed(key);
}

void Settings::SetNumber(Key key, int value) {
    Q_ASSERT(IsNumeric(key));
    SetText(key, QString::number(value));
}

void Settings::SetFlag(Key key, bool on) {
    Q_ASSERT(Spec(key).type == Type::Flag);
    // "1" and "0" read correctly under both flag rules.
    SetText(key, on ? QStringLiteral("1") : QStringLiteral("0"));
}

void Settings::SetDecimal(Key key, double value) {
    Q_ASSERT(Spec(key).type == Type::Decimal);
    // QString::number writes "." whatever the locale, as the reader expects.
    SetText(key, QString::number(value));
}

QString Settings::Entry(Family family, int index) const {
    // An index outside the family reads as an empty string instead of reaching Name's assertion.
    if (!InRange(family, index))
        return QString();
    return ReadSetting(Section(family), Name(family, index));
}

void Settings::SetEntry(Family family, int index, const QString& value) {
    // Writes to an index outside the family are dropped without a signal.
    if (!InRange(family, index))
        return;
    const QString section = Section(family);
    const QString name = Name(family, index);
    const bool differs = !SettingExists(section, name) || ReadSetting(section, name) != value;
    WriteSetting(section, name, value);
    if (differs)
        Q_EMIT familyChanged(family);
}

void Settings::ClearFamily(Family family) {
    // Asserts in debug builds and just returns otherwise; ImportFilter shares the Import section
    // with other keys, which deleting it would remove.
    Q_ASSERT(Spec(family).ownsSection);
    if (!Spec(family).ownsSection)
        return;
    bool any = false;
    // Looks before deleting whether any entry exists, stopping at the first found, so clearing an
    // empty family emits nothing.
    for (int i = FirstIndex(family); i <= LastIndex(family) && !any; ++i)
        any = SettingExists(Section(family), Name(family, i));
    DeleteSection(Section(family));
    if (any)
        Q_EMIT familyChanged(family);
}

bool Settings::FilterDuplicates() const {
    // The held number is read by the same flag rule as the stored text.
    return FlagValue(Key::Dups, filterDuplicates_);
}

bool Settings::LargeIcons() const {
    return FlagValue(Key::Icons, largeIcons_);
}

bool Settings::ShowToolTips() const {
    return FlagValue(Key::Tips, showToolTips_);
}

void Settings::LoadHeldValues() {
    // All three are read strictly, so bad text throws; values loaded before it keep their new
    // values, and those after it keep their old ones. Each value that changes emits changed.
    for (Key key : {Key::Dups, Key::Icons, Key::Tips}) {
        int* held = HeldSlot(key);
        const int now = Number(key);
        if (*held != now) {
            *held = now;
            Q_EMIT changed(key);
        }
    }
}

void Settings::ResetHeldValues() {
    // No signals are emitted; the defaults come from the table (0, 0 and 1).
    for (Key key : {Key::Dups, Key::Icons, Key::Tips})
        *HeldSlot(key) = NumberDefault(key);
}

Settings& AppSettings() {
    // Never destroyed: a QObject that outlives the application object would
    // be torn down after Qt itself at exit.
    static Settings* settings = new Settings;
    return *settings;
}
