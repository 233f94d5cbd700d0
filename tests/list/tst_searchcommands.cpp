/*
 * Tests Find, Find Next, Filter, Show Only and the list's search box through the main window, plus
 * the history lists these dialogs keep in settings. Each test fills the shared AddressList and
 * sets a WhenDialogShows callback that types into the command's dialog and confirms or closes it.
 * It then triggers the command and checks the list contents, selected rows, top row, message
 * boxes, status text, App() flags and ReadHistory. init gives each test a fresh environment and
 * main window.
 */
#include "TestSupport.h"
#include "core/base/AppState.h"
#include "core/base/SettingsStore.h"
#include "core/base/StatusText.h"
#include "core/list/AddressCount.h"
#include "core/list/AddressList.h"
#include "core/list/History.h"
#include "gui/app/frmMain.h"
#include "gui/base/DialogHelpers.h"
#include "gui/list/SearchCommands.h"
#include "gui/list/SearchDialogs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class tst_SearchCommands : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnvironment> env;
    frmMain* form = nullptr;

    // Inserts each entry into the shared list, then calls ShowListCover(false). Tests that add
    // entries later insert them directly.
    void Fill(const QStringList& entries) {
        for (const QString& e : entries)
            AddressList().Insert(e);
        form->ShowListCover(false);
    }
    QList<int> SelectedRows() const {
        QList<int> rows;
        for (const QModelIndex& i : form->lstAddresses->selectionModel()->selectedIndexes())
            rows << i.row();
        // Rows are sorted so comparisons do not depend on the order of the selection.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    QStringList List() const {
        QStringList out;
        for (qsizetype i = 0; i < AddressList().Count(); ++i)
            out << AddressList().At(i);
        return out;
    }
    QStringList BoxTexts() const {
        QStringList texts;
        // Collects the texts of all boxes shown so far in this environment, in the order shown.
        for (const ShownBox& box : env->boxes->shown)
            texts << box.text;
        return texts;
    }
    // Runs Find with a text typed into its dialog.
    void Find(const QString& text) {
        // The callback is registered before the trigger, because the dialog opens during it.
        WhenDialogShows<frmFind>(this, [text](frmFind* d) {
            d->cboTexts->setEditText(text);
            d->cmdDefault->click();
        });
        form->Action("mnuFind")->trigger();
    }

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        form = env->OpenMainWindow(true);
    }
    void cleanup() { env.reset(); }

    void rewriteHistory_data() {
        QTest::addColumn<QStringList>("earlier");
        QTest::addColumn<QString>("used");
        QTest::addColumn<QStringList>("after");
        // The used text goes first and an equal earlier entry is removed, so "c" moves up from
        // third. Comparison is case-sensitive, so "Gmail" stays beside "gmail". At most eight are
        // kept, so "8" drops, and text of spaces only is stored as it is.
        QTest::newRow("new text") << QStringList{"a", "b"} << "c" << QStringList{"c", "a", "b"};
        QTest::newRow("third moves up")
            << QStringList{"a", "b", "c", "d"} << "c" << QStringList{"c", "a", "b", "d"};
        QTest::newRow("case differs")
            << QStringList{"Gmail"} << "gmail" << QStringList{"gmail", "Gmail"};
        QTest::newRow("eight kept") << QStringList{"1", "2", "3", "4", "5", "6", "7", "8"} << "new"
                                    << QStringList{"new", "1", "2", "3", "4", "5", "6", "7"};
        QTest::newRow("spaces") << QStringList{} << "  " << QStringList{"  "};
    }
    void rewriteHistory() {
        QFETCH(QStringList, earlier);
        QFETCH(QString, used);
        QFETCH(QStringList, after);
        RewriteHistory(Settings::Family::FilterHistory, used, earlier);
        QCOMPARE(ReadHistory(Settings::Family::FilterHistory), after);
        // No ninth key may remain after writing the history.
        QVERIFY(!SettingExists("Filters", "Filter9"));
    }

    void historyStopsAtFirstEmptyKey() {
        WriteSetting("Finds", "Find1", "a");
        WriteSetting("Finds", "Find2", "");
        WriteSetting("Finds", "Find3", "c");
        // Reading stops at the empty Find2, so Find3 is never read. The search dialog then offers
        // eight of the ten Search keys and starts with empty text. Its title and size are compared
        // as given.
        QCOMPARE(ReadHistory(Settings::Family::FindHistory), QStringList{"a"});
        for (int i = 1; i <= 10; ++i)
            WriteSetting("Searches", QString("Search%1").arg(i), QString::number(i));
        frmSearch dialog(form);
        QCOMPARE(dialog.cboTexts->count(), 8); // a ninth entry is never offered
        QVERIFY(dialog.Text().isEmpty());
        QCOMPARE(dialog.windowTitle(), QString("Show Only"));
        QCOMPARE(dialog.size(), QSize(313, 112));
    }

    void findAndFindNext() {
        Fill({"a0@x.com", "b1@x.com", "c2@gmail.com", "d3@x.com", "e4@x.com", "f5@gmail.com"});
        // 200 entries after the six let the view scroll, so a top index of 2 shows the match was
        // scrolled to the top. The selectAll is replaced by the single match.
        for (int i = 0; i < 200; ++i) // enough entries below to scroll
            AddressList().Insert(QString("z%1@x.com").arg(i));
        form->lstAddresses->selectAll();
        Find("GMAIL"); // capitals find lower case
        QCOMPARE(SelectedRows(), QList<int>{2});
        QCOMPARE(form->lstAddresses->TopIndex(), 2);
        QVERIFY(form->Action("mnuFindNext")->isEnabled());
        QVERIFY(LoadedFindDialog() != nullptr);
        // The next start is the row after the match. Find Next continues there and finds row 5;
        // after row 5 only z entries remain, so the next search fails.
        QCOMPARE(FindStartIndex(), qsizetype(3));
        form->Action("mnuFindNext")->trigger();
        QCOMPARE(SelectedRows(), QList<int>{5});
        QCOMPARE(form->lstAddresses->TopIndex(), 5);
        form->Action("mnuFindNext")->trigger();
        QCOMPARE(BoxTexts(), QStringList{"Search text not found."});
        QCOMPARE(env->boxes->shown[0].style, 64);
        QVERIFY(!form->Action("mnuFindNext")->isEnabled());
        QCOMPARE(SelectedRows(), QList<int>{5}); // a failed search keeps the selection
        // Every search, the failed one too, is remembered once, newest first.
        QCOMPARE(ReadHistory(Settings::Family::FindHistory), QStringList{"GMAIL"});
    }

    void findNextAfterListShrank() {
        Fill({"a@gmail.com", "b@x.com", "c@x.com"});
        Find("gmail");
        QCOMPARE(SelectedRows(), QList<int>{0});
        // The first Find left the start index at 1. After refilling with one entry, the only match
        // at 0 lies before it, so Find Next reports not found.
        AddressList().Clear();
        Fill({"z@gmail.com"});
        form->Action("mnuFindNext")->trigger();
        QCOMPARE(BoxTexts(), QStringList{"Search text not found."});
    }

    void findWithEmptyTextAndCancel() {
        Fill({"a@x.com"});
        WhenDialogShows<frmFind>(this, [this](frmFind* d) {
            // Empty text shows a message and the dialog stays open. Cancel then closes it, leaves
            // the find dialog unloaded and Find Next disabled, and writes no history.
            d->cmdDefault->click(); // empty text: message, dialog stays
            QVERIFY(d->isVisible());
            QCOMPARE(BoxTexts(), QStringList{"No text was entered."});
            d->cmdCancel->click();
        });
        form->Action("mnuFind")->trigger();
        QVERIFY(!form->Action("mnuFindNext")->isEnabled());
        QVERIFY(LoadedFindDialog() == nullptr);
        QVERIFY(!SettingExists("Finds", "Find1"));
    }

    void emptyListOffersToOpen_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("find") << "mnuFind";
        QTest::newRow("filter") << "mnuFilter";
        QTest::newRow("show only") << "mnuShowOnly";
    }
    void emptyListOffersToOpen() {
        QFETCH(QString, command);
        const QString path = env->WriteFile("l.txt", "a@b.c\r\n");
        // With an empty list, each command first offers to open a list. The queued box answer and
        // file choice load the file, and the list then holds its one address.
        env->boxes->answers.enqueue(6);
        env->chooser->fileAnswers.enqueue({true, path});
        form->RunNamedCommand(command);
        QCOMPARE(BoxTexts(), QStringList{"No email addresses are loaded.\r\n\r\nWould you like to "
                                         "open your email list now?"});
        QCOMPARE(env->boxes->shown[0].style, 35);
        QCOMPARE(List(), QStringList{"a@b.c"});
    }

    void filterAndShowOnly_data() {
        QTest::addColumn<bool>("showOnly");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("after");
        const QStringList all{"ann@gmail.com", "bob@site.org", "cy@gmail.com"};
        QTest::newRow("filter capitals") << false << "GMAIL" << QStringList{"bob@site.org"};
        QTest::newRow("filter everything") << false << "@" << QStringList{};
        QTest::newRow("show only")
            << true << "gmail" << QStringList{"ann@gmail.com", "cy@gmail.com"};
        QTest::newRow("show only nothing") << true << "zzz" << QStringList{};
        QTest::newRow("spaces only") << true << " " << QStringList{};
    }
    void filterAndShowOnly() {
        QFETCH(bool, showOnly);
        QFETCH(QString, text);
        QFETCH(QStringList, after);
        Fill({"ann@gmail.com", "bob@site.org", "cy@gmail.com"});
        // Show Only confirms with Return in the combo box; Filter uses the default button. Filter
        // drops matching entries, ignoring case, so "@" empties the list. Show Only keeps matches,
        // and " " matches none of these entries, so Show Only empties the list.
        if (showOnly) {
            WhenDialogShows<frmSearch>(this, [text](frmSearch* d) {
                d->cboTexts->setEditText(text);
                QTest::keyClick(d->cboTexts, Qt::Key_Return);
            });
            form->Action("mnuShowOnly")->trigger();
        } else {
            WhenDialogShows<frmFilter>(this, [text](frmFilter* d) {
                d->cboTexts->setEditText(text);
                d->cmdDefault->click();
            });
            form->Action("mnuFilter")->trigger();
        }
        QCOMPARE(List(), after);
        // Each run sets ListChanged, shows the new count and stores the used text as the only
        // history entry.
        QVERIFY(App().ListChanged);
        QCOMPARE(GetStatusText(), AddressCountText(after.size()));
        QCOMPARE(ReadHistory(showOnly ? Settings::Family::SearchHistory
                                      : Settings::Family::FilterHistory),
                 QStringList{text});
    }

    void filterDialogMessages() {
        Fill({"a@x.com"});
        // Empty text in either dialog shows its own message and keeps the dialog open. The dialog
        // is then closed by reject or Escape, so the list is unchanged and ListChanged stays
        // false.
        WhenDialogShows<frmFilter>(this, [this](frmFilter* d) {
            d->cmdDefault->click();
            QCOMPARE(BoxTexts(), QStringList{"No filter was entered."});
            QVERIFY(d->isVisible());
            d->reject();
        });
        form->Action("mnuFilter")->trigger();
        WhenDialogShows<frmSearch>(this, [this](frmSearch* d) {
            d->cmdDefault->click();
            QCOMPARE(BoxTexts().last(), QString("No search criteria was entered."));
            QTest::keyClick(d, Qt::Key_Escape);
        });
        form->Action("mnuShowOnly")->trigger();
        QCOMPARE(List(), QStringList{"a@x.com"});
        QVERIFY(!App().ListChanged);
    }

    void searchBox() {
        QStringList entries;
        // There is no "user25" entry, so "USER25" selects the first entry that starts with it,
        // user250 at row 250. "zo" skips zed at 400 and selects Zoe at 401, ignoring case. A
        // prefix that nothing starts with clears the selection. Clearing the box keeps the
        // selection, but both cases reset LastSearchMatch to -1.
        for (int i = 0; i < 400; ++i)
            entries << QString("user%1@x.com").arg(i, 3, 10, QChar('0'));
        entries << "zed@x.com"
                << "Zoe@x.com";
        Fill(entries);
        form->txtListSearch->setText("USER25");
        QCOMPARE(SelectedRows(), QList<int>{250});
        QCOMPARE(form->lstAddresses->TopIndex(), 250);
        form->txtListSearch->setText("USER25x"); // nothing begins with it
        QCOMPARE(SelectedRows(), QList<int>{});
        QCOMPARE(App().LastSearchMatch, qsizetype(-1));
        form->txtListSearch->setText("u"); // back to a prefix of the first entry
        QCOMPARE(SelectedRows(), QList<int>{0});
        form->txtListSearch->setText("zo");
        QCOMPARE(SelectedRows(), QList<int>{401});
        form->txtListSearch->clear(); // selection stays
        QCOMPARE(SelectedRows(), QList<int>{401});
        QCOMPARE(App().LastSearchMatch, qsizetype(-1));
    }
};

QTEST_MAIN(tst_SearchCommands)
#include "tst_searchcommands.moc"
