/*
 * Sends work to the thread of the application object and records, per thread, whether the user may
 * be asked questions there. OnWindowThread blocks its caller until that thread has run the work,
 * and any exception travels back with it. AskingThroughWindow raises a per-thread counter that
 * UserCanBeAsked reads.
 */
#include "core/base/WindowThread.h"

#include <QCoreApplication>
#include <QThread>
#include <exception>

namespace {

// Live AskingThroughWindow objects on this thread; nested ones add up, so the mark stays until the
// last one goes.
thread_local int tAsking = 0;

// Without an application object there is no other thread to hand work to, so the current one
// counts.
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
    // What `work` raises is raised here, on the thread that waits, and never
    // in the window's event loop.
    std::exception_ptr raised;
    // The blocking connection keeps `work` and `raised` alive while the lambda uses them, because
    // the caller is stopped until it returns.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            try {
                work();
            } catch (...) {
                raised = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (raised)
        std::rethrow_exception(raised);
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
