#include "core/base/EventPump.h"

#include <QApplication>
#include <QElapsedTimer>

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
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor() {
    Restore();
}

void WaitCursor::Restore() {
    if (active_) {
        QApplication::restoreOverrideCursor();
        active_ = false;
    }
}
