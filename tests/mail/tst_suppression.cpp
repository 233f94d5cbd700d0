// Keeping removed addresses out: the suppression file beside a list
// (appended, synced, read back case-insensitively, carried on Save As,
// in the data folder when the list's folder cannot be written), and a
// remove request, a paste and an import from a Maildir folder through the
// main window with the profile's setting on and off.
#include "MailTestUtil.h"
#include "TestSupport.h"

#include "core/base/AppState.h"
#include "core/base/MessageBox.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/list/AddressList.h"
#include "core/list/Suppression.h"
#include "core/mail/Mail.h"
#include "core/mail/Profiles.h"
#include "gui/app/frmMain.h"
#include "gui/base/ExtentListView.h"
#include "gui/import/ImportDialogs.h"
#include "gui/list/ClipboardCommands.h"
#include "gui/list/ListDocument.h"
#include "gui/mail/frmProfiles.h"
#include "gui/removes/RemoveDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

constexpr int kQuestionStyle = MsgStyle::YesNo | MsgStyle::Question | MsgStyle::DefaultButton2;

} // namespace

class tst_Suppression : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<QObject> answering;

    // A Maildir inbox with two senders, a profile on it (keeping removed
    // addresses out or not) and a list file of three addresses, opened.
    frmMain* Setup(bool keepOut, QString* listPath) {
        const QString box = env->TempPath(QStringLiteral("Maildir"));
        PutMessage(box, QStringLiteral("1.M1P1.a:2,S"),
                   SimpleMessage("Bob@Example.com", "list@example.org", "Hello"));
        PutMessage(box, QStringLiteral("2.M1P1.a:2,S"),
                   SimpleMessage("new@example.com", "list@example.org", "Hi"));
        Profile p = LocalProfile(QStringLiteral("L"), box);
        p.keepRemovedOut = keepOut;
        WriteProfile(p);
        SetDefaultProfileName(p.name);
        MailSession() = std::make_shared<Session>();
        MailSession()->Logon(p.name, false);
        *listPath = env->WriteFile(QStringLiteral("list.txt"),
                                   "ann@example.com\r\nbob@example.com\r\ncarl@example.com\r\n");
        frmMain* form = env->OpenMainWindow(true);
        OpenListFile(*listPath);
        return form;
    }

    void RemoveByFile(frmMain* form, const QByteArray& lines) {
        env->ChooseFile(env->WriteFile(QStringLiteral("removes.txt"), lines));
        WhenDialogShows<frmRemoves>(answering.get(), [](frmRemoves* d) {
            d->optRemoveFromList->setChecked(true);
            d->cmdOK->click();
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuProcessRemoves")));
    }

    void Paste(frmMain* form, const QString& text) {
        QApplication::clipboard()->setText(text);
        form->ShowListCover(false);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->lstAddresses->setFocus();
        QTRY_VERIFY(AddressListIsActive());
        form->Action("mnuPaste")->trigger();
    }

    void ImportInbox(frmMain* form) {
        WhenDialogShows<frmGetAddresses>(answering.get(), [](frmGetAddresses* d) {
            for (int i = 0; i < d->lstFolders->count(); ++i)
                if (d->lstFolders->item(i)->text().endsWith(QLatin1String("\\Inbox")))
                    d->lstFolders->setCurrentRow(i);
            d->cmdOK->click();
        });
        QVERIFY(form->RunNamedCommand(QStringLiteral("mnuImportFromFolders")));
    }

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        answering = std::make_unique<QObject>();
    }
    void cleanup() {
        answering.reset();
        MailSession().reset();
        env.reset();
    }

    // Appended and synced, each address once in normal form, read back by
    // a fresh list; a last line without its line end gets one; what was
    // there is never lost.
    void fileAppendAndReload() {
        const QString list = env->TempPath(QStringLiteral("l.txt"));
        const QString file = SuppressionList::BesidePath(list);
        QCOMPARE(file, list + QStringLiteral(".suppressed"));
        SuppressionList s;
        s.Attach(list);
        QVERIFY(s.Add({" Ann@Example.COM ", "bob@x.org", "ann@example.com"}).isEmpty());
        QCOMPARE(ReadAll(file), QByteArray("ann@example.com\nbob@x.org\n"));
        QVERIFY(s.Contains(QStringLiteral("ANN@example.com")));
        QVERIFY(!s.Contains(QStringLiteral("ann@example.co")));

        // Edited by hand: a line without its end.
        QFile f(file);
        QVERIFY(f.open(QIODevice::Append));
        f.write("J\xC3\x9CRGEN@example.de");
        f.close();
        SuppressionList again;
        again.Attach(list);
        QCOMPARE(again.Count(), 3);
        QVERIFY(again.Contains(QStringLiteral("j\u00fcrgen@example.de")));
        QVERIFY(again.Add({"carl@x.org", "bob@X.org"}).isEmpty());
        QCOMPARE(ReadAll(file),
                 QByteArray("ann@example.com\nbob@x.org\nJ\xC3\x9CRGEN@example.de\ncarl@x.org\n"));
    }

    // A list without a file keeps its entries in memory until it is saved;
    // saved under another name, the new file gets every entry and the old
    // one stays.
    void savedAs() {
        SuppressionList s;
        s.Attach(QString());
        QVERIFY(s.Add({"ann@example.com"}).isEmpty());
        QVERIFY(s.Contains(QStringLiteral("ann@example.com")));
        const QString first = env->TempPath(QStringLiteral("first.txt"));
        QVERIFY(s.SavedAs(first).isEmpty());
        QCOMPARE(ReadAll(SuppressionList::BesidePath(first)), QByteArray("ann@example.com\n"));
        QVERIFY(s.Add({"bob@example.com"}).isEmpty());
        const QString second = env->TempPath(QStringLiteral("second.txt"));
        env->WriteFile(QStringLiteral("second.txt.suppressed"), "bob@example.com\n");
        QVERIFY(s.SavedAs(second).isEmpty());
        QCOMPARE(ReadAll(SuppressionList::BesidePath(second)),
                 QByteArray("bob@example.com\nann@example.com\n"));
        QCOMPARE(ReadAll(SuppressionList::BesidePath(first)),
                 QByteArray("ann@example.com\nbob@example.com\n"));
    }

    // A list whose suppression file cannot be written beside it (here a
    // folder stands in its way, as a read-only folder would): the entries
    // go to the data folder, under a name made from the list's path, and
    // are read from there.
    void besideNotWritable() {
        const QString list = env->TempPath(QStringLiteral("list.txt"));
        QVERIFY(QDir().mkpath(SuppressionList::BesidePath(list)));
        SuppressionList s;
        s.Attach(list);
        const QString error = s.Add({"ann@example.com"});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(ReadAll(SuppressionList::DataFolderPath(list)), QByteArray("ann@example.com\n"));
        QVERIFY(SuppressionList::DataFolderPath(list).startsWith(env->TempPath("data")));
        SuppressionList again;
        again.Attach(list);
        QVERIFY(again.Contains(QStringLiteral("ann@example.com")));
    }

    // With the profile's setting on: a remove request puts the address into
    // the file beside the list; a paste and an import that would bring it
    // back ask first (No, the default, leaves it out; Yes adds it).
    void importAndPaste() {
        QString listPath;
        frmMain* form = Setup(true, &listPath);
        QCOMPARE(AddressList().Count(), 3);
        RemoveByFile(form, "BOB@example.com\r\n");
        QCOMPARE(ListEntries(), (QStringList{"ann@example.com", "carl@example.com"}));
        QCOMPARE(ReadAll(SuppressionList::BesidePath(listPath)), QByteArray("bob@example.com\n"));

        // Pasted twice in other cases, counted once; No keeps it out.
        env->boxes->answers.enqueue(MsgResult::No);
        Paste(form, QStringLiteral("Bob@Example.com\r\nnew@example.com\r\nbob@example.com"));
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown.at(0).text,
                 QStringLiteral("1 of the addresses are on the removed list. Add them anyway?"));
        QCOMPARE(env->boxes->shown.at(0).style, kQuestionStyle);
        QCOMPARE(ListEntries(),
                 (QStringList{"ann@example.com", "carl@example.com", "new@example.com"}));
        QCOMPARE(GetStatusText(), QStringLiteral("1 added; 1 on the removed list. 3 Addresses"));

        // The import asks the same; Yes brings it back.
        env->boxes->answers.enqueue(MsgResult::Yes);
        ImportInbox(form);
        QCOMPARE(env->boxes->shown.size(), 2);
        QCOMPARE(env->boxes->shown.at(1).text,
                 QStringLiteral("1 of the addresses are on the removed list. Add them anyway?"));
        QVERIFY(ListEntries().contains(QStringLiteral("bob@example.com")));
        // The file keeps it: the next import asks again.
        QCOMPARE(ReadAll(SuppressionList::BesidePath(listPath)), QByteArray("bob@example.com\n"));

        // Save As: the list under its new name keeps its removed addresses.
        const QString saved = env->TempPath(QStringLiteral("saved.txt"));
        env->ChooseFile(saved);
        form->Action("mnuSaveAs")->trigger();
        QVERIFY(QFile::exists(saved));
        QCOMPARE(ReadAll(SuppressionList::BesidePath(saved)), QByteArray("bob@example.com\n"));
    }

    // The profile editor shows and stores the setting; a profile without
    // it reads as off.
    void profileSetting() {
        Profile p = LocalProfile(QStringLiteral("P"), env->TempPath(QStringLiteral("Maildir")));
        WriteProfile(p);
        Profile read;
        QVERIFY(ReadProfile(p.name, &read));
        QVERIFY(!read.keepRemovedOut);
        p.keepRemovedOut = true;
        WriteProfile(p);
        frmProfileEditor editor(p.name);
        QVERIFY(editor.chkKeepRemovedOut->isChecked());
        editor.chkKeepRemovedOut->setChecked(false);
        QVERIFY(!editor.FromFields().keepRemovedOut);
        editor.chkKeepRemovedOut->setChecked(true);
        QVERIFY(editor.FromFields().keepRemovedOut);
    }

    // With the setting off (the default) nothing is written and nothing is
    // asked.
    void settingOff() {
        QString listPath;
        frmMain* form = Setup(false, &listPath);
        RemoveByFile(form, "bob@example.com\r\n");
        QCOMPARE(AddressList().Count(), 2);
        QVERIFY(!QFile::exists(SuppressionList::BesidePath(listPath)));
        env->WriteFile(QStringLiteral("list.txt.suppressed"), "bob@example.com\n");
        Paste(form, QStringLiteral("bob@example.com"));
        ImportInbox(form);
        QVERIFY(env->boxes->shown.isEmpty());
        // Pasted and imported (the duplicate filter is off).
        QCOMPARE(ListEntries(),
                 (QStringList{"ann@example.com", "bob@example.com", "bob@example.com",
                              "carl@example.com", "new@example.com"}));
    }
};

ROSTREL_TEST_MAIN(tst_Suppression)
#include "tst_suppression.moc"
