/*
 * Drives the main window's list commands through Qt Test: opening, saving, clearing and reopening
 * lists, adding and pasting addresses, dropped files, the Edit menu's enable rules and the
 * window's keys. Before each test function, init builds a fresh TestEnvironment and main window,
 * and cleanup drops them. The environment stands in for file choosers and message boxes: a path
 * queued with ChooseFile answers the next file dialog, queued numbers answer the next boxes, and
 * every shown box is recorded. Tests trigger menu actions by name or send key, mouse and drag
 * events. They then check the list through Entries, along with the App flags, window title, status
 * text, settings and recent file menu.
 */
#include "TestSupport.h"
#include "core/base/AppState.h"
#include "core/base/Operation.h"
#include "core/base/Settings.h"
#include "core/base/SettingsStore.h"
#include "core/base/StatusText.h"
#include "core/list/AddressCount.h"
#include "core/list/AddressList.h"
#include "gui/app/frmMain.h"
#include "gui/base/DialogHelpers.h"
#include "gui/list/ClipboardCommands.h"
#include "gui/list/ListCommands.h"
#include "gui/list/ListDocument.h"
#include "gui/list/RecentFiles.h"
#include "gui/list/frmAddAddress.h"
#include "core/list/ListFile.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {
std::vector<QString> Entries() {
    return AddressList().Store().ToStrings();
}
} // namespace

// Holds one environment and main window per test; the private helpers wrap environment calls, and
// the slots are the test functions and their data tables.
class tst_ListCommands : public QObject {
    Q_OBJECT
private:
    // Rebuilt in init and reset in cleanup, so each test function starts from a new environment.
    std::unique_ptr<TestEnvironment> env;
    // Pointer handed out by env; it is used only while env is alive.
    frmMain* form = nullptr;

    // Writes the bytes to a file in the environment's temporary folder and returns its full path.
    QString MakeList(const QString& name, const QByteArray& bytes) {
        return env->WriteFile(name, bytes);
    }
    // Queues the path that the next file dialog returns; when nothing is queued the dialog counts
    // as cancelled, as the first Save in saveWithoutFileAsksForName shows.
    void ChooseFile(const QString& path) { env->ChooseFile(path); }

    // Edit commands act on the list only while it is the active control; otherwise they act on a
    // focused text box. So this hides the cover, moves focus to the list and waits until the list
    // counts as active.
    void FocusList() {
        form->ShowListCover(false);
        form->lstAddresses->setFocus();
        // Focus can arrive through the event loop, so the check retries instead of testing once.
        QTRY_VERIFY(AddressListIsActive());
    }

    // Clears the selection first, so only the given rows end up selected.
    void SelectRows(std::initializer_list<int> rows) {
        form->lstAddresses->clearSelection();
        for (int row : rows)
            form->lstAddresses->selectionModel()->select(AddressList().index(row),
                                                         QItemSelectionModel::Select);
    }

