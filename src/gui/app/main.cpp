#include "gui/app/Startup.h"

#include <QApplication>

#include <csignal>

int main(int argc, char* argv[]) {
    // A write past the file size limit (ulimit -f) then fails with EFBIG and
    // is reported like any other failed save, instead of ending the program
    // with the unsaved list.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    return RunRostrel(app);
}
