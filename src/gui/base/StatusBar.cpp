/*
 * Builds the main window's status bar as a single framed label and registers it as the status
 * sink. It also keeps a guarded pointer and its measured height in globals, for the free
 * functions. Those functions do nothing, or return 0, once the panel is gone or detached. A test
 * flag makes the next creation fail, warn and leave the window without a bar.
 */
#include "gui/base/StatusBar.h"

#include "core/base/AppState.h"
#include "core/base/MessageBox.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>

namespace {
// A QPointer clears itself when the panel is deleted, so the free functions below stop reaching it
// without any explicit detach.
QPointer<StatusPanel> gStatus;
int gStatusHeight = 0;
bool gSimulateFailure = false;

QFrame::Shape ShapeFor(int drawType) {
    return drawType == StatusDrawType::NoBorders ? QFrame::NoFrame : QFrame::Panel;
}
QFrame::Shadow ShadowFor(int drawType) {
    return drawType == StatusDrawType::PopOut ? QFrame::Raised : QFrame::Sunken;
}
} // namespace

StatusPanel::StatusPanel(QWidget* parent) : QStatusBar(parent), part0_(new QLabel(this)) {
    setObjectName(QStringLiteral("StatusBar"));
    setSizeGripEnabled(true);
    part0_->setObjectName(QStringLiteral("StatusPart0"));
    part0_->setFrameShape(ShapeFor(part0Type_));
    part0_->setFrameShadow(ShadowFor(part0Type_));
    part0_->setTextFormat(Qt::PlainText);
    // A minimum width of 1 lets the label shrink below its text's width, so a long status text
    // does not widen the window.
    part0_->setMinimumWidth(1);
    addWidget(part0_, 1);
}

StatusPanel::~StatusPanel() {
    // The sink is unregistered only when it is still this panel, so it never clears a sink that
    // replaced it.
    if (CurrentStatusSink() == this)
        SetStatusSink(nullptr);
}

void StatusPanel::ShowStatusText(const QString& text) {
    SetPart(0, part0Type_, text);
}

QString StatusPanel::ShownStatusText() const {
    return PartText(0);
}

void StatusPanel::SetPart(int part, int drawType, const QString& text) {
    // Only part 0 exists; any other part number is ignored.
    if (part != 0)
        return;
    part0_->setText(text);
    // The frame is redrawn only when the draw type changes; the text alone is set each time.
    if (drawType != part0Type_) {
        part0Type_ = drawType;
        part0_->setFrameShape(ShapeFor(drawType));
        part0_->setFrameShadow(ShadowFor(drawType));
        update();
    }
}

int StatusPanel::PartType(int part) const {
    // Other parts report 0, the same value as Sunken.
    return part == 0 ? part0Type_ : 0;
}

QString StatusPanel::PartText(int part) const {
    return part == 0 ? part0_->text() : QString();
}

void CreateStatusBar(QMainWindow* window) {
    // The flag is one-shot: it is cleared here, so only this creation fails and the next call
    // builds the bar normally.
    if (gSimulateFailure) {
        gSimulateFailure = false;
        gStatus = nullptr;
        gStatusHeight = 0;
        SetStatusSink(nullptr);
        window->setStatusBar(nullptr);
        ShowMessageBox(QObject::tr("Status bar could not be created."), MsgStyle::Exclamation);
        return;
    }
    auto* panel = new StatusPanel(window);
    window->setStatusBar(panel);
    panel->SetPart(0, StatusDrawType::Sunken, kAppTitle);
    gStatus = panel;
    SetStatusSink(panel);
    // The height is measured once, at creation, and StatusBarHeight reports this stored value for
    // as long as the panel lives.
    gStatusHeight = panel->sizeHint().height();
}

int StatusBarHeight() {
    return gStatus ? gStatusHeight : 0;
}

int GetStatusPartType(int part) {
    return gStatus ? gStatus->PartType(part) : 0;
}

void SetStatusPartText(int part, int drawType, const QString& text) {
    // Pending status text is dropped for part 0 whether or not a status bar exists.
    if (part == 0)
        DropPendingStatusText();
    if (gStatus)
        gStatus->SetPart(part, drawType, text);
}

void DetachStatusBar() {
    gStatus = nullptr;
    gStatusHeight = 0;
    SetStatusSink(nullptr);
}

void SimulateStatusBarFailure(bool fail) {
    gSimulateFailure = fail;
}
