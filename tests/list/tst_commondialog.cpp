/*
 * Tests clsCommonDialog: its defaults, the conversion of its '|'-separated filter text, and its
 * open, save and print calls. The environment's chooser stands in for the user: queued answers are
 * returned in order, and an empty queue acts as a cancel. Each test checks the dialog's outputs,
 * such as FileName, FileTitle, Copies, APIReturn and Action, together with the requests the
 * chooser recorded.
 */
#include "TestSupport.h"
#include "gui/base/clsCommonDialog.h"

#include <QPrinter>
#include <QtTest>

class tst_CommonDialog : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnvironment> env;

private Q_SLOTS:
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() { env.reset(); }

    // A new instance starts with empty or zero fields, CancelError off and no Object.
    void newInstanceHasTypeDefaults() {
        clsCommonDialog cd;
        QCOMPARE(cd.FileName, QString());
        QCOMPARE(cd.Copies, 0);
        QCOMPARE(cd.flags, 0);
        QCOMPARE(cd.APIReturn(), 0);
        QCOMPARE(cd.Action(), short(0));
        QVERIFY(!cd.CancelError);
        QVERIFY(cd.Object.isNull());
    }

    // ConvertFilterToNulList turns each '|' into a NUL. ParseFilter splits the text into name and
    // pattern pairs, and QtNameFilter renders a pair in Qt's "name (patterns)" form.
    void filterConversion() {
        const QString nul(QChar(0));
        // Four NUL-terminated strings; the text's own terminator adds the final NUL.
        QCOMPARE(ConvertFilterToNulList("Text (*.txt)|*.txt|All Files(*.*)|*.*"),
                 "Text (*.txt)" + nul + "*.txt" + nul + "All Files(*.*)" + nul + "*.*" + nul);
        const auto pairs = ParseFilter("Text (*.txt)|*.txt|All Files(*.*)|*.*");
        QCOMPARE(pairs.size(), 2);
        QCOMPARE(QtNameFilter(pairs[0]), QString("Text (*.txt)"));
        // Names here need not hold a dot.
        QCOMPARE(QtNameFilter(pairs[1]), QString("All Files (*)"));
    }

    // A cancelled open leaves FileName untouched and FileTitle empty. A confirmed open sets
    // FileTitle to the path's last component. The chooser records a request for both calls, so the
    // first recorded request comes from the cancelled one.
    void openConfirmedAndCancelled() {
        clsCommonDialog cd;
        cd.Filter = "Text (*.txt)|*.txt|All Files(*.*)|*.*";
        cd.DefaultExt = "*.txt";
        cd.InitDir = "/home/ann/";
        cd.FileName = "before.txt";
        cd.flags = 3678212;
        cd.DialogTitle = "Open Email List";
        cd.ShowOpen(); // queue empty: cancelled
        QCOMPARE(cd.APIReturn(), 0);
        QCOMPARE(cd.FileName, QString("before.txt"));
        QCOMPARE(cd.FileTitle, QString());

        const QString longName = "/tmp/" + QString(300, QChar('n')) + ".txt";
        env->chooser->fileAnswers.enqueue({true, longName});
        cd.ShowOpen();
        QVERIFY(cd.APIReturn() != 0);
        QCOMPARE(cd.FileName, longName); // no fixed buffer: long paths come back whole
        QCOMPARE(cd.FileTitle, QString(300, QChar('n')) + ".txt");

        QCOMPARE(env->chooser->fileRequests.size(), 2);
        const FileDialogRequest& request = env->chooser->fileRequests.first();
        QVERIFY(!request.save);
        QCOMPARE(request.title, QString("Open Email List"));
        QCOMPARE(request.initDir, QString("/home/ann/"));
        // The flags reach the chooser unchanged.
        QCOMPARE(request.flags, 3678212);
        QVERIFY(request.flags & OFN::CreatePrompt);
        QCOMPARE(request.filters.size(), 2);
    }

    void saveUsesTheSaveDialog() {
        clsCommonDialog cd;
        cd.flags = 2621446;
        cd.DialogTitle = "Save Email List As";
        env->chooser->fileAnswers.enqueue({true, "/tmp/out.txt"});
        cd.ShowSave();
        QVERIFY(env->chooser->fileRequests.first().save);
        QVERIFY(env->chooser->fileRequests.first().flags & OFN::OverwritePrompt);
        QCOMPARE(cd.FileName, QString("/tmp/out.txt"));
    }

    void printerCopies_data() {
        QTest::addColumn<int>("dialogCopies");
        QTest::addColumn<int>("driverCopies");
        QTest::addColumn<int>("expected");
        QTest::newRow("driver count when dialog says one") << 1 << 3 << 3;
        QTest::newRow("dialog count otherwise") << 2 << 5 << 2;
    }
    // When the dialog reports one copy the driver's count is used, otherwise the dialog's count,
    // as the two data rows show.
    void printerCopies() {
        QFETCH(int, dialogCopies);
        QFETCH(int, driverCopies);
        QFETCH(int, expected);
        clsCommonDialog cd;
        cd.flags = 1048588;
        PrintDialogResult answer;
        answer.accepted = true;
        answer.printerName = "Office";
        answer.dialogCopies = dialogCopies;
        answer.driverCopies = driverCopies;
        env->chooser->printAnswers.enqueue(answer);
        cd.ShowPrinter();
        QCOMPARE(cd.Action(), short(5));
        QCOMPARE(cd.Copies, expected);
        QCOMPARE(env->chooser->printRequests.first().flags, 1048588);
    }

    // Cancelling leaves Copies at its default of 0.
    void cancelledPrinterKeepsCopies() {
        clsCommonDialog cd;
        cd.ShowPrinter();
        QCOMPARE(cd.APIReturn(), 0);
        QCOMPARE(cd.Copies, 0);
    }

    // A name absent from the chooser's printer list leaves the current printer unchanged, even
    // though the call reports success.
    void onlyInstalledPrintersBecomeCurrent() {
        env->chooser->printers = {"Office", "Lab"};
        CurrentPrinter().setPrinterName(QString());
        const QString before = CurrentPrinter().printerName();
        PrintDialogResult unknown{true, "Nowhere", QString(), 1, 1};
        env->chooser->printAnswers.enqueue(unknown);
        clsCommonDialog first;
        first.ShowPrinter();
        QCOMPARE(first.APIReturn(), 1);
        QCOMPARE(CurrentPrinter().printerName(), before);
    }

    // A print-to-file answer with no printer name makes the current printer write a PDF to that
    // file.
    void printToFileBecomesCurrent() {
        const QString pdf = env->TempPath("out.pdf");
        env->chooser->printAnswers.enqueue({true, QString(), pdf, 1, 1});
        clsCommonDialog cd;
        cd.ShowPrinter();
        QCOMPARE(CurrentPrinter().outputFileName(), pdf);
        QCOMPARE(CurrentPrinter().outputFormat(), QPrinter::PdfFormat);
        QCOMPARE(cd.Copies, 1);
    }
};

QTEST_MAIN(tst_CommonDialog)
#include "tst_commondialog.moc"
