// vCard address books: versions 2.1 to 4.0, groups and their members, a
// folder of cards as one book, and the books of a session.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/mail/Credentials.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Profiles.h"
#include "core/mail/vcard/VCard.h"

#include <QElapsedTimer>
#include <QtTest>

// The tests parse fixture files with mailimpl::AddressEntriesFromVCards, or load them through a
// Session whose profile lists address books.
class tst_VCard : public QObject {
    Q_OBJECT
    QString Fixture(const QString& name) const {
        // The path is built from the ROSTREL_SOURCE_DIR environment variable. An empty name gives
        // the fixture folder itself, which the folder book uses.
        return qEnvironmentVariable("ROSTREL_SOURCE_DIR") +
               QStringLiteral("/tests/fixtures/mail/vcard/") + name;
    }
    static QByteArray Read(const QString& p) {
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    static QStringList Describe(const std::shared_ptr<AddressEntryCollection>& c, int depth = 0) {
        QStringList out;
        for (const auto& e : *c) {
            out << QString(depth * 2, QLatin1Char(' ')) +
                       QStringLiteral("%1|%2|%3|%4")
                           .arg(e->DisplayType())
                           .arg(e->Name(), e->Type(), e->Address());
            if (e->DisplayType() == 1)
                out += Describe(e->Members(), depth + 1);
        }
        return out;
    }

private Q_SLOTS:
    void version21QuotedPrintableAndCharset() {
        auto entries = std::make_shared<AddressEntryCollection>(
            mailimpl::AddressEntriesFromVCards(Read(Fixture(QStringLiteral("v21.vcf")))));
        // Both email addresses of one card become separate entries with the same decoded name.
        QCOMPARE(Describe(entries),
                 (QStringList{QString::fromUtf8("0|Jürgen Müller|SMTP|jm@example.de"),
                              QString::fromUtf8("0|Jürgen Müller|SMTP|juergen@example.de"),
                              "0|Long Name|SMTP|long@example.com"}));
    }

    void groupsNestedAndCyclic() {
        auto entries = std::make_shared<AddressEntryCollection>(
            mailimpl::AddressEntriesFromVCards(Read(Fixture(QStringLiteral("groups.vcf")))));
        // Each group is one entry, its members by reference; the member that
        // would close the cycle Team > Inner > Team is left out.
        QCOMPARE(Describe(entries),
                 (QStringList{"0|Ann Example|SMTP|ann@example.com", "1|Team, Core||",
                              "  0|Ann Example|SMTP|ann@example.com", "  1|Inner||",
                              "    0|inner@example.org|SMTP|inner@example.org", "1|Inner||",
                              "  0|inner@example.org|SMTP|inner@example.org"}));
        // Item is 1-based here. The second member of "Team, Core" is the same object as the
        // top-level Inner, which is entry 3.
        QCOMPARE(entries->Item(2)->Members()->Item(2), entries->Item(3));
        // Entry 1 is a plain address, and asking it for members throws.
        QVERIFY_THROWS_EXCEPTION(MailError, entries->Item(1)->Members());
    }

    // Deep and wide group structures are built in time and memory linear in
    // the file: a chain 40,000 groups deep, and 10 levels of 10 groups that
    // each hold the whole next level (10^10 paths).
    void largeGroupStructures_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("entries");
        QTest::newRow("chain 40,000 deep") << DeepGroupChain(40000) << 40000;
        QTest::newRow("10 levels of 10") << GroupLevels(10, 10) << 100;
    }
    void largeGroupStructures() {
        QFETCH(QByteArray, bytes);
        QElapsedTimer clock;
        clock.start();
        {
            // The entries are scoped, so the timing covers their destruction too.
            const auto entries = mailimpl::AddressEntriesFromVCards(bytes);
            QTEST(int(entries.size()), "entries");
        } // and dropped again without a deep recursion
        // The 60-second bound catches a hang; it does not measure linear growth.
        QVERIFY2(clock.elapsed() < 60000, "hangs");
    }

