// Long operations: loading and saving the list, pasting, printing, sending,
// and later importing and processing remove requests. While one runs, the
// window's events run through the event pump (the window paints, Cancel and
// Esc reach the operation), so every command that would start another
// operation or change the list asks OperationBusy() first and is refused
// while it is true.
#pragma once

#include <functional>
#include <optional>

#include "core/base/EventPump.h"

// True while any operation runs.
bool OperationBusy();
// True while an operation's work runs on a thread of its own (RunAside):
// the window's events run meanwhile, but the list and the mail session are
// that work's until it ends.
bool WorkingAside();

// One running operation, from construction to destruction: the busy mark,
// the wait pointer, the cancel request it honours, and the event pump.
// Operations may run inside one another (a send inside the event pump of a
// load is refused, but a save inside a command that itself is an operation
// is not), so the busy mark counts.
class OperationScope {
public:
    // What stops the operation: nothing, the Cancel button of its dialog
    // (DialogCancelled), Esc / Ctrl+Break in the main window
    // (CancelRequested, cleared when the operation starts), or either (a
    // send that shows no dialog, which closing the window stops too).
    enum class Cancel { None, Button, Key, KeyOrButton };
    // Whether the wait pointer shows from the start (an operation that asks
    // something first shows it later with ShowWaitPointer).
    enum class Pointer { Wait, Later };

    explicit OperationScope(Cancel cancel = Cancel::None, Pointer pointer = Pointer::Wait);
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

    void ShowWaitPointer();
    // Puts the normal pointer back early (before a message box, say).
    void RestorePointer();

    // Lets pending window events run, at most every ~15 ms.
    void Pump() { DoEvents(); }
    // Lets pending window events run now.
    void PumpNow() { DoEventsNow(); }

    // True once the user asked the operation to stop.
    bool Cancelled() const;

    // Runs `work` on a thread of its own while this thread's event loop goes
    // on, so that the window paints and answers however long the work takes
    // (the busy mark keeps commands away from the list meanwhile). `tick`
    // runs on this thread about every 30 ms to show how far the work is.
    // Returns when the work is done; what the work throws is thrown here.
    // A Cancel of this operation (before or during the work) ends the
    // work's waits for a mail server at once (see NetworkWait.h); the work
    // then raises its connection's error.
    // Without an event loop to run (no application object, or called off
    // its thread) the work runs right here.
    void RunAside(const std::function<void()>& work, const std::function<void()>& tick = {});

private:
    Cancel cancel_;
    std::optional<WaitCursor> pointer_;
};
