// One address list operation per process, through the real main window and
// its list view (offscreen), run the way its menu command runs it:
//
//   rostrel_windowbench start FILE on|off      program start with FILE named on
//                                              its command line
//   rostrel_windowbench load FILE on|off       File > Open with FILE chosen
//   rostrel_windowbench paste FILE PASTEFILE on|off
//                                              Edit > Paste of PASTEFILE's text
//                                              into the list
//   rostrel_windowbench filter FILE TEXT       View > Filter..., TEXT typed
//   rostrel_windowbench showonly FILE TEXT     View > Show Only..., TEXT typed
//   rostrel_windowbench dedupe FILE            Edit > Remove Duplicate Addresses
//   rostrel_windowbench deleteall FILE         Edit > Select All, then Delete
//   rostrel_windowbench save FILE OUT          File > Save As to OUT
//   rostrel_windowbench prefix FILE            the search box, typed letter by
//                                              letter; the slowest look-up
//   rostrel_windowbench removes FILE REMOVEFILE
//                                              Tools > Process Remove Requests
//                                              with REMOVEFILE chosen (every
//                                              offer of similar entries
//                                              cancelled)
//
// "on"/"off" is the duplicate filter (the other operations load with it
// off). An operation ends when the window shows its result: the command
// has returned, the list view has laid out every row and the status bar
// shows the address count (for removes: how many were removed). On stderr:
//
//   op_seconds=     the operation (for start and load: up to the list shown)
//   longest_stall=  the longest time the window's event loop did not run
//                   during the operation (a 5 ms timer's longest gap)
//   entries=        the entries afterwards
//
// start and load are meant to be timed from outside as whole processes.
#include "core/base/AppState.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/base/UserInteraction.h"
#include "core/list/AddressCount.h"
#include "core/list/AddressList.h"
#include "core/list/ListSearch.h"
#include "gui/app/Startup.h"
#include "gui/app/frmMain.h"
#include "gui/base/DialogHelpers.h"
#include "gui/base/MainWorkspace.h"
#include "gui/base/clsCommonDialog.h"
#include "gui/list/ListDocument.h"

#include <QApplication>
#include <QClipboard>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

class AnsweringBoxes : public MessageBoxPresenter {
public:
    int Present(const QString& text, int, const QString& title) override {
        std::fprintf(stderr, "box: [%s] %s\n", qPrintable(title), qPrintable(text));
        return MsgResult::Yes;
    }
};

// Notes the longest gap between two ticks of a 5 ms timer.
class StallProbe {
public:
    StallProbe() {
        ticker_.setInterval(5);
        QObject::connect(&ticker_, &QTimer::timeout,
                         [this] {
                             longest_ = std::max(longest_, sinceTick_.restart());
                         });
    }
    void Start() {
        longest_ = 0;
        sinceTick_.start();
        ticker_.start();
    }
    double StopSeconds() {
        longest_ = std::max(longest_, sinceTick_.elapsed());
        ticker_.stop();
        return double(longest_) / 1e3;
    }

private:
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    qint64 longest_ = 0;
};

// True once the window shows the list as it now is: the status bar ends
// with the address count, alone or after the operation's report ("... . N
// addresses").
bool Shown(MainWorkspace* form) {
    if (!form || OperationBusy())
        return false;
    const QString status = GetStatusText();
    const QString count = AddressCountText(AddressCount());
    return status == count || status.endsWith(QStringLiteral(". ") + count);
}

