/*
 * Tests the message editor commands of the main window: inserting a text file into the body,
 * saving the body to a file, appending the signature, plus Tab focus and the status text after
 * clicks. Each test gets a fresh TestEnvironment and main window from init, with StartupComplete
 * set so the signature commands take their after-start-up path. A test queues a file choice or
 * message-box answers on the environment's fakes, fires a menu action, then reads back the body,
 * the recorded dialog requests, the shown boxes and the settings. Shared state such as the busy
 * flag, the override cursor and the status text is checked after each command.
 */
#include "TestSupport.h"

#include "core/base/AppState.h"
#include "core/base/Operation.h"
#include "core/base/SettingsStore.h"
#include "core/base/StatusText.h"
#include "core/compose/TextFiles.h"
#include "gui/app/frmMain.h"
#include "gui/compose/MessageEditor.h"
#include "gui/settings/frmSettings.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QtTest>
#include <memory>

namespace {
// Expected text for both a missing path and a folder in insertTextFileFailures; both cases give
// the same box.
const QString kNotFoundRetry = QStringLiteral(
    "File not found at that location.\r\nPlease try again and double-check your entry.");
}

class TestMessageEditor : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> env;
    // Opened by init; tabLeavesTheBody replaces it with a window opened with true.
    frmMain* form = nullptr;

    QString WriteFile(const QString& name, const QByteArray& bytes) {
        return env->WriteFile(name, bytes);
    }
    QByteArray ReadBytes(const QString& path) { return TestEnvironment::ReadFile(path); }
    void ChooseFile(const QString& path) { env->ChooseFile(path); }
    QString Body() { return form->txtEmailBody->toPlainText(); }
    // Looks the action up by object name and fires it synchronously; the tests check results right
    // after, so each command must finish inside trigger().
    void Trigger(const char* name) { form->Action(QLatin1String(name))->trigger(); }

