/*
 * Tests the settings layer in two tiers: the raw text functions ReadSetting, WriteSetting,
 * SettingExists and DeleteSection, and the typed Settings object returned by AppSettings. init and
 * cleanup wrap each test in its own TestEnvironment. The typed tests check what each key reads as
 * when missing, stored or malformed, and which text a typed write leaves in the store. They also
 * check how held values and the changed and familyChanged signals follow writes made through the
 * object.
 */
#include "TestSupport.h"
#include "core/base/Settings.h"
#include "core/base/SettingsStore.h"

#include <QtTest>

class tst_Settings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() { env.reset(); }

    void missingKeyGivesDefault() {
        // The third argument is returned only when the key is missing; without it a missing key
        // reads as an empty string.
        QCOMPARE(ReadSetting("Settings", "Urgency", "1"), QString("1"));
        QCOMPARE(ReadSetting("Settings", "Urgency"), QString());
    }

    // A written empty value still counts as present, so the fallback is not used and an empty
    // string comes back.
    void emptyValueIsNotMissing() {
        WriteSetting("FileLoc", "ListPath", QString());
        QVERIFY(SettingExists("FileLoc", "ListPath"));
        QCOMPARE(ReadSetting("FileLoc", "ListPath", "fallback"), QString());
    }

    void valuesAreTextAndSurviveReopening() {
        WriteSetting("Settings", "Dups", "1");
        WriteSetting("Filters", "Filter1", "a, b, c");
        FlushSettings();
        // After FlushSettings the values come back as the same text, and a raw QSettings in INI
        // format for the user scope sees the section and key as the group path Settings/Dups.
        QCOMPARE(ReadSetting("Settings", "Dups"), QString("1"));
        // A comma must not turn the value into something else.
        QCOMPARE(ReadSetting("Filters", "Filter1"), QString("a, b, c"));
        QSettings raw(QSettings::IniFormat, QSettings::UserScope, "Rostrel", "Rostrel");
        QCOMPARE(raw.value("Settings/Dups").toString(), QString("1"));
    }

    void deleteSectionRemovesOnlyThatSection() {
        WriteSetting("Finds", "Find1", "x");
        WriteSetting("Finds", "Find2", "y");
        WriteSetting("Filters", "Filter1", "z");
        DeleteSection("Finds");
        QVERIFY(!SettingExists("Finds", "Find1"));
        QVERIFY(!SettingExists("Finds", "Find2"));
        QCOMPARE(ReadSetting("Filters", "Filter1"), QString("z"));
    }

    // Surrounding blanks, fractions and signs are accepted; text and an empty value make both
    // numeric readers throw SettingFormatError instead of returning the default.
    void numericReaders_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("expected");
        QTest::newRow("integer") << "260" << true << 260.0;
        QTest::newRow("blanks") << " 12 " << true << 12.0;
        QTest::newRow("fraction") << "8.25" << true << 8.25;
        QTest::newRow("negative") << "-30" << true << -30.0;
        QTest::newRow("text") << "wide" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
    }
    void numericReaders() {
        QFETCH(QString, stored);
        QFETCH(bool, valid);
        QFETCH(double, expected);
        WriteSetting("Settings", "AFontSize", stored);
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(SettingFormatError,
                                     ReadDoubleSetting("Settings", "AFontSize", 8.25));
            QVERIFY_THROWS_EXCEPTION(SettingFormatError,
                                     ReadIntSetting("Settings", "AFontSize", 0));
            return;
        }
        QCOMPARE(ReadDoubleSetting("Settings", "AFontSize", 1.0), expected);
        // The integer reader rounds to the nearest whole number, so 8.25 reads as 8.
        QCOMPARE(ReadIntSetting("Settings", "AFontSize", 1),
                 static_cast<int>(std::lround(expected)));
        QCOMPARE(ReadIntSetting("Settings", "Missing", 7), 7);
    }

    // The typed layer: what a key reads as when missing, stored or bad.
    void typedReading_data() {
        using K = Settings::Key;
        QTest::addColumn<Settings::Key>("key");
        QTest::addColumn<QString>("stored");    // null: the key is missing
        QTest::addColumn<QVariant>("expected"); // invalid: SettingFormatError
        // A null QString marks a missing key, while an empty string is a stored empty value; an
        // invalid QVariant marks a row where reading must throw.
        const QString missing;
        const QVariant throws;
        // Flags differ by key: for Dups any nonzero number is on, while for Icons only 1 is on and
        // 2 reads as off. SendNow and Urgency fall back to their default on bad text, whereas
        // Dups, Main, MainH and AFontSize throw.
        QTest::newRow("Dups missing") << K::Dups << missing << QVariant(false);
        QTest::newRow("Dups 2 is on") << K::Dups << "2" << QVariant(true);
        QTest::newRow("Dups text") << K::Dups << "yes" << throws;
        QTest::newRow("Dups empty") << K::Dups << "" << throws;
        QTest::newRow("Icons missing") << K::Icons << missing << QVariant(false);
        QTest::newRow("Icons 1") << K::Icons << "1" << QVariant(true);
        QTest::newRow("Icons 2 is small") << K::Icons << "2" << QVariant(false);
        QTest::newRow("Tips missing") << K::Tips << missing << QVariant(true);
        QTest::newRow("Tips 0") << K::Tips << "0" << QVariant(false);
        QTest::newRow("SendNow missing") << K::SendNow << missing << QVariant(false);
        QTest::newRow("SendNow 1") << K::SendNow << "1" << QVariant(true);
        QTest::newRow("SendNow text is lenient") << K::SendNow << "soon" << QVariant(false);
        QTest::newRow("Urgency missing") << K::Urgency << missing << QVariant(1);
        QTest::newRow("Urgency 2") << K::Urgency << " 2 " << QVariant(2);
        QTest::newRow("Urgency text is lenient") << K::Urgency << "high" << QVariant(1);
        QTest::newRow("Urgency empty is lenient") << K::Urgency << "" << QVariant(1);
        QTest::newRow("Main missing") << K::Main << missing << QVariant(0);
        QTest::newRow("Main text") << K::Main << "max" << throws;
        QTest::newRow("lst missing") << K::Lst << missing << QVariant(260);
        // A stored fraction for a number key reads as the whole number, 300.4 giving 300.
        QTest::newRow("lst fraction") << K::Lst << "300.4" << QVariant(300);
        QTest::newRow("MainW missing") << K::MainW << missing << QVariant(0);
        QTest::newRow("MainL negative") << K::MainL << "-120" << QVariant(-120);
        QTest::newRow("MainH text") << K::MainH << "tall" << throws;
        QTest::newRow("AFontSize missing") << K::AFontSize << missing << QVariant(8.25);
        QTest::newRow("MFontSize 12.5") << K::MFontSize << "12.5" << QVariant(12.5);
        QTest::newRow("AFontSize text") << K::AFontSize << "big" << throws;
        QTest::newRow("AFont missing") << K::AFont << missing << QVariant("Tahoma");
        QTest::newRow("MFont set") << K::MFont << "Courier" << QVariant("Courier");
        QTest::newRow("Profile missing") << K::Profile << missing << QVariant("Default");
        // A stored empty Profile stays empty instead of falling back to Default.
        QTest::newRow("Profile empty") << K::Profile << "" << QVariant("");
        QTest::newRow("Sig missing") << K::Sig << missing << QVariant("");
        QTest::newRow("ListPath missing") << K::ListPath << missing << QVariant("");
        QTest::newRow("Remove missing") << K::Remove << missing << QVariant("List");
        QTest::newRow("UnRead missing") << K::UnRead << missing << QVariant("All");
        QTest::newRow("Type missing") << K::Type << missing << QVariant("To");
    }
    void typedReading() {
        QFETCH(Settings::Key, key);
        QFETCH(QString, stored);
        QFETCH(QVariant, expected);
        // Rows with a null text write nothing, so the key stays missing.
        if (!stored.isNull())
            WriteSetting(Settings::Section(key), Settings::Name(key), stored);
        const Settings& settings = AppSettings();
        auto read = [&]() -> QVariant {
            // Dispatches on the key's type; Text breaks out of the switch, so every path ends in a
            // return.
            switch (Settings::TypeOf(key)) {
            case Settings::Type::Flag:
                return settings.Flag(key);
            case Settings::Type::Number:
                return settings.Number(key);
            case Settings::Type::Decimal:
                return settings.Decimal(key);
            case Settings::Type::Text:
                break;
            }
            return settings.Text(key);
        };
        // A throwing row also requires that the key is read strictly, and the exception must carry
        // the key's section and name.
        if (!expected.isValid()) {
            QCOMPARE(Settings::ReadingOf(key), Settings::Reading::Strict);
            try {
                read();
                QFAIL("no SettingFormatError");
            } catch (const SettingFormatError& e) {
                QCOMPARE(e.Section(), Settings::Section(key));
                QCOMPARE(e.Key(), Settings::Name(key));
            }
            return;
        }
        QCOMPARE(read(), expected);
    }

    // Typed writes store the same texts and key names as before.
    void typedWritesKeepTheFileFormat() {
        using K = Settings::Key;
        using F = Settings::Family;
        Settings& settings = AppSettings();
        // Flags are stored as "1" and numbers and decimals as plain decimal text, and an empty
        // text still creates the key.
        settings.SetFlag(K::SendNow, true);
        settings.SetNumber(K::Lst, 300);
        settings.SetNumber(K::MainL, -45);
        settings.SetDecimal(K::AFontSize, 10.5);
        settings.SetText(K::ListPath, QString());
        // Family entries map an index to a key name: RecentFile entry 1 is Menus/Second,
        // ImportFilter entry 0 is Import/iFilter0, and FindHistory entry 8 is Finds/Find8.
        settings.SetEntry(F::RecentFile, 1, "/l/b.txt");
        settings.SetEntry(F::ImportFilter, 0, "spam");
        settings.SetEntry(F::FindHistory, 8, "eighth");
        // FindHistory has no entry 9, so this write leaves no key behind, as checked below.
        settings.SetEntry(F::FindHistory, 9, "ninth"); // no such entry
        QCOMPARE(ReadSetting("Settings", "SendNow"), QString("1"));
        QCOMPARE(ReadSetting("Dlgs", "lst"), QString("300"));
        QCOMPARE(ReadSetting("Dlgs", "MainL"), QString("-45"));
        QCOMPARE(ReadSetting("Settings", "AFontSize"), QString("10.5"));
        QVERIFY(SettingExists("FileLoc", "ListPath"));
        QCOMPARE(settings.Text(K::ListPath), QString());
        QCOMPARE(ReadSetting("Menus", "Second"), QString("/l/b.txt"));
        QCOMPARE(ReadSetting("Import", "iFilter0"), QString("spam"));
        QCOMPARE(ReadSetting("Finds", "Find8"), QString("eighth"));
        QVERIFY(!SettingExists("Finds", "Find9"));
        // An entry that was never written reads as an empty string.
        QCOMPARE(settings.Entry(F::RecentFile, 0), QString());
        QCOMPARE(settings.Entry(F::RecentFile, 1), QString("/l/b.txt"));
        // Clearing a family removes its keys and leaves the keys of other families in place.
        settings.ClearFamily(F::FindHistory);
        QVERIFY(!SettingExists("Finds", "Find8"));
        QCOMPARE(ReadSetting("Import", "iFilter0"), QString("spam"));
    }

    // The held values are read once and follow writes through the object,
    // not writes behind its back; every real change is announced once.
    void heldValuesAndChangeSignal() {
        using K = Settings::Key;
        Settings& settings = AppSettings();
        QSignalSpy changed(&settings, &Settings::changed);
        QSignalSpy familyChanged(&settings, &Settings::familyChanged);

        // Raw writes bypass the held values, so FilterDuplicates stays off until LoadHeldValues
        // rereads the store.
        WriteSetting("Settings", "Dups", "1");
        WriteSetting("Settings", "Icons", "1");
        QVERIFY(!settings.FilterDuplicates());
        settings.LoadHeldValues();
        QVERIFY(settings.FilterDuplicates());
        QVERIFY(settings.LargeIcons());
        QVERIFY(settings.ShowToolTips());
        // LoadHeldValues emits changed once for each held value that differs; here only Dups and
        // Icons changed, in that order.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).value<Settings::Key>(), K::Dups);
        QCOMPARE(changed.at(1).at(0).value<Settings::Key>(), K::Icons);

        changed.clear();
        WriteSetting("Settings", "Tips", "0");
        QVERIFY(settings.ShowToolTips()); // held until the next start-up or OK
        // A typed write updates the held value and emits changed; repeating the same value emits
        // nothing.
        settings.SetFlag(K::Tips, false);
        QVERIFY(!settings.ShowToolTips());
        QCOMPARE(changed.size(), 1); // the held value changed, the text did not
        settings.SetFlag(K::Tips, false);
        QCOMPARE(changed.size(), 1);
        // The two identical text writes add only one changed signal between them.
        settings.SetText(K::AFont, "Courier");
        settings.SetText(K::AFont, "Courier");
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(1).at(0).value<Settings::Key>(), K::AFont);

        settings.SetEntry(Settings::Family::FilterHistory, 1, "x");
        settings.SetEntry(Settings::Family::FilterHistory, 1, "x");
        settings.ClearFamily(Settings::Family::FilterHistory);
        settings.ClearFamily(Settings::Family::FilterHistory);
        // Two signals in all, from the first SetEntry and the first ClearFamily; the repeated
        // calls change nothing and stay silent.
        QCOMPARE(familyChanged.size(), 2);

        // A bad held value ends loading at that key; the ones before it are in.
        WriteSetting("Settings", "Dups", "0");
        // Dups is loaded before Icons, so its held value is already off when the strict read of
        // "huge" throws.
        WriteSetting("Settings", "Icons", "huge");
        QVERIFY_THROWS_EXCEPTION(SettingFormatError, settings.LoadHeldValues());
        QVERIFY(!settings.FilterDuplicates());
        // ResetHeldValues puts held values back to their defaults: large icons off, tool tips on.
        settings.ResetHeldValues();
        QVERIFY(!settings.LargeIcons());
        QVERIFY(settings.ShowToolTips());
    }

private:
    std::unique_ptr<TestEnvironment> env;
};

QTEST_MAIN(tst_Settings)
#include "tst_settings.moc"
