/*
 * DoEvents runs DoEventsNow only when the shared clock shows 15 ms since the last pass, and each
 * pass restarts that clock. Both return at once when called off the application's thread.
 * WaitCursor sets the override cursor only under a GUI application.
 */
#include "core/base/EventPump.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

namespace {
constexpr qint64 kPumpIntervalMs = 15;

void (*gPumpHook)() = nullptr;

QElapsedTimer& PumpClock() {
    static QElapsedTimer clock;
    return clock;
}
} // namespace

void SetEventPumpHook(void (*hook)()) {
    gPumpHook = hook;
}

void DoEventsNow() {
    // Work running aside the window's thread has no events to run.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        return;
    if (gPumpHook)
        gPumpHook();
    QCoreApplication::processEvents();
    // The clock restarts after the pass, so the interval counts from the end of event processing.
    PumpClock().start();
}

void DoEvents() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        return;
    QElapsedTimer& clock = PumpClock();
    // An invalid clock (no pass yet) forces a pass. For example, 10 ms after a pass nothing runs,
    // while 15 ms after it one does.
    if (!clock.isValid() || clock.elapsed() >= kPumpIntervalMs)
        DoEventsNow();
}

WaitCursor::WaitCursor() {
    // A program without a window system (a benchmark, a tool) has no pointer.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        active_ = false;
}

WaitCursor::~WaitCursor() {
    Restore();
}

void WaitCursor::Restore() {
    if (active_) {
        QGuiApplication::restoreOverrideCursor();
        // Cleared so that the destructor, after an early Restore, does not pop the cursor a second
        // time.
        active_ = false;
    }
}
