// The modeless "Sending Email" dialog that Send Mail shows while it sends:
// a progress text, a progress bar and Cancel.
#pragma once

#include <QDialog>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

// The progress bar: a filled rectangle from the left edge up to a position
// in pixels, in the active title bar colour. Setting the position only
// schedules a repaint, so a run can move it after every message for free.
class PercentBar : public QWidget {
    Q_OBJECT
public:
    explicit PercentBar(QWidget* parent = nullptr);
    // Width of the drawing area in pixels.
    int ScaleWidth() const { return width(); }
    // Draws the bar up to `p` pixels; it never shrinks during a run.
    void DrawTo(double p);
    double Position() const { return position_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double position_ = 0;
};

class frmSendMail : public QDialog {
    Q_OBJECT
public:
    explicit frmSendMail(QWidget* owner = nullptr);

    // Progress text; the label repaints at the next pass of the event loop.
    void SetUpdateText(const QString& text);

    QLabel* lblUpdate = nullptr;
    PercentBar* picPercentBar = nullptr;
    QFrame* Line1 = nullptr;
    QPushButton* cmdCancelSend = nullptr;

    // Cancel: asks the run to stop before the next address and hides the
    // dialog at once.
    void CancelSend();

protected:
    void reject() override; // Esc and the title bar's close button
    bool eventFilter(QObject* watched, QEvent* event) override;
};
