/*
 * Tests Print for the address list and Print Message through the main window's actions. Most tests
 * install a RecordingLinePrinter through SetLinePrinterFactory and queue an answer for the print
 * dialog in the environment's chooser. They then trigger the action and inspect the recorded jobs,
 * the message boxes shown, the busy state, the override cursor and the status text. realPdf and
 * realPrinterThatCannotOpen reset the factory to print for real into a PDF file.
 * realDialogOffersPrinterAndCopies opens the real print dialog and rejects it. cleanup clears the
 * factory before the environment goes, so no factory outlives the jobs list it writes to.
 */
#include "TestSupport.h"

#include "core/base/AppState.h"
#include "core/base/Operation.h"
#include "core/base/StatusText.h"
#include "core/list/AddressList.h"
#include "gui/app/frmMain.h"
#include "gui/list/LinePrinter.h"
#include "gui/list/Printing.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

namespace {

// Builds an accepted dialog answer for printer "test", with the same copy count in dialogCopies
// and driverCopies. An empty pdf leaves outputFileName empty; a path sends the output to that
// file.
PrintDialogResult Confirm(int copies, const QString& pdf = QString()) {
    PrintDialogResult result;
    result.accepted = true;
    result.printerName = QStringLiteral("test");
    result.outputFileName = pdf;
    result.dialogCopies = copies;
    result.driverCopies = copies;
    return result;
}

// page counts from 0; x and y are the word's top left corner in points, as pdftotext -bbox
// reports.
struct PdfWord {
    int page;
    double x, y;
    QString text;
};

// The words of a PDF with their page and top left corner, in points.
QList<PdfWord> PdfWords(const QString& pdf) {
    QProcess process;
    // "-" makes pdftotext write its HTML to standard output. The wait is up to 60 seconds, and a
    // timeout or non-zero exit ends the whole run through qFatal. This requires pdftotext to be on
    // the PATH.
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        qFatal("pdftotext failed");
    const QString html = QString::fromUtf8(process.readAllStandardOutput());
    // One pattern matches either a page start or a word with its box. A single global scan
    // therefore sees both in document order and can count pages as it goes. Only xMin and yMin are
    // captured.
    static const QRegularExpression tag(QStringLiteral(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re"));
    QList<PdfWord> words;
    // Starting at -1 makes the first "<page" tag page 0.
    int page = -1;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        words.append({page, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3)});
    }
    return words;
}

} // namespace

