// The program's start-up routine and its error message.
#pragma once

#include <QString>

class QApplication;
class QIcon;

// Shows the main window, logs on and enables the window; returns the exit
// code of the event loop, or 1 after the start-up error.
int RunRostrel(QApplication& app);

// The start-up routine up to the event loop. False after the start-up error,
// when the main window is gone again.
bool StartRostrel();

// The "Startup Error" box. A detail (which setting could not be read) is
// added on a line of its own below the standard text.
void ShowStartupError(const QString& detail = QString());

// The program's icon, from the built-in resources.
QIcon ProgramIcon();
