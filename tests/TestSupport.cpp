/*
 * Builds the test harness. RunTestsGuarded wraps QTest::qExec so that an exception from one test
 * function is reported and the run resumes with the next function. It learns which function threw
 * from the name each TestEnvironment records in gLastTestFunction. TestEnvironment points HOME,
 * the XDG folders and user-scope QSettings at a fresh temporary folder, resets the program's
 * shared state and installs the scripted message box presenter and file/printer chooser; tests
 * fill their queues beforehand and read their records afterwards. TestInteraction installs one
 * ScriptedInteraction that hands the core's questions to a test's script where set.
 * PollForModalDialog answers modal dialogs from a timer while a command runs.
 */
#include "TestSupport.h"

#include "core/base/AppState.h"
#include "core/base/Settings.h"
#include "core/base/SettingsStore.h"
#include "core/compose/AttachedFiles.h"
#include "core/list/AddressList.h"
#include "core/list/Suppression.h"
#include "core/mail/Credentials.h"
#include "gui/app/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtTest>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {
// The test function that created the latest TestEnvironment.
QByteArray gLastTestFunction;

// The functions QtTest runs, in its order: private slots without
// parameters, other than the _data functions and the init and cleanup ones.
QStringList TestFunctionNames(const QObject* test) {
    // QtTest calls these around the ordinary test functions rather than as tests, so they are kept
    // out of the list that a resumed run continues from.
    static const QList<QByteArray> special{"initTestCase", "initTestCase_data", "cleanupTestCase",
                                           "init", "cleanup"};
    const QMetaObject* meta = test->metaObject();
    QStringList names;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // Only private, parameterless slots returning void count, so a private slot taking a
        // QString, or a public slot, is never treated as a test function.
        if (method.access() != QMetaMethod::Private || method.methodType() != QMetaMethod::Slot ||
            method.parameterCount() != 0 || method.returnMetaType() != QMetaType::fromType<void>())
            continue;
        const QByteArray name = method.name();
        // Data functions are dropped too, so "rows_data" never appears in the list while "rows"
        // does.
        if (!name.endsWith("_data") && !special.contains(name))
            names << QString::fromLatin1(name);
    }
    return names;
}
} // namespace

// Each pass runs qExec with runArgs. A normal return adds the failures of earlier passes. An
// exception counts one failure, and the loop starts another pass with the functions after the one
// that threw.
int RunTestsGuarded(QObject* test, int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QStringList functions = TestFunctionNames(test);
    // namesFunctions becomes true when any argument after the program name is a test function,
    // once a ":tag" or "(…)" suffix is cut off. For example, "rows:mnuSend" becomes "rows". The
    // user then chose the functions, so a throw ends the run instead of resuming past it.
    bool namesFunctions = false;
    for (qsizetype i = 1; i < args.size(); ++i)
        namesFunctions =
            namesFunctions || functions.contains(args[i].section(u':', 0, 0).section(u'(', 0, 0));
    QStringList runArgs = args;
    int failures = 0;
    for (;;) {
        // Cleared before each pass, so a throw before any TestEnvironment exists in that pass
        // leaves the name empty; indexOf then gives -1 and the run ends.
        gLastTestFunction.clear();
        QString what;
        try {
            // Earlier throws count as failures along with qExec's result, and capping at 127 keeps
            // the total within a process exit status.
            return std::min(127, failures + QTest::qExec(test, runArgs));
        } catch (const std::exception& e) {
            what = QString::fromLocal8Bit(e.what());
        } catch (...) {
            what = QStringLiteral("an exception of unknown type");
        }
        ++failures;
        const QString function = QString::fromLatin1(gLastTestFunction);
        std::fprintf(stderr, "FAIL!  : %s::%s() threw: %s\n", test->metaObject()->className(),
                     qPrintable(function.isEmpty() ? QStringLiteral("?") : function),
                     qPrintable(what));
        // Resumes after the thrower. With functions {a, b, c} and a throw in b, at is 1 and the
        // next pass runs the program's arguments plus {c}. A throw in c, the last function, ends
        // the run.
        const qsizetype at = functions.indexOf(function);
        if (namesFunctions || at < 0 || at + 1 >= functions.size())
            return std::min(127, failures);
        runArgs = args + functions.mid(at + 1);
    }
}

