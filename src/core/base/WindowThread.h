// Work that must run on the window's thread (a question to the user, a
// keyring read) asked for by work running on a thread of its own, which
// waits meanwhile for it to be done.
#pragma once

#include <functional>

// Runs `work` on the window's thread and returns once it ran: right here
// on that thread (or without an application object), else through the
// window's event loop, which must be running meanwhile (a dialog's, or the
// one OperationScope::RunAside runs). What `work` raises is raised here.
void OnWindowThread(const std::function<void()>& work);

// While alive, the thread that made it may ask the user: its questions go
// to the window's thread (see OnWindowThread). Made by work that runs aside
// while the window's thread waits for it in its event loop.
class AskingThroughWindow {
public:
    AskingThroughWindow();
    ~AskingThroughWindow();
    AskingThroughWindow(const AskingThroughWindow&) = delete;
    AskingThroughWindow& operator=(const AskingThroughWindow&) = delete;
};

// True where the user can be asked: on the window's thread (or without an
// application object), and on a thread an AskingThroughWindow marks.
bool UserCanBeAsked();
