#include "core/base/StatusText.h"

#include "core/base/EventPump.h"

#include <QCoreApplication>

namespace {
StatusSink* gSink = nullptr;
// Long loops set a progress text far more often than the screen can show
// it: keep the latest text and show it at the next pass of the event loop.
QString gPendingText;
bool gHasPending = false;
bool gFlushQueued = false;

void FlushStatusText() {
    if (!gHasPending)
        return;
    gHasPending = false;
    if (gSink)
        gSink->ShowStatusText(gPendingText);
}
} // namespace

void SetStatusSink(StatusSink* sink) {
    gSink = sink;
}

StatusSink* CurrentStatusSink() {
    return gSink;
}

void DropPendingStatusText() {
    gHasPending = false;
}

QString GetStatusText() {
    if (!gSink)
        return QString();
    return gHasPending ? gPendingText : gSink->ShownStatusText();
}

void SetStatusText(const QString& text) {
    gPendingText = text;
    gHasPending = true;
    if (!gFlushQueued && QCoreApplication::instance()) {
        gFlushQueued = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                gFlushQueued = false;
                FlushStatusText();
            },
            Qt::QueuedConnection);
    }
    SetEventPumpHook(&FlushStatusText);
    DoEvents();
}