int ScriptedMessageBoxes::Present(const QString& text, int style, const QString& title) {
    shown.append({text, style, title, QString()});
    if (!answers.isEmpty())
        return answers.dequeue();
    // The low three bits select the button set. With no queued answer, a box offering Cancel gets
    // Cancel, a Yes/No box gets No and any other box gets Ok.
    switch (style & 7) {
    case MsgStyle::YesNoCancel:
    case MsgStyle::OkCancel:
    case MsgStyle::RetryCancel:
        return MsgResult::Cancel;
    case MsgStyle::YesNo:
        return MsgResult::No;
    default:
        return MsgResult::Ok;
    }
}

int ScriptedMessageBoxes::PresentWithCheck(const QString& text, int style, const QString& title,
                                           const QString& checkText, bool* checked) {
    const int answer = Present(text, style, title);
    // Present has just appended this box, so last() is its record and only needs the check text
    // added.
    shown.last().checkText = checkText;
    // *checked is written only when a check answer is queued; otherwise the caller's value is left
    // as it was.
    if (!checks.isEmpty())
        *checked = checks.dequeue();
    return answer;
}

FileDialogResult ScriptedChooser::ChooseFile(const FileDialogRequest& request) {
    fileRequests.append(request);
    // An empty queue yields a default-constructed result; the request is still recorded for the
    // test to inspect.
    return fileAnswers.isEmpty() ? FileDialogResult{} : fileAnswers.dequeue();
}

PrintDialogResult ScriptedChooser::ChoosePrinter(const PrintDialogRequest& request) {
    printRequests.append(request);
    return printAnswers.isEmpty() ? PrintDialogResult{} : printAnswers.dequeue();
}

std::optional<QString> ScriptedInteraction::ChooseProfile() {
    return chooseProfile ? chooseProfile() : DialogInteraction::ChooseProfile();
}

std::optional<QString> ScriptedInteraction::AskPassword(const QString& prompt) {
    return askPassword ? askPassword(prompt) : DialogInteraction::AskPassword(prompt);
}

std::optional<std::vector<AddressEntryPtr>>
ScriptedInteraction::ChooseRecipients(const QString& title, const QString& toLabel,
                                      const std::vector<AddressListPtr>& books) {
    return chooseRecipients ? chooseRecipients(title, toLabel, books)
                            : DialogInteraction::ChooseRecipients(title, toLabel, books);
}

void ScriptedInteraction::EndProgram() {
    if (endProgram)
        endProgram();
    else
        DialogInteraction::EndProgram();
}

bool ScriptedInteraction::TrustCertificate(const QString& text) {
    trustOffers << text;
    // Every offer is recorded before answering, and with no script the answer is false.
    return trustCertificate && trustCertificate(text);
}

ScriptedInteraction& TestInteraction() {
    static ScriptedInteraction* installed = nullptr;
    // Installs a new interaction when none exists yet, or when the program's current interaction
    // is no longer the cached one. This way scripts are always set on the object that
    // Interaction() actually returns.
    if (!installed || &Interaction() != installed) {
        auto interaction = std::make_unique<ScriptedInteraction>();
        installed = interaction.get();
        SetUserInteraction(std::move(interaction));
    }
    return *installed;
}

void SetProfileChooser(std::function<std::optional<QString>()> fn) {
    TestInteraction().chooseProfile = std::move(fn);
}

void SetPasswordPrompter(std::function<std::optional<QString>(const QString& prompt)> fn) {
    TestInteraction().askPassword = std::move(fn);
}

void SetRecipientChooser(ScriptedInteraction::RecipientChooserFn fn) {
    TestInteraction().chooseRecipients = std::move(fn);
}

void SetCertificateTruster(std::function<bool(const QString& text)> fn) {
    TestInteraction().trustCertificate = std::move(fn);
    // Setting a truster also starts a fresh record of offers, so trustOffers holds only what was
    // offered since.
    TestInteraction().trustOffers.clear();
}

