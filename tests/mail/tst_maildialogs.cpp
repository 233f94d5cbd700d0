// The mail dialogs driven as a user would: the profile chooser at logon, the
// profile editor behind its New and Edit buttons, and the recipient chooser.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/mail/Credentials.h"
#include "core/mail/Mail.h"
#include "core/mail/MailError.h"
#include "core/mail/Profiles.h"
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
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Returns the first push button whose text equals `text` exactly, access-key ampersand included,
// as in "&New...". It returns nullptr when no label matches, and callers click the result at once,
// so the label passed must be the button's current text.
QPushButton* Button(QDialog* d, const QString& text) {
    for (auto* b : d->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Takes the first QDialogButtonBox found among the dialog's children and clicks its standard
// button. The dialog must have such a box holding `which`, because the result of button() is used
// without a check.
void Click(QDialog* d, QDialogButtonBox::StandardButton which) {
    d->findChild<QDialogButtonBox*>()->button(which)->click();
}

// Chooses the entry of a kind or security box by its stored value.
void Pick(QComboBox* c, const QString& value) {
    // findData gives -1 when no entry stores `value`. QVERIFY2 then fails the test, reports the
    // missing value, and returns from Pick, so setCurrentIndex is never reached with -1.
    const int i = c->findData(value);
    QVERIFY2(i >= 0, qPrintable(value));
    c->setCurrentIndex(i);
}

// Reads the stored value, not the shown text, so comparisons use values such as "IMAP" whatever
// label the box displays.
QString Value(const QComboBox* c) {
    return c->currentData().toString();
}

// Collects the item texts in row order. This lets the address-book list be compared as one joined
// string against the paths that were added.
QStringList BookPaths(const QListWidget* l) {
    QStringList out;
    for (int i = 0; i < l->count(); ++i)
        out << l->item(i)->text();
    return out;
}

// Lists the display texts in index order, which is the order the chooser offers its profiles.
QStringList Items(const QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

} // namespace

// Each test function, and each data row of it, gets a fresh TestEnvironment in init. cleanup drops
// the session and then the environment, so no profile file or queued answer carries over to the
// next run.
class tst_MailDialogs : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnvironment> env;

    // Files under the temporary HOME/XDG root whose bytes contain `secret`.
    QStringList FilesContaining(const QByteArray& secret) const {
        // Walks every file under the temporary root recursively, hidden ones included, and matches
        // raw bytes. A secret written anywhere under that root, in any format that keeps its
        // bytes, is reported by path.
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
    // QtTest calls this before every test function and data row. The keyring is switched off, so
    // saving a password takes the no-keyring path that newThenEdit and
    // fitsAndKeepsPasswordsInMemory check for.
    void init() {
        env = std::make_unique<TestEnvironment>();
        SetKeyringEnabled(false);
    }
    void cleanup() {
        // The shared session is reset first and the environment destroyed after it.
        MailSession().reset();
        env.reset();
    }

    // A logon without a profile name asks; OK logs on with the choice,
    // Cancel raises the cancelled error and leaves the session logged off.
    void logonChooser_data() {
        // Name of the profile to select in the chooser; an empty value means the preselected entry
        // is left alone.
        QTest::addColumn<QString>("pick"); // empty: keep the preselected one
        QTest::addColumn<bool>("ok");
        // Expected ProfileName() after Logon returns or throws; it is empty for the cancel row.
        QTest::addColumn<QString>("loggedOn");
        QTest::newRow("default preselected") << QString() << true << "Home";
        QTest::newRow("other profile") << "Work" << true << "Work";
        // The cancel row selects Work first, to show that a selection made before Cancel is not
        // logged on.
        QTest::newRow("cancel") << "Work" << false << QString();
    }
    void logonChooser() {
        QFETCH(QString, pick);
        QFETCH(bool, ok);
        QFETCH(QString, loggedOn);
        // Two profiles, each with its own temporary mail directory, so the chooser has more than
        // one entry to offer.
        for (const char* n : {"Home", "Work"})
            WriteProfile(LocalProfile(QLatin1String(n), env->TempPath(QLatin1String(n))));
        // The default profile is the entry the chooser is expected to preselect.
        SetDefaultProfileName(QStringLiteral("Home"));

        QStringList offered;
        QString preselected;
        // The handler is registered before Logon, because the chooser is modal and opens inside
        // Logon. It records the offered list and the selection before it changes either.
        WhenDialogShows<frmProfiles>(this, [&](frmProfiles* d) {
            offered = Items(d->cboProfiles);
            preselected = d->cboProfiles->currentText();
            if (!pick.isEmpty())
                d->cboProfiles->setCurrentText(pick);
            // Closing the chooser with OK or Cancel hands control back to Logon.
            Click(d, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        });
        Session s;
        long error = 0;
        try {
            // An empty profile name is what makes Logon open the chooser instead of logging on
            // directly.
            s.Logon(QString(), true);
        } catch (const MailError& e) {
            // error stays 0 when Logon returns. On cancel it holds the MailError number, which is
            // compared with UserCancel below.
            error = e.number;
        }
        // The profiles are offered in the order Home, Work.
        QCOMPARE(offered, (QStringList{"Home", "Work"}));
        QCOMPARE(preselected, QStringLiteral("Home"));
        QCOMPARE(error, ok ? 0L : long(MailErr::UserCancel));
        QCOMPARE(s.LoggedOn(), ok);
        QCOMPARE(s.ProfileName(), loggedOn);
    }

    // New writes what was typed into Profiles.ini and selects it; Edit shows
    // it again, and a rename replaces the old section. Passwords reach no file.
    void newThenEdit() {
        // Two distinct byte strings are typed as passwords and then searched for in every file
        // under the temporary root.
        const QByteArray storePw = "st0re-Secret-71";
        const QByteArray smtpPw = "smtp-Secret-93";
        const QString book1 = env->TempPath(QStringLiteral("a.vcf"));
        // The second address-book entry is a folder path, not a file, so the list takes both kinds
        // of entry.
        const QString book2 = env->TempPath(QStringLiteral("books"));
        // After this the chooser offers only "Local", as the next check asserts.
        EnsureProfilesFile();

        // The same chooser object is executed twice. The second run therefore also shows whether
        // the list picked up the profile made by New.
        frmProfiles chooser;
        QCOMPARE(Items(chooser.cboProfiles), QStringList{"Local"});
        QString selectedAfterNew;
        // The editor handler is registered inside the chooser handler, because the editor only
        // opens when New is clicked during the chooser's exec.
        WhenDialogShows<frmProfiles>(this, [&](frmProfiles* d) {
            WhenDialogShows<frmProfileEditor>(this, [&](frmProfileEditor* e) {
                // The name is typed with spaces at both ends; the saved section "Office" shows
                // that they are trimmed.
                e->txtName->setText(QStringLiteral(" Office "));
                e->txtSenderName->setText(QStringLiteral("Ann Example"));
                e->txtSenderAddress->setText(QStringLiteral("ann@example.com"));
                Pick(e->cboStoreType, QStringLiteral("IMAP"));
                e->txtStoreHost->setText(QStringLiteral("imap.example.com"));
                // Non-default port numbers show that the saved port is the one typed, not a
                // default for the kind.
                e->txtStorePort->setText(QStringLiteral("1993"));
                Pick(e->cboStoreSecurity, QStringLiteral("STARTTLS"));
                e->txtStoreUser->setText(QStringLiteral("ann"));
                e->txtStorePassword->setText(QString::fromLatin1(storePw));
                e->txtStoreCert->setText(QStringLiteral("/etc/imap.pem"));
                Pick(e->cboTransport, QStringLiteral("SMTP"));
                e->txtSmtpHost->setText(QStringLiteral("smtp.example.com"));
                e->txtSmtpPort->setText(QStringLiteral("1465"));
                Pick(e->cboTransportSecurity, QStringLiteral("SMTPS"));
                e->txtSmtpUser->setText(QStringLiteral("ann.smtp"));
                e->txtSmtpPassword->setText(QString::fromLatin1(smtpPw));
                // Paths are added to the list directly, without the browse buttons.
                e->lstAddressBooks->addItems({book1, book2});
                Click(e, QDialogButtonBox::Ok);
            });
            // New runs the editor modally. Once it returns, the chooser's selection already names
            // the new profile.
            Button(d, QStringLiteral("&New..."))->click();
            selectedAfterNew = d->cboProfiles->currentText();
            // The chooser is cancelled, yet the checks below find Office in the file, so New saves
            // even when the chooser is not accepted.
            Click(d, QDialogButtonBox::Cancel);
        });
        QCOMPARE(chooser.exec(), int(QDialog::Rejected));
        QCOMPARE(selectedAfterNew, QStringLiteral("Office"));

        {
            // The file is read with QSettings directly, not through ReadProfile, so the exact key
            // layout is checked.
            QSettings ini(ProfilesFilePath(), QSettings::IniFormat);
            // Lists are stored as QSettings arrays: a size key and entries numbered from 1.
            // DefaultProfile is still Local after New. No password key appears among the expected
            // keys.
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
            // Both sides are compared as strings, so a port written as 1993 matches whether
            // QSettings returns it as text or as a number. A failing key is named in the message.
            for (const auto& [key, value] : expected)
                QVERIFY2(ini.value(key).toString() == value.toString(), qPrintable(key));
        }
        // Without a keyring the user is told the password was not kept.
        QCOMPARE(env->boxes->shown.size(), 1);
        // The single box counted above must mention the keyring.
        QVERIFY(env->boxes->shown[0].text.contains(QStringLiteral("keyring")));

        // The editor's fields are captured in a fixed order and compared with one expected list
        // after exec returns.
        QStringList shownOnEdit;
        WhenDialogShows<frmProfiles>(this, [&](frmProfiles* d) {
            // Office is selected before Edit is clicked, so the editor opens on that profile
            // rather than on Local.
            d->cboProfiles->setCurrentText(QStringLiteral("Office"));
            WhenDialogShows<frmProfileEditor>(this, [&](frmProfileEditor* e) {
                // The two password fields are expected to come back empty, because nothing was
                // stored for them while the keyring was off.
                shownOnEdit = QStringList{e->txtName->text(),
                                          e->txtSenderAddress->text(),
                                          Value(e->cboStoreType),
                                          e->txtStoreHost->text(),
                                          e->txtStorePort->text(),
                                          Value(e->cboStoreSecurity),
                                          e->txtStorePassword->text(),
                                          Value(e->cboTransportSecurity),
                                          e->txtSmtpUser->text(),
                                          e->txtSmtpPassword->text(),
                                          BookPaths(e->lstAddressBooks).join(QLatin1Char('\n'))};
                // A rename. The checks below find only "Office 2", so the old section is gone and
                // not copied.
                e->txtName->setText(QStringLiteral("Office 2"));
                e->txtSenderName->setText(QStringLiteral("Ann E."));
                Click(e, QDialogButtonBox::Ok);
            });
            Button(d, QStringLiteral("&Edit..."))->click();
            // OK on the chooser makes exec return Accepted, and ChosenProfile gives the renamed
            // profile.
            Click(d, QDialogButtonBox::Ok);
        });
        QCOMPARE(chooser.exec(), int(QDialog::Accepted));
        QCOMPARE(chooser.ChosenProfile(), QStringLiteral("Office 2"));
        QCOMPARE(shownOnEdit,
                 (QStringList{"Office", "ann@example.com", "IMAP", "imap.example.com", "1993",
                              "STARTTLS", "", "SMTPS", "ann.smtp", "", book1 + '\n' + book2}));
        // Only the two sections remain, which shows that the rename replaced Office.
        QCOMPARE(ProfileNames(), (QStringList{"Local", "Office 2"}));
        Profile p;
        QVERIFY(ReadProfile(QStringLiteral("Office 2"), &p));
        QCOMPARE(p.senderName, QStringLiteral("Ann E."));
        QCOMPARE(p.transport.host, QStringLiteral("smtp.example.com"));
        QCOMPARE(p.stores.at(0).host, QStringLiteral("imap.example.com"));

        // The walk does find the profiles file, so the empty results that follow are not caused by
        // a walk that sees nothing.
        QVERIFY(!FilesContaining("Office").isEmpty()); // the search does see Profiles.ini
        QCOMPARE(FilesContaining(storePw), QStringList());
        QCOMPARE(FilesContaining(smtpPw), QStringList());
    }

    // Every kind of store and transport goes through the editor and back:
    // only the fields of the chosen kinds show, and what is saved is what
    // was typed; the file holds no field of another kind.
    void roundTripKinds_data() {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("transport");
        QTest::newRow("Maildir, no transport") << "Maildir"
                                               << "None";
        QTest::newRow("Maildir, sendmail") << "Maildir"
                                           << "Sendmail";
        QTest::newRow("IMAP, SMTP") << "IMAP"
                                    << "SMTP";
    }
    void roundTripKinds() {
        QFETCH(QString, store);
        QFETCH(QString, transport);
        // Every row that is not IMAP uses Maildir, which has a path field instead of server
        // fields.
        const bool imap = store == QLatin1String("IMAP");
        const QString md = env->TempPath(QStringLiteral("mail"));
        const QString cert = env->TempPath(QStringLiteral("server.pem"));
        const QString book = env->TempPath(QStringLiteral("people.vcf"));
        const QString sendmail = env->TempPath(QStringLiteral("my-sendmail"));
        // The folder chooser is replaced so that the path browse button and the add-folder button
        // both receive `md` without a real dialog. It is reset at the end of the test.
        SetFolderChooser([&](QWidget*, const QString&, const QString&) { return md; });
        // For each field, finds the tab page that contains it and tests visibility relative to
        // that page. A field on a page that is not in front still counts as shown. The result
        // follows the order of the initializer list, which is also the order in which
        // expectedShown is built.
        auto visible = [](frmProfileEditor* e) {
            QStringList shown;
            for (QWidget* w : std::initializer_list<QWidget*>{
                     e->txtStorePath, e->txtStoreHost, e->txtStorePort, e->txtStoreUser,
                     e->txtStorePassword, e->txtStoreCert, e->txtSmtpHost, e->txtSmtpPort,
                     e->txtSmtpUser, e->txtSmtpPassword, e->txtSmtpCert, e->txtSendmail}) {
                // Visible on its own page, whichever page is in front.
                QWidget* page = nullptr;
                for (int i = 0; i < e->tabPages->count(); ++i)
                    if (e->tabPages->widget(i)->isAncestorOf(w))
                        page = e->tabPages->widget(i);
                if (page && w->isVisibleTo(page))
                    shown << w->objectName();
            }
            return shown;
        };
        QStringList expectedShown;
        // The lambda reports objectName(), so each field is given a short name to compare against.
        auto name = [](QWidget* w, const char* n) { w->setObjectName(QLatin1String(n)); };
        QStringList shownNew, shownEdit;
        WhenDialogShows<frmProfileEditor>(this, [&](frmProfileEditor* e) {
            name(e->txtStorePath, "path");
            name(e->txtStoreHost, "imap");
            name(e->txtStorePort, "imapPort");
            name(e->txtStoreUser, "imapUser");
            name(e->txtStorePassword, "imapPw");
            name(e->txtStoreCert, "imapCert");
            name(e->txtSmtpHost, "smtp");
            name(e->txtSmtpPort, "smtpPort");
            name(e->txtSmtpUser, "smtpUser");
            name(e->txtSmtpPassword, "smtpPw");
            name(e->txtSmtpCert, "smtpCert");
            name(e->txtSendmail, "sendmail");
            e->txtName->setText(QStringLiteral("Kinds"));
            e->txtSenderName->setText(QStringLiteral("Ann"));
            e->txtSenderAddress->setText(QStringLiteral("ann@example.org"));
            Pick(e->cboStoreType, store);
            Pick(e->cboTransport, transport);
            if (imap) {
                e->txtStoreHost->setText(QStringLiteral("imap.example.org"));
                e->txtStorePort->setText(QStringLiteral("143"));
                Pick(e->cboStoreSecurity, QStringLiteral("STARTTLS"));
                e->txtStoreUser->setText(QStringLiteral("ann"));
                // The queued file is what the next file dialog answers, and the browse click that
                // follows takes it.
                env->ChooseFile(cert);
                e->cmdBrowseStoreCert->click();
            } else {
                // With the folder chooser replaced, this fills the Maildir path with `md`.
                e->cmdBrowseStorePath->click();
            }
            if (transport == QLatin1String("SMTP")) {
                e->txtSmtpHost->setText(QStringLiteral("smtp.example.org"));
                e->txtSmtpPort->setText(QStringLiteral("2525"));
                Pick(e->cboTransportSecurity, QStringLiteral("STARTTLS"));
                e->txtSmtpUser->setText(QStringLiteral("ann.s"));
                env->ChooseFile(cert);
                e->cmdBrowseSmtpCert->click();
            } else if (transport == QLatin1String("Sendmail")) {
                env->ChooseFile(sendmail);
                e->cmdBrowseSendmail->click();
            }
            // A file book is added, then a folder book (md again, from the folder chooser). Row 1,
            // the folder, is removed, so exactly one book, the file, must be saved.
            env->ChooseFile(book);
            e->cmdAddBookFile->click();
            e->cmdAddBookFolder->click();
            e->lstAddressBooks->item(1)->setSelected(true);
            e->cmdRemoveBook->click(); // the folder goes again
            // Visibility is captured before OK, because the dialog closes on OK.
            shownNew = visible(e);
            Click(e, QDialogButtonBox::Ok);
        });
        // An empty name opens the editor for a new profile, and the name of the saved profile is
        // returned.
        QCOMPARE(EditMailProfile(nullptr, QString()), QStringLiteral("Kinds"));
        // expectedShown is built in the same order as the field list inside `visible`: store
        // fields first, then transport fields.
        if (imap)
            expectedShown << "imap"
                          << "imapPort"
                          << "imapUser"
                          << "imapPw"
                          << "imapCert";
        else
            expectedShown << "path";
        if (transport == QLatin1String("SMTP"))
            expectedShown << "smtp"
                          << "smtpPort"
                          << "smtpUser"
                          << "smtpPw"
                          << "smtpCert";
        else if (transport == QLatin1String("Sendmail"))
            expectedShown << "sendmail";
        QCOMPARE(shownNew, expectedShown);

        Profile p;
        QVERIFY(ReadProfile(QStringLiteral("Kinds"), &p));
        QCOMPARE(p.senderAddress, QStringLiteral("ann@example.org"));
        QCOMPARE(p.stores.size(), size_t(1));
        QCOMPARE(p.stores[0].type, store);
        // Fields of the kind not chosen come back empty, and ports come back 0.
        QCOMPARE(p.stores[0].path, imap ? QString() : md);
        QCOMPARE(p.stores[0].host, imap ? QStringLiteral("imap.example.org") : QString());
        QCOMPARE(p.stores[0].port, imap ? 143 : 0);
        QCOMPARE(p.stores[0].trustedCertificate, imap ? cert : QString());
        QCOMPARE(p.transport.type, transport);
        QCOMPARE(p.transport.host, transport == QLatin1String("SMTP")
                                       ? QStringLiteral("smtp.example.org")
                                       : QString());
        QCOMPARE(p.transport.port, transport == QLatin1String("SMTP") ? 2525 : 0);
        QCOMPARE(p.transport.trustedCertificate,
                 transport == QLatin1String("SMTP") ? cert : QString());
        if (transport == QLatin1String("Sendmail"))
            QCOMPARE(p.transport.command, sendmail);
        QCOMPARE(p.addressBooks.size(), size_t(1));
        QCOMPARE(p.addressBooks[0].path, book);
        {
            QSettings ini(ProfilesFilePath(), QSettings::IniFormat);
            // contains() checks that keys of the other kind are absent from the file, not just
            // stored empty.
            QCOMPARE(ini.contains(QStringLiteral("Kinds/Stores/1/Host")), imap);
            QCOMPARE(ini.contains(QStringLiteral("Kinds/Stores/1/Path")), !imap);
            QCOMPARE(ini.contains(QStringLiteral("Kinds/Transport/Host")),
                     transport == QLatin1String("SMTP"));
        }

        // The second run opens the editor on the saved profile. The object names are set again
        // because this is a new editor instance.
        WhenDialogShows<frmProfileEditor>(this, [&](frmProfileEditor* e) {
            name(e->txtStorePath, "path");
            name(e->txtStoreHost, "imap");
            name(e->txtStorePort, "imapPort");
            name(e->txtStoreUser, "imapUser");
            name(e->txtStorePassword, "imapPw");
            name(e->txtStoreCert, "imapCert");
            name(e->txtSmtpHost, "smtp");
            name(e->txtSmtpPort, "smtpPort");
            name(e->txtSmtpUser, "smtpUser");
            name(e->txtSmtpPassword, "smtpPw");
            name(e->txtSmtpCert, "smtpCert");
            name(e->txtSendmail, "sendmail");
            shownEdit = visible(e);
            QCOMPARE(Value(e->cboStoreType), store);
            QCOMPARE(Value(e->cboTransport), transport);
            Click(e, QDialogButtonBox::Ok);
        });
        // Opening with an existing name edits that profile and returns its name.
        QCOMPARE(EditMailProfile(nullptr, QStringLiteral("Kinds")), QStringLiteral("Kinds"));
        QCOMPARE(shownEdit, expectedShown);
        Profile again;
        QVERIFY(ReadProfile(QStringLiteral("Kinds"), &again));
        // Accepting without changes leaves every compared value as it was before.
        QCOMPARE(again.stores[0].host, p.stores[0].host);
        QCOMPARE(again.stores[0].path, p.stores[0].path);
        QCOMPARE(again.transport.host, p.transport.host);
        QCOMPARE(again.transport.command, p.transport.command);
        SetFolderChooser(nullptr);
    }

    // The editor fits a 1024 x 768 screen, whichever kinds are chosen, and
    // says that a password is not stored when no keyring runs; the
    // password typed is kept in memory for the run and reaches no file.
    void fitsAndKeepsPasswordsInMemory() {
        // Creates the profiles file, which holds Local, the profile edited below.
        EnsureProfilesFile();
        QSize largest;
        QString note;
        WhenDialogShows<frmProfileEditor>(this, [&](frmProfileEditor* e) {
            Pick(e->cboStoreType, QStringLiteral("IMAP"));
            Pick(e->cboTransport, QStringLiteral("SMTP"));
            // Each tab is brought to the front in turn. processEvents lets the layout settle
            // before both the current size and the size hint are folded into the running maximum.
            for (int i = 0; i < e->tabPages->count(); ++i) {
                e->tabPages->setCurrentIndex(i);
                QApplication::processEvents();
                largest = largest.expandedTo(e->size()).expandedTo(e->sizeHint());
            }
            note = e->lblSmtpPasswordNote->text();
            e->txtStoreHost->setText(QStringLiteral("imap.example.org"));
            e->txtSmtpHost->setText(QStringLiteral("smtp.example.org"));
            e->txtSmtpUser->setText(QStringLiteral("ann"));
            e->txtSmtpPassword->setText(QStringLiteral("in-Memory-77"));
            Click(e, QDialogButtonBox::Ok);
        });
        // Editing an existing profile returns its own name.
        QCOMPARE(EditMailProfile(nullptr, QStringLiteral("Local")), QStringLiteral("Local"));
        // The limit of 1000 x 700 is 24 pixels narrower and 68 pixels lower than a 1024 x 768
        // screen.
        QVERIFY2(largest.width() <= 1000 && largest.height() <= 700,
                 qPrintable(QStringLiteral("%1 x %2").arg(largest.width()).arg(largest.height())));
        QVERIFY2(note.contains(QStringLiteral("not stored")), qPrintable(note));
        // With the keyring off, the transport password can still be read back for this run, yet
        // the next check finds it in no file.
        QCOMPARE(KeyringRead(CredentialKey(QStringLiteral("Local"), TransportAccount())),
                 std::optional<QString>(QStringLiteral("in-Memory-77")));
        QCOMPARE(FilesContaining("in-Memory-77"), QStringList());
    }

    // A bad e-mail address, port or missing server is refused with a
    // message on its page, and nothing is saved.
    void refusesBadFields_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("says");
        // The page column is the tab the editor must bring to the front: 0 for the sender address,
        // 1 for store fields, 2 for transport fields, as the rows map them.
        QTest::newRow("address without domain") << "address"
                                                << "ann@" << 0 << "The sender address";
        QTest::newRow("address with blank") << "address"
                                            << "ann x@example.org" << 0 << "The sender address";
        QTest::newRow("two at signs") << "address"
                                      << "a@b@example.org" << 0 << "The sender address";
        QTest::newRow("IMAP port 0") << "imapPort"
                                     << "0" << 1 << "port";
        // 70000 is above the largest TCP port, 65535.
        QTest::newRow("IMAP port too large") << "imapPort"
                                             << "70000" << 1 << "port";
        QTest::newRow("SMTP port no number") << "smtpPort"
                                             << "25a" << 2 << "port";
        QTest::newRow("no IMAP server") << "imapHost"
                                        << "" << 1 << "IMAP server";
        QTest::newRow("no SMTP server") << "smtpHost"
                                        << "" << 2 << "SMTP server";
        // The base fields set an SMTP user, so choosing no transport security with that user is
        // refused with a message about encryption.
        QTest::newRow("password in the clear") << "smtpSecurity"
                                               << "None" << 2 << "encryption";
    }
    void refusesBadFields() {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(int, page);
        QFETCH(QString, says);
        EnsureProfilesFile();
        // The file's bytes are kept so that any write, even one with identical values, would show
        // in the final comparison.
        const QByteArray before = TestEnvironment::ReadFile(ProfilesFilePath());
        bool stayedOpen = false;
        int shownPage = -1;
        WhenDialogShows<frmProfileEditor>(this, [&](frmProfileEditor* e) {
            e->txtName->setText(QStringLiteral("Bad"));
            e->txtSenderAddress->setText(QStringLiteral("ann@example.org"));
            Pick(e->cboStoreType, QStringLiteral("IMAP"));
            e->txtStoreHost->setText(QStringLiteral("imap.example.org"));
            Pick(e->cboTransport, QStringLiteral("SMTP"));
            e->txtSmtpHost->setText(QStringLiteral("smtp.example.org"));
            e->txtSmtpUser->setText(QStringLiteral("ann"));
            // Valid values are filled in first, and then exactly one field per row is made bad.
            // The final branch handles the smtpSecurity row.
            if (field == QLatin1String("address"))
                e->txtSenderAddress->setText(value);
            else if (field == QLatin1String("imapPort"))
                e->txtStorePort->setText(value);
            else if (field == QLatin1String("smtpPort"))
                e->txtSmtpPort->setText(value);
            else if (field == QLatin1String("imapHost"))
                e->txtStoreHost->setText(value);
            else if (field == QLatin1String("smtpHost"))
                e->txtSmtpHost->setText(value);
            else
                Pick(e->cboTransportSecurity, value);
            // OK is refused: the dialog stays visible, and its current tab moves to the page of
            // the bad field.
            Click(e, QDialogButtonBox::Ok);
            stayedOpen = e->isVisible();
            shownPage = e->tabPages->currentIndex();
            // Cancel then closes the editor, so EditMailProfile returns an empty name.
            Click(e, QDialogButtonBox::Cancel);
        });
        QVERIFY(EditMailProfile(nullptr, QString()).isEmpty());
        QVERIFY(stayedOpen);
        QCOMPARE(shownPage, page);
        // Exactly one message box was shown for the refusal.
        QCOMPARE(env->boxes->shown.size(), 1);
        QVERIFY2(env->boxes->shown[0].text.contains(says), qPrintable(env->boxes->shown[0].text));
        QCOMPARE(TestEnvironment::ReadFile(ProfilesFilePath()), before);
    }

    // A name QSettings cannot hold as a section, or one another profile
    // already has, is refused with a message and the editor stays open;
    // Profiles.ini is left as it was.
    // Saving from the editor keeps what it does not show: the stores after
    // the first, the Outbox folder and the names of the address books.
    void editorKeepsWhatItDoesNotShow() {
        // Creates the profiles file before the multi-store profile is written into it.
        EnsureProfilesFile();
        // Starts from a local profile and appends an IMAP store as the second store. The editor
        // only shows the first store.
        Profile p = LocalProfile(QStringLiteral("Multi"), env->TempPath(QStringLiteral("md")));
        StoreConfig imap;
        imap.type = QStringLiteral("IMAP");
        imap.name = QStringLiteral("Work");
        imap.host = QStringLiteral("imap.example.com");
        imap.user = QStringLiteral("ann");
        p.stores.push_back(imap);
        // An outbox and a named address book are both set, though the editor's fields show neither
        // value.
        p.outbox = env->TempPath(QStringLiteral("queue"));
        p.addressBooks.push_back(
            {QStringLiteral("People"), env->TempPath(QStringLiteral("p.vcf"))});
        WriteProfile(p);
        // Only the sender name changes, so every other difference found after saving would come
        // from the editor's write.
        WhenDialogShows<frmProfileEditor>(this, [&](frmProfileEditor* e) {
            e->txtSenderName->setText(QStringLiteral("Ann E."));
            Click(e, QDialogButtonBox::Ok);
        });
        QCOMPARE(EditMailProfile(nullptr, QStringLiteral("Multi")), QStringLiteral("Multi"));
        Profile saved;
        QVERIFY(ReadProfile(QStringLiteral("Multi"), &saved));
        QCOMPARE(saved.senderName, QStringLiteral("Ann E."));
        // Both stores survive, and the second keeps its host and name.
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
        // Spaces only, which leaves an empty name once trimmed.
        QTest::newRow("empty") << "  ";
        // The lowercase spelling is refused too, so the check on the reserved section name does
        // not depend on case.
        QTest::newRow("General") << "general";
        // Slash separates key levels in QSettings, so such a name would not stay a single section.
        QTest::newRow("slash") << "a/b";
        QTest::newRow("backslash") << "a\\b";
        // The name of a profile that already exists.
        QTest::newRow("another profile's") << "Local";
    }
    void editorRefusesBadNames() {
        QFETCH(QString, name);
        EnsureProfilesFile();
        const QByteArray before = TestEnvironment::ReadFile(ProfilesFilePath());
        bool stayedOpen = false;
        // After OK is refused the dialog is still visible; Cancel then closes it.
        WhenDialogShows<frmProfileEditor>(this, [&](frmProfileEditor* e) {
            e->txtName->setText(name);
            Click(e, QDialogButtonBox::Ok);
            stayedOpen = e->isVisible();
            Click(e, QDialogButtonBox::Cancel);
        });
        // A refused save returns an empty name from EditMailProfile.
        QVERIFY(EditMailProfile(nullptr, QString()).isEmpty());
        QVERIFY(stayedOpen);
        QCOMPARE(env->boxes->shown.size(), 1);
        // The profiles file is byte-for-byte unchanged after the refusal.
        QCOMPARE(TestEnvironment::ReadFile(ProfilesFilePath()), before);
    }

    // The recipient chooser lists the profile's address book under the
    // caller's title; the "To" button (its access key), Enter in the find
    // box and Delete in the well fill and empty the recipient well, and OK
    // returns the well as To recipients; Cancel raises the cancelled error.
    void recipientChooser_data() {
        // rows are indices into the entry list, selected before the To key. removeFromWell is the
        // well row to delete, or -1 for none.
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QString>("find");
        QTest::addColumn<int>("removeFromWell");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("recipients");
        // A recipient is written as Name|Address|Type, where Type is the number Type() returns.
        const QString ann = "Ann Example|SMTP:ann@example.com|1";
        const QString cy = "Cy Person|SMTP:cy@example.org|1";
        QTest::newRow("two people") << QList<int>{0, 2} << "" << -1 << true << QStringList{ann, cy};
        // The group comes back under its name with an empty address.
        QTest::newRow("a group") << QList<int>{3} << "" << -1 << true << QStringList{"Team||1"};
        QTest::newRow("none") << QList<int>{} << "" << -1 << true << QStringList{};
        // Cy is taken with the To key, then "CY" is typed in the find box and Enter is pressed. A
        // single Cy is still expected, so the match is found regardless of case and is not added a
        // second time.
        QTest::newRow("typed and taken twice")
            << QList<int>{2} << "CY" << -1 << true << QStringList{cy};
        // Row 0 of the well, Ann, is deleted, which leaves only Cy.
        QTest::newRow("taken out again") << QList<int>{0, 2} << "" << 0 << true << QStringList{cy};
        QTest::newRow("cancel") << QList<int>{1} << "" << -1 << false << QStringList{};
    }
    void recipientChooser() {
        QFETCH(QList<int>, rows);
        QFETCH(QString, find);
        QFETCH(int, removeFromWell);
        QFETCH(bool, ok);
        QFETCH(QStringList, recipients);
        // Three people in vCard 3.0 and one group card in vCard 4.0. The group is listed as "Team
        // (list)".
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
        // A named logon opens no chooser.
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
            // Alt access keys only reach the active window, so the dialog is activated and the
            // test waits until it is active.
            d->activateWindow(); // access keys work in the active window
            QVERIFY(QTest::qWaitForWindowActive(d));
            // Alt+T is sent to the entry list, and it triggers the "&To ->" button through its
            // access key.
            QTest::keyClick(d->lstEntries, Qt::Key_T, Qt::AltModifier);
            // QTRY_COMPARE polls, because the button's click is delayed.
            QTRY_COMPARE(d->lstTo->count(), rows.size()); // the button clicks after a blink
            if (!find.isEmpty()) {
                QTest::keyClicks(d->txtFind, find);
                QTest::keyClick(d->txtFind, Qt::Key_Return);
            }
            // The dialog is still open, so Enter in the find box took the match and did not press
            // OK.
            QVERIFY(d->isVisible()); // Enter took the match, it did not close the dialog
            // The item check keeps a row number that is not in the well from being used.
            if (removeFromWell >= 0 && d->lstTo->item(removeFromWell)) {
                d->lstTo->item(removeFromWell)->setSelected(true);
                QTest::keyClick(d->lstTo, Qt::Key_Delete);
            }
            Click(d, ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
        });
        QStringList got;
        long error = 0;
        try {
            // Passes the title and the button label; the dialog shows the label as "&To ->".
            auto chosen = s.AddressBook(QStringLiteral("Pick Them"), QStringLiteral("&To"));
            for (const auto& r : *chosen)
                got << QStringLiteral("%1|%2|%3").arg(r->Name(), r->Address()).arg(r->Type());
        } catch (const MailError& e) {
            error = e.number;
        }
        QCOMPARE(title, QStringLiteral("Pick Them"));
        // The caller's label gets " ->" appended, and its access key is kept.
        QCOMPARE(label, QStringLiteral("&To ->"));
        QCOMPARE(listed,
                 (QStringList{"Ann Example <ann@example.com>", "Bob Sample <bob@example.net>",
                              "Cy Person <cy@example.org>", "Team (list)"}));
        // Cancel throws UserCancel, so `got` stays empty, which matches the cancel row.
        QCOMPARE(error, ok ? 0L : long(MailErr::UserCancel));
        QCOMPARE(got, recipients);
    }
};

ROSTREL_TEST_MAIN(tst_MailDialogs)
#include "tst_maildialogs.moc"