// Runs the event loop until the window shows the list, then once more so
// that the last paint is done. A window that never shows it (a status text
// this program does not expect) ends the run with its status text, instead
// of waiting for ever.
void WaitUntilShown(const std::function<MainWorkspace*()>& form) {
    constexpr qint64 kGiveUpMs = 10 * 60 * 1000;
    QElapsedTimer waited;
    waited.start();
    while (!Shown(form())) {
        if (waited.elapsed() > kGiveUpMs) {
            std::fprintf(stderr, "not shown after %lld s; status: %s\n",
                         static_cast<long long>(kGiveUpMs / 1000), qPrintable(GetStatusText()));
            std::fflush(stderr);
            std::_Exit(3);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    QCoreApplication::processEvents();
}

// Answers the next modal dialog: types `text` into its text box and presses
// its default button.
void AnswerNextDialog(const QString& text) {
    QTimer::singleShot(0, [text] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) {
            AnswerNextDialog(text);
            return;
        }
        if (auto* combo = dialog->findChild<QComboBox*>())
            combo->setCurrentText(text);
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->isDefault() || button->autoDefault()) {
                button->click();
                return;
            }
        }
    });
}

// Chooses one file in every file dialog.
class FixedFileChooser : public QtCommonDialogChooser {
public:
    explicit FixedFileChooser(QString path) : path_(std::move(path)) {}
    FileDialogResult ChooseFile(const FileDialogRequest&) override { return {true, path_}; }

private:
    QString path_;
};

// Presses OK in the choice dialog of Process Remove Requests and Cancel in
// every offer of similar entries, until `done`.
void AnswerRemoveDialogs(const std::function<bool()>& done) {
    QTimer::singleShot(1, [done] {
        if (done())
            return;
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            const char* button =
                dialog->objectName() == u"frmRemoves" ? "cmdOK" : "cmdCancel";
            if (dialog->objectName() == u"frmAdvRemoves") {
                const auto* similar =
                    dialog->findChild<QAbstractItemView*>(QStringLiteral("lstSimilarAddresses"));
                const auto* requested = dialog->findChild<QLabel*>(QStringLiteral("lblRemoveAddress"));
                std::fprintf(stderr, "offer: %s (%d similar)\n",
                             requested ? qPrintable(requested->text()) : "",
                             similar ? similar->model()->rowCount() : 0);
            }
            if (auto* b = dialog->findChild<QPushButton*>(QLatin1String(button)))
                b->click();
        }
        AnswerRemoveDialogs(done);
    });
}

void Report(double seconds, double stall) {
    std::fprintf(stderr, "op_seconds=%.4f longest_stall=%.4f entries=%lld\n", seconds, stall,
                 static_cast<long long>(AddressCount()));
}