void SetEndProgramHandler(std::function<void()> fn) {
    TestInteraction().endProgram = std::move(fn);
}

TestEnvironment::TestEnvironment() {
    // Records the running test function so RunTestsGuarded can resume after it if the function
    // throws.
    if (const char* function = QTest::currentTestFunction())
        gLastTestFunction = function;
    const QString root = dir_.path();
    // Each test gets its own home, config, data and cache folders under the temporary directory,
    // and user-scope INI settings go to its config folder, so no test reads another test's files.
    for (const char* sub : {"config", "data", "home", "cache"})
        QDir(root).mkpath(QLatin1String(sub));
    qputenv("HOME", (root + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       root + QStringLiteral("/config"));
    // Comes after the environment and settings path changes, so the reopened store sees the new
    // locations.
    ReopenSettingsStore();
    ResetAppState();
    AppSettings().ResetHeldValues();
    AddressList().Clear();
    ListSuppression() = SuppressionList();
    MessageAttachments().Clear();
    ForgetRunPasswords();
    // The installers take ownership; boxes and chooser are kept as raw pointers for tests to
    // script and inspect until the destructor installs null in their place.
    auto b = std::make_unique<ScriptedMessageBoxes>();
    boxes = b.get();
    SetMessageBoxPresenter(std::move(b));
    auto c = std::make_unique<ScriptedChooser>();
    chooser = c.get();
    SetCommonDialogChooser(std::move(c));
    // Ensures the scripted interaction is installed; scripts set by earlier tests are not cleared
    // here.
    TestInteraction();
}

TestEnvironment::~TestEnvironment() {
    // The window is destroyed first, before the presenters and state it may use are removed below.
    form_.reset();
    ReopenSettingsStore(); // while the temporary folder still exists
    SetMessageBoxPresenter(nullptr);
    SetCommonDialogChooser(nullptr);
    AddressList().Clear();
    MessageAttachments().Clear();
    ResetAppState();
    AppSettings().ResetHeldValues();
}

QString TestEnvironment::TempPath(const QString& name) const {
    return dir_.filePath(name);
}

QString TestEnvironment::WriteFile(const QString& name, const QByteArray& bytes) const {
    const QString path = TempPath(name);
    QFile file(path);
    // A failed open or a short write stops the whole test program through qFatal.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write test file %s", qPrintable(path));
    return path;
}

QByteArray TestEnvironment::ReadFile(const QString& path) {
    QFile file(path);
    // A missing or unreadable file reads as "<missing>", so a comparison fails showing that text
    // rather than empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void TestEnvironment::ChooseFile(const QString& path) {
    chooser->fileAnswers.enqueue({true, path});
}

frmMain* TestEnvironment::OpenMainWindow(bool show) {
    form_ = std::make_unique<frmMain>();
    SetWorkspace(form_.get());
    form_->Load();
    if (show) {
        form_->show();
        // Failing to expose or activate only warns; the window is returned either way.
        if (!QTest::qWaitForWindowExposed(form_.get()))
            qWarning("main window not exposed");
        form_->activateWindow();
        if (!QTest::qWaitForWindowActive(form_.get()))
            qWarning("main window not active");
    }
    return form_.get();
}

void PollForModalDialog(QObject* context, std::function<bool(QWidget*)> tryAnswer) {
    // Parented to context, so the timer is deleted with it even if no dialog ever appears.
    auto* poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, tryAnswer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Stopped while tryAnswer runs, so a nested event loop inside it cannot fire the poll
        // again. It restarts when the modal widget was not the wanted one and is deleted once
        // answered.
        poll->stop();
        if (tryAnswer(modal))
            poll->deleteLater();
        else
            poll->start();
    });
    // Polls every 5 ms; the restart above reuses this interval.
    poll->start(5);
}

int (*TestChildToRun(std::initializer_list<TestChild> children))() {
    // The first child whose variable is set wins, so the order of the list decides between
    // children.
    for (const TestChild& c : children)
        if (qEnvironmentVariableIsSet(c.variable))
            return c.run;
    return nullptr;
}
