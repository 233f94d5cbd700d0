#include "core/base/Operation.h"

#include "core/base/AppState.h"

namespace {

// How many operations are running (one may run inside another's command).
int gRunning = 0;

} // namespace

bool OperationBusy() {
    return gRunning > 0;
}

OperationScope::OperationScope(Cancel cancel, Pointer pointer) : cancel_(cancel) {
    ++gRunning;
    if (cancel_ == Cancel::Key)
        App().CancelRequested = false;
    if (pointer == Pointer::Wait)
        ShowWaitPointer();
}

OperationScope::~OperationScope() {
    pointer_.reset();
    --gRunning;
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
    case Cancel::None:
        break;
    }
    return false;
}
