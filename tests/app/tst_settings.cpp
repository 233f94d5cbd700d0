#include "TestSupport.h"
#include "core/base/SettingsStore.h"

#include <QtTest>

class tst_Settings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() { env.reset(); }

    void missingKeyGivesDefault() {
        QCOMPARE(ReadSetting("Settings", "Urgency", "1"), QString("1"));
        QCOMPARE(ReadSetting("Settings", "Urgency"), QString());
    }

    void emptyValueIsNotMissing() {
        WriteSetting("FileLoc", "ListPath", QString());
        QVERIFY(SettingExists("FileLoc", "ListPath"));
        QCOMPARE(ReadSetting("FileLoc", "ListPath", "fallback"), QString());
    }

    void valuesAreTextAndSurviveReopening() {
        WriteSetting("Settings", "Dups", "1");
        WriteSetting("Filters", "Filter1", "a, b, c");
        FlushSettings();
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
            QVERIFY_THROWS_EXCEPTION(SettingFormatError, ReadDoubleSetting("Settings", "AFontSize", 8.25));
            QVERIFY_THROWS_EXCEPTION(SettingFormatError, ReadIntSetting("Settings", "AFontSize", 0));
            return;
        }
        QCOMPARE(ReadDoubleSetting("Settings", "AFontSize", 1.0), expected);
        QCOMPARE(ReadIntSetting("Settings", "AFontSize", 1), static_cast<int>(std::lround(expected)));
        QCOMPARE(ReadIntSetting("Settings", "Missing", 7), 7);
    }

private:
    std::unique_ptr<TestEnvironment> env;
};

QTEST_MAIN(tst_Settings)
#include "tst_settings.moc"
