// The status text every command and long loop shows. The core sets it here;
// the widget layer's status bar shows it.
#pragma once

#include <QString>

// What shows the text: the status bar of the main window.
class StatusSink {
public:
    virtual ~StatusSink() = default;
    // Shows a text in part 0, keeping the part's look.
    virtual void ShowStatusText(const QString& text) = 0;
    // The text part 0 shows.
    virtual QString ShownStatusText() const = 0;
};

// Installs the status bar that shows the texts (null: none).
void SetStatusSink(StatusSink* sink);
StatusSink* CurrentStatusSink();

// Shows a text in part 0, keeping its look, and lets pending events run.
void SetStatusText(const QString& text);
// The text of part 0 (the latest one set); empty without a status bar.
QString GetStatusText();
// Forgets a text set but not shown yet (a text was put in part 0 directly).
void DropPendingStatusText();