class TestPrinting : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> env;
    frmMain* form = nullptr;
    // Every job the recording printer produces is appended here. The factory lambda captures this
    // object, so the list must outlive any factory that is set.
    QList<PrintedJob> jobs;

    // Installs a factory that makes a RecordingLinePrinter for each job, writing into jobs.
    // Heights are in the same units as the recorded positions. Tests that print successfully use
    // the default failAtLine of 0. The [=, this] capture copies the three arguments and keeps this
    // to reach jobs.
    void Record(double pageHeight = 15120, double lineHeight = 240, int failAtLine = 0) {
        SetLinePrinterFactory([=, this] {
            return std::make_unique<RecordingLinePrinter>(&jobs, pageHeight, lineHeight,
                                                          failAtLine);
        });
    }
    // Addresses are zero-padded to three digits (user000, user001, …), so sorted text order
    // matches numeric order.
    void AddAddresses(int count) {
        for (int i = 0; i < count; ++i)
            AddressList().Insert(
                QStringLiteral("user%1@example.com").arg(i, 3, 10, QLatin1Char('0')));
    }
    // The checks after each call read the results at once, so the command has finished by the time
    // trigger() returns.
    void Trigger(const char* name) { form->Action(QLatin1String(name))->trigger(); }
    void CheckEndedCleanly(const QString& status) {
        // Every command must end with no operation busy, no override cursor left and the given
        // status text.
        QVERIFY(!OperationBusy());
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(GetStatusText(), status);
    }

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        form = env->OpenMainWindow(false);
        jobs.clear();
        // Each test starts with an empty jobs list and the recording printer at its default sizes.
        Record();
    }
    void cleanup() {
        // The factory is cleared first, while the environment still exists.
        SetLinePrinterFactory(nullptr);
        env.reset();
    }

    void listCopiesAreSeparateJobs() {
        AddAddresses(3);
        // Two copies must give two separate jobs, each holding all three addresses. Each line sits
        // at x 1080 (the list indent) and y 240 × i, so the third line is at 480. The flags value
        // is compared as given.
        env->chooser->printAnswers.enqueue(Confirm(2));
        Trigger("mnuPrint");
        QCOMPARE(env->chooser->printRequests.size(), 1);
        QCOMPARE(env->chooser->printRequests[0].flags, 1048588);
        QCOMPARE(jobs.size(), 2);
        for (const PrintedJob& job : jobs) {
            QVERIFY(job.ended);
            QCOMPARE(job.pages, 1);
            QCOMPARE(job.lines.size(), 3);
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(job.lines[i].text, AddressList().At(i));
                QCOMPARE(job.lines[i].x, 1080.0);
                QCOMPARE(job.lines[i].y, 240.0 * i);
            }
        }
        QVERIFY(env->boxes->shown.isEmpty());
        CheckEndedCleanly(QStringLiteral("3 Addresses"));
    }

    void longListContinuesOnNewPages() {
        // At height 1000, four lines of 240 use 960 and a fifth would end at 1200. Ten addresses
        // fill pages 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, and y restarts each page; for example, address
        // 5 is on page 1 at y 240.
        Record(1000, 240); // four lines a page
        AddAddresses(10);
        env->chooser->printAnswers.enqueue(Confirm(1));
        Trigger("mnuPrint");
        QCOMPARE(jobs.size(), 1);
        const PrintedJob& job = jobs[0];
        QCOMPARE(job.pages, 3);
        QCOMPARE(job.lines.size(), 10);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(job.lines[i].page, i / 4);
            QCOMPARE(job.lines[i].y, 240.0 * (i % 4));
            QCOMPARE(job.lines[i].text, AddressList().At(i));
        }
    }

    // Nothing printed and no message: a cancelled dialog, an empty list, a
    // body without text, or another operation running.
    void nothingPrinted_data() {
        // "dialogs" counts expected dialog requests. A cancelled command asks once, while an empty
        // list, an empty body or a running operation stops before asking. Busy rows keep "before"
        // because the command does nothing. The others end with the address count, singular for
        // one.
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("addresses");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<QString>("status");
        QTest::newRow("list, cancelled") << "mnuPrint" << 2 << "" << false << 1 << "2 Addresses";
        QTest::newRow("list, empty") << "mnuPrint" << 0 << "" << false << 0 << "0 Addresses";
        QTest::newRow("list, busy") << "mnuPrint" << 2 << "" << true << 0 << "before";
        QTest::newRow("message, cancelled")
            << "mnuPrintMessage" << 1 << "x" << false << 1 << "1 Address";
        QTest::newRow("message, empty body")
            << "mnuPrintMessage" << 1 << "" << false << 0 << "1 Address";
        QTest::newRow("message, busy") << "mnuPrintMessage" << 1 << "x" << true << 0 << "before";
    }
    void nothingPrinted() {
        QFETCH(QString, command);
        QFETCH(int, addresses);
        QFETCH(QString, body);
        QFETCH(bool, busy);
        QFETCH(int, dialogs);
        QFETCH(QString, status);
        AddAddresses(addresses);
        form->txtEmailSubject->setText(QStringLiteral("subject"));
        form->txtEmailBody->setPlainText(body);
        // The scope lives until the function returns, so OperationBusy() is still true at the
        // check. That check shows the command did not end an operation it did not start.
        std::optional<OperationScope> running;
        if (busy)
            running.emplace(OperationScope::Cancel::None, OperationScope::Pointer::Later);
        // Status is set after any scope starts, so a row expecting the count text proves the
        // command rewrote it.
        SetStatusText(QStringLiteral("before"));
        Trigger(command.toLatin1().constData());
        QCOMPARE(env->chooser->printRequests.size(), dialogs);
        QVERIFY(jobs.isEmpty());
        QVERIFY(env->boxes->shown.isEmpty());
        QCOMPARE(OperationBusy(), busy);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(GetStatusText(), status);
    }

    void messageTextLayout() {
        form->txtEmailSubject->setText(QStringLiteral("Monthly news"));
        // The subject is printed first, then an empty line, then the body lines unchanged, with
        // leading spaces and the body's blank line kept. Message lines start at x 0 and y 1080,
        // stepping 240, so "Bye" (the sixth line) lands at 1080 + 240 × 5 = 2280. The status reads
        // "0 Addresses" because none were added.
        form->txtEmailBody->setPlainText(QStringLiteral("Hello,\n\n  indented line\nBye"));
        env->chooser->printAnswers.enqueue(Confirm(2));
        Trigger("mnuPrintMessage");
        QCOMPARE(env->chooser->printRequests[0].flags, 1048588);
        QCOMPARE(jobs.size(), 2);
        const QStringList expected = {QStringLiteral("Monthly news"),    QString(),
                                      QStringLiteral("Hello,"),          QString(),
                                      QStringLiteral("  indented line"), QStringLiteral("Bye")};
        for (const PrintedJob& job : jobs) {
            QVERIFY(job.ended);
            QCOMPARE(job.lines.size(), expected.size());
            for (int i = 0; i < expected.size(); ++i) {
                QCOMPARE(job.lines[i].text, expected[i]);
                QCOMPARE(job.lines[i].x, 0.0);
                QCOMPARE(job.lines[i].y, 1080.0 + 240.0 * i);
            }
        }
        CheckEndedCleanly(QStringLiteral("0 Addresses"));
    }

    void printerFailureIsReported_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("failAtLine");
        QTest::addColumn<QString>("message");
        // failAtLine counts lines across all jobs of a command. 1 fails on the first address. 4,
        // with three addresses and two copies, fails on the first line of the second copy. For the
        // message, 2 fails on the empty line after the subject.
        QTest::newRow("list, first line") << "mnuPrint" << 1 << "Email list could not be printed.";
        QTest::newRow("list, second copy") << "mnuPrint" << 4 << "Email list could not be printed.";
        QTest::newRow("message") << "mnuPrintMessage" << 2 << "Message text could not be printed.";
    }
    void printerFailureIsReported() {
        QFETCH(QString, command);
        QFETCH(int, failAtLine);
        QFETCH(QString, message);
        Record(15120, 240, failAtLine);
        AddAddresses(3);
        form->txtEmailBody->setPlainText(QStringLiteral("body"));
        env->chooser->printAnswers.enqueue(Confirm(2));
        Trigger(command.toLatin1().constData());
        // Exactly one message box appears, with the fixed second sentence; its style is compared
        // as given.
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown[0].text,
                 message + QStringLiteral("\r\n\r\nIncorrect printer configuration."));
        QCOMPARE(env->boxes->shown[0].style, 16);
        // Printing stops at the failure.
        int printed = 0;
        for (const PrintedJob& job : jobs)
            printed += job.lines.size();
        // The recorded total is failAtLine − 1, so nothing after the failing line is printed, not
        // even a remaining copy.
        QCOMPARE(printed, failAtLine - 1);
        // The message row also expects "3 Addresses", because addresses were added before either
        // command.
        CheckEndedCleanly(QStringLiteral("3 Addresses"));
    }

    // Real output through QPrinter into a PDF, read back with pdftotext.
    void realPdf() {
        // Without a factory, the real printer path writes the PDF. 150 addresses at its sizes must
        // need more than one page.
        SetLinePrinterFactory(nullptr);
        AddAddresses(150);
        const QString listPdf = env->TempPath(QStringLiteral("list.pdf"));
        env->chooser->printAnswers.enqueue(Confirm(1, listPdf));
        Trigger("mnuPrint");
        QVERIFY(env->boxes->shown.isEmpty());
        const QList<PdfWord> listWords = PdfWords(listPdf);
        QCOMPARE(listWords.size(), 150);
        for (int i = 0; i < 150; ++i)
            QCOMPARE(listWords[i].text, AddressList().At(i));
        // More than one page, each starting at the top with an address.
        QVERIFY(listWords.last().page >= 1);
        // A word that starts a new page must sit at the same height as the very first word. Every
        // other word must sit strictly below the one before it.
        for (int i = 1; i < listWords.size(); ++i) {
            if (listWords[i].page != listWords[i - 1].page)
                QCOMPARE(listWords[i].y, listWords[0].y);
            else
                QVERIFY(listWords[i].y > listWords[i - 1].y);
        }

        form->txtEmailSubject->setText(QStringLiteral("Subject line"));
        form->txtEmailBody->setPlainText(QStringLiteral("First\nSecond caf\u00e9"));
        const QString messagePdf = env->TempPath(QStringLiteral("message.pdf"));
        env->chooser->printAnswers.enqueue(Confirm(1, messagePdf));
        Trigger("mnuPrintMessage");
        QVERIFY(env->boxes->shown.isEmpty());
        const QList<PdfWord> words = PdfWords(messagePdf);
        QStringList texts;
        for (const PdfWord& w : words)
            texts << w.text;
        // pdftotext splits "Subject line" into two words, and the empty line after the subject
        // yields no word.
        QCOMPARE(texts, (QStringList{QStringLiteral("Subject"), QStringLiteral("line"),
                                     QStringLiteral("First"), QStringLiteral("Second"),
                                     QStringLiteral("caf\u00e9")}));
        // The list is indented by 1080 twips (54 points); the message
        // starts 1080 twips lower, at the left edge.
        QVERIFY(qAbs(listWords[0].x - words[0].x - 54) < 1);
        QVERIFY(qAbs(words[0].y - listWords[0].y - 54) < 1);
        // The empty line after the subject.
        const double lineStep = listWords[1].y - listWords[0].y;
        // words[0] is "Subject" and words[2] is "First". With the empty line between them, "First"
        // lies two list line steps lower, within half a point.
        QVERIFY(qAbs(words[2].y - words[0].y - 2 * lineStep) < 0.5);
    }

    // The real print dialog offers the printer and the number of copies,
    // neither a page range nor a selection.
    void realDialogOffersPrinterAndCopies() {
        // This uses the real chooser, not the environment's stub. When the QPrintDialog appears,
        // the callback inspects it and rejects it, so ChoosePrinter returns an unaccepted result.
        // The names collected are checked afterwards, so a failure lists them.
        QtCommonDialogChooser chooser;
        PrintDialogRequest request;
        request.flags = 1048588;
        QStringList offered, missing;
        bool shown = false;
        WhenDialogShows<QPrintDialog>(this, [&](QPrintDialog* dialog) {
            shown = true;
            QVERIFY(!dialog->testOption(QAbstractPrintDialog::PrintPageRange));
            QVERIFY(!dialog->testOption(QAbstractPrintDialog::PrintSelection));
            // A control counts as offered when it is neither hidden nor off,
            // nor inside a hidden group; the options panel that the dialog
            // shows folded up at first counts as open.
            QWidget* panel = dialog->findChild<QWidget*>(QStringLiteral("copies"));
            // Climbs from the "copies" control to the dialog's direct child that contains it; that
            // child is the folded options panel.
            while (panel && panel->parentWidget() != dialog)
                panel = panel->parentWidget();
            auto isOffered = [dialog, panel](const char* name) {
                auto* w = dialog->findChild<QWidget*>(QLatin1String(name));
                if (!w)
                    return false;
                // A control that is missing, or under any hidden ancestor other than the panel, is
                // not offered. Otherwise, being offered means being enabled.
                for (QWidget* p = w; p && p != dialog; p = p->parentWidget())
                    if (p->isHidden() && p != panel)
                        return false;
                return w->isEnabled();
            };
            for (const char* name : {"printRange", "from", "to", "pagesRadioButton",
                                     "pagesLineEdit", "printSelection", "printCurrentPage"})
                if (isOffered(name))
                    offered << QLatin1String(name);
            for (const char* name : {"printers", "copies"})
                if (!isOffered(name))
                    missing << QLatin1String(name);
            dialog->reject();
        });
        const PrintDialogResult result = chooser.ChoosePrinter(request);
        QVERIFY(shown);
        QVERIFY(!result.accepted);
        QVERIFY2(offered.isEmpty(), qPrintable(offered.join(u' ')));
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u' ')));
    }

    void realPrinterThatCannotOpen() {
        SetLinePrinterFactory(nullptr);
        AddAddresses(1);
        // The output file lies in a folder that does not exist, so real printing cannot start. It
        // must give the same message as a printer failure, and the command must still end cleanly.
        env->chooser->printAnswers.enqueue(
            Confirm(1, env->TempPath(QStringLiteral("no-such-folder/out.pdf"))));
        Trigger("mnuPrint");
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown[0].text,
                 QStringLiteral(
                     "Email list could not be printed.\r\n\r\nIncorrect printer configuration."));
        CheckEndedCleanly(QStringLiteral("1 Address"));
    }
};

QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
