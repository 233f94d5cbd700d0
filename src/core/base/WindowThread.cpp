#include "core/base/WindowThread.h"

#include <QCoreApplication>
#include <QThread>

namespace {

thread_local int tAsking = 0;

bool OnWindowThreadNow() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

void OnWindowThread(const std::function<void()>& work) {
    if (OnWindowThreadNow()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), work, Qt::BlockingQueuedConnection);
}

AskingThroughWindow::AskingThroughWindow() {
    ++tAsking;
}

AskingThroughWindow::~AskingThroughWindow() {
    --tAsking;
}

bool UserCanBeAsked() {
    return tAsking > 0 || OnWindowThreadNow();
}
