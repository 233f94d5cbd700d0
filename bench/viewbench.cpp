// Loads a list file into the real main window (offscreen) the way Open does
// and reports what a user would notice:
//
//   rostrel_viewbench FILE
//
// load_seconds     the whole LoadList call
// longest_stall    the longest time the event loop did not run during it
// repaint_seconds  the slowest of five repaints of the list afterwards
// peak_rss_mib     the process's peak resident memory
// entries          the entries loaded
// A failed load prints the message box it showed.
#include "core/base/AppState.h"
#include "gui/base/DialogHelpers.h"
#include "core/base/MessageBox.h"
#include "gui/app/frmMain.h"
#include "gui/base/MainWorkspace.h"
#include "core/list/AddressList.h"
#include "gui/list/ListDocument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

class PrintingBoxes : public MessageBoxPresenter {
public:
    int Present(const QString& text, int, const QString& title) override {
        std::fprintf(stderr, "box: [%s] %s\n", qPrintable(title), qPrintable(text));
        return MsgResult::Ok;
    }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: rostrel_viewbench FILE\n");
        return 2;
    }
    SetMessageBoxPresenter(std::make_unique<PrintingBoxes>());
    frmMain form;
    SetWorkspace(&form);
    form.Load();
    form.resize(800, 600);
    form.show();
    QCoreApplication::processEvents();

    // A timer that notes the longest pause between two of its ticks.
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
    ticker.start();
    sinceTick.start();

    QElapsedTimer timer;
    timer.start();
    LoadList(QString::fromLocal8Bit(argv[1]));
    const double loadSeconds = double(timer.nsecsElapsed()) / 1e9;
    longestStall = std::max(longestStall, sinceTick.elapsed());
    ticker.stop();

    double slowestRepaint = 0;
    for (int i = 0; i < 5; ++i) {
        timer.restart();
        form.lstAddresses->viewport()->repaint();
        slowestRepaint = std::max(slowestRepaint, double(timer.nsecsElapsed()) / 1e9);
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("load_seconds=%.3f longest_stall=%.3f repaint_seconds=%.4f peak_rss_mib=%ld "
                "entries=%lld\n",
                loadSeconds, double(longestStall) / 1e3, slowestRepaint, usage.ru_maxrss / 1024,
                static_cast<long long>(AddressCount()));
    SetWorkspace(nullptr);
    return 0;
}
