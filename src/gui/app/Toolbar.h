// The main window's flat toolbar: 13 picture buttons drawn by the program
// itself on the window's surface. Each button is a transparent hit area
// (CoolBar) over a picture of the visible set (BtnImageColor, 32 pixels, or
// BtnImageColorSm, 16 pixels); the raised and pressed edges are lines on the
// surface. A small tip box names the button half a second after the
// pointer has come onto it.
#pragma once

#include <QLabel>
#include <QObject>
#include <QString>
#include <QWidget>

class CommandTable;
class QPainter;
class QTimer;
class Toolbar;

// One hit area, index 0 to 12. It draws nothing itself.
class CoolBarButton : public QWidget {
    Q_OBJECT
public:
    CoolBarButton(Toolbar* toolbar, int index, QWidget* parent);
    int Index() const { return index_; }
    // The button's name, shown by the tip box.
    QString Tag;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    Toolbar* toolbar_;
    int index_;
    // The left button alone was pressed on this button and is still held.
    bool leftHeld_ = false;
    // The press that the coming release ends was the second of a double
    // click: its release runs no command.
    bool secondOfDoubleClick_ = false;
};

// The tip box: hides itself when the pointer comes onto it.
class ToolTipBox : public QLabel {
    Q_OBJECT
public:
    explicit ToolTipBox(QWidget* parent);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};

class Toolbar : public QObject {
    Q_OBJECT
public:
    static constexpr int kButtonCount = 13;
    static constexpr int kTop = 4;
    static constexpr int kLeft = 4;
    static constexpr int kGroupGap = 6;
    static constexpr int kPrintButton = 4;
    // Interval of the tip's timer, in milliseconds.
    static constexpr int kTipDelay = 500;

    // The buttons run the rows of `commands` by their toolbar slot.
    Toolbar(QWidget* surface, const CommandTable& commands);

    // Geometry, from the icon size held in the settings.
    static int ButtonSize();
    static int PictureSize();
    static int ButtonLeft(int index);
    // True when a gap (and a separator) follows button `index`.
    static bool GroupEndsAfter(int index);
    static int BandWidth();
    // Resource path of a button's picture, large (32 pixels) or small (16).
    static QString PicturePath(int index, bool large);
    // The picture drawn at `size` pixels for a screen of `ratio` device
    // pixels per pixel; null when it cannot be read.
    static QPixmap LoadPicture(int index, bool large, qreal ratio = 1.0);

    // Places the hit areas and the visible picture set and shows that set.
    // The window is drawn again, without any edge.
    void LayoutToolbar();
    // Draws the separators and the buttons' edges; part of the band
    // painting.
    void PaintEdges(QPainter& painter) const;

    // The three looks of a button; DrawButtonFlat(-1) does nothing.
    void DrawButtonFlat(int index);
    void DrawButtonRaised(int index);
    void DrawButtonPressed(int index);
    // Moves the raised edge to another button.
    void SetHotButton(int index);
    // With show true prepares the tip for `control` and starts the timer;
    // with show false hides the tip and stops the timer.
    void ShowToolTip(QWidget* control, bool show);

    // The pointer moved over anything of the window but a button or the tip.
    void PointerMovedElsewhere();
    // The toolbar's side of the command bracket, when a command starts.
    void CommandStarting();
    // A menu title was opened.
    void MenuOpening();

    // Events of button `index`.
    void ButtonMouseMove(int index, Qt::MouseButtons buttons, QPointF pos, bool heldFromHere);
    void ButtonMouseDown(int index);
    void ButtonMouseUp(int index);
    void ButtonClick(int index);
    void ButtonDoubleClick(int index);
    void TipTimerFired();

    // What a button shows on the window now.
    enum class Edge { None, Raised, Pressed };
    Edge ButtonEdge(int index) const { return edge_[index]; }
    bool PictureShifted(int index) const { return shifted_[index]; }
    int HotButton() const { return hotButton_; }

    // Controls
    CoolBarButton* CoolBar[kButtonCount] = {};
    QLabel* BtnImageColor[kButtonCount] = {};
    QLabel* BtnImageColorSm[kButtonCount] = {};
    ToolTipBox* ToolTip = nullptr;
    QTimer* ToolTipTimer = nullptr;

    // Tracking state
    bool PointerOffToolbar = false;
    bool TipJustPrepared = false;
    bool PressedDrawn = false;
    bool RaisedWhileHeld = false;

private:
    void SetEdge(int index, Edge edge, bool shifted);
    void PlacePicture(int index, bool shifted);
    QLabel* VisiblePicture(int index) const;
    void LoadPictures();

    QWidget* surface_;
    const CommandTable& commands_;
    int hotButton_ = -1;
    Edge edge_[kButtonCount] = {};
    bool shifted_[kButtonCount] = {};
    // The pixel ratio the pictures were drawn for.
    qreal pictureRatio_ = 0;
    // The button size of the last layout, 0 before the first.
    int laidOutSize_ = 0;
};
