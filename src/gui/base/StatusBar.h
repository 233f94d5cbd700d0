// The one-part status bar of the main window and the status texts that
// every command shows on it.
#pragma once

#include <QStatusBar>
#include <QString>

class QLabel;
class QMainWindow;

// Drawing types of a status part: sunken, no borders, pop-out.
namespace StatusDrawType {
enum : int { Sunken = 0, NoBorders = 256, PopOut = 512 };
}

class StatusPanel : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusPanel(QWidget* parent);
    void SetPart(int part, int drawType, const QString& text);
    int PartType(int part) const;
    QString PartText(int part) const;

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
QString GetStatusText();

// Shows a text in part 0, keeping its look, and lets pending events run.
void SetStatusText(const QString& text);

// "1 Address", "0 Addresses", "2 Addresses", ...
QString AddressCountText(qsizetype count);
void ShowAddressCount();

// Forgets the status bar (the window is going away).
void DetachStatusBar();

// Test seam: makes the next CreateStatusBar fail.
void SimulateStatusBarFailure(bool fail);
