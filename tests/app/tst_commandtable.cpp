/*
 * Tests the command table behind the main window's menus. Each test function gets a fresh
 * TestEnvironment and main window in init(), and both are torn down in cleanup().
 * menusMatchTheTable walks every menu item and checks it against the table's rows, and rows checks
 * each command's toolbar slot, help topic and handler. The remaining tests build a standalone
 * CommandTable to show how handlers run by trigger and by name, when a running operation refuses
 * them, and how opening a menu enables or disables items according to the address list's size.
 */
#include "TestSupport.h"
#include "core/base/AppState.h"
#include "core/base/Operation.h"
#include "core/base/StatusText.h"
#include "core/list/AddressList.h"
#include "gui/app/frmMain.h"
#include "gui/base/CommandTable.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QtTest>

namespace {

// Every command item of a menu and its submenus, in menu order.
void CollectItems(QMenu* menu, QList<QAction*>& items) {
    // Submenus are flattened into the list and separators dropped, so only items that run commands
    // are compared with the table.
    for (QAction* action : menu->actions()) {
        if (action->menu())
            CollectItems(action->menu(), items);
        else if (!action->isSeparator())
            items << action;
    }
}

} // namespace

class tst_CommandTable : public QObject {
    Q_OBJECT
private:
    // Owns the window through OpenMainWindow; resetting it in cleanup() also uninstalls the
    // scripted presenters.
    std::unique_ptr<TestEnvironment> env;
    // Borrowed from env and left dangling after cleanup() until the next init() sets it again.
    frmMain* form = nullptr;

