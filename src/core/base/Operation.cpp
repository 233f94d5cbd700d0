#include "core/base/Operation.h"

#include "core/base/AppState.h"
#include "core/base/NetworkWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <exception>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// How many operations are running (one may run inside another's command).
int gRunning = 0;
// How many RunAside calls wait for their work (one may wait inside another's
// event loop).
int gAside = 0;

} // namespace

bool OperationBusy() {
    return gRunning > 0;
}

bool WorkingAside() {
    return gAside > 0;
}

OperationScope::OperationScope(Cancel cancel, Pointer pointer) : cancel_(cancel) {
    // A Cancel of an earlier operation ends none of this one's waits.
    if (gRunning++ == 0)
        netwait::ResetCancel();
    if (cancel_ == Cancel::Key || cancel_ == Cancel::KeyOrButton)
        App().CancelRequested = false;
    if (pointer == Pointer::Wait)
        ShowWaitPointer();
}

OperationScope::~OperationScope() {
    pointer_.reset();
    if (--gRunning == 0)
        netwait::ResetCancel();
}

void OperationScope::ShowWaitPointer() {
    if (!pointer_)
        pointer_.emplace();
}

void OperationScope::RestorePointer() {
    pointer_.reset();
}

bool OperationScope::Cancelled() const {
    switch (cancel_) {
    case Cancel::Button:
        return App().DialogCancelled;
    case Cancel::Key:
        return App().CancelRequested;
    case Cancel::KeyOrButton:
        return App().CancelRequested || App().DialogCancelled;
    case Cancel::None:
        break;
    }
    return false;
}

void OperationScope::RunAside(const std::function<void()>& work,
                              const std::function<void()>& tick) {
    // The work's waits for a server end at once when the operation is
    // cancelled, also when it was cancelled before the work began.
    const auto followCancel = [this] {
        if (Cancelled())
            netwait::CancelWaits();
    };
    if (Cancelled())
        netwait::CancelWaits();
    else
        netwait::ResetCancel();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        if (tick)
            tick();
        return;
    }
    QEventLoop loop;
    std::exception_ptr error;
    QTimer ticker;
    ticker.setInterval(30);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        followCancel();
        if (tick)
            tick();
    });
    ticker.start();
    std::thread worker([&] {
        // Below the window's thread, so that the window gets a core at once
        // whenever it has something to do.
        ::setpriority(PRIO_PROCESS, ::gettid(),
                      ::getpriority(PRIO_PROCESS, 0) + 5);
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // Queued: the loop ends once it runs, even if it has not started yet.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    ++gAside;
    loop.exec();
    worker.join();
    --gAside;
    ticker.stop();
    if (tick)
        tick();
    if (error)
        std::rethrow_exception(error);
}
