// Program-wide state: the flags that every part of Rostrel shares.
// Everything runs on the GUI thread, so plain members suffice.
#pragma once

#include <QString>

// The program's name as shown in captions and message boxes.
inline const QString kAppTitle = QStringLiteral("Rostrel 2.1");
inline const QString kAppName = QStringLiteral("Rostrel");

struct AppState {
    // Address list document
    bool ListChanged = false;
    bool ListHasFile = false;
    bool SaveCancelled = false;

    // Start-up and commands
    bool StartupComplete = false;
    bool ToolbarHoverEnabled = true;

    // Cancel requests of long operations
    bool CancelRequested = false;
    bool DialogCancelled = false;

    // Incremental search: index of the last match, -1 for none
    qsizetype LastSearchMatch = -1;
};

AppState& App();

// Puts every flag back to its start value (used by tests between cases).
void ResetAppState();
