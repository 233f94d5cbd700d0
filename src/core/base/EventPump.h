// Letting pending window events run inside long loops.
#pragma once

// Runs pending events when at least ~15 ms have passed since the last run,
// so a loop over a million items stays responsive without paying for a
// million event-loop passes.
void DoEvents();

// A function run before each pass of the event loop (the status bar uses it
// to show its latest text).
void SetEventPumpHook(void (*hook)());

// Runs pending events now, whatever the time since the last run.
void DoEventsNow();

// Shows the hourglass pointer while alive; restores on every way out.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    // Restores the pointer early (before a message box, say).
    void Restore();

private:
    bool active_ = true;
};
