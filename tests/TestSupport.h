// Shared seams for the tests: an isolated settings store and home, a
// scripted message box presenter, a scripted file and printer chooser and
// scripted answers to the core's questions.
#pragma once

#include "core/base/MessageBox.h"
#include "core/mail/Mail.h"
#include "gui/base/clsCommonDialog.h"
#include "gui/mail/DialogInteraction.h"

#include <QApplication>
#include <QList>
#include <QQueue>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <initializer_list>
#include <memory>

class frmMain;
class QObject;

// Runs `answer` on the next modal dialog of type T once it is the active
// modal widget (the command that opens it may run events before it shows).
template <typename T> void WhenDialogShows(QObject* context, std::function<void(T*)> answer);
void PollForModalDialog(QObject* context, std::function<bool(QWidget*)> tryAnswer);

template <typename T> void WhenDialogShows(QObject* context, std::function<void(T*)> answer) {
    PollForModalDialog(context, [answer](QWidget* modal) {
        auto* dialog = qobject_cast<T*>(modal);
        if (!dialog)
            return false;
        answer(dialog);
        return true;
    });
}

// Runs the test functions of `test` as QTest::qExec does, except that an
// exception escaping a test function fails that function (with its text in
// the output) and the functions after it still run, instead of the whole
// program ending. The function is known from the TestEnvironment that its
// init() or body creates; without one, or when the command line names the
// functions to run, the run ends there as a failure.
int RunTestsGuarded(QObject* test, int argc, char** argv);

// A child process a test starts from its own program: when `variable` is
// set in the environment, `run` runs instead of the tests.
struct TestChild {
    const char* variable;
    int (*run)();
};

// The child whose variable is set, or null.
int (*TestChildToRun(std::initializer_list<TestChild> children))();

// QTEST_MAIN with RunTestsGuarded; the children (TestChild values) run
// under a QCoreApplication when their variable is set.
#define ROSTREL_TEST_MAIN(TestObject, ...)                                                         \
    int main(int argc, char** argv) {                                                              \
        if (int (*child)() = TestChildToRun({__VA_ARGS__})) {                                      \
            QCoreApplication app(argc, argv);                                                      \
            return child();                                                                        \
        }                                                                                          \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return RunTestsGuarded(&tc, argc, argv);                                                   \
    }

// One recorded message box.
struct ShownBox {
    QString text;
    int style = 0;
    QString title;
    QString checkText; // the box's check box, if it had one
};

// Records every box and answers from a queue (OK / the escape answer when
// the queue is empty).
class ScriptedMessageBoxes : public MessageBoxPresenter {
public:
    int Present(const QString& text, int style, const QString& title) override;
    // Sets the check box from `checks` (left as it is when that is empty).
    int PresentWithCheck(const QString& text, int style, const QString& title,
                         const QString& checkText, bool* checked) override;
    QList<ShownBox> shown;
    QQueue<int> answers;
    QQueue<bool> checks;
};

// Answers file and printer dialogs from queues; an empty queue cancels.
class ScriptedChooser : public CommonDialogChooser {
public:
    FileDialogResult ChooseFile(const FileDialogRequest& request) override;
    PrintDialogResult ChoosePrinter(const PrintDialogRequest& request) override;
    QStringList InstalledPrinters() override { return printers; }

    QList<FileDialogRequest> fileRequests;
    QList<PrintDialogRequest> printRequests;
    QQueue<FileDialogResult> fileAnswers;
    QQueue<PrintDialogResult> printAnswers;
    QStringList printers;
};

// The core's questions: answered by a script where a test set one, by the
// real dialogs otherwise.
class ScriptedInteraction : public DialogInteraction {
public:
    using RecipientChooserFn = std::function<std::optional<std::vector<AddressEntryPtr>>(
        const QString& title, const QString& toLabel, const std::vector<AddressListPtr>& books)>;

    std::optional<QString> ChooseProfile() override;
    std::optional<QString> AskPassword(const QString& prompt) override;
    std::optional<std::vector<AddressEntryPtr>>
    ChooseRecipients(const QString& title, const QString& toLabel,
                     const std::vector<AddressListPtr>& books) override;
    void EndProgram() override;
    // Without a script: recorded and refused.
    bool TrustCertificate(const QString& text) override;

    std::function<std::optional<QString>()> chooseProfile;
    std::function<bool(const QString& text)> trustCertificate;
    QStringList trustOffers;
    std::function<std::optional<QString>(const QString& prompt)> askPassword;
    RecipientChooserFn chooseRecipients;
    std::function<void()> endProgram;
};

// The test program's interaction, installed on first use. The scripts stay
// until a test takes them away again (null).
ScriptedInteraction& TestInteraction();
void SetProfileChooser(std::function<std::optional<QString>()> fn);
void SetPasswordPrompter(std::function<std::optional<QString>(const QString& prompt)> fn);
void SetRecipientChooser(ScriptedInteraction::RecipientChooserFn fn);
void SetEndProgramHandler(std::function<void()> fn);
void SetCertificateTruster(std::function<bool(const QString& text)> fn);

// Gives a test case its own empty settings store, home and data folders,
// fresh program state and the scripted seams. Create one in init().
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    QString TempPath(const QString& name) const;
    // Writes a file in the temporary folder and returns its path.
    QString WriteFile(const QString& name, const QByteArray& bytes) const;
    static QByteArray ReadFile(const QString& path);
    // Makes the scripted chooser answer the next file dialog with `path`.
    void ChooseFile(const QString& path);
    // Creates the main window and runs its Load handler; `show` also shows
    // and activates it. The environment owns the window.
    frmMain* OpenMainWindow(bool show = true);

    ScriptedMessageBoxes* boxes;
    ScriptedChooser* chooser;

private:
    QTemporaryDir dir_;
    std::unique_ptr<frmMain> form_;
};