    // Collects the text of every recorded message box in the order shown, for comparing whole
    // message sequences.
    QStringList BoxTexts() const {
        QStringList texts;
        for (const ShownBox& box : env->boxes->shown)
            texts << box.text;
        return texts;
    }

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        form = env->OpenMainWindow(true);
        // Starts every test with an empty clipboard, which the paste enable rules and the "empty,
        // no clipboard" row depend on.
        QApplication::clipboard()->clear();
    }
    void cleanup() { env.reset(); }

    // The file mixes padding, upper case, a line without an address and CR LF endings. Only two
    // entries must survive, trimmed, lowercased and sorted.
    void openLoadsTheFile() {
        const QString path =
            MakeList("club.txt", "  Zed@Example.com \r\nbad line\r\nann@b.org\r\n");
        ChooseFile(path);
        form->Action("mnuOpen")->trigger();
        QCOMPARE(Entries(), (std::vector<QString>{"ann@b.org", "zed@example.com"}));
        QCOMPARE(env->chooser->fileRequests.first().title, QString("Open Email List"));
        QCOMPARE(form->windowTitle(), "Rostrel 2.1 - " + path);
        QVERIFY(App().ListHasFile);
        QVERIFY(!App().ListChanged);
        QVERIFY(form->lstAddresses->isVisible());
        QVERIFY(!form->txtAddressCover->isVisible());
        QCOMPARE(GetStatusText(), QString("2 Addresses"));
        // TempPath("x") ends in "x", so chopping one character leaves the temporary folder with
        // its trailing separator, which is what the folder setting must hold.
        QCOMPARE(ReadSetting("FileLoc", "ListPath"), env->TempPath("x").chopped(1));
        QCOMPARE(ReadSetting("FileLoc", "ListName"), QString("club.txt"));
        QCOMPARE(RecentFiles().first(), path);
        QVERIFY(form->mnuLastFileUsed[0]->isVisible());
        // The "&1 " prefix makes the digit the item's keyboard mnemonic in Qt menu text.
        QCOMPARE(form->mnuLastFileUsed[0]->text(), "&1 " + path);
        // The separator is expected to be shown once at least one recent file exists.
        QVERIFY(form->Action("mnuSeparator1")->isVisible());
    }

    // The scroll range after a load reaches the end of the longest entry,
    // also when it is far below the rows in view.
    void loadFitsTheLongestEntry() {
        // Builds 300 short entries plus one of 162 characters (150 "z" and "@example.com").
        QByteArray bytes;
        for (int i = 0; i < 300; ++i)
            bytes += "a" + QByteArray::number(i) + "@x.com\r\n";
        const QString longest = QString(150, QChar('z')) + "@example.com";
        bytes += longest.toUtf8() + "\r\n";
        LoadList(MakeList("long.txt", bytes));
        ExtentListView* view = form->lstAddresses;
        // Every "a…" entry sorts before "z…", so the longest entry sits last at index 300, the
        // value LongestEntry is expected to report.
        QCOMPARE(AddressList().Store().LongestEntry(), qsizetype(300));
        // Pixel width of the longest text in the list's own font, which the extent must exceed.
        const int text = view->fontMetrics().horizontalAdvance(longest);
        QVERIFY2(view->HorizontalExtent() > text,
                 qPrintable(QString("extent %1, text %2").arg(view->HorizontalExtent()).arg(text)));
        // The scroll range is set after layout, so the check retries until it is nonzero.
        QTRY_VERIFY(view->horizontalScrollBar()->maximum() > 0);
        // The scroll maximum plus the visible width must reach the extent, give or take 2 pixels.
        QVERIFY(view->horizontalScrollBar()->maximum() + view->viewport()->width() >=
                view->HorizontalExtent() - 2);
    }

    // Covers three failures. A missing file gets its own text and title; a folder and a read over
    // the memory limit share the generic open error.
    void loadFailures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::newRow("missing file") << "missing"
                                      << "File not found at that location."
                                      << "Rostrel 2.1";
        QTest::newRow("not a file") << "folder"
                                    << "File could not be opened."
                                    << "File Open Error";
        QTest::newRow("out of memory") << "memory"
                                       << "File could not be opened."
                                       << "File Open Error";
    }
    // A good file is loaded first so the caption and recent list hold something the failed load
    // must leave alone.
    void loadFailures() {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, title);
        const QString good = MakeList("good.txt", "a@b.c\r\n");
        LoadList(good);
        QString path = env->TempPath("gone.txt");
        if (kind == "folder") {
            // Chopping "x" and its separator from TempPath("x") leaves the temporary folder
            // itself, a path that exists but is not a file.
            path = env->TempPath("x").chopped(2); // the temporary folder itself
        } else if (kind == "memory") {
            // More than the reader may take.
            path = MakeList("big.txt", QByteArray("someone@example.com\r\n").repeated(100000));
            SetListReadMemoryLimit(1 << 20);
        }
        LoadList(path);
        // The limit is set back to 0 straight after the load, so the later add and the following
        // tests do not run under it.
        SetListReadMemoryLimit(0);
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown[0].text, text);
        QCOMPARE(env->boxes->shown[0].title, title);
        QCOMPARE(env->boxes->shown[0].style, 16);
        // After a failure the list is emptied and covered, yet the caption and recent list keep
        // the good file while CurrentListPath holds the failed path.
        QVERIFY(Entries().empty());
        QVERIFY(form->txtAddressCover->isVisible());
        QCOMPARE(form->windowTitle(), "Rostrel 2.1 - " + good); // caption kept
        QCOMPARE(CurrentListPath(), path);                      // failed path kept
        QCOMPARE(RecentFiles().first(), good);
        // The empty list is usable.
        AddTypedAddress("x@y.z");
        QCOMPARE(Entries(), std::vector<QString>{"x@y.z"});
    }

    // With no file yet, Save must ask for a name. Nothing is queued for this first dialog, so it
    // cancels: the list stays changed and SaveCancelled is set.
    void saveWithoutFileAsksForName() {
        AddTypedAddress("x@y.z");
        QVERIFY(App().ListChanged);
        form->Action("mnuSave")->trigger(); // dialog cancelled
        QCOMPARE(env->chooser->fileRequests.size(), 1);
        QCOMPARE(env->chooser->fileRequests[0].title, QString("Save Email List As"));
        QVERIFY(env->chooser->fileRequests[0].save);
        QVERIFY(App().ListChanged);
        QVERIFY(App().SaveCancelled);

        const QString path = env->TempPath("saved.txt");
        ChooseFile(path);
        form->Action("mnuSave")->trigger();
        // Each entry is written followed by CR LF.
        QCOMPARE(TestEnvironment::ReadFile(path), QByteArray("x@y.z\r\n"));
        QVERIFY(!App().ListChanged);
        QVERIFY(App().ListHasFile);
        QCOMPARE(form->windowTitle(), "Rostrel 2.1 - " + path);
        QCOMPARE(RecentFiles().first(), path);

        // With a file, Save writes without any dialog.
        AddTypedAddress("a@b.c");
        form->Action("mnuSave")->trigger();
        QCOMPARE(env->chooser->fileRequests.size(), 2);
        // The new entry sorts before the old one in the written file.
        QCOMPARE(TestEnvironment::ReadFile(path), QByteArray("a@b.c\r\nx@y.z\r\n"));
    }

    // Two ways to make the save fail: a folder that does not exist, or a process file size limit.
    void failedSaveKeepsChangesAndWindow_data() {
        QTest::addColumn<bool>("sizeLimit");
        QTest::newRow("missing folder") << false;
        // With SIGXFSZ ignored, as the program does, a write past the file
        // size limit fails instead of ending the program.
        QTest::newRow("file size limit") << true;
    }
    // Loads a file and adds an entry, makes the save fail, then checks the error box, the kept
    // changes and that closing the window does not lose them.
    void failedSaveKeepsChangesAndWindow() {
        QFETCH(bool, sizeLimit);
        const QString path = MakeList("keep.txt", "old@list.org\r\n");
        LoadList(path);
        AddTypedAddress("new@list.org");
        // The limit holds until the test ends.
        struct SizeLimit {
            explicit SizeLimit(bool on) : on(on) {
                if (!on)
                    return;
                previousHandler = std::signal(SIGXFSZ, SIG_IGN);
                getrlimit(RLIMIT_FSIZE, &old);
                struct rlimit small = old;
                // Only the soft limit is lowered; the hard limit stays, so the process may raise
                // the soft limit back in the destructor without extra rights.
                small.rlim_cur = 4096;
                setrlimit(RLIMIT_FSIZE, &small);
            }
            ~SizeLimit() {
                if (!on)
                    return;
                setrlimit(RLIMIT_FSIZE, &old);
                std::signal(SIGXFSZ, previousHandler);
            }
            bool on;
            // Zeroed so the guard holds a defined value when it is off.
            struct rlimit old {};
            void (*previousHandler)(int) = SIG_DFL;
        } limit(sizeLimit);
        if (sizeLimit)
            AddressList().InsertMany(std::vector<QString>(1000, "more@list.org"), false);
        else
            WriteSetting("FileLoc", "ListPath", env->TempPath("no/such/folder/"));
        const qsizetype count = AddressList().Count();
        // SaveCommand reports failure by returning false; the list must keep its entries.
        QVERIFY(!SaveCommand());
        QCOMPARE(AddressList().Count(), count);
        QCOMPARE(env->boxes->shown.size(), 1);
        // The error report is seven lines joined by CR LF; the test pins the first line, the
        // location line and a nonzero error number.
        const QStringList lines = env->boxes->shown[0].text.split("\r\n");
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines[0], QString("An error occurred while saving the email list."));
        QCOMPARE(lines[4], QString("Error Location: SaveList"));
        QVERIFY(lines[5].startsWith("Error Number: "));
        QVERIFY(lines[5] != "Error Number: 0");
        QCOMPARE(env->boxes->shown[0].style, 16);
        QVERIFY(App().ListChanged);
        // A failed save must not leave an operation marked busy, or later commands would be
        // refused.
        QVERIFY(!OperationBusy());
        // Closing and answering Yes must not lose the list when the save fails.
        env->boxes->answers.enqueue(6);
        form->close();
        QVERIFY(form->isVisible());
        // The failed saves must leave the file on disk with its old content.
        QCOMPARE(TestEnvironment::ReadFile(path), QByteArray("old@list.org\r\n"));
    }

    void newAfterChanges() {
        AddTypedAddress("x@y.z");
        // Yes leads to the Save As dialog, which cancels because no path is queued, so New must
        // stop with the list kept.
        env->boxes->answers.enqueue(6); // Yes, then the Save As dialog is cancelled
        form->Action("mnuNew")->trigger();
        QCOMPARE(BoxTexts(),
                 QStringList{"Do you want to save changes you made to your email list?"});
        QCOMPARE(env->boxes->shown[0].style, 35);
        QCOMPARE(Entries().size(), size_t(1));
        QVERIFY(App().ListChanged);
        // Although the Save As dialog was cancelled, the flag is expected clear once New has
        // stopped.
        QVERIFY(!App().SaveCancelled);

        // This time No discards the changes. New empties the list, the search box and the
        // caption's file, and keeps the folder setting but stores it empty.
        env->boxes->answers.enqueue(7); // No
        form->txtListSearch->setText("abc");
        form->Action("mnuNew")->trigger();
        QVERIFY(Entries().empty());
        QVERIFY(!App().ListChanged);
        QVERIFY(!App().ListHasFile);
        QCOMPARE(form->windowTitle(), QString("Rostrel 2.1"));
        QVERIFY(form->txtListSearch->text().isEmpty());
        QVERIFY(SettingExists("FileLoc", "ListPath"));
        // The default "x" tells an empty stored value apart from a missing one.
        QCOMPARE(ReadSetting("FileLoc", "ListPath", "x"), QString());
        QCOMPARE(GetStatusText(), QString("0 Addresses"));
        QVERIFY(form->lstAddresses->isVisible());
    }

    // Clear empties the list but keeps the file it came from, so Save writes to the same path.
    void clearListKeepsTheFile() {
        const QString path = MakeList("c.txt", "a@b.c\r\nd@e.f\r\n");
        LoadList(path);
        form->Action("mnuClear")->trigger();
        QVERIFY(Entries().empty());
        QVERIFY(App().ListChanged);
        QCOMPARE(form->windowTitle(), "Rostrel 2.1 - " + path);
        form->Action("mnuSave")->trigger();
        // An empty list is saved as a single CR LF.
        QCOMPARE(TestEnvironment::ReadFile(path), QByteArray("\r\n"));
    }

    // The recent list has four slots; unused slots read as empty strings and their menu items are
    // hidden.
    void recentFilesOrder() {
        QStringList paths;
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "A.txt"})
            paths << MakeList(name, "x@y.z\r\n");
        LoadList(paths[0]);
        LoadList(paths[1]);
        LoadList(paths[2]);
        QCOMPARE(RecentFiles(), (QStringList{paths[2], paths[1], paths[0], ""}));
        QVERIFY(!form->mnuLastFileUsed[3]->isVisible());
        LoadList(paths[0]);
        // Reopening a file already in the list moves it to the front without making a second copy.
        QCOMPARE(RecentFiles(), (QStringList{paths[0], paths[2], paths[1], ""}));
        LoadList(paths[3]);
        LoadList(paths[4]);
        // A fifth distinct file pushes the oldest, paths[1], out of the last slot.
        QCOMPARE(RecentFiles(), (QStringList{paths[4], paths[3], paths[0], paths[2]}));
        LoadList(paths[5]); // differs from a.txt only in case
        // The A.txt path is kept apart from a.txt: paths[0] stays in slot 4 and paths[2] is the
        // one dropped.
        QCOMPARE(RecentFiles(), (QStringList{paths[5], paths[4], paths[3], paths[0]}));
        QCOMPARE(form->mnuLastFileUsed[3]->text(), "&4 " + paths[0]);
    }

    void recentFileEntryReopens() {
        const QString a = MakeList("a.txt", "a@a.aa\r\n");
        const QString b = MakeList("b.txt", "b@b.bb\r\n");
        LoadList(a);
        LoadList(b);
        AddTypedAddress("new@x.y");
        env->boxes->answers.enqueue(2); // Cancel: nothing changes
        // Slot [1] holds a.txt, since b.txt was loaded after it; Cancel (2) to the save question
        // leaves list and order unchanged.
        form->mnuLastFileUsed[1]->trigger();
        QCOMPARE(Entries().size(), size_t(2));
        QCOMPARE(RecentFiles().first(), b);
        env->boxes->answers.enqueue(7); // No
        form->mnuLastFileUsed[1]->trigger();
        QCOMPARE(Entries(), std::vector<QString>{"a@a.aa"});
        // Reopening a.txt moves it to the front, with b.txt second.
        QCOMPARE(RecentFiles().mid(0, 2), (QStringList{a, b}));
        // A file that has gone stays in the menu.
        QFile::remove(b);
        form->mnuLastFileUsed[1]->trigger();
        QCOMPARE(BoxTexts().last(), QString("File not found at that location."));
        QCOMPARE(RecentFiles().mid(0, 2), (QStringList{a, b}));
    }

    // The rows pin the address check by example: text with both an at sign and a dot passes in any
    // order, text missing either is refused with a box, and empty text is ignored without one.
    // Dups 1 turns the duplicate filter on, and the filter ignores case.
    void addAddress_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("dups");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("after");
        const QStringList one{"ann@b.org"};
        QTest::newRow("at and dot only") << "@." << 0 << "" << QStringList{"@.", "ann@b.org"};
        QTest::newRow("dot before at") << "a.b@c" << 0 << "" << QStringList{"a.b@c", "ann@b.org"};
        QTest::newRow("bare host") << "ann@localhost" << 0 << "Not a valid email address." << one;
        QTest::newRow("no at") << "ann.b.org" << 0 << "Not a valid email address." << one;
        QTest::newRow("spaces only") << "   " << 0 << "Not a valid email address." << one;
        QTest::newRow("empty") << "" << 0 << "" << one;
        QTest::newRow("mixed case, spaces")
            << "  Bob@Site.COM " << 0 << "" << QStringList{"ann@b.org", "bob@site.com"};
        QTest::newRow("dup filter on")
            << "ANN@b.org" << 1 << "This address already exists in your email list." << one;
        QTest::newRow("dup filter off")
            << "ANN@b.org" << 0 << "" << QStringList{"ann@b.org", "ann@b.org"};
    }
    // Seeds one entry and clears ListChanged, so the final check reflects only the dialog's Add;
    // the flag must be set exactly when a second entry arrived.
    void addAddress() {
        QFETCH(QString, typed);
        QFETCH(int, dups);
        QFETCH(QString, message);
        QFETCH(QStringList, after);
        AppSettings().SetNumber(Settings::Key::Dups, dups);
        AddressList().Insert("ann@b.org");
        App().ListChanged = false;
        frmAddAddress dialog(form);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.txtAddress->setText(typed);
        dialog.cmdAdd->click();
        QCOMPARE(BoxTexts(), message.isEmpty() ? QStringList() : QStringList{message});
        if (!message.isEmpty())
            QCOMPARE(env->boxes->shown[0].style, 64);
        QStringList entries;
        for (const QString& e : Entries())
            entries << e;
        QCOMPARE(entries, after);
        QCOMPARE(App().ListChanged, after.size() == 2);
        // The box keeps the text as typed, selected for the next address.
        QCOMPARE(dialog.txtAddress->text(), typed);
        if (!typed.isEmpty())
            QCOMPARE(dialog.txtAddress->selectedText(), typed);
    }

    // The Add dialog is modal, so triggering the action blocks. A 10 ms timer polls for the active
    // modal widget and drives the dialog from within its event loop.
    void addAddressDialogShape() {
        form->txtListSearch->setText("Partial@");
        // Answer the dialog once it is up (the command runs events before it).
        auto* poll = new QTimer(this);
        poll->start(10);
        connect(poll, &QTimer::timeout, this, [this, poll] {
            auto* dialog = qobject_cast<frmAddAddress*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // The timer is stopped and scheduled for deletion before the checks, because a failing
            // QCOMPARE returns from the lambda and the timer would otherwise keep firing.
            poll->deleteLater();
            poll->stop();
            QCOMPARE(dialog->windowTitle(), QString("Add Email Address"));
            QCOMPARE(dialog->size(), QSize(313, 112));
            // The dialog opens with the search box's text already filled in.
            QCOMPARE(dialog->txtAddress->text(), QString("Partial@"));
            QVERIFY(dialog->cmdAdd->isDefault());
            QCOMPARE(GetStatusText(), QString("Enter new email address."));
            dialog->txtAddress->setText("new@one.com");
            // Return presses the default Add button and Escape then closes the dialog, which lets
            // the trigger call return.
            QTest::keyClick(dialog->txtAddress, Qt::Key_Return);
            QTest::keyClick(dialog->txtAddress, Qt::Key_Escape);
        });
        form->Action("mnuAddAddress")->trigger();
        QCOMPARE(Entries(), std::vector<QString>{"new@one.com"});
        // After the dialog the status text reports how many were added, then the new total.
        QCOMPARE(GetStatusText(), QString("1 added. 1 Address"));
    }

    // The status text after the dialog counts what each Add did; a dialog
    // closed without an Add leaves the count alone.
    void addAddressReport() {
        // With the filter on, four Adds give one refusal, one duplicate that differs only in case,
        // and two new entries. Status: 2 added, totalling 3 with the seeded one.
        AppSettings().SetNumber(Settings::Key::Dups, 1);
        AddressList().Insert("old@x.com");
        WhenDialogShows<frmAddAddress>(this, [](frmAddAddress* dialog) {
            for (const char* typed : {"not an address", "OLD@x.com", "new@x.com", "two@x.com"}) {
                dialog->txtAddress->setText(QString::fromLatin1(typed));
                dialog->cmdAdd->click();
            }
            dialog->cmdCancel->click();
        });
        form->Action("mnuAddAddress")->trigger();
        QCOMPARE(GetStatusText(),
                 QString("2 added; 1 entry was not an address; 1 duplicate. 3 Addresses"));
        // A dialog closed without an Add leaves only the total in the status text.
        WhenDialogShows<frmAddAddress>(this, [](frmAddAddress* d) { d->cmdCancel->click(); });
        form->Action("mnuAddAddress")->trigger();
        QCOMPARE(GetStatusText(), QString("3 Addresses"));
    }

    void copyAndCut() {
        for (int i = 0; i < 250; ++i)
            AddressList().Insert(QString("u%1@x.com").arg(i, 3, 10, QChar('0')));
        FocusList();
        QApplication::clipboard()->setText("untouched");
        // Copy with nothing selected must leave the clipboard as it was.
        form->Action("mnuCopy")->trigger(); // nothing selected
        QCOMPARE(QApplication::clipboard()->text(), QString("untouched"));
        SelectRows({0, 99, 199});
        form->Action("mnuCopy")->trigger();
        QCOMPARE(QApplication::clipboard()->text(),
                 QString("u000@x.com\r\nu099@x.com\r\nu199@x.com"));
        QVERIFY(!App().ListChanged);
        form->Action("mnuCut")->trigger();
        // Cut removes the three selected rows from 250, leaving 247, and marks the list changed.
        QCOMPARE(Entries().size(), size_t(247));
        QVERIFY(App().ListChanged);
        QCOMPARE(GetStatusText(), QString("247 Addresses"));
        // Paste brings the cut addresses back.
        form->Action("mnuPaste")->trigger();
        QCOMPARE(Entries().size(), size_t(250));
        // After the paste u099 sorts back into index 99.
        QCOMPARE(Entries()[99], QString("u099@x.com"));
    }

    // Each row gives clipboard text, the filter setting, the expected entries and the status text.
    // Blank and whitespace only lines are skipped without being counted, while lines such as "x y"
    // count as "not an address". A CR alone also splits lines.
    void paste_data() {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<int>("dups");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("status");
        QTest::newRow("CR LF, trailing line end")
            << "B@x.com\r\nnot an address\r\n\r\na@x.com\r\n"
            << 0 << QStringList{"a@x.com", "b@x.com"}
            << "2 added; 1 line was not an address. 2 Addresses";
        QTest::newRow("LF only lines")
            << "b@x.com\nc@x.com\n"
            << 0 << QStringList{"b@x.com", "c@x.com"} << "2 added. 2 Addresses";
        QTest::newRow("CR only keeps first letters")
            << "bob@x.com\rcat@x.com\rdan@x.com" << 0
            << QStringList{"bob@x.com", "cat@x.com", "dan@x.com"} << "3 added. 3 Addresses";
        QTest::newRow("filter on") << "a@x.com\r\nA@X.com\r\nold@x.com\r\n \t\r\nx y" << 1
                                   << QStringList{"a@x.com", "old@x.com"}
                                   << "1 added; 1 line was not an address; 2 duplicates. 2 "
                                      "Addresses";
        // Filter off: all three lines are added and duplicates stay, giving 4 entries with the
        // seeded one.
        QTest::newRow("filter off") << "a@x.com\r\nA@X.com\r\nold@x.com" << 0
                                    << QStringList{"a@x.com", "a@x.com", "old@x.com", "old@x.com"}
                                    << "3 added. 4 Addresses";
    }
    void paste() {
        QFETCH(QString, clip);
        QFETCH(int, dups);
        QFETCH(QStringList, after);
        QFETCH(QString, status);
        AppSettings().SetNumber(Settings::Key::Dups, dups);
        if (clip.contains("old@"))
            AddressList().Insert("old@x.com");
        QApplication::clipboard()->setText(clip);
        FocusList();
        form->Action("mnuPaste")->trigger();
        QStringList entries;
        for (const QString& e : Entries())
            entries << e;
        QCOMPARE(entries, after);
        QVERIFY(App().ListChanged);
        QVERIFY(form->lstAddresses->isVisible());
        QCOMPARE(GetStatusText(), status);
    }

    // Before any list exists, a paste of lines with addresses into a one
    // line box makes a new list of them; one line, the message text and a
    // list already begun keep the usual paste.
    void firstPasteMakesNewList_data() {
        // A new list is expected only when no list exists yet, the box is a one-line box, and the
        // clipboard has several lines with at least one address.
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<bool>("listBegun");
        QTest::addColumn<bool>("newList");
        const QString lines = "b@x.com\r\na@x.com\r\njunk\r\n";
        QTest::newRow("Ctrl+V in the search box") << lines << "search" << true << false << true;
        QTest::newRow("Edit > Paste in the subject")
            << lines << "subject" << false << false << true;
        QTest::newRow("one line") << "a@x.com\r\n"
                                  << "search" << true << false << false;
        QTest::newRow("lines without an address") << "one\ntwo"
                                                  << "search" << true << false << false;
        QTest::newRow("message text") << lines << "body" << true << false << false;
        QTest::newRow("list begun") << lines << "search" << true << true << false;
    }
    void firstPasteMakesNewList() {
        QFETCH(QString, clip);
        QFETCH(QString, where);
        QFETCH(bool, byKey);
        QFETCH(bool, listBegun);
        QFETCH(bool, newList);
        // New begins an empty list and uncovers it, which the next check confirms.
        if (listBegun)
            form->Action("mnuNew")->trigger();
        QVERIFY(form->ListCovered() != listBegun);
        QApplication::clipboard()->setText(clip);
        QWidget* box = where == "search"    ? static_cast<QWidget*>(form->txtListSearch)
                       : where == "subject" ? static_cast<QWidget*>(form->txtEmailSubject)
                                            : static_cast<QWidget*>(form->txtEmailBody);
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        // Covers both routes: Ctrl+V sent to the box itself, or Edit > Paste through the action.
        if (byKey)
            QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        else
            form->Action("mnuPaste")->trigger();
        // The new list takes the sorted addresses, is uncovered and focused, and stays without a
        // file; the one-line boxes stay empty because the text went to the list.
        if (newList) {
            QCOMPARE(Entries(), (std::vector<QString>{"a@x.com", "b@x.com"}));
            QVERIFY(!form->ListCovered());
            QVERIFY(form->lstAddresses->hasFocus());
            QVERIFY(App().ListChanged);
            QVERIFY(!App().ListHasFile);
            QCOMPARE(form->windowTitle(), QString("Rostrel 2.1"));
            QCOMPARE(GetStatusText(), QString("2 added; 1 line was not an address. 2 Addresses"));
            QVERIFY(form->txtListSearch->text().isEmpty());
            QVERIFY(form->txtEmailSubject->text().isEmpty());
        } else {
            QVERIFY(Entries().empty());
            QCOMPARE(form->ListCovered(), !listBegun);
            // Without a new list the text goes into the focused box, and the list stays empty with
            // its cover as before.
            if (where == "body")
                QVERIFY(form->txtEmailBody->toPlainText().contains("a@x.com"));
            else
                QVERIFY(!static_cast<QLineEdit*>(box)->text().isEmpty());
        }
    }

    // Files dropped anywhere on the window: the first opens as File > Open
    // opens it, with the same question about unsaved changes; the status
    // text tells that the others were not opened.
    void droppedFilesOpenTheFirst() {
        // One web address, the temporary folder and two files are dropped. Only the two files are
        // counted, and only the first is opened, after the save changes question.
        const QString first = MakeList("first.txt", "b@x.com\r\na@x.com\r\n");
        const QString second = MakeList("second.txt", "c@x.com\r\n");
        AddressList().Insert("kept@x.com");
        App().ListChanged = true;
        QMimeData data;
        data.setUrls({QUrl("https://example.com/list.txt"), QUrl::fromLocalFile(env->TempPath("")),
                      QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
        // Over the message text, which would otherwise take the names.
        QWidget* target = form->txtEmailBody->viewport();
        const QPointF at(10, 10);
        // Qt delivers a drop only to a target that accepted the drag enter, so that is checked
        // first.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        // No to the save changes question lets the open go ahead without saving the unsaved entry.
        env->boxes->answers.enqueue(MsgResult::No);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
        // The file may be opened after the drop event returns, so the check retries.
        QTRY_COMPARE(Entries(), (std::vector<QString>{"a@x.com", "b@x.com"}));
        QCOMPARE(BoxTexts(),
                 QStringList{"Do you want to save changes you made to your email list?"});
        QCOMPARE(form->windowTitle(), "Rostrel 2.1 - " + first);
        QCOMPARE(GetStatusText(),
                 QString("Opened first.txt only, the first of 2 dropped files. 2 Addresses"));
        // The dropped names must not reach the message text.
        QVERIFY(form->txtEmailBody->toPlainText().isEmpty());

        // Nothing but web addresses: the window leaves the drag alone.
        QMimeData web;
        web.setUrls({QUrl("https://example.com/list.txt")});
        QDragEnterEvent webEnter(at.toPoint(), Qt::CopyAction, &web, Qt::LeftButton,
                                 Qt::NoModifier);
        // Events start out accepted, so the flag is cleared first; it can then only be set by a
        // handler that accepts the drag.
        webEnter.ignore();
        QApplication::sendEvent(form, &webEnter);
        QVERIFY(!webEnter.isAccepted());
    }

    void deleteAndSelectAll() {
        for (const char* a : {"a@x.com", "b@x.com", "c@x.com"})
            AddressList().Insert(a);
        FocusList();
        // Delete with no row selected leaves the list unchanged.
        form->Action("mnuDelete")->trigger(); // none selected
        QVERIFY(!App().ListChanged);
        // Ctrl+A on the list selects all three rows, and the Delete key then removes them all.
        QTest::keyClick(form->lstAddresses, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(form->lstAddresses->selectionModel()->selectedRows().size(), 3);
        QTest::keyClick(form->lstAddresses, Qt::Key_Delete);
        QVERIFY(Entries().empty());
        QVERIFY(App().ListChanged);
        QCOMPARE(GetStatusText(), QString("0 Addresses"));
    }

    // The list rows are selected but the subject box has focus, so the list commands must act on
    // the box's text.
    void textBoxesKeepTheirOwnEditing() {
        AddressList().Insert("a@x.com");
        form->lstAddresses->selectAll();
        form->txtEmailSubject->setFocus();
        QTRY_VERIFY(form->txtEmailSubject->hasFocus());
        form->txtEmailSubject->setText("Hello world");
        form->txtEmailSubject->setSelection(0, 5);
        // The list delete command leaves the list alone while a text box has focus.
        form->Action("mnuDeleteAddress")->trigger();
        QCOMPARE(Entries().size(), size_t(1));
        // Cut takes the selected "Hello" out of the box and puts it on the clipboard.
        form->Action("mnuCut")->trigger();
        QCOMPARE(form->txtEmailSubject->text(), QString(" world"));
        QCOMPARE(QApplication::clipboard()->text(), QString("Hello"));
        form->Action("mnuSelectAll")->trigger();
        QCOMPARE(form->txtEmailSubject->selectedText(), QString(" world"));
        form->Action("mnuDelete")->trigger();
        QVERIFY(form->txtEmailSubject->text().isEmpty());
        // After all the box edits the list keeps its entry and is not marked changed.
        QCOMPARE(Entries().size(), size_t(1));
        QVERIFY(!App().ListChanged);
    }

    void focusLossDeselects() {
        AddressList().Insert("a@x.com");
        FocusList();
        form->lstAddresses->selectAll();
        form->txtEmailBody->setFocus(Qt::TabFocusReason);
        // Selection is cleared on focus loss, which arrives through events, so the check retries.
        QTRY_VERIFY(!form->lstAddresses->selectionModel()->hasSelection());
    }

    // Empty and one-entry lists get a message box and no status change; longer lists report in the
    // status text. Three equal entries lose two.
    void removeDuplicatesCommand_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status");
        QTest::newRow("empty") << QStringList{} << QStringList{} << "There are no addresses loaded."
                               << "";
        QTest::newRow("one") << QStringList{"a@x.com"} << QStringList{"a@x.com"}
                             << "There are no duplicate addresses."
                             << "";
        QTest::newRow("none repeated")
            << QStringList{"a@x.com", "b@x.com"} << QStringList{"a@x.com", "b@x.com"} << ""
            << "No duplicates found. 2 Addresses";
        QTest::newRow("three equal") << QStringList{"a@x.com", "a@x.com", "a@x.com", "b@x.com"}
                                     << QStringList{"a@x.com", "b@x.com"} << ""
                                     << "2 duplicates removed. 2 Addresses";
    }
    void removeDuplicatesCommand() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, message);
        QFETCH(QString, status);
        for (const QString& a : before)
            AddressList().Insert(a);
        form->Action("mnuRemoveDuplicates")->trigger();
        QCOMPARE(BoxTexts(), message.isEmpty() ? QStringList() : QStringList{message});
        QStringList entries;
        for (const QString& e : Entries())
            entries << e;
        QCOMPARE(entries, after);
        // The list counts as changed only when an entry was removed.
        QCOMPARE(App().ListChanged, after.size() < before.size());
        if (message.isEmpty())
            QCOMPARE(GetStatusText(), status);
    }

    // Remove Duplicates needs at least two entries, Clear and Select All at least one, and Paste
    // needs clipboard text with an address in it.
    void editMenuRules_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("clip");
        QTest::addColumn<bool>("dupsEnabled");
        QTest::addColumn<bool>("clearEnabled");
        QTest::addColumn<bool>("pasteEnabled");
        QTest::newRow("empty, no clipboard") << 0 << "" << false << false << false;
        QTest::newRow("one, text without at sign") << 1 << "hello." << false << true << false;
        QTest::newRow("two, address text") << 2 << "a@b.c" << true << true << true;
    }
    void editMenuRules() {
        QFETCH(int, count);
        QFETCH(QString, clip);
        QFETCH(bool, dupsEnabled);
        QFETCH(bool, clearEnabled);
        QFETCH(bool, pasteEnabled);
        for (int i = 0; i < count; ++i)
            AddressList().Insert(QString("a%1@x.com").arg(i));
        if (!clip.isEmpty())
            QApplication::clipboard()->setText(clip);
        FocusList();
        form->UpdateEditMenu();
        QCOMPARE(form->Action("mnuRemoveDuplicates")->isEnabled(), dupsEnabled);
        QCOMPARE(form->Action("mnuClear")->isEnabled(), clearEnabled);
        QCOMPARE(form->Action("mnuSelectAll")->isEnabled(), clearEnabled);
        // With the list focused, Cut follows the entry count even with no row selected.
        QCOMPARE(form->Action("mnuCut")->isEnabled(), count > 0);
        QCOMPARE(form->Action("mnuPaste")->isEnabled(), pasteEnabled);
        QVERIFY(!form->Action("mnuFindNext")->isEnabled());
    }

    // In a text box, Cut, Copy and Delete follow its selection, Paste the
    // clipboard's text and Select All its text, whatever the list holds;
    // with no control of the window focused the four are off.
    void editMenuRulesInTextBoxes_data() {
        // In a box, Cut, Copy and Delete follow the selection, Paste the clipboard and Select All
        // the box's text. Clear, Find and Remove Duplicates always follow the list's count.
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("select");
        QTest::addColumn<QString>("clip");
        QTest::addColumn<int>("count");
        QTest::newRow("subject, part selected") << "txtEmailSubject" << "Hello" << true << "x" << 0;
        QTest::newRow("subject, none selected") << "txtEmailSubject" << "Hello" << false << "" << 2;
        QTest::newRow("body, selected, no clip") << "txtEmailBody" << "Body" << true << "" << 1;
        QTest::newRow("body, empty") << "txtEmailBody" << "" << false << "text" << 1;
        QTest::newRow("search box, empty") << "txtListSearch" << "" << false << "a" << 2;
        QTest::newRow("nothing focused") << "" << "" << false << "a@b.c" << 2;
    }
    void editMenuRulesInTextBoxes() {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(bool, select);
        QFETCH(QString, clip);
        QFETCH(int, count);
        for (int i = 0; i < count; ++i)
            AddressList().Insert(QString("a%1@x.com").arg(i));
        if (!clip.isEmpty())
            QApplication::clipboard()->setText(clip);
        // With no box named, focus is given to the message text and then taken away, and the test
        // waits until no widget has focus.
        if (box.isEmpty()) {
            form->txtEmailBody->setFocus();
            QTRY_VERIFY(form->txtEmailBody->hasFocus());
            form->txtEmailBody->clearFocus();
            QTRY_VERIFY(!QApplication::focusWidget());
        } else {
            auto* widget = form->findChild<QWidget*>(box);
            widget->setFocus();
            QTRY_VERIFY(widget->hasFocus());
            if (auto* line = qobject_cast<QLineEdit*>(widget)) {
                line->setText(text);
                if (select)
                    line->setSelection(1, 2);
            } else {
                form->txtEmailBody->setPlainText(text);
                if (select)
                    form->txtEmailBody->selectAll();
            }
        }
        // Emitting aboutToShow applies the Edit menu's rules without opening the menu; the status
        // text then expected describes the menu.
        Q_EMIT form->Menu("mnuEdit")->aboutToShow();
        const bool inBox = !box.isEmpty();
        for (const char* item : {"mnuCut", "mnuCopy", "mnuDelete"})
            QCOMPARE(form->Action(item)->isEnabled(), inBox && select);
        QCOMPARE(form->Action("mnuPaste")->isEnabled(), inBox && !clip.isEmpty());
        // Select All follows the box's text when a box has focus, and otherwise the list's count.
        QCOMPARE(form->Action("mnuSelectAll")->isEnabled(), inBox ? !text.isEmpty() : count > 0);
        QCOMPARE(form->Action("mnuClear")->isEnabled(), count > 0);
        QCOMPARE(form->Action("mnuFind")->isEnabled(), count > 0);
        QCOMPARE(form->Action("mnuRemoveDuplicates")->isEnabled(), count > 1);
        QCOMPARE(GetStatusText(), QString("Contains commands for selecting and transferring items."));
    }

    // The window's keys: Ctrl+A selects a text box's whole text and types
    // nothing; Esc and Ctrl+Break ask a running operation to stop and any
    // other key withdraws that.
    void ctrlAInTextBoxes_data() {
        // Each box is typed into and sent Ctrl+A twice: once by the test key click and once as a
        // raw press carrying character code 1 as its text. Neither may type anything.
        QTest::addColumn<QString>("box");
        QTest::newRow("subject") << "txtEmailSubject";
        QTest::newRow("body") << "txtEmailBody";
        QTest::newRow("search box") << "txtListSearch";
    }
    void ctrlAInTextBoxes() {
        QFETCH(QString, box);
        AddressList().Insert("a@x.com");
        auto* widget = form->findChild<QWidget*>(box);
        widget->setFocus();
        QTRY_VERIFY(widget->hasFocus());
        QTest::keyClicks(widget, "ab");
        QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
        QKeyEvent controlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QString(QChar(1)));
        QApplication::sendEvent(widget, &controlA);
        if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            QCOMPARE(line->text(), QString("ab"));
            QCOMPARE(line->selectedText(), QString("ab"));
        } else {
            QCOMPARE(form->txtEmailBody->toPlainText(), QString("ab"));
            QCOMPARE(form->txtEmailBody->textCursor().selectedText(), QString("ab"));
        }
        // Ctrl+A in a box must not select the list's rows.
        QVERIFY(!form->lstAddresses->selectionModel()->hasSelection());
    }

    void cancelKeys_data() {
        // Esc, Ctrl+Break and the Cancel key must set the cancel request; Pause alone and a letter
        // must clear it.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("cancels");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 0 << true;
        QTest::newRow("Ctrl+Break") << int(Qt::Key_Pause) << int(Qt::ControlModifier) << true;
        QTest::newRow("Cancel key") << int(Qt::Key_Cancel) << 0 << true;
        QTest::newRow("Pause alone") << int(Qt::Key_Pause) << 0 << false;
        QTest::newRow("a letter") << int(Qt::Key_X) << 0 << false;
    }
    void cancelKeys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, cancels);
        AddressList().Insert("a@x.com");
        FocusList();
        // The flag starts opposite to the expected value, so each row shows that the key changed
        // it.
        App().CancelRequested = !cancels;
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QApplication::sendEvent(form->lstAddresses, &press);
        QCOMPARE(App().CancelRequested, cancels);
        // Any other key afterwards withdraws the request.
        QTest::keyClick(form->lstAddresses, Qt::Key_Down);
        QVERIFY(!App().CancelRequested);
    }

    // A right-button press on the list pops up the Edit menu with its
    // rules applied at that moment.
    void rightClickPopsUpEditMenu() {
        // Paste and Remove Duplicates are disabled by hand first. Their being enabled after the
        // right click proves the menu's rules ran when it popped up.
        AddressList().Insert("a@x.com");
        AddressList().Insert("b@x.com");
        FocusList();
        QApplication::clipboard()->setText("c@x.com");
        form->Action("mnuPaste")->setEnabled(false);
        form->Action("mnuRemoveDuplicates")->setEnabled(false);
        QMenu* edit = form->Menu("mnuEdit");
        QTest::mousePress(form->lstAddresses->viewport(), Qt::RightButton, {}, QPoint(5, 5));
        // The popup may appear through the event loop, so the check retries; the menu is then
        // closed so it does not outlive the test.
        QTRY_VERIFY(edit->isVisible());
        QVERIFY(form->Action("mnuPaste")->isEnabled());
        QVERIFY(form->Action("mnuRemoveDuplicates")->isEnabled());
        edit->close();
    }

    void loadingRefusesSave() {
        // A list big enough that loading runs the event loop on the way.
        QByteArray big;
        // 300000 lines are enough for the load to run the event loop while it is still busy.
        for (int i = 0; i < 300000; ++i)
            big += "user" + QByteArray::number(i) + "@example.com\r\n";
        const QString path = MakeList("big.txt", big);
        const QString other = MakeList("other.txt", "a@b.c\r\n");
        LoadList(other);
        bool ranDuringLoad = false;
        QTimer poll;
        // A zero-interval timer fires during that event processing; once, while busy, it triggers
        // Save and Clear, which must be refused.
        connect(&poll, &QTimer::timeout, this, [&] {
            // Ticks outside the load, or after the first attempt, do nothing.
            if (!OperationBusy() || ranDuringLoad)
                return;
            ranDuringLoad = true;
            form->Action("mnuSave")->trigger();
            form->Action("mnuClear")->trigger();
        });
        poll.start(0);
        LoadList(path);
        poll.stop();
        QVERIFY(ranDuringLoad);
        // Both commands must have been refused: the list is complete and unchanged, and neither
        // file on disk was rewritten.
        QCOMPARE(AddressList().Count(), qsizetype(300000));
        QVERIFY(!App().ListChanged);
        QCOMPARE(TestEnvironment::ReadFile(other), QByteArray("a@b.c\r\n"));
        QCOMPARE(TestEnvironment::ReadFile(path).size(), big.size());
    }
};

// QTEST_MAIN creates the application and runs each private slot as a test; the moc include is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_ListCommands)
#include "tst_listcommands.moc"
