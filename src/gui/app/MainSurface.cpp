/*
 * Both widgets hand their events on to frmMain, which holds the layout and the splitter's drag
 * logic. The surface has the form draw the toolbar band and rerun its layout on each resize. The
 * bar only paints itself and reports presses, moves and releases with their x position.
 */
#include "gui/app/MainSurface.h"

#include "gui/app/frmMain.h"

#include <QMouseEvent>
#include <QPainter>

MainSurface::MainSurface(frmMain* form) : QWidget(form), form_(form) {
    setObjectName(QStringLiteral("MainSurface"));
    // Tracking delivers move events with no button held, which the toolbar's hover needs.
    setMouseTracking(true);
}

void MainSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    form_->PaintToolbarBand(painter);
}

void MainSurface::resizeEvent(QResizeEvent*) {
    form_->LayoutPass();
}

SplitterBar::SplitterBar(frmMain* form, QWidget* parent) : QWidget(parent), form_(form) {
    setObjectName(QStringLiteral("Splitter"));
    setCursor(Qt::SizeHorCursor);
    setMouseTracking(true);
}

void SplitterBar::SetDragging(bool dragging) {
    dragging_ = dragging;
    update();
}

void SplitterBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // While dragging, the bar is a fixed grey; otherwise it is the palette's button colour.
    painter.fillRect(rect(), dragging_ ? QColor(0x80, 0x80, 0x80) : palette().button().color());
}

void SplitterBar::mousePressEvent(QMouseEvent* event) {
    // The press reports which button was pressed, so the form can decide whether a drag starts.
    form_->SplitterMouseDown(event->button(), event->position().x());
}

void SplitterBar::mouseMoveEvent(QMouseEvent* event) {
    form_->SplitterMouseMove(event->position().x());
}

void SplitterBar::mouseReleaseEvent(QMouseEvent*) {
    form_->SplitterMouseUp();
}
