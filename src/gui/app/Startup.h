// The program's start-up routine and its error message.
#pragma once

#include <QString>
#include <QStringList>

class QApplication;
class QIcon;

// Shows the main window, logs on and enables the window; returns the exit
// code of the event loop, or 1 after the start-up error.
int RunRostrel(QApplication& app);

// The start-up routine up to the event loop. False after the start-up error,
// when the main window is gone again. A list path is opened as File > Open
// would, once the event loop runs after the logon.
bool StartRostrel(const QString& listPath = QString());

// The list file named on the command line (the first argument, or the one
// after "--"), made absolute; empty when none is given.
QString ListFileArgument(const QStringList& arguments);

// The "Startup Error" box. A detail (which setting could not be read) is
// added on a line of its own below the standard text.
void ShowStartupError(const QString& detail = QString());

// The program's icon, from the built-in resources.
QIcon ProgramIcon();
