/*
 * Drives the attachment dialog through the main window, with a fresh test environment per test.
 * The environment's file chooser answers from a queue and records each request, and its message
 * boxes record what they show. Add queues a chooser answer and then clicks the dialog's add
 * button, so the answer is ready before the chooser is asked. AttachmentFiles() reads back the
 * list each check compares. Closing tests queue their dialog actions with a zero-delay timer
 * before triggering the menu command, so the actions run while the dialog is open.
 */
#include "TestSupport.h"

#include "core/base/AppState.h"
#include "core/base/StatusText.h"
#include "gui/app/frmMain.h"
#include "gui/base/DialogHelpers.h"
#include "gui/compose/MessageEditor.h"
#include "gui/compose/frmAttachments.h"

#include <QAction>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

class TestAttachments : public QObject {
    Q_OBJECT

private:
    // Built in init() and dropped in cleanup(), so no list, queue or message carries over between
    // tests.
    std::unique_ptr<TestEnvironment> env;
    frmMain* form = nullptr;

    void Add(const QString& path) {
        // The answer pair is queued first because the click asks the chooser at once; an empty
        // path is answered as a cancel.
        env->chooser->fileAnswers.enqueue({true, path});
        QTest::mouseClick(Attachments().cmdAddFile, Qt::LeftButton);
    }
    // Clears the selection first, so only the given rows of column 0 end up selected.
    void Select(std::initializer_list<int> rows) {
        frmAttachments& dialog = Attachments();
        dialog.lstAttachments->clearSelection();
        for (int row : rows)
            dialog.lstAttachments->selectionModel()->select(
                dialog.lstAttachments->model()->index(row, 0), QItemSelectionModel::Select);
    }

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        form = env->OpenMainWindow(false);
        App().StartupComplete = true;
    }
    void cleanup() { env.reset(); }

    void neverOpenedListIsEmpty() { QVERIFY(AttachmentFiles().isEmpty()); }

    // Paths are compared exactly: names that differ only in letter case are
    // two files on this platform.
    void addKeepsOrderAndRefusesDuplicates_data() {
        QTest::addColumn<QString>("added");
        QTest::addColumn<bool>("refused");
        // A duplicate is refused wherever it sits in the list.
        QTest::newRow("first entry again") << QStringLiteral("/data/report.pdf") << true;
        QTest::newRow("middle entry again") << QStringLiteral("/data/a.txt") << true;
        QTest::newRow("last entry again") << QStringLiteral("/data/z.txt") << true;
        // Comparison is case-sensitive, so these rows are added as new files.
        QTest::newRow("first entry, other case") << QStringLiteral("/Data/REPORT.PDF") << false;
        QTest::newRow("last entry, other case") << QStringLiteral("/data/Z.txt") << false;
    }
    void addKeepsOrderAndRefusesDuplicates() {
        QFETCH(QString, added);
        QFETCH(bool, refused);
        const QStringList files = {QStringLiteral("/data/report.pdf"),
                                   QStringLiteral("/data/a.txt"), QStringLiteral("/data/z.txt")};
        for (const QString& f : files)
            Add(f);
        // Files stay in the order they were added.
        QCOMPARE(AttachmentFiles(), files); // not sorted
        QVERIFY(env->boxes->shown.isEmpty());
        Add(added);
        if (!refused) {
            // An accepted path goes to the end of the list and no message appears.
            QCOMPARE(AttachmentFiles(), files + QStringList{added});
            QVERIFY(env->boxes->shown.isEmpty());
            return;
        }
        QCOMPARE(AttachmentFiles(), files);
        QCOMPARE(env->boxes->shown.size(), 1);
        // A refusal leaves the list untouched and shows exactly one message with this text and
        // style.
        QCOMPARE(env->boxes->shown[0].text, QStringLiteral("This file has already been attached."));
        QCOMPARE(env->boxes->shown[0].style, 64);
    }

    void chooserRemembersFolderAndName() {
        Add(QStringLiteral("/home/u/docs/one.pdf"));
        Add(QString()); // cancelled: the list and the remembered folder stay
        QCOMPARE(AttachmentFiles(), QStringList{QStringLiteral("/home/u/docs/one.pdf")});
        const QList<FileDialogRequest>& requests = env->chooser->fileRequests;
        QCOMPARE(requests.size(), 2);
        // The first request starts with no folder.
        QCOMPARE(requests[0].initDir, QString());
        // The next request starts in the folder of the last chosen file, trailing slash included:
        // "/home/u/docs/one.pdf" gives "/home/u/docs/".
        QCOMPARE(requests[1].initDir, QStringLiteral("/home/u/docs/"));
        QCOMPARE(requests[1].title, QStringLiteral("Locate Attachment File"));
        QCOMPARE(requests[1].flags, 3678212);
        QVERIFY(!requests[1].save);
    }

    void removeSelectedRemoveAllAndDeleteKey() {
        for (const char* f : {"/a", "/b", "/c", "/d"})
            Add(QLatin1String(f));
        frmAttachments& dialog = Attachments();
        // Removing rows 0 and 2 of /a, /b, /c, /d leaves /b and /d.
        Select({0, 2});
        QTest::mouseClick(dialog.cmdDeleteFile, Qt::LeftButton);
        QCOMPARE(AttachmentFiles(), (QStringList{QStringLiteral("/b"), QStringLiteral("/d")}));
        Select({1});
        // The removal happens on key release, not key press; row 1 is now /d.
        QTest::keyRelease(dialog.lstAttachments, Qt::Key_Delete);
        QCOMPARE(AttachmentFiles(), QStringList{QStringLiteral("/b")});
        QTest::mouseClick(dialog.cmdRemoveAll, Qt::LeftButton);
        QVERIFY(AttachmentFiles().isEmpty());
    }

    void longPathWidensScrollRange() {
        frmAttachments& dialog = Attachments();
        dialog.show();
        // Taken before the add, so the check after it shows the extent grew with the long entry.
        const int before = dialog.lstAttachments->HorizontalExtent();
        Add(QStringLiteral("/") + QStringLiteral("very-long-folder-name/").repeated(12) +
            QStringLiteral("f.txt"));
        // The path is long enough to reach past the list's visible width, so the scroll range must
        // cover more than the widget.
        QVERIFY(dialog.lstAttachments->HorizontalExtent() > dialog.lstAttachments->width());
        QVERIFY(dialog.lstAttachments->HorizontalExtent() > before);
    }

    // Every way of closing hides the dialog and keeps the list as it is,
    // removals included; reopening shows the same list.
    void closingKeepsList_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("ok") << QStringLiteral("cmdOK");
        QTest::newRow("cancel") << QStringLiteral("cmdCancel");
        QTest::newRow("title bar") << QStringLiteral("close");
        QTest::newRow("escape") << QStringLiteral("esc");
    }
    void closingKeepsList() {
        QFETCH(QString, how);
        SetStatusText(QStringLiteral("busy"));
        // Queued before trigger(), so it runs inside the event loop while the dialog is open;
        // trigger() returns only after the dialog closes.
        QTimer::singleShot(0, this, [this, how] {
            frmAttachments& dialog = Attachments();
            QVERIFY(dialog.isVisible());
            Add(QStringLiteral("/x/1"));
            Add(QStringLiteral("/x/2"));
            Select({0});
            // Removes /x/1, so every way of closing must leave only /x/2.
            QTest::mouseClick(dialog.cmdDeleteFile, Qt::LeftButton);
            if (how == QLatin1String("close"))
                dialog.close();
            else if (how == QLatin1String("esc"))
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                QTest::mouseClick(dialog.findChild<QPushButton*>(how), Qt::LeftButton);
        });
        form->Action(QStringLiteral("mnuInsertAttachment"))->trigger();
        QVERIFY(!Attachments().isVisible());
        QCOMPARE(AttachmentFiles(), QStringList{QStringLiteral("/x/2")});
        // The "busy" status text set earlier is replaced by the address count once the dialog
        // closes.
        QCOMPARE(GetStatusText(), QStringLiteral("0 Addresses"));

        frmAttachments* first = &Attachments();
        // Closes the second showing straight away, with the list untouched.
        QTimer::singleShot(0, this, [] { Attachments().reject(); });
        form->Action(QStringLiteral("mnuInsertAttachment"))->trigger();
        // Reopening shows the same dialog object, not a new one.
        QCOMPARE(&Attachments(), first);
        QCOMPARE(AttachmentFiles(), QStringList{QStringLiteral("/x/2")});
    }
};

QTEST_MAIN(TestAttachments)
#include "tst_attachments.moc"