private Q_SLOTS:
    void init() {
        env = std::make_unique<TestEnvironment>();
        form = env->OpenMainWindow(false);
        // With StartupComplete true, a missing signature file is reported instead of being cleared
        // quietly (see signatureMissingFile).
        App().StartupComplete = true;
    }
    void cleanup() {
        // Resets the opener before the environment goes: the openers in signatureQuestion capture
        // that test's locals by reference, and a later call would reach dangling captures.
        SetSettingsDialogOpener(nullptr);
        env.reset();
    }

    // Tab and Shift+Tab move the focus on instead of typing into the body.
    void tabLeavesTheBody_data() {
        // Modifiers travel as int in the data table and are cast back to Qt::KeyboardModifiers
        // when the key is sent.
        QTest::addColumn<int>("modifiers");
        QTest::newRow("tab") << int(Qt::NoModifier);
        QTest::newRow("shift+tab") << int(Qt::ShiftModifier);
    }
    void tabLeavesTheBody() {
        QFETCH(int, modifiers);
        // Reopened with true before the focus checks; the focus arrives through the event loop,
        // hence QTRY_VERIFY.
        form = env->OpenMainWindow(true);
        form->txtEmailBody->setPlainText(QStringLiteral("text"));
        form->txtEmailBody->setFocus();
        QTRY_VERIFY(form->txtEmailBody->hasFocus());
        QTest::keyClick(form->txtEmailBody, Qt::Key_Tab, Qt::KeyboardModifiers(modifiers));
        QVERIFY(!form->txtEmailBody->hasFocus());
        // The body keeps its text, so the Tab was not typed in as a character.
        QCOMPARE(Body(), QStringLiteral("text"));
    }

    void decodeText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // Valid UTF-8 decodes as UTF-8 and a leading byte-order mark is dropped; any invalid or
        // cut-off sequence makes the whole buffer decode as Windows-1252, and unassigned bytes
        // keep their own code points.
        QTest::newRow("utf8") << QByteArray("caf\xc3\xa9 \xe2\x82\xac") << QStringLiteral("café €");
        QTest::newRow("utf8 bom dropped") << QByteArray("\xef\xbb\xbfhi") << QStringLiteral("hi");
        QTest::newRow("cp1252") << QByteArray("caf\xe9 \x80 \x93q\x94")
                                << QStringLiteral("café € \u201cq\u201d");
        // One invalid sequence makes the whole file Windows-1252.
        QTest::newRow("mixed") << QByteArray("\xc3\xa9 \xe9")
                               << QStringLiteral("\u00c3\u00a9 \u00e9");
        QTest::newRow("cut-off sequence at end")
            << QByteArray("a\xc3") << QStringLiteral("a\u00c3");
        QTest::newRow("unassigned cp1252")
            << QByteArray("\x81\x8d") << QStringLiteral("\u0081\u008d");
        // Line ends are not changed by decoding.
        QTest::newRow("cr lf kept") << QByteArray("a\r\nb") << QStringLiteral("a\r\nb");
    }
    void decodeText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(DecodeTextBytes(bytes), expected);
    }

    // The limit counts characters as read: CR LF is two, a multi-byte
    // UTF-8 character one.
    void insertTextFileLimit_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        // The limit lies between 30461 and 30462 characters. 30461 three-byte characters are 91383
        // bytes and still pass, so bytes do not count; 30459 x plus CR LF is 30461 characters and
        // passes, 30460 x plus CR LF is 30462 and fails.
        QTest::newRow("30461 ascii") << QByteArray(30461, 'x') << true;
        QTest::newRow("30462 ascii") << QByteArray(30462, 'x') << false;
        QByteArray euros;
        for (int i = 0; i < 30461; ++i)
            euros += "\xe2\x82\xac";
        QTest::newRow("30461 three-byte chars") << euros << true;
        QTest::newRow("30462 three-byte chars") << euros + "\xe2\x82\xac" << false;
        QTest::newRow("30460 + crlf") << QByteArray(30459, 'x') + "\r\n" << true;
        QTest::newRow("30461 + crlf") << QByteArray(30460, 'x') + "\r\n" << false;
        QTest::newRow("huge") << QByteArray(1 << 20, 'x') << false;
    }
    void insertTextFileLimit() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        // A known body, so a rejected file can be shown to leave it untouched.
        form->txtEmailBody->setPlainText(QStringLiteral("old body"));
        ChooseFile(WriteFile(QStringLiteral("in.txt"), bytes));
        Trigger("mnuInsertFile");
        if (accepted) {
            // MessageBodyText gives the body with CR LF line ends, so an accepted file comes back
            // byte for byte, CR LF row included.
            QCOMPARE(MessageBodyText(form).toUtf8(), bytes);
            QVERIFY(env->boxes->shown.isEmpty());
        } else {
            QCOMPARE(Body(), QStringLiteral("old body"));
            QCOMPARE(env->boxes->shown.size(), 1);
            QCOMPARE(env->boxes->shown[0].text,
                     QStringLiteral("File too large.\r\nMaximum message size is 32 Kb."));
            QCOMPARE(env->boxes->shown[0].style, 48);
        }
        QVERIFY(!OperationBusy());
        // The command ends by showing the address count; the list is empty here.
        QCOMPARE(GetStatusText(), QStringLiteral("0 Addresses"));
    }

    void insertTextFileDialogAndReplace() {
        form->txtEmailBody->setPlainText(QStringLiteral("previous\ntext"));
        ChooseFile(WriteFile(QStringLiteral("in.txt"), "line 1\r\nline 2\r\n"));
        Trigger("mnuInsertFile");
        // The old body is replaced, not added to; the file's CR LF show as plain line breaks in
        // the editor.
        QCOMPARE(Body(), QStringLiteral("line 1\nline 2\n"));
        const FileDialogRequest& request = env->chooser->fileRequests.at(0);
        QVERIFY(!request.save);
        QCOMPARE(request.title, QStringLiteral("Insert Text File"));
        // The dialog options are compared as one whole number, so any change to them fails here.
        QCOMPARE(request.flags, 3678212);
        QCOMPARE(request.defaultExt, QStringLiteral("*.txt"));
        QCOMPARE(request.filters.size(), 2);
        // Only the first of the two filters is checked.
        QCOMPARE(request.filters[0].second, QStringLiteral("*.txt"));
    }

    void insertTextFileFailures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("style");
        // No path means no file is queued, so the dialog is cancelled; no box is expected and the
        // style is not read.
        QTest::newRow("cancelled") << QString() << QString() << 0;
        QTest::newRow("missing") << QStringLiteral("missing.txt") << kNotFoundRetry << 48;
        // An existing folder is refused with the same text as a missing file.
        QTest::newRow("folder") << QStringLiteral(".") << kNotFoundRetry << 48;
    }
    void insertTextFileFailures() {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QFETCH(int, style);
        form->txtEmailBody->setPlainText(QStringLiteral("kept"));
        if (!path.isEmpty())
            ChooseFile(env->TempPath(path));
        Trigger("mnuInsertFile");
        QCOMPARE(Body(), QStringLiteral("kept"));
        QCOMPARE(env->boxes->shown.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(env->boxes->shown[0].text, message);
            QCOMPARE(env->boxes->shown[0].style, style);
        }
        // Failure paths must also end the operation and drop the busy cursor.
        QVERIFY(!OperationBusy());
        QVERIFY(!QApplication::overrideCursor());
    }

    void busyCommandsDoNothing() {
        // Holds an operation open for the whole test; both commands must return before asking for
        // a file.
        OperationScope running(OperationScope::Cancel::None, OperationScope::Pointer::Later);
        Trigger("mnuInsertFile");
        Trigger("mnuSaveMessage");
        QVERIFY(env->chooser->fileRequests.isEmpty());
        // The commands did not end the running operation either.
        QVERIFY(OperationBusy());
    }

    void saveMessageText_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("written");
        // Each line break is written as CR LF and one CR LF is always added at the end: "\n\na\n"
        // has three breaks plus the final one, giving four CR LF pairs; an empty body gives one.
        QTest::newRow("lines") << QStringLiteral("Hello\nworld")
                               << QByteArray("Hello\r\nworld\r\n");
        QTest::newRow("empty") << QString() << QByteArray("\r\n");
        QTest::newRow("utf8 and nbsp")
            << QStringLiteral("caf\u00e9\u00a0x") << QByteArray("caf\xc3\xa9\xc2\xa0x\r\n");
        QTest::newRow("blank lines")
            << QStringLiteral("\n\na\n") << QByteArray("\r\n\r\na\r\n\r\n");
    }
    void saveMessageText() {
        QFETCH(QString, body);
        QFETCH(QByteArray, written);
        form->txtEmailBody->setPlainText(body);
        const QString path = env->TempPath(QStringLiteral("msg.txt"));
        ChooseFile(path);
        Trigger("mnuSaveMessage");
        QCOMPARE(ReadBytes(path), written);
        QVERIFY(env->boxes->shown.isEmpty());
        // The folder is remembered with a trailing slash and the file name is kept separately.
        QCOMPARE(ReadSetting(QStringLiteral("MsgLoc"), QStringLiteral("MsgPath")),
                 QDir(env->TempPath(QString())).path() + QLatin1Char('/'));
        QCOMPARE(ReadSetting(QStringLiteral("MsgLoc"), QStringLiteral("MsgFile")),
                 QStringLiteral("msg.txt"));
        QCOMPARE(GetStatusText(), QStringLiteral("0 Addresses"));
    }

    void saveMessageTextDialogUsesRememberedFolder() {
        WriteSetting(QStringLiteral("MsgLoc"), QStringLiteral("MsgPath"),
                     QStringLiteral("/some/dir/"));
        WriteSetting(QStringLiteral("MsgLoc"), QStringLiteral("MsgFile"), QStringLiteral("a.txt"));
        // No file is queued, so the save dialog is cancelled, but its request is still recorded.
        Trigger("mnuSaveMessage"); // cancelled
        const FileDialogRequest& request = env->chooser->fileRequests.at(0);
        QVERIFY(request.save);
        QCOMPARE(request.title, QStringLiteral("Save Message Text"));
        // The dialog starts in the folder kept in MsgPath.
        QCOMPARE(request.initDir, QStringLiteral("/some/dir/"));
        QCOMPARE(request.flags, 2621446);
        // Cancel changes no setting and writes nothing.
        QCOMPARE(ReadSetting(QStringLiteral("MsgLoc"), QStringLiteral("MsgPath")),
                 QStringLiteral("/some/dir/"));
        QCOMPARE(ReadSetting(QStringLiteral("MsgLoc"), QStringLiteral("MsgFile")),
                 QStringLiteral("a.txt"));
        QVERIFY(env->boxes->shown.isEmpty());
        QVERIFY(!OperationBusy());
    }

    void saveMessageTextFailure() {
        form->txtEmailBody->setPlainText(QStringLiteral("x"));
        // The folder does not exist, so writing fails.
        ChooseFile(env->TempPath(QStringLiteral("no-such-folder/msg.txt")));
        Trigger("mnuSaveMessage");
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown[0].text, QStringLiteral("File not saved."));
        QCOMPARE(env->boxes->shown[0].style, 16);
        QCOMPARE(env->boxes->shown[0].title, QStringLiteral("Save Error"));
        QVERIFY(!OperationBusy());
        QVERIFY(!QApplication::overrideCursor());
    }

    void signatureAppendsEachTime() {
        // The last byte is not valid UTF-8, so the signature file decodes as Windows-1252, as in
        // decodeText.
        const QString sig = WriteFile(QStringLiteral("sig.txt"), "-- \r\nJo \xe9");
        WriteSetting(QStringLiteral("Settings"), QStringLiteral("Sig"), sig);
        Trigger("mnuSignature");
        // Even on an empty body a line break goes before the signature, and its CR LF become
        // editor line breaks.
        QCOMPARE(Body(), QStringLiteral("\n-- \nJo \u00e9"));
        form->txtEmailBody->moveCursor(QTextCursor::Start);
        // Typing at the start moves the cursor away from the end; the second signature is still
        // added at the end, after its own line break.
        form->txtEmailBody->insertPlainText(QStringLiteral("Hi"));
        Trigger("mnuSignature");
        QCOMPARE(MessageBodyText(form),
                 QStringLiteral("Hi\r\n-- \r\nJo \u00e9\r\n-- \r\nJo \u00e9"));
        QVERIFY(env->boxes->shown.isEmpty());
    }

    void signatureScrollsToEnd() {
        // Shown, so that the 300 lines overflow the view and the scroll bar gets a range.
        form->show();
        form->txtEmailBody->setPlainText(QStringLiteral("line\n").repeated(300));
        form->txtEmailBody->verticalScrollBar()->setValue(0);
        WriteSetting(QStringLiteral("Settings"), QStringLiteral("Sig"),
                     WriteFile(QStringLiteral("sig.txt"), "sig"));
        Trigger("mnuSignature");
        QScrollBar* bar = form->txtEmailBody->verticalScrollBar();
        // A range above zero keeps the test from passing on a body that never needed scrolling.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    // A missing file is cleared quietly during start-up and reported later.
    void signatureMissingFile_data() {
        QTest::addColumn<bool>("startupComplete");
        QTest::newRow("at start-up") << false;
        QTest::newRow("after start-up") << true;
    }
    void signatureMissingFile() {
        QFETCH(bool, startupComplete);
        App().StartupComplete = startupComplete;
        const QString missing = env->TempPath(QStringLiteral("gone.txt"));
        WriteSetting(QStringLiteral("Settings"), QStringLiteral("Sig"), missing);
        form->txtEmailBody->setPlainText(QStringLiteral("body"));
        // After start-up the menu command runs; during start-up the start-up entry point is called
        // instead.
        if (startupComplete)
            Trigger("mnuSignature");
        else
            AppendStartupSignature(form);
        QCOMPARE(Body(), QStringLiteral("body"));
        // The default "<absent>" tells a removed key apart from one set empty; at start-up the
        // value is cleared to empty while the key stays.
        const QString sig = ReadSetting(QStringLiteral("Settings"), QStringLiteral("Sig"),
                                        QStringLiteral("<absent>"));
        if (startupComplete) {
            QCOMPARE(sig, missing);
            QCOMPARE(env->boxes->shown.size(), 1);
            QCOMPARE(env->boxes->shown[0].text, QStringLiteral("File not found at that location."));
            QCOMPARE(env->boxes->shown[0].style, 48);
        } else {
            QCOMPARE(sig, QString());
            QVERIFY(env->boxes->shown.isEmpty());
        }
    }

    void signatureUnreadable() {
        // The setting names the temporary folder itself, which exists but cannot be read as a
        // file; this gives a different text, style and title than a missing file.
        WriteSetting(QStringLiteral("Settings"), QStringLiteral("Sig"), env->TempPath(QString()));
        Trigger("mnuSignature");
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown[0].text, QStringLiteral("Signature file could not be opened."));
        QCOMPARE(env->boxes->shown[0].style, 16);
        QCOMPARE(env->boxes->shown[0].title, QStringLiteral("File Open Error"));
        QVERIFY(Body().isEmpty());
    }

    void startupSignatureWithoutSettingDoesNothing() {
        App().StartupComplete = false;
        // With no Sig setting and start-up not complete, neither call asks the question or changes
        // the body.
        AppendStartupSignature(form);
        InsertSignature(form);
        QVERIFY(env->boxes->shown.isEmpty());
        QVERIFY(Body().isEmpty());
    }

    // No signature set: the question, then the settings dialog on Yes.
    void signatureQuestion_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("settingsOk");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("opened");
        // The row names give the answers: 7 is No, 2 is Cancel, 6 is Yes. Only Yes opens the
        // settings, and the body gets "\nSIG" only when the dialog set a signature.
        QTest::newRow("no") << 7 << false << QString() << 0;
        QTest::newRow("cancel") << 2 << false << QString() << 0;
        QTest::newRow("yes, settings cancelled") << 6 << false << QString() << 1;
        QTest::newRow("yes, signature chosen") << 6 << true << QStringLiteral("\nSIG") << 1;
    }
    void signatureQuestion() {
        QFETCH(int, answer);
        QFETCH(bool, settingsOk);
        QFETCH(QString, body);
        QFETCH(int, opened);
        const QString sig = WriteFile(QStringLiteral("sig.txt"), "SIG");
        int openedCount = 0;
        // Stands in for the settings dialog: counts calls, sets Sig on OK and reports cancel
        // through DialogCancelled, which the command reads afterwards.
        SetSettingsDialogOpener([&] {
            ++openedCount;
            if (settingsOk)
                WriteSetting(QStringLiteral("Settings"), QStringLiteral("Sig"), sig);
            App().DialogCancelled = !settingsOk;
        });
        // One answer for the one question shown.
        env->boxes->answers.enqueue(answer);
        Trigger("mnuSignature");
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(env->boxes->shown[0].text,
                 QStringLiteral("Would you like to select a signature file?"));
        QCOMPARE(env->boxes->shown[0].style, 35);
        QCOMPARE(openedCount, opened);
        QCOMPARE(Body(), body);
    }

    // With OK but still no signature, the question comes again.
    void signatureQuestionRepeatsAfterOkWithoutFile() {
        // The opener reports OK but sets no signature, so the command asks again; Yes then No
        // gives exactly two boxes, and No ends the loop.
        SetSettingsDialogOpener([] { App().DialogCancelled = false; });
        env->boxes->answers << 6 << 7;
        Trigger("mnuSignature");
        QCOMPARE(env->boxes->shown.size(), 2);
    }

    // The main window's own opener shows the settings dialog; Cancel there
    // ends the command.
    void settingsDialogCancelEndsCommand() {
        // No opener is set (cleanup cleared it), so Yes opens the real settings dialog, where the
        // handler clicks Cancel.
        env->boxes->answers.enqueue(6);
        bool shown = false;
        WhenDialogShows<frmSettings>(this, [&](frmSettings* d) {
            shown = true;
            d->cmdCancel->click();
        });
        Trigger("mnuSignature");
        QVERIFY(shown);
        // Only the question box is shown; Cancel in settings does not ask again.
        QCOMPARE(env->boxes->shown.size(), 1);
        QCOMPARE(Body(), QString());
    }

    void clickingMessageBoxesShowsCount() {
        form->show();
        // Each click must replace the status text with the address count.
        SetStatusText(QStringLiteral("busy"));
        QTest::mouseClick(form->txtEmailBody->viewport(), Qt::LeftButton);
        QCOMPARE(GetStatusText(), QStringLiteral("0 Addresses"));
        SetStatusText(QStringLiteral("busy"));
        QTest::mouseClick(form->txtEmailSubject, Qt::LeftButton);
        QCOMPARE(GetStatusText(), QStringLiteral("0 Addresses"));
        form->txtEmailBody->setFocus();
        // A click on the subject label moves the focus to the subject field.
        QTest::mouseClick(form->lblEmailSubject, Qt::LeftButton);
        QTRY_VERIFY(form->txtEmailSubject->hasFocus());
    }
};

QTEST_MAIN(TestMessageEditor)
#include "tst_messageeditor.moc"