    QList<QAction*> MenuItems() const {
        QList<QAction*> items;
        for (QAction* title : form->menuBar()->actions())
            CollectItems(title->menu(), items);
        return items;
    }

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        form = env->OpenMainWindow();
    }
    void cleanup() { env.reset(); }

    // The menus hold exactly the table's rows, each once, as the row's own
    // action; names and shortcuts are unique; the toolbar's 13 slots are
    // each taken once.
    void menusMatchTheTable() {
        const CommandTable& table = form->Commands();
        QSet<QString> rowNames;
        QSet<QKeySequence> shortcuts;
        QSet<int> toolbarSlots;
        for (const Command& row : table.Rows()) {
            QVERIFY2(!rowNames.contains(row.name), qPrintable(row.name));
            rowNames.insert(row.name);
            // Rows without a shortcut are allowed, so only set shortcuts are checked for
            // duplicates.
            if (!row.shortcut.isEmpty()) {
                QVERIFY2(!shortcuts.contains(row.shortcut), qPrintable(row.name));
                shortcuts.insert(row.shortcut);
            }
            if (row.toolbarSlot != kNoToolbarSlot) {
                QVERIFY2(!toolbarSlots.contains(row.toolbarSlot), qPrintable(row.name));
                toolbarSlots.insert(row.toolbarSlot);
            }
            // A rule that no menu applies would never run.
            QVERIFY2(!row.enabled || !row.ruledBy.isEmpty(), qPrintable(row.name));
        }
        // Each slot from 0 to kButtonCount-1 must be taken, and the size check then rules out any
        // slot outside that range; with 13 buttons these are slots 0 to 12.
        for (int slot = 0; slot < frmMain::kButtonCount; ++slot)
            QVERIFY(toolbarSlots.contains(slot));
        QCOMPARE(int(toolbarSlots.size()), frmMain::kButtonCount);

        QSet<QString> itemNames;
        for (QAction* item : MenuItems()) {
            const QString name = item->objectName();
            QVERIFY2(!itemNames.contains(name), qPrintable(name));
            itemNames.insert(name);
            const Command* row = table.Find(name);
            QVERIFY2(row, qPrintable(name));
            // The menu item must be the very action the table holds for that name, not a separate
            // action with matching text.
            QCOMPARE(table.Action(name), item);
            QCOMPARE(item->text(), row->caption);
            QCOMPARE(item->shortcut(), row->shortcut);
        }
        // Equal sets mean no row lacks a menu item and no item lacks a row.
        QCOMPARE(itemNames, rowNames);
    }

    void rows_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("toolbarSlot");
        QTest::addColumn<int>("helpTopic");
        QTest::addColumn<bool>("built");
        // Each command name doubles as the data tag, so a failing row names its command.
        auto row = [](const char* name, int slot, int topic, bool built) {
            QTest::newRow(name) << QString(name) << slot << topic << built;
        };
        row("mnuSend", 0, 0, true);
        row("mnuNew", 1, 0, true);
        row("mnuOpen", 2, 0, true);
        row("mnuSave", 3, 0, true);
        row("mnuPrint", 4, 0, true);
        row("mnuCut", 5, 0, true);
        row("mnuCopy", 6, 0, true);
        row("mnuPaste", 7, 0, true);
        row("mnuFilter", 8, 12, true);
        row("mnuShowOnly", 9, 13, true);
        row("mnuDeleteAddress", 10, 0, true);
        row("mnuAddAddress", 11, 10, true);
        row("mnuInsertAttachment", 12, 20, true);
        row("mnuFind", kNoToolbarSlot, 14, true);
        row("mnuExit", kNoToolbarSlot, 0, true);
        row("mnuAbout", kNoToolbarSlot, 2, true);
        row("mnuHelpContents", kNoToolbarSlot, 0, true);
        row("mnuHelpSearch", kNoToolbarSlot, 0, true);
        row("mnuImportFromFolders", kNoToolbarSlot, 8, true);
        row("mnuImportFromMessageText", kNoToolbarSlot, 8, true);
        row("mnuImportFromAddressBooks", kNoToolbarSlot, 8, true);
        row("mnuProcessRemoves", kNoToolbarSlot, 6, true);
        row("mnuSettings", kNoToolbarSlot, 0, true);
        row("mnuGoHomePage", kNoToolbarSlot, 0, true);
    }
    // Toolbar slots and help topics; a command not built yet stays disabled
    // and cannot be run by name.
    void rows() {
        QFETCH(QString, name);
        QFETCH(int, toolbarSlot);
        QFETCH(int, helpTopic);
        QFETCH(bool, built);
        const CommandTable& table = form->Commands();
        const Command* row = table.Find(name);
        QVERIFY(row);
        QCOMPARE(row->toolbarSlot, toolbarSlot);
        QCOMPARE(row->helpTopic, helpTopic);
        if (toolbarSlot != kNoToolbarSlot)
            QCOMPARE(table.AtToolbarSlot(toolbarSlot), row);
        QCOMPARE(bool(row->handler), built);
        // The action's enabled state must follow whether the row has a handler.
        QCOMPARE(form->Action(name)->isEnabled(), built);
        if (!built)
            QVERIFY(!form->RunNamedCommand(name));
    }

    void actionRunsHandlerInBracket_data() {
        QTest::addColumn<bool>("withHandler");
        QTest::addColumn<bool>("enabledAtStart");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("runsByTrigger");
        // In "starts disabled" the trigger does nothing. "not built" asks for an enabled start,
        // yet the action comes out disabled because there is no handler.
        QTest::newRow("connected") << true << true << true << 1;
        QTest::newRow("connected, starts disabled") << true << false << false << 0;
        QTest::newRow("not built") << false << true << false << 0;
    }
    void actionRunsHandlerInBracket() {
        QFETCH(bool, withHandler);
        QFETCH(bool, enabledAtStart);
        QFETCH(bool, enabled);
        QFETCH(int, runsByTrigger);
        int runs = 0;
        // Starts true, so the check below passes only if the handler saw the flag cleared.
        bool hoverDuringRun = true;
        Command row{.name = QStringLiteral("mnuTest"), .caption = QStringLiteral("&Test")};
        if (withHandler)
            row.handler = [&] {
                ++runs;
                hoverDuringRun = App().ToolbarHoverEnabled;
            };
        row.enabledAtStart = enabledAtStart;
        CommandTable table;
        table.Add(row);
        QMenu menu;
        QAction* action = table.CreateAction(QStringLiteral("mnuTest"), &menu);
        QCOMPARE(action->isEnabled(), enabled);
        QCOMPARE(table.Action(QStringLiteral("mnuTest")), action);

        // Set before running to show that the table clears ToolbarHoverEnabled while the handler
        // runs and restores it afterwards.
        App().ToolbarHoverEnabled = true;
        action->trigger();
        QCOMPARE(runs, runsByTrigger);
        // Keys run a command by name whatever its item's state.
        QCOMPARE(table.Run(QStringLiteral("mnuTest")), withHandler);
        // Running by name adds exactly one run whenever a handler exists, even for the disabled
        // "starts disabled" row.
        QCOMPARE(runs, runsByTrigger + (withHandler ? 1 : 0));
        if (withHandler)
            QVERIFY(!hoverDuringRun);
        QVERIFY(App().ToolbarHoverEnabled);
    }

    // While an operation runs, only the rows marked for it start, by their
    // action and by name; once it has ended, every row runs again.
    void operationRefusesCommands_data() {
        QTest::addColumn<bool>("duringOperation");
        QTest::newRow("refused") << false;
        QTest::newRow("marked to run") << true;
    }
    void operationRefusesCommands() {
        QFETCH(bool, duringOperation);
        int runs = 0;
        CommandTable table;
        table.Add({.name = QStringLiteral("mnuTest"),
                   .handler = [&] { ++runs; },
                   .duringOperation = duringOperation});
        QMenu menu;
        QAction* action = table.CreateAction(QStringLiteral("mnuTest"), &menu);
        {
            // The operation lasts only for this block; leaving the block ends it.
            OperationScope running(OperationScope::Cancel::None, OperationScope::Pointer::Later);
            action->trigger();
            table.Run(QStringLiteral("mnuTest"));
            // Both the trigger and the run by name count: 2 when the row is marked to run during
            // an operation, 0 otherwise.
            QCOMPARE(runs, duringOperation ? 2 : 0);
        }
        // With the operation ended, the action runs in both cases.
        runs = 0;
        action->trigger();
        QCOMPARE(runs, 1);
    }

    void rulesApplyWhenMenuOpens_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("after");
        QTest::newRow("File: Print, empty list") << "mnuFile"
                                                 << "mnuPrint" << 0 << true << false;
        QTest::newRow("File: Print, one entry") << "mnuFile"
                                                << "mnuPrint" << 1 << false << true;
        QTest::newRow("File leaves Filter") << "mnuFile"
                                            << "mnuFilter" << 0 << true << true;
        QTest::newRow("View: Filter, empty") << "mnuView"
                                             << "mnuFilter" << 0 << true << false;
        QTest::newRow("Edit: Show Only, empty") << "mnuEdit"
                                                << "mnuShowOnly" << 0 << true << false;
        QTest::newRow("Edit: Find Next, empty") << "mnuEdit"
                                                << "mnuFindNext" << 0 << true << false;
        QTest::newRow("Edit keeps Find Next") << "mnuEdit"
                                              << "mnuFindNext" << 1 << true << true;
        // Remove Duplicates is enabled only from two entries on: one entry disables it, two enable
        // it.
        QTest::newRow("Edit: duplicates, one") << "mnuEdit"
                                               << "mnuRemoveDuplicates" << 1 << true << false;
        QTest::newRow("Edit: duplicates, two") << "mnuEdit"
                                               << "mnuRemoveDuplicates" << 2 << false << true;
        QTest::newRow("Tools: Delete Address") << "mnuTools"
                                               << "mnuDeleteAddress" << 0 << true << false;
        QTest::newRow("Tools leaves Settings") << "mnuTools"
                                               << "mnuSettings" << 1 << false << false;
    }
    void rulesApplyWhenMenuOpens() {
        QFETCH(QString, menu);
        QFETCH(QString, item);
        QFETCH(int, count);
        QFETCH(bool, before);
        QFETCH(bool, after);
        for (int i = 0; i < count; ++i)
            AddressList().Insert(QString("a%1@x.com").arg(i));
        // Sets a known starting state first. Rows whose before and after values match show that
        // this menu's rules leave the item alone, as File does with Filter.
        form->Action(item)->setEnabled(before);
        // Emitting aboutToShow runs the menu's rules as if the user had opened it.
        Q_EMIT form->Menu(menu)->aboutToShow();
        QCOMPARE(form->Action(item)->isEnabled(), after);
        // Opening the menu must also leave some status text set.
        QVERIFY(!GetStatusText().isEmpty());
    }
};

// Uses plain QTEST_MAIN rather than ROSTREL_TEST_MAIN, so exceptions from these test functions are
// not caught by RunTestsGuarded.
QTEST_MAIN(tst_CommandTable)
#include "tst_commandtable.moc"
