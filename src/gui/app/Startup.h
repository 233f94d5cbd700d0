// The program's start-up routine and its error message.
#pragma once

class QApplication;

// Shows the main window, logs on and enables the window; returns the exit
// code of the event loop, or 1 after the start-up error.
int RunRostrel(QApplication& app);

// The "Startup Error" box.
void ShowStartupError();
