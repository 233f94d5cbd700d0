// The main window's drawing surface (below the menu bar, above the status
// bar) and the splitter bar between the panes.
#pragma once

#include <QWidget>

class frmMain;

class MainSurface : public QWidget {
    Q_OBJECT
public:
    explicit MainSurface(frmMain* form);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    frmMain* form_;
};

class SplitterBar : public QWidget {
    Q_OBJECT
public:
    explicit SplitterBar(frmMain* form, QWidget* parent);
    void SetDragging(bool dragging);
    bool IsDragging() const { return dragging_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    frmMain* form_;
    bool dragging_ = false;
};
