/*
 * Drives the main window through start-up, layout, splitter dragging, closing, and the settings it
 * reads and writes. Open builds a fresh frmMain, makes it the workspace, loads settings, shows it
 * normal or maximised and runs a layout pass. CloseForm closes the window, which writes the
 * placement, and then destroys it. Each test starts with a new TestEnvironment; tests seed its
 * settings store with WriteSetting and check the results with ReadSetting and with the message
 * boxes recorded in boxes->shown. Window placement is stored in twips and compared through
 * PixelsToTwipsX/Y, while the list width is stored as plain pixels.
 */
#include "TestSupport.h"
#include "core/base/AppState.h"
#include "core/base/Settings.h"
#include "core/base/SettingsStore.h"
#include "core/base/StatusText.h"
#include "gui/app/MainSurface.h"
#include "gui/app/Startup.h"
#include "gui/app/frmMain.h"
#include "gui/base/DialogHelpers.h"
#include "gui/base/StatusBar.h"
#include "gui/list/RecentFiles.h"
#include "core/list/AddressList.h"
#include "core/mail/Mail.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QtTest>

class tst_MainWindow : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<frmMain> form;

    // Registers the form as the workspace before Load, then shows it maximised or normal as the
    // loaded settings decide. A failed exposure only warns, because QVERIFY returns from the
    // function and cannot be used where a reference must be returned. The layout pass runs after
    // showing, so the panes use the real size.
    frmMain& Open() {
        form = std::make_unique<frmMain>();
        SetWorkspace(form.get());
        form->Load();
        if (form->StartMaximized())
            form->showMaximized();
        else
            form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qWarning("window not exposed");
        form->LayoutPass();
        return *form;
    }

    // Closing is what writes the placement to the settings. The form is destroyed afterwards so
    // the next Open starts afresh.
    void CloseForm() {
        form->close();
        form.reset();
    }

