/*
 * Checks message box requests, the unexpected-error text, the address count text and the status
 * bar text. realBoxesFollowTheStyle installs the Qt presenter so that a real QMessageBox opens,
 * reads it from a timer and clicks one of its buttons. titleDefaultsToProgramName instead reads
 * the requests recorded in the boxes member of TestEnvironment.
 */
#include "TestSupport.h"
#include "core/base/MessageBox.h"
#include "core/base/StatusText.h"
#include "core/list/AddressCount.h"
#include "gui/base/QtMessageBox.h"
#include "gui/base/StatusBar.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

// Drives the real QMessageBox: inspects the box that opens, then presses one
// of its buttons.
class tst_MessageBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs a style number with the buttons, icon and default button the box must show,
    // the button to press and the number ShowMessageBox must return: 1 for OK, 2 for Cancel, 6 for
    // Yes and 7 for No.
    void realBoxesFollowTheStyle_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<QList<int>>("buttons");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("result");
        using B = QMessageBox;
        QTest::newRow("16 critical OK")
            << 16 << QList<int>{B::Ok} << int(B::Critical) << int(B::Ok) << int(B::Ok) << 1;
        QTest::newRow("35 question yes/no/cancel, cancel")
            << 35 << QList<int>{B::Yes, B::No, B::Cancel} << int(B::Question) << int(B::Yes)
            << int(B::Cancel) << 2;
        QTest::newRow("35 yes") << 35 << QList<int>{B::Yes, B::No, B::Cancel} << int(B::Question)
                                << int(B::Yes) << int(B::Yes) << 6;
        QTest::newRow("36 question yes/no, no")
            << 36 << QList<int>{B::Yes, B::No} << int(B::Question) << int(B::Yes) << int(B::No)
            << 7;
        QTest::newRow("48 exclamation")
            << 48 << QList<int>{B::Ok} << int(B::Warning) << int(B::Ok) << int(B::Ok) << 1;
        QTest::newRow("64 information")
            << 64 << QList<int>{B::Ok} << int(B::Information) << int(B::Ok) << int(B::Ok) << 1;
        QTest::newRow("0 plain") << 0 << QList<int>{B::Ok} << int(B::NoIcon) << int(B::Ok)
                                 << int(B::Ok) << 1;
        // Adding 256 to style 36 keeps the Yes/No buttons and the question icon but moves the
        // default to the second button, No; pressing Yes still returns 6.
        QTest::newRow("292 yes/no, second default")
            << 36 + 256 << QList<int>{B::Yes, B::No} << int(B::Question) << int(B::No)
            << int(B::Yes) << 6;
    }
    void realBoxesFollowTheStyle() {
        QFETCH(int, style);
        QFETCH(QList<int>, buttons);
        QFETCH(int, icon);
        QFETCH(int, defaultButton);
        QFETCH(int, press);
        QFETCH(int, result);
        SetMessageBoxPresenter(std::make_unique<QtMessageBoxPresenter>());
        QList<int> seenButtons;
        int seenIcon = -1, seenDefault = -1;
        QString seenTitle, seenText;
        // ShowMessageBox blocks in the box's own event loop, so the inspection runs from a
        // zero-delay timer that fires inside that loop while the box is the active modal widget;
        // the click at the end closes the box and lets the call return.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            for (QAbstractButton* b : box->buttons())
                seenButtons << int(box->standardButton(b));
            seenIcon = int(box->icon());
            seenDefault = int(box->standardButton(box->defaultButton()));
            seenTitle = box->windowTitle();
            seenText = box->text();
            box->button(QMessageBox::StandardButton(press))->click();
        });
        // The text uses CRLF line breaks, and the box is expected to show them as plain LF, as
        // compared below.
        const int answer = ShowMessageBox("first line\r\nsecond line", style);
        // Both lists are sorted so the comparison ignores the order in which the box lays out its
        // buttons.
        std::sort(seenButtons.begin(), seenButtons.end());
        std::sort(buttons.begin(), buttons.end());
        QCOMPARE(seenButtons, buttons);
        QCOMPARE(seenIcon, icon);
        QCOMPARE(seenDefault, defaultButton);
        QCOMPARE(seenTitle, QString("Rostrel 2.1"));
        QCOMPARE(seenText, QString("first line\nsecond line"));
        QCOMPARE(answer, result);
    }

    // A call with only text records style 0 and the program's name and version as title; a third
    // argument replaces the title.
    void titleDefaultsToProgramName() {
        TestEnvironment env;
        ShowMessageBox("x");
        ShowMessageBox("y", 16, "File Open Error");
        QCOMPARE(env.boxes->shown.size(), 2);
        QCOMPARE(env.boxes->shown[0].title, QString("Rostrel 2.1"));
        QCOMPARE(env.boxes->shown[0].style, 0);
        QCOMPARE(env.boxes->shown[1].title, QString("File Open Error"));
    }

    // The text is seven CRLF-separated lines: the caller's message, two lines asking for a report,
    // a blank line, then location, number and description after their labels. Only the end of the
    // third line is checked.
    void unexpectedErrorText() {
        const QString text = UnexpectedErrorText("An error occurred while saving the email list.",
                                                 "SaveList", 75, "Permission denied");
        const QStringList lines = text.split("\r\n");
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines[0], QString("An error occurred while saving the email list."));
        QCOMPARE(lines[1], QString("Please report the following information to"));
        QVERIFY(lines[2].endsWith(" for assistance:"));
        QCOMPARE(lines[3], QString());
        QCOMPARE(lines[4], QString("Error Location: SaveList"));
        QCOMPARE(lines[5], QString("Error Number: 75"));
        QCOMPARE(lines[6], QString("Description: Permission denied"));
    }

    // Only a count of exactly 1 takes the singular; 0 is plural, and large counts appear without
    // digit grouping.
    void addressCountText_data() {
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qsizetype(0) << "0 Addresses";
        QTest::newRow("one") << qsizetype(1) << "1 Address";
        QTest::newRow("two") << qsizetype(2) << "2 Addresses";
        QTest::newRow("large") << qsizetype(1234567) << "1234567 Addresses";
    }
    void addressCountText() {
        QFETCH(qsizetype, count);
        QFETCH(QString, text);
        QCOMPARE(AddressCountText(count), text);
    }

    // CreateStatusBar starts part 0 with the program's name and draw type 0. SetStatusText then
    // replaces only the text of part 0 and keeps the NoBorders type set before it.
    void statusTextKeepsDrawingType() {
        TestEnvironment env;
        QMainWindow window;
        CreateStatusBar(&window);
        QCOMPARE(GetStatusText(), QString("Rostrel 2.1"));
        QCOMPARE(GetStatusPartType(0), 0);
        SetStatusPartText(0, StatusDrawType::NoBorders, "plain");
        SetStatusText("Saving email list...");
        QCOMPARE(GetStatusPartType(0), int(StatusDrawType::NoBorders));
        // QTRY_COMPARE keeps processing events until the label named StatusPart0 shows the text or
        // the wait times out.
        QTRY_COMPARE(window.statusBar()->findChild<QLabel*>("StatusPart0")->text(),
                     QString("Saving email list..."));
        DetachStatusBar();
    }
};

QTEST_MAIN(tst_MessageBox)
#include "tst_messagebox.moc"