int Usage() {
    std::fprintf(stderr,
                 "usage: rostrel_windowbench start|load FILE on|off | paste FILE PASTEFILE on|off"
                 " | filter|showonly FILE TEXT | dedupe|deleteall|prefix FILE | save FILE OUT"
                 " | removes FILE REMOVEFILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    QApplication app(argc, argv);
    if (argc < 3)
        return Usage();
    const QString op = QString::fromLocal8Bit(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    const bool filterOn = std::strcmp(argv[argc - 1], "on") == 0;
    SetMessageBoxPresenter(std::make_unique<AnsweringBoxes>());
    AppSettings().SetFlag(Settings::Key::Dups, op == u"start" || op == u"load" || op == u"paste"
                                                   ? filterOn
                                                   : false);
    StallProbe probe;
    QElapsedTimer timer;

    if (op == u"start" && argc == 4) {
        timer.start();
        if (!StartRostrel(file))
            return 1;
        // The stall probe watches the list being opened, once the window
        // is up.
        probe.Start();
        WaitUntilShown([] { return AddressCount() > 0 ? Workspace() : nullptr; });
        Report(double(timer.nsecsElapsed()) / 1e9, probe.StopSeconds());
        return 0;
    }

    frmMain window;
    SetWorkspace(&window);
    window.Load();
    window.resize(800, 600);
    window.show();
    QCoreApplication::processEvents();
    MainWorkspace* form = &window;
    auto theForm = [form] { return form; };

    if (op == u"load" && argc == 4) {
        timer.start();
        probe.Start();
        OpenListFile(file);
        WaitUntilShown(theForm);
        Report(double(timer.nsecsElapsed()) / 1e9, probe.StopSeconds());
        SetWorkspace(nullptr);
        return AddressCount() > 0 ? 0 : 1;
    }

    // The other operations start from the loaded list.
    OpenListFile(file);
    WaitUntilShown(theForm);
    if (AddressCount() == 0)
        return 1;
    ExtentListView* view = form->AddressView();
    view->setFocus();
    QCoreApplication::processEvents();

    auto measure = [&](const std::function<void()>& operation) {
        timer.start();
        probe.Start();
        operation();
        WaitUntilShown(theForm);
        std::fprintf(stderr, "status: %s\n", qPrintable(GetStatusText()));
        Report(double(timer.nsecsElapsed()) / 1e9, probe.StopSeconds());
        SetWorkspace(nullptr);
        return 0;
    };

    if (op == u"paste" && argc == 5) {
        QFile pasted(QString::fromLocal8Bit(argv[3]));
        if (!pasted.open(QIODevice::ReadOnly))
            return 1;
        QApplication::clipboard()->setText(QString::fromUtf8(pasted.readAll()));
        return measure([form] { form->RunNamedCommand(QStringLiteral("mnuPaste")); });
    }
    if ((op == u"filter" || op == u"showonly") && argc == 4) {
        const QString text = QString::fromLocal8Bit(argv[3]);
        const QString command =
            op == u"filter" ? QStringLiteral("mnuFilter") : QStringLiteral("mnuShowOnly");
        return measure([form, text, command] {
            AnswerNextDialog(text);
            form->RunNamedCommand(command);
        });
    }
    if (op == u"dedupe" && argc == 3)
        return measure([form] { form->RunNamedCommand(QStringLiteral("mnuRemoveDuplicates")); });
    if (op == u"deleteall" && argc == 3) {
        return measure([form] {
            form->RunNamedCommand(QStringLiteral("mnuSelectAll"));
            form->RunNamedCommand(QStringLiteral("mnuDelete"));
        });
    }
    if (op == u"save" && argc == 4) {
        const QString out = QString::fromLocal8Bit(argv[3]);
        // Save As with the file chosen: what the command runs after its dialog.
        const int slash = int(out.lastIndexOf(QLatin1Char('/')));
        AppSettings().SetText(Settings::Key::ListPath, out.left(slash + 1));
        AppSettings().SetText(Settings::Key::ListName, out.mid(slash + 1));
        return measure([] {
            SaveList();
            ShowAddressCount();
        });
    }
    if (op == u"prefix" && argc == 3) {
        // What the search box looks up while a name is typed, letter by
        // letter, for a few names; the slowest keystroke counts.
        const char* typed[] = {"john.smith@gmail.com", "zzzz", "m", "info@", "A.B", "\xC3\xA9"};
        QLineEdit* box = form->SearchBox();
        double slowest = 0;
        probe.Start();
        for (const char* name : typed) {
            const QString text = QString::fromUtf8(name);
            for (qsizetype len = 1; len <= text.size(); ++len) {
                QElapsedTimer one;
                one.start();
                box->setText(text.left(len));
                QCoreApplication::processEvents();
                slowest = std::max(slowest, double(one.nsecsElapsed()) / 1e9);
            }
            box->clear();
        }
        Report(slowest, probe.StopSeconds());
        SetWorkspace(nullptr);
        return 0;
    }
    if (op == u"removes" && argc == 4) {
        SetCommonDialogChooser(
            std::make_unique<FixedFileChooser>(QString::fromLocal8Bit(argv[3])));
        AppSettings().SetText(Settings::Key::Remove, QStringLiteral("List"));
        bool finished = false;
        timer.start();
        probe.Start();
        AnswerRemoveDialogs([&finished] { return finished; });
        form->RunNamedCommand(QStringLiteral("mnuProcessRemoves"));
        finished = true;
        QCoreApplication::processEvents();
        std::fprintf(stderr, "status: %s\n", qPrintable(GetStatusText()));
        Report(double(timer.nsecsElapsed()) / 1e9, probe.StopSeconds());
        SetWorkspace(nullptr);
        return 0;
    }
    return Usage();
}
