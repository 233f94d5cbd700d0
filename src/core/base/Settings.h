// Typed access to the settings store. One object knows every key the program
// keeps: its section, name, value form, the value a missing key reads as and
// how its text is turned into a number. The text store (SettingsStore.h)
// stays the storage underneath; key names and stored texts are unchanged.
#pragma once

#include <QObject>
#include <QString>

class Settings : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Every single key of the store.
    enum class Key {
        // Settings
        Dups,      // "1"/"0": filter duplicate addresses (held in memory); 0 when
                   // missing, but the settings dialog shows it on: Flag(Dups, 1)
        Icons,     // "1"/"0": large toolbar buttons (held in memory)
        Tips,      // "1"/"0": toolbar tool tips (held in memory)
        Urgency,   // "0", "1", "2": low, normal, high importance
        SendNow,   // "1"/"0": deliver the outbox after sending
        Profile,   // "Default" or "Prompt"
        Sig,       // signature file path, or empty
        AFont,     // font face of the address list
        MFont,     // font face of the message body
        AFontSize, // point size of the address list font
        MFontSize, // point size of the message body font
        // Dlgs: the main window's placement
        Main,  // "2" maximised, "0" normal
        MainL, // left, top, width, height in twips
        MainT,
        MainW,
        MainH,
        Lst, // width of the address list pane in pixels
        // FileLoc: the current list file
        ListPath, // folder, or empty
        ListName, // file name, or empty
        // MsgLoc: where the message text was last saved
        MsgPath,
        MsgFile,
        // Import: choices remembered by the import and remove dialogs
        Remove,  // "List" or "Inbox"
        UnRead,  // "Only" or "All"
        Type,    // "CcBcc" or "To"
        Bounces, // "1"/"0": remove requests also take off addresses that bounced
        // Mail
        TestAddress, // where Send a Test to Myself sent last, or empty
    };
    Q_ENUM(Key)

    // Numbered keys that form a list.
    enum class Family {
        RecentFile,    // Menus/First .. Fourth, index 0-3, newest first
        FilterHistory, // Filters/Filter1 .. Filter8, newest first
        SearchHistory, // Searches/Search1 .. Search8
        FindHistory,   // Finds/Find1 .. Find8
        ImportFilter,  // Import/iFilter0 .. iFilter9
    };
    Q_ENUM(Family)

    enum class Type {
        Text,
        Number,  // whole number
        Flag,    // "1" on, "0" off, read as a whole number
        Decimal, // decimal number, "." as separator
    };

    // How stored text that is no number is read.
    enum class Reading {
        Strict,  // throws SettingFormatError naming section and key (start-up)
        Lenient, // gives the default
    };

    // Which numbers of a flag count as on.
    enum class FlagOn {
        NonZero,
        ExactlyOne,
    };

    static QString Section(Key key);
    static QString Name(Key key);
    static Type TypeOf(Key key);
    static Reading ReadingOf(Key key);
    static FlagOn FlagRule(Key key);
    // The text a missing key reads as. An empty default reads as 0 when
    // the key is read as a number.
    static QString Default(Key key);

    static QString Section(Family family);
    // Name of the entry at `index` (for instance Filter3, Second, iFilter0).
    static QString Name(Family family, int index);
    static int FirstIndex(Family family);
    static int LastIndex(Family family);

    // The stored text; the key's default when the key is missing.
    QString Text(Key key) const;
    // Number and Flag keys. A missing key gives the default, text that is
    // no number is handled by the key's reading rule.
    int Number(Key key) const;
    int Number(Key key, int missing) const;
    // A flag by its key's rule (nonzero, or exactly 1).
    bool Flag(Key key) const;
    bool Flag(Key key, int missing) const;
    double Decimal(Key key) const;
    bool Exists(Key key) const;

    void SetText(Key key, const QString& value);
    void SetNumber(Key key, int value);
    void SetFlag(Key key, bool on);
    void SetDecimal(Key key, double value);

    // Entries of a family; a missing entry reads as empty.
    QString Entry(Family family, int index) const;
    void SetEntry(Family family, int index, const QString& value);
    // Removes every entry of a family that owns its section (all but
    // ImportFilter, whose section holds other keys too).
    void ClearFamily(Family family);

    // The three values held in memory for the whole run: read once at
    // start-up (strictly) and replaced when they are written through this
    // object, as the settings dialog does on OK.
    bool FilterDuplicates() const;
    bool LargeIcons() const;
    bool ShowToolTips() const;
    // Reads Dups, Icons and Tips from the store, in that order; throws
    // SettingFormatError for text that is no number.
    void LoadHeldValues();
    // Puts the held values back to their defaults (tests, between cases).
    void ResetHeldValues();

Q_SIGNALS:
    // A write through this object changed the stored text of `key` (or,
    // for a held value, the value in memory).
    void changed(Settings::Key key);
    // An entry of `family` was written with another text, or the family
    // was cleared.
    void familyChanged(Settings::Family family);

private:
    bool Write(Key key, const QString& value);
    int* HeldSlot(Key key);

    int filterDuplicates_ = 0;
    int largeIcons_ = 0;
    int showToolTips_ = 1;
};

// The one settings object of the run.
Settings& AppSettings();
