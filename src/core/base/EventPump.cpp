#include "core/base/EventPump.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>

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
    if (gPumpHook)
        gPumpHook();
    QCoreApplication::processEvents();
    PumpClock().start();
}

void DoEvents() {
    QElapsedTimer& clock = PumpClock();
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
        active_ = false;
    }
}