private Q_SLOTS:
    void init() { env = std::make_unique<TestEnvironment>(); }
    // The form is destroyed before the environment, so anything the window does while being
    // destroyed still finds the environment in place.
    void cleanup() {
        form.reset();
        env.reset();
    }

    void firstStartWithEmptyStore() {
        // With nothing stored, the window opens at its default size, centred within 2 px, with a
        // 260 px list, duplicates not filtered, tool tips on and small icons.
        frmMain& w = Open();
        QCOMPARE(w.windowTitle(), QString("Rostrel 2.1"));
        // The default of 7695 × 4875 twips is 513 × 325 px at 96 DPI.
        QCOMPARE(w.size(), QSize(TwipsToPixelsX(7695), TwipsToPixelsY(4875)));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QVERIFY2(qAbs(w.frameGeometry().center().x() - screen.center().x()) <= 2,
                 qPrintable(QString("frame %1,%2 %3x%4 screen %5x%6")
                                .arg(w.frameGeometry().x())
                                .arg(w.frameGeometry().y())
                                .arg(w.frameGeometry().width())
                                .arg(w.frameGeometry().height())
                                .arg(screen.width())
                                .arg(screen.height())));
        QCOMPARE(w.ListWidth(), 260);
        QCOMPARE(w.lstAddresses->width(), 260);
        // The list and the message body use the same default font family, and the list is at 8.25
        // points.
        QCOMPARE(w.lstAddresses->font().family(), QString("Tahoma"));
        QCOMPARE(w.lstAddresses->font().pointSizeF(), 8.25);
        QCOMPARE(w.txtEmailBody->font().family(), QString("Tahoma"));
        QVERIFY(!AppSettings().FilterDuplicates());
        QVERIFY(AppSettings().ShowToolTips());
        QVERIFY(!AppSettings().LargeIcons());
        // 4 + 22 + 6 = 32, the same pane top that panesFillTheWindow expects for small buttons.
        QCOMPARE(w.txtListSearch->y(), 4 + 22 + 6);
        // The cover hides the empty list until a list is loaded.
        QVERIFY(w.txtAddressCover->isVisible());
        QVERIFY(!w.lstAddresses->isVisible());
        QCOMPARE(w.txtAddressCover->geometry(), w.lstAddresses->geometry());
        QVERIFY(!App().ListChanged);
        QVERIFY(!App().ListHasFile);
        QCOMPARE(GetStatusText(), QString("Rostrel 2.1"));
    }

    void panesFillTheWindow_data() {
        QTest::addColumn<QString>("icons");
        QTest::addColumn<int>("paneTop");
        // Icons "0" and "1" are small and large buttons. The panes start at 4 + 22 + 6 = 32 or at
        // 4 + 38 + 6 = 48.
        QTest::newRow("small buttons") << "0" << 32;
        QTest::newRow("large buttons") << "1" << 48;
    }
    void panesFillTheWindow() {
        QFETCH(QString, icons);
        QFETCH(int, paneTop);
        WriteSetting("Settings", "Icons", icons);
        frmMain& w = Open();
        w.resize(700, 500);
        QTRY_COMPARE(w.size(), QSize(700, 500));
        w.LayoutPass();
        const int inner = w.InnerHeight();
        const int S = StatusBarHeight();
        QVERIFY(S > 0);
        QCOMPARE(w.txtListSearch->y(), paneTop);
        QCOMPARE(w.picEmailHeaders->y(), paneTop);
        // geometry().bottom() is inclusive, so bottom() + 1 is the bottom edge. Both panes end
        // exactly at the top of the status bar.
        QCOMPARE(w.txtAddressCover->geometry().bottom() + 1, inner - S);
        QCOMPARE(w.txtEmailBody->geometry().bottom() + 1, inner - S);
        QCOMPARE(w.Splitter->geometry().bottom() + 2, inner - S);
        // The splitter starts at 1 + ListWidth and the body two pixels further, at ListWidth + 3.
        // The body's right edge stays one pixel inside the inner width.
        QCOMPARE(w.txtEmailBody->x(), w.ListWidth() + 3);
        QCOMPARE(w.txtEmailBody->geometry().right() + 1, w.InnerWidth() - 1);
        QCOMPARE(w.Splitter->x(), 1 + w.ListWidth());
        QCOMPARE(w.txtEmailSubject->x(), w.lblEmailSubject->width() + 2);
        // Toolbar geometry: last button and its separator.
        const int B = icons == "1" ? 38 : 22;
        // ButtonLeft(12) + B is the right edge of the thirteenth button: 320 with small buttons,
        // 528 with large. The band is 4 + 13 × 22 + 36 = 326 or 4 + 13 × 38 + 36 = 534, so in both
        // sizes it ends 6 px past that button.
        QCOMPARE(w.ButtonLeft(12) + B, icons == "1" ? 528 : 320);
        QCOMPARE(w.ToolbarBandWidth(), 4 + 13 * B + 36);
    }

    void withoutStatusBarPanesReachTheBottom() {
        // When the status bar cannot be created, start-up shows one box with style 48, the status
        // bar height is 0 and the panes run to the full inner height.
        SimulateStatusBarFailure(true);
        frmMain& w = Open();
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown[0].text, QString("Status bar could not be created."));
        QCOMPARE(env->boxes->shown[0].style, 48);
        QCOMPARE(StatusBarHeight(), 0);
        QCOMPARE(w.txtAddressCover->geometry().bottom() + 1, w.InnerHeight());
        SetStatusText("nothing visible"); // must not crash
    }

    void splitterRelease_data() {
        QTest::addColumn<int>("releaseX"); // pointer x in the window's pixels
        QTest::addColumn<int>("expected"); // -1: window width minus 60
        // After a release the bar's x is 1 + ListWidth, so a release at 200 gives a width of 199.
        // A release at 10 or at 60 gives the least width, 60. Near the right edge the width stops
        // at the inner width minus 60.
        QTest::newRow("near left edge") << 10 << 60;
        QTest::newRow("exactly 60") << 60 << 60;
        QTest::newRow("middle") << 200 << 199;
        QTest::newRow("near right edge") << -10 << -1;
    }
    void splitterRelease() {
        QFETCH(int, releaseX);
        QFETCH(int, expected);
        frmMain& w = Open();
        const int W = w.InnerWidth();
        // A negative releaseX counts back from the inner width; for example, -10 on an inner width
        // of 500 gives 490.
        const int target = releaseX < 0 ? W + releaseX : releaseX;
        const int start = w.Splitter->x();
        w.SplitterMouseDown(Qt::LeftButton, 1);
        QVERIFY(w.Splitter->IsDragging());
        // Moves are offsets from where the drag began, so target − start puts the bar's left edge
        // at the pointer.
        w.SplitterMouseMove(target - start); // bar's left moves to the pointer
        QCOMPARE(w.Splitter->x(), target);
        // The panes follow only on release.
        QCOMPARE(w.lstAddresses->width(), 260);
        w.SplitterMouseUp();
        QVERIFY(!w.Splitter->IsDragging());
        const int want = expected < 0 ? W - 60 : expected;
        QCOMPARE(w.ListWidth(), want);
        QCOMPARE(w.txtListSearch->width(), want);
        QCOMPARE(w.txtAddressCover->width(), want);
        QCOMPARE(w.Splitter->x(), 1 + want);
    }

    void rightButtonEndsADrag() {
        frmMain& w = Open();
        w.SplitterMouseDown(Qt::LeftButton, 1);
        w.SplitterMouseMove(-100);
        // A right-button press during a drag ends it. Whatever x the bar keeps, the list width is
        // one less, as it is after a normal release.
        w.SplitterMouseDown(Qt::RightButton, 0);
        QVERIFY(!w.Splitter->IsDragging());
        QCOMPARE(w.ListWidth(), w.Splitter->x() - 1);
        // Further moves do nothing.
        const int x = w.Splitter->x();
        w.SplitterMouseMove(40);
        QCOMPARE(w.Splitter->x(), x);
    }

    void placementRoundTrip() {
        {
            frmMain& w = Open();
            w.move(40, 30);
            w.resize(640, 420);
            QTRY_COMPARE(w.size(), QSize(640, 420));
            CloseForm();
        }
        // A close in the normal state writes Main "0", the size converted to twips and the list
        // width as plain pixels.
        QCOMPARE(ReadSetting("Dlgs", "Main"), QString("0"));
        QCOMPARE(ReadSetting("Dlgs", "MainW").toInt(), PixelsToTwipsX(640));
        QCOMPARE(ReadSetting("Dlgs", "MainH").toInt(), PixelsToTwipsY(420));
        QCOMPARE(ReadSetting("Dlgs", "lst"), QString("260"));
        frmMain& again = Open();
        QCOMPARE(again.size(), QSize(640, 420));
    }

    void narrowRecordedWidthIsRaised() {
        WriteSetting("Dlgs", "Main", "0");
        WriteSetting("Dlgs", "lst", "300");
        WriteSetting("Dlgs", "MainL", "0");
        WriteSetting("Dlgs", "MainT", "0");
        // A recorded window 200 px wide is too narrow for a 300 px list. It opens 360 wide, which
        // is the list's 300 plus 60.
        WriteSetting("Dlgs", "MainW", QString::number(PixelsToTwipsX(200)));
        WriteSetting("Dlgs", "MainH", "5000");
        frmMain& w = Open();
        QCOMPARE(w.width(), 360);
        QCOMPARE(w.ListWidth(), 300);
    }

    void maximisedAndMinimisedClosing() {
        // A preset width shows whether a later close overwrites it.
        WriteSetting("Dlgs", "MainW", "9000");
        {
            frmMain& w = Open();
            w.showMinimized();
            CloseForm();
        }
        // Nothing written while minimised.
        QCOMPARE(ReadSetting("Dlgs", "MainW"), QString("9000"));
        QVERIFY(!SettingExists("Dlgs", "Main"));
        {
            frmMain& w = Open();
            w.move(40, 30);
            w.resize(640, 420);
            QTRY_COMPARE(w.size(), QSize(640, 420));
            // The normal size is set first, so the close while maximised has a normal placement to
            // record.
            w.showMaximized();
            QTRY_VERIFY(w.isMaximized());
            QTRY_VERIFY(w.size() != QSize(640, 420));
            CloseForm();
        }
        // Closed maximised: the state, and the last normal placement for
        // the restore button of the next run.
        QCOMPARE(ReadSetting("Dlgs", "Main"), QString("2"));
        QCOMPARE(ReadSetting("Dlgs", "MainW").toInt(), PixelsToTwipsX(640));
        QCOMPARE(ReadSetting("Dlgs", "MainH").toInt(), PixelsToTwipsY(420));
        // The recorded left and top are also the normal position from before maximising, converted
        // to twips.
        QCOMPARE(ReadSetting("Dlgs", "MainL").toInt(), PixelsToTwipsX(40));
        QCOMPARE(ReadSetting("Dlgs", "MainT").toInt(), PixelsToTwipsY(30));
        frmMain& w = Open();
        QVERIFY(w.StartMaximized());
        QTRY_VERIFY(w.isMaximized());
    }

    // Opened maximised, the restore button gives the recorded normal
    // placement, and closing maximised again keeps it.
    void maximisedStartRestoresNormalPlacement() {
        WriteSetting("Dlgs", "Main", "2");
        WriteSetting("Dlgs", "MainL", QString::number(PixelsToTwipsX(50)));
        WriteSetting("Dlgs", "MainT", QString::number(PixelsToTwipsY(40)));
        WriteSetting("Dlgs", "MainW", QString::number(PixelsToTwipsX(600)));
        WriteSetting("Dlgs", "MainH", QString::number(PixelsToTwipsY(400)));
        // Two runs that open and close maximised. The recorded normal placement must survive each
        // run rather than be replaced by the maximised geometry.
        for (int run = 0; run < 2; ++run) {
            frmMain& w = Open();
            QTRY_VERIFY(w.isMaximized());
            CloseForm();
        }
        QCOMPARE(ReadSetting("Dlgs", "MainW").toInt(), PixelsToTwipsX(600));
        QCOMPARE(ReadSetting("Dlgs", "MainL").toInt(), PixelsToTwipsX(50));
        QCOMPARE(ReadSetting("Dlgs", "MainT").toInt(), PixelsToTwipsY(40));
        frmMain& w = Open();
        QTRY_VERIFY(w.isMaximized());
        // showNormal brings back the recorded 600 × 400 px, and closing in the normal state writes
        // Main "0".
        w.showNormal();
        QTRY_VERIFY(!w.isMaximized());
        QTRY_COMPARE(w.size(), QSize(600, 400));
        CloseForm();
        QCOMPARE(ReadSetting("Dlgs", "Main"), QString("0"));
        QCOMPARE(ReadSetting("Dlgs", "MainW").toInt(), PixelsToTwipsX(600));
        QCOMPARE(ReadSetting("Dlgs", "MainH").toInt(), PixelsToTwipsY(400));
    }

    // A recorded placement that no screen shows is pulled onto the screen;
    // one whose top edge can still be grabbed stays where it was.
    void placementOffEveryScreen_data() {
        QTest::addColumn<QRect>("recorded"); // frame position and inner size, pixels
        QTest::addColumn<bool>("pulled");
        // A window far right, far left, below, or with its top above the screen is pulled in. One
        // larger than the screen is pulled in and shrunk. One 300 px off to the left, with its top
        // edge on screen, stays where it was.
        QTest::newRow("far right") << QRect(6000, 100, 500, 300) << true;
        QTest::newRow("far left") << QRect(-4000, 100, 500, 300) << true;
        QTest::newRow("below") << QRect(100, 5000, 500, 300) << true;
        QTest::newRow("title bar above the top") << QRect(100, -200, 500, 300) << true;
        QTest::newRow("larger than the screen") << QRect(-9000, -9000, 5000, 4000) << true;
        QTest::newRow("partly off, still grabbable") << QRect(-300, 20, 500, 300) << false;
    }
    void placementOffEveryScreen() {
        QFETCH(QRect, recorded);
        QFETCH(bool, pulled);
        WriteSetting("Dlgs", "Main", "0");
        // The placement is written in twips, the same way the size and position are stored on
        // close.
        WriteSetting("Dlgs", "MainL", QString::number(PixelsToTwipsX(recorded.x())));
        WriteSetting("Dlgs", "MainT", QString::number(PixelsToTwipsY(recorded.y())));
        WriteSetting("Dlgs", "MainW", QString::number(PixelsToTwipsX(recorded.width())));
        WriteSetting("Dlgs", "MainH", QString::number(PixelsToTwipsY(recorded.height())));
        frmMain& w = Open();
        // Position and size without the frame, the same kind of rectangle as the recorded one.
        const QRect placement(w.pos(), w.size());
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        if (!pulled) {
            QCOMPARE(placement, recorded);
            return;
        }
        const QRect frame = w.frameGeometry();
        // A pulled window must fit wholly inside the available area, frame included.
        QVERIFY2(area.contains(frame), qPrintable(QString("%1,%2 %3x%4")
                                                      .arg(frame.x())
                                                      .arg(frame.y())
                                                      .arg(frame.width())
                                                      .arg(frame.height())));
        // Shrunk only where the screen is too small for it.
        if (recorded.width() < area.width() / 2)
            QCOMPARE(placement.size(), recorded.size());
    }

    void removableMediaListIsForgotten_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("forgotten");
        // Lists under /media/ or /run/media/ are cleared from the settings on close; a list in the
        // home folder is kept.
        QTest::newRow("usb stick") << "/media/user/STICK/" << true;
        QTest::newRow("run media") << "/run/media/user/DISK/" << true;
        QTest::newRow("home") << "/home/user/lists/" << false;
    }
    void removableMediaListIsForgotten() {
        QFETCH(QString, folder);
        QFETCH(bool, forgotten);
        WriteSetting("FileLoc", "ListPath", folder);
        WriteSetting("FileLoc", "ListName", "list.txt");
        Open();
        CloseForm();
        QCOMPARE(ReadSetting("FileLoc", "ListPath"), forgotten ? QString() : folder);
        QCOMPARE(ReadSetting("FileLoc", "ListName"), forgotten ? QString() : QString("list.txt"));
    }

    void nonNumericSettingFailsLoad_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        for (const char* key : {"Dups", "Icons", "Tips", "AFontSize", "MFontSize"})
            QTest::newRow(key) << "Settings" << key;
        for (const char* key : {"lst", "MainL", "MainT", "MainW", "MainH"})
            QTest::newRow(key) << "Dlgs" << key;
    }
    void nonNumericSettingFailsLoad() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        // Valid placement keys are written first, so the only bad value is the one under test.
        for (const char* k : {"MainL", "MainT", "MainW", "MainH"})
            WriteSetting("Dlgs", k, "3000");
        WriteSetting(section, key, "abc");
        // The form is built on the stack rather than through Open, so Load can be called directly
        // and its exception caught. The workspace is then cleared before w goes out of scope.
        frmMain w;
        SetWorkspace(&w);
        QVERIFY_THROWS_EXCEPTION(SettingFormatError, w.Load());
        SetWorkspace(nullptr);
    }

    void startupErrorText() {
        ShowStartupError();
        QCOMPARE(env->boxes->shown.size(), 1);
        const ShownBox& box = env->boxes->shown[0];
        QCOMPARE(box.title, QString("Startup Error"));
        QCOMPARE(box.style, 48);
        // The lines are split on carriage returns alone, and the last check makes sure no line
        // feed is used. The blank third line separates the two parts of the message.
        const QStringList lines = box.text.split('\r');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QString("An unknown error has occurred, and"));
        QCOMPARE(lines[1], QString("Rostrel cannot start."));
        QCOMPARE(lines[2], QString());
        QCOMPARE(lines[3], QString("Please contact Kelvane Works at"));
        QVERIFY(lines[4].endsWith(" for assistance."));
        QVERIFY(!box.text.contains('\n'));
    }

    // A stored value that is not a number names the settings file and the
    // key below the standard text, and start-up ends without a window.
    void badSettingNamesFileAndKey() {
        WriteSetting("Dlgs", "MainW", "wide");
        // Flushed so the bad value is in the settings file that start-up reads.
        FlushSettings();
        // Start-up fails and leaves no workspace. It shows one box of seven lines: the five
        // standard lines, a blank line, then the file path with [Dlgs] MainW.
        QVERIFY(!StartRostrel());
        QVERIFY(!Workspace());
        QCOMPARE(env->boxes->shown.size(), 1);
        const ShownBox& box = env->boxes->shown[0];
        QCOMPARE(box.title, QString("Startup Error"));
        QCOMPARE(box.style, 48);
        const QStringList lines = box.text.split('\r');
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines[0], QString("An unknown error has occurred, and"));
        QCOMPARE(lines[5], QString());
        QCOMPARE(lines[6],
                 "Setting: " + env->TempPath("config/Rostrel/Rostrel.ini") + ", [Dlgs] MainW");
    }

    // A close while start-up is still logging on (the window's close button)
    // waits for start-up to finish (closing at once released the session
    // that the logon was working on); the window closes right after.
    void closeDuringStartupWaitsForIt() {
        // With the profile set to Prompt, start-up calls the chooser. This chooser closes the
        // window and runs pending events while start-up is still under way.
        WriteSetting("Settings", "Profile", "Prompt");
        bool asked = false;
        SetProfileChooser([&asked]() -> std::optional<QString> {
            asked = true;
            Workspace()->Window()->close();
            QCoreApplication::processEvents();
            return QStringLiteral("Local");
        });
        const bool started = StartRostrel();
        SetProfileChooser(nullptr);
        QVERIFY(asked);
        QVERIFY(started);
        // Start-up finished and logged on even though a close came in, and at this point the
        // window is still there and enabled.
        QVERIFY(App().StartupComplete);
        QVERIFY(MailSession() && MailSession()->LoggedOn());
        QPointer<QWidget> window = Workspace() ? Workspace()->Window() : nullptr;
        QVERIFY(window);
        QVERIFY(window->isEnabled());
        // The held-back close then happens: the window is destroyed, the mail session is gone and
        // the placement has been written.
        QTRY_VERIFY(!window);
        QVERIFY(!MailSession());
        QVERIFY(SettingExists("Dlgs", "MainW"));
    }

    // A list named on the command line opens after the logon as File > Open
    // would open it: count, caption, recent files, or the Open command's box.
    void listOnTheCommandLine_data() {
        QTest::addColumn<bool>("exists");
        QTest::newRow("list") << true;
        QTest::newRow("missing file") << false;
    }
    void listOnTheCommandLine() {
        QFETCH(bool, exists);
        // The file name has a space and the argument is relative, so ListFileArgument must give
        // back the absolute path.
        const QString path = exists ? env->WriteFile("start list.txt", "b@b.bb\r\na@a.aa\r\n")
                                    : env->TempPath("gone.txt");
        const QString relative = QDir::current().relativeFilePath(path);
        const QString argument = ListFileArgument({"rostrel", relative});
        QCOMPARE(argument, path);
        QVERIFY(StartRostrel(argument));
        QPointer<QWidget> window = Workspace()->Window();
        if (exists) {
            // The list opens only after start-up returns, so the test waits for the count.
            QTRY_COMPARE(AddressList().Count(), qsizetype(2));
            QCOMPARE(window->windowTitle(), "Rostrel 2.1 - " + path);
            QCOMPARE(RecentFiles().value(0), path);
            QCOMPARE(GetStatusText(), QString("2 Addresses"));
            QVERIFY(App().ListHasFile);
            QVERIFY(env->boxes->shown.isEmpty());
        } else {
            // A missing file shows one box with style 16. The title stays plain, nothing is added
            // to the recent files and the status shows 0 Addresses.
            QTRY_COMPARE(env->boxes->shown.size(), 1);
            QCOMPARE(env->boxes->shown[0].text, QString("File not found at that location."));
            QCOMPARE(env->boxes->shown[0].style, 16);
            QCOMPARE(window->windowTitle(), QString("Rostrel 2.1"));
            QVERIFY(!RecentFiles().contains(path));
            QCOMPARE(GetStatusText(), QString("0 Addresses"));
        }
        // The window is closed and the test waits for it to be destroyed before cleanup runs.
        window->close();
        QTRY_VERIFY(!window);
    }

    void listFileArgument_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList{"rostrel"} << QString();
        QTest::newRow("absolute") << QStringList{"rostrel", "/x/l.txt"} << "/x/l.txt";
        // Without arguments the result is empty. After "--", a name starting with a dash is still
        // taken as the list file.
        QTest::newRow("after --") << QStringList{"rostrel", "--", "/x/-l.txt"} << "/x/-l.txt";
    }
    void listFileArgument() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(ListFileArgument(arguments), expected);
    }

    // The program's icon needs the SVG image support: a missing plugin
    // leaves the window without an icon.
    void programIconLoads() {
        const QIcon icon = ProgramIcon();
        QVERIFY(!icon.isNull());
        // The icon is rendered at 32 × 32 px. More than a tenth of the 1024 pixels, that is over
        // 102, must be non-transparent.
        const QImage image = icon.pixmap(QSize(32, 32)).toImage();
        QVERIFY(!image.isNull());
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) > 0;
        QVERIFY2(opaque > image.width() * image.height() / 10, "the icon renders empty");
    }

    void closingAsksAboutChanges_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closes");
        // The answer codes follow the row names: 7 is No, which closes without saving, and 2 is
        // Cancel, which keeps the window open.
        QTest::newRow("no closes") << 7 << true;
        QTest::newRow("cancel stays") << 2 << false;
    }
    void closingAsksAboutChanges() {
        QFETCH(int, answer);
        QFETCH(bool, closes);
        frmMain& w = Open();
        // A changed list is what makes closing ask. The recorded box returns the queued answer.
        App().ListChanged = true;
        env->boxes->answers.enqueue(answer);
        w.close();
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown[0].text,
                 QString("Do you want to save changes you made to your email list?"));
        QCOMPARE(env->boxes->shown[0].style, 35);
        QCOMPARE(w.isVisible(), !closes);
        // Cancel puts the address count back in the status bar; No goes on to close the mail
        // session.
        if (!closes)
            QCOMPARE(GetStatusText(), QString("0 Addresses"));
        else
            QCOMPARE(GetStatusText(), QString("Closing mail session..."));
    }

    void unchangedListClosesWithoutQuestion() {
        frmMain& w = Open();
        w.close();
        QVERIFY(env->boxes->shown.isEmpty());
        QVERIFY(!w.isVisible());
    }

    void menuTree() {
        frmMain& w = Open();
        QStringList titles;
        for (QAction* a : w.menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, QStringList({"&File", "&Edit", "&View", "&Insert", "&Tools", "&Help"}));
        QStringList file;
        for (QAction* a : w.Menu("mnuFile")->actions())
            file << (a->isSeparator() ? QString("-") : a->text());
        QCOMPARE(file, QStringList({"Send &Mail", "Send a &Test to Myself...", "-",
                                    "&New Email List", "&Open", "&Save", "Save &As...", "&Print...",
                                    "-", "Save Message Text", "Print Message Text...", "-", "&1",
                                    "&2", "&3", "&4", "-", "E&xit"}));
        QCOMPARE(w.Action("mnuOpen")->shortcut(), QKeySequence("Ctrl+O"));
        QCOMPARE(w.Action("mnuFindNext")->shortcut(), QKeySequence(Qt::Key_F3));
        QCOMPARE(w.Action("mnuHelpContents")->shortcut(), QKeySequence(Qt::Key_F1));
        // With a fresh store, mnuLastFileUsed0 and mnuSeparator1 are hidden and Find Next is
        // disabled.
        QVERIFY(!w.Action("mnuLastFileUsed0")->isVisible());
        QVERIFY(!w.Action("mnuSeparator1")->isVisible());
        QVERIFY(w.Action("mnuExit")->isEnabled());
        QVERIFY(!w.Action("mnuFindNext")->isEnabled());
        QStringList imports;
        for (QAction* a : w.Menu("mnuImport")->actions())
            imports << a->text();
        QCOMPARE(imports, QStringList({"from &Address Book...", "from &Messages or Contacts...",
                                       "from &Text in Messages..."}));
        QCOMPARE(w.Menu("mnuKWWeb")->actions().size(), 6);
        // Emitting aboutToShow directly is enough to put the Tools menu's hint in the status text.
        Q_EMIT w.Menu("mnuTools")->aboutToShow();
        QCOMPARE(GetStatusText(), QString("Contains commands for managing email addresses."));
    }

    void exitClosesTheWindow() {
        frmMain& w = Open();
        // Exit closes the window and leaves toolbar hover enabled.
        w.Action("mnuExit")->trigger();
        QVERIFY(!w.isVisible());
        QVERIFY(App().ToolbarHoverEnabled);
    }
};

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