    void brokenInputIsSkipped_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("entries");
        QTest::newRow("empty") << QByteArray() << 0;
        // A card without END gives no entry.
        QTest::newRow("no END") << QByteArray("BEGIN:VCARD\nEMAIL:a@b.c\n") << 0;
        QTest::newRow("LF only, lower-case names")
            << QByteArray("begin:vcard\nemail:a@b.c\nend:vcard\n") << 1;
        // The card has no END either, so it gives no entry.
        QTest::newRow("dangling QP soft break")
            << QByteArray("BEGIN:VCARD\nFN;QUOTED-PRINTABLE:a=\n") << 0;
        // The line without a colon is skipped but the card is kept, and a final END without a line
        // end is accepted.
        QTest::newRow("line without colon")
            << QByteArray("BEGIN:VCARD\ngarbage\nEMAIL:x@y.z\nEND:VCARD") << 1;
    }
    void brokenInputIsSkipped() {
        QFETCH(QByteArray, bytes);
        QTEST(int(mailimpl::AddressEntriesFromVCards(bytes).size()), "entries");
    }

    void sessionAddressLists() {
        TestEnvironment env;
        SetKeyringEnabled(false);
        Profile p = LocalProfile(QStringLiteral("B"), env.TempPath(QStringLiteral("md")));
        p.addressBooks.push_back({QStringLiteral("Friends"), Fixture(QStringLiteral("v21.vcf"))});
        // The folder book reads both fixture files, v21.vcf with 3 entries and groups.vcf with 3
        // top-level entries, and is named after the folder.
        p.addressBooks.push_back({QString(), Fixture(QString())}); // the folder: both files
        p.addressBooks.push_back(
            {QStringLiteral("Gone"), env.TempPath(QStringLiteral("none.vcf"))});
        WriteProfile(p);
        Session s;
        s.Logon(QStringLiteral("B"), false);
        auto lists = s.AddressLists();
        // The book whose file is missing is still listed; its error comes only when its entries
        // are read.
        QCOMPARE(lists->Count(), 3);
        QCOMPARE(lists->Item(1)->Name(), QStringLiteral("Friends"));
        QCOMPARE(lists->Item(2)->Name(), QStringLiteral("vcard"));
        // Books are looked up by name without regard to case.
        QCOMPARE(s.AddressLists(QStringLiteral("friends"))->AddressEntries()->Count(), 3);
        QCOMPARE(lists->Item(2)->AddressEntries()->Count(), 3 + 3);
        try {
            lists->Item(3)->AddressEntries();
            QFAIL("missing file");
        } catch (const MailError& e) {
            QVERIFY(e.description.contains(QStringLiteral("none.vcf")));
        }
        // A recipient given by display name resolves through the books.
        auto r = s.Outbox()->Messages()->Add()->Recipients()->Add();
        r->SetName(QStringLiteral("ann example"));
        // Resolve matches the display name without regard to case and returns the address with the
        // "SMTP:" prefix.
        r->Resolve();
        QCOMPARE(r->Address(), QStringLiteral("SMTP:ann@example.com"));
        // The recipient chooser's choice comes back as recipients; a group keeps its members.
        SetRecipientChooser(
            [](const QString& title, const QString&, const std::vector<AddressListPtr>& books) {
                Q_UNUSED(title);
                // The vector is 0-based, so books[1] is the second book, the folder. Its Item(1)
                // is Ann and its Item(2) is the Team group.
                auto all = books[1]->AddressEntries();
                return std::optional<std::vector<AddressEntryPtr>>({all->Item(1), all->Item(2)});
            });
        auto chosen = s.AddressBook(QStringLiteral("Select Recipients"), QStringLiteral("&To"));
        QCOMPARE(chosen->Count(), 2);
        QCOMPARE(chosen->Item(1)->Address(), QStringLiteral("SMTP:ann@example.com"));
        QCOMPARE(chosen->Item(2)->DisplayType(), 1);
        // The group comes back with its two members, Ann and Inner.
        QCOMPARE(chosen->Item(2)->AddressEntry()->Members()->Count(), 2);
        SetRecipientChooser([](const QString&, const QString&, const std::vector<AddressListPtr>&) {
            // An empty optional from the chooser counts as cancel and surfaces as MailError
            // UserCancel.
            return std::optional<std::vector<AddressEntryPtr>>();
        });
        try {
            s.AddressBook(QStringLiteral("Select Recipients"), QStringLiteral("&To"));
            QFAIL("cancelled");
        } catch (const MailError& e) {
            QCOMPARE(e.number, long(MailErr::UserCancel));
        }
        // The chooser is cleared so that later code does not call this lambda.
        SetRecipientChooser(nullptr);
    }
};

ROSTREL_TEST_MAIN(tst_VCard)
#include "tst_vcard.moc"
