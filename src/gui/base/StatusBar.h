// The one-part status bar of the main window. It shows the status texts
// that the commands set (core/base/StatusText.h).
#pragma once

#include "core/base/StatusText.h"

#include <QStatusBar>
#include <QString>

class QLabel;
class QMainWindow;

// Drawing types of a status part: sunken, no borders, pop-out.
namespace StatusDrawType {
enum : int { Sunken = 0, NoBorders = 256, PopOut = 512 };
}

class StatusPanel : public QStatusBar, public StatusSink {
    Q_OBJECT
public:
    explicit StatusPanel(QWidget* parent);
    ~StatusPanel() override;
    void SetPart(int part, int drawType, const QString& text);
    int PartType(int part) const;
    QString PartText(int part) const;

    // StatusSink
    void ShowStatusText(const QString& text) override;
    QString ShownStatusText() const override;

private:
    QLabel* part0_;
    int part0Type_ = StatusDrawType::Sunken;
};

// Creates the status bar on the main window with the text "Rostrel 2.1".
// When creation fails, warns once and leaves the window without one.
void CreateStatusBar(QMainWindow* window);

// Height of the status bar in pixels as measured after creation (0 without one).
int StatusBarHeight();

void SetStatusPartText(int part, int drawType, const QString& text);
int GetStatusPartType(int part);

// Forgets the status bar (the window is going away).
void DetachStatusBar();

// Test seam: makes the next CreateStatusBar fail.
void SimulateStatusBarFailure(bool fail);
