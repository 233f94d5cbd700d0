// The mail dialogs driven as a user would: the profile chooser at logon, the
// profile editor behind its New and Edit buttons, and the recipient chooser.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "gui/mail/frmProfiles.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

QPushButton* Button(QDialog* d, const QString& text) {
    for (auto* b : d->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

void Click(QDialog* d, QDialogButtonBox::StandardButton which) {
    d->findChild<QDialogButtonBox*>()->button(which)->click();
}

QStringList Items(const QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

} // namespace

class tst_MailDialogs : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnvironment> env;

    // Files under the temporary HOME/XDG root whose bytes contain `secret`.
    QStringList FilesContaining(const QByteArray& secret) const {
        QStringList hits;
        QDirIterator it(env->TempPath(QString()), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (TestEnvironment::ReadFile(f).contains(secret))
                hits << f;
        }
        return hits;
    }

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        SetKeyringEnabled(false);
    }
    void cleanup() {
        MailSession().reset();
        env.reset();
    }

    // A logon without a profile name asks; OK logs on with the choice,
    // Cancel raises the cancelled error and leaves the session logged off.
    void logonChooser_data() {
        QTest::addColumn<QString>("pick"); // empty: keep the preselected one
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("loggedOn");
        QTest::newRow("default preselected") << QString() << true << "Home";
        QTest::newRow("other profile") << "Work" << true << "Work";
        QTest::newRow("cancel") << "Work" << false << QString();
    }
    void logonChooser() {
        QFETCH(QString, pick);
        QFETCH(bool, ok);
        QFETCH(QString, loggedOn);
        for (const char* n : {"Home", "Work"})
            WriteProfile(LocalProfile(QLatin1String(n), env->TempPath(QLatin1String(n))));
        SetDefaultProfileName(QStringLiteral("Home"));

        QStringList offered;
        QString preselected;
        WhenDialogShows<frmProfiles>(this, [&](frmProfiles* d) {
            offered = Items(d->cboProfiles);
            preselected = d->cboProfiles->currentText();
            if (!pick.isEmpty())
                d->cboProfiles->setCurrentText(pick);
            Click(d, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        });
        Session s;
        long error = 0;
        try {
            s.Logon(QString(), true);
        } catch (const MailError& e) {
            error = e.number;
        }
        QCOMPARE(offered, (QStringList{"Home", "Work"}));
        QCOMPARE(preselected, QStringLiteral("Home"));
        QCOMPARE(error, ok ? 0L : long(MailErr::UserCancel));
        QCOMPARE(s.LoggedOn(), ok);
        QCOMPARE(s.ProfileName(), loggedOn);
    }

    // New writes what was typed into Profiles.ini and selects it; Edit shows
    // it again, and a rename replaces the old section. Passwords reach no file.
    void newThenEdit() {
        const QByteArray storePw = "st0re-Secret-71";
        const QByteArray smtpPw = "smtp-Secret-93";
        const QString book1 = env->TempPath(QStringLiteral("a.vcf"));
        const QString book2 = env->TempPath(QStringLiteral("books"));
        EnsureProfilesFile();

        frmProfiles chooser;
        QCOMPARE(Items(chooser.cboProfiles), QStringList{"Local"});
        QString selectedAfterNew;
        WhenDialogShows<frmProfiles>(this, [&](frmProfiles* d) {
            WhenDialogShows<frmProfileEditor>(this, [&](frmProfileEditor* e) {
                e->txtName->setText(QStringLiteral(" Office "));
                e->txtSenderName->setText(QStringLiteral("Ann Example"));
                e->txtSenderAddress->setText(QStringLiteral("ann@example.com"));
                e->cboStoreType->setCurrentText(QStringLiteral("IMAP"));
                e->txtStoreHost->setText(QStringLiteral("imap.example.com"));
                e->txtStorePort->setText(QStringLiteral("1993"));
                e->cboStoreSecurity->setCurrentText(QStringLiteral("STARTTLS"));
                e->txtStoreUser->setText(QStringLiteral("ann"));
                e->txtStorePassword->setText(QString::fromLatin1(storePw));
                e->txtStoreCert->setText(QStringLiteral("/etc/imap.pem"));
                e->cboTransport->setCurrentText(QStringLiteral("SMTP"));
                e->txtSmtpHost->setText(QStringLiteral("smtp.example.com"));
                e->txtSmtpPort->setText(QStringLiteral("1465"));
                e->cboTransportSecurity->setCurrentText(QStringLiteral("SMTPS"));
                e->txtSmtpUser->setText(QStringLiteral("ann.smtp"));
                e->txtSmtpPassword->setText(QString::fromLatin1(smtpPw));
                e->txtAddressBooks->setPlainText(book1 + QStringLiteral("\n\n  ") + book2 +
                                                 QStringLiteral("  \n"));
                Click(e, QDialogButtonBox::Ok);
            });
            Button(d, QStringLiteral("&New..."))->click();
            selectedAfterNew = d->cboProfiles->currentText();
            Click(d, QDialogButtonBox::Cancel);
        });
        QCOMPARE(chooser.exec(), int(QDialog::Rejected));
        QCOMPARE(selectedAfterNew, QStringLiteral("Office"));

        {
            QSettings ini(ProfilesFilePath(), QSettings::IniFormat);
            const QList<std::pair<QString, QVariant>> expected = {
                {"DefaultProfile", "Local"},
                {"Office/SenderName", "Ann Example"},
                {"Office/SenderAddress", "ann@example.com"},
                {"Office/Stores/size", 1},
                {"Office/Stores/1/Type", "IMAP"},
                {"Office/Stores/1/Host", "imap.example.com"},
                {"Office/Stores/1/Port", 1993},
                {"Office/Stores/1/Security", "STARTTLS"},
                {"Office/Stores/1/User", "ann"},
                {"Office/Stores/1/TrustedCertificate", "/etc/imap.pem"},
                {"Office/Transport/Type", "SMTP"},
                {"Office/Transport/Host", "smtp.example.com"},
                {"Office/Transport/Port", 1465},
                {"Office/Transport/Security", "SMTPS"},
                {"Office/Transport/User", "ann.smtp"},
                {"Office/AddressBooks/size", 2},
                {"Office/AddressBooks/1/Path", book1},
                {"Office/AddressBooks/2/Path", book2},
            };
            for (const auto& [key, value] : expected)
                QVERIFY2(ini.value(key).toString() == value.toString(), qPrintable(key));
        }
        // Without a keyring the user is told the password was not kept.
        QCOMPARE(env->boxes->shown.size(), 1);
        QVERIFY(env->boxes->shown[0].text.contains(QStringLiteral("keyring")));

        QStringList shownOnEdit;
        WhenDialogShows<frmProfiles>(this, [&](frmProfiles* d) {
            d->cboProfiles->setCurrentText(QStringLiteral("Office"));
            WhenDialogShows<frmProfileEditor>(this, [&](frmProfileEditor* e) {
                shownOnEdit = QStringList{e->txtName->text(),
                                          e->txtSenderAddress->text(),
                                          e->cboStoreType->currentText(),
                                          e->txtStoreHost->text(),
                                          e->txtStorePort->text(),
                                          e->cboStoreSecurity->currentText(),
                                          e->txtStorePassword->text(),
                                          e->cboTransportSecurity->currentText(),
                                          e->txtSmtpUser->text(),
                                          e->txtSmtpPassword->text(),
                                          e->txtAddressBooks->toPlainText()};
                e->txtName->setText(QStringLiteral("Office 2"));
                e->txtSenderName->setText(QStringLiteral("Ann E."));
                Click(e, QDialogButtonBox::Ok);
            });
            Button(d, QStringLiteral("&Edit..."))->click();
            Click(d, QDialogButtonBox::Ok);
        });
        QCOMPARE(chooser.exec(), int(QDialog::Accepted));
        QCOMPARE(chooser.ChosenProfile(), QStringLiteral("Office 2"));
        QCOMPARE(shownOnEdit,
                 (QStringList{"Office", "ann@example.com", "IMAP", "imap.example.com", "1993",
                              "STARTTLS", "", "SMTPS", "ann.smtp", "", book1 + '\n' + book2}));
        QCOMPARE(ProfileNames(), (QStringList{"Local", "Office 2"}));
        Profile p;
        QVERIFY(ReadProfile(QStringLiteral("Office 2"), &p));
        QCOMPARE(p.senderName, QStringLiteral("Ann E."));
        QCOMPARE(p.transport.host, QStringLiteral("smtp.example.com"));
        QCOMPARE(p.stores.at(0).host, QStringLiteral("imap.example.com"));

        QVERIFY(!FilesContaining("Office").isEmpty()); // the search does see Profiles.ini
        QCOMPARE(FilesContaining(storePw), QStringList());
        QCOMPARE(FilesContaining(smtpPw), QStringList());
    }

    // A name QSettings cannot hold as a section, or one another profile
    // already has, is refused with a message and the editor stays open;
    // Profiles.ini is left as it was.
    // Saving from the editor keeps what it does not show: the stores after
    // the first, the Outbox folder and the names of the address books.
    void editorKeepsWhatItDoesNotShow() {
        EnsureProfilesFile();
        Profile p = LocalProfile(QStringLiteral("Multi"), env->TempPath(QStringLiteral("md")));
        StoreConfig imap;
        imap.type = QStringLiteral("IMAP");
        imap.name = QStringLiteral("Work");
        imap.host = QStringLiteral("imap.example.com");
        imap.user = QStringLiteral("ann");
        p.stores.push_back(imap);
        p.outbox = env->TempPath(QStringLiteral("queue"));
        p.addressBooks.push_back(
            {QStringLiteral("People"), env->TempPath(QStringLiteral("p.vcf"))});
        WriteProfile(p);
        WhenDialogShows<frmProfileEditor>(this, [&](frmProfileEditor* e) {
            e->txtSenderName->setText(QStringLiteral("Ann E."));
            Click(e, QDialogButtonBox::Ok);
        });
        QVERIFY(EditMailProfile(nullptr, QStringLiteral("Multi")));
        Profile saved;
        QVERIFY(ReadProfile(QStringLiteral("Multi"), &saved));
        QCOMPARE(saved.senderName, QStringLiteral("Ann E."));
        QCOMPARE(saved.stores.size(), size_t(2));
        QCOMPARE(saved.stores[0].path, p.stores[0].path);
        QCOMPARE(saved.stores[1].host, imap.host);
        QCOMPARE(saved.stores[1].name, imap.name);
        QCOMPARE(saved.outbox, p.outbox);
        QCOMPARE(saved.addressBooks.size(), size_t(1));
        QCOMPARE(saved.addressBooks[0].name, QStringLiteral("People"));
    }

    void editorRefusesBadNames_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "  ";
        QTest::newRow("General") << "general";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("another profile's") << "Local";
    }
    void editorRefusesBadNames() {
        QFETCH(QString, name);
        EnsureProfilesFile();
        const QByteArray before = TestEnvironment::ReadFile(ProfilesFilePath());
        bool stayedOpen = false;
        WhenDialogShows<frmProfileEditor>(this, [&](frmProfileEditor* e) {
            e->txtName->setText(name);
            Click(e, QDialogButtonBox::Ok);
            stayedOpen = e->isVisible();
            Click(e, QDialogButtonBox::Cancel);
        });
        QVERIFY(!EditMailProfile(nullptr, QString()));
        QVERIFY(stayedOpen);
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(TestEnvironment::ReadFile(ProfilesFilePath()), before);
    }

    // The recipient chooser lists the profile's address book under the
    // caller's title; the "To" button (its access key), Enter in the find
    // box and Delete in the well fill and empty the recipient well, and OK
    // returns the well as To recipients; Cancel raises the cancelled error.
    void recipientChooser_data() {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QString>("find");
        QTest::addColumn<int>("removeFromWell");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("recipients");
        const QString ann = "Ann Example|SMTP:ann@example.com|1";
        const QString cy = "Cy Person|SMTP:cy@example.org|1";
        QTest::newRow("two people") << QList<int>{0, 2} << "" << -1 << true << QStringList{ann, cy};
        QTest::newRow("a group") << QList<int>{3} << "" << -1 << true << QStringList{"Team||1"};
        QTest::newRow("none") << QList<int>{} << "" << -1 << true << QStringList{};
        QTest::newRow("typed and taken twice")
            << QList<int>{2} << "CY" << -1 << true << QStringList{cy};
        QTest::newRow("taken out again") << QList<int>{0, 2} << "" << 0 << true << QStringList{cy};
        QTest::newRow("cancel") << QList<int>{1} << "" << -1 << false << QStringList{};
    }
    void recipientChooser() {
        QFETCH(QList<int>, rows);
        QFETCH(QString, find);
        QFETCH(int, removeFromWell);
        QFETCH(bool, ok);
        QFETCH(QStringList, recipients);
        const QString vcf = env->WriteFile(
            QStringLiteral("people.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\n"
                                          "FN:Ann Example\r\nEMAIL:ann@example.com\r\nEND:VCARD\r\n"
                                          "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:b\r\n"
                                          "FN:Bob Sample\r\nEMAIL:bob@example.net\r\nEND:VCARD\r\n"
                                          "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c\r\n"
                                          "FN:Cy Person\r\nEMAIL:cy@example.org\r\nEND:VCARD\r\n"
                                          "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\n"
                                          "FN:Team\r\nMEMBER:urn:uuid:a\r\nEND:VCARD\r\n");
        Profile p = LocalProfile(QStringLiteral("Book"), env->TempPath(QStringLiteral("md")));
        p.addressBooks.push_back({QStringLiteral("People"), vcf});
        WriteProfile(p);
        Session s;
        s.Logon(p.name, false);

        QString title, label;
        QStringList listed;
        WhenDialogShows<frmAddressBook>(this, [&](frmAddressBook* d) {
            title = d->windowTitle();
            label = d->cmdTo->text();
            for (int i = 0; i < d->lstEntries->count(); ++i)
                listed << d->lstEntries->item(i)->text();
            for (int r : rows)
                d->lstEntries->item(r)->setSelected(true);
            d->activateWindow(); // access keys work in the active window
            QVERIFY(QTest::qWaitForWindowActive(d));
            QTest::keyClick(d->lstEntries, Qt::Key_T, Qt::AltModifier);
            QTRY_COMPARE(d->lstTo->count(), rows.size()); // the button clicks after a blink
            if (!find.isEmpty()) {
                QTest::keyClicks(d->txtFind, find);
                QTest::keyClick(d->txtFind, Qt::Key_Return);
            }
            QVERIFY(d->isVisible()); // Enter took the match, it did not close the dialog
            if (removeFromWell >= 0 && d->lstTo->item(removeFromWell)) {
                d->lstTo->item(removeFromWell)->setSelected(true);
                QTest::keyClick(d->lstTo, Qt::Key_Delete);
            }
            Click(d, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        });
        QStringList got;
        long error = 0;
        try {
            auto chosen = s.AddressBook(QStringLiteral("Pick Them"), QStringLiteral("&To"));
            for (const auto& r : *chosen)
                got << QStringLiteral("%1|%2|%3").arg(r->Name(), r->Address()).arg(r->Type());
        } catch (const MailError& e) {
            error = e.number;
        }
        QCOMPARE(title, QStringLiteral("Pick Them"));
        QCOMPARE(label, QStringLiteral("&To ->"));
        QCOMPARE(listed,
                 (QStringList{"Ann Example <ann@example.com>", "Bob Sample <bob@example.net>",
                              "Cy Person <cy@example.org>", "Team (list)"}));
        QCOMPARE(error, ok ? 0L : long(MailErr::UserCancel));
        QCOMPARE(got, recipients);
    }
};

ROSTREL_TEST_MAIN(tst_MailDialogs)
#include "tst_maildialogs.moc"
