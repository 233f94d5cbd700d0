#include "gui/mail/frmSendMail.h"

#include "core/base/AppState.h"
#include "gui/base/DialogHelpers.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr int kClientWidth = 4770;
constexpr int kClientHeight = 1710;

} // namespace

PercentBar::PercentBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("picPercentBar"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PercentBar::DrawTo(double p) {
    if (p <= position_)
        return;
    const int oldRight = int(position_);
    position_ = p;
    // Only the newly covered strip needs painting; update() merges the
    // requests until the event loop runs.
    if (int(p) > oldRight)
        update(QRect(oldRight, 0, int(p) - oldRight + 2, height()));
}

void PercentBar::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    if (position_ < 1)
        return;
    // The rectangle from (1, 1) to (p, 300), clipped by the control.
    const QColor bar = palette().color(QPalette::Active, QPalette::Highlight);
    const int right = int(position_);
    const int bottom = 300;
    painter.setPen(bar);
    painter.setBrush(bar);
    painter.drawRect(QRect(QPoint(1, 1), QPoint(right, bottom)));
}

frmSendMail::frmSendMail(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmSendMail"));
    setWindowTitle(tr("Sending Email"));
    setModal(false);
    setFixedSize(TwipsToPixelsX(kClientWidth), TwipsToPixelsY(kClientHeight));

    lblUpdate = new QLabel(this);
    lblUpdate->setObjectName(QStringLiteral("lblUpdate"));
    lblUpdate->setGeometry(TwipsRect(144, 192, 4452, 312));

    picPercentBar = new PercentBar(this);
    picPercentBar->setGeometry(TwipsRect(120, 540, 4500, 300));

    Line1 = DrawEtchedLine(this, 120, 1080, 4620, 1080);
    Line1->setObjectName(QStringLiteral("Line1"));

    cmdCancelSend = new QPushButton(tr("Cancel"), this);
    cmdCancelSend->setObjectName(QStringLiteral("cmdCancelSend"));
    cmdCancelSend->setGeometry(TwipsRect(3405, 1290, 1215, 330));
    cmdCancelSend->setAutoDefault(false);
    connect(cmdCancelSend, &QPushButton::clicked, this, &frmSendMail::CancelSend);

    // Pointer rules: the hourglass over the dialog, the default pointer over
    // Cancel, so the button stays inviting while the run shows the hourglass.
    setMouseTracking(true);
    cmdCancelSend->setMouseTracking(true);
    installEventFilter(this);
    cmdCancelSend->installEventFilter(this);

    CenterForm(this);
}

void frmSendMail::SetUpdateText(const QString& text) {
    lblUpdate->setText(text);
}

void frmSendMail::CancelSend() {
    App().DialogCancelled = true;
    hide();
}

void frmSendMail::reject() {
    CancelSend();
}

bool frmSendMail::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        const Qt::CursorShape shape = watched == cmdCancelSend ? Qt::ArrowCursor : Qt::WaitCursor;
        // The run's hourglass is an application-wide override; change that
        // one so the shape shows, otherwise set the widget's own pointer.
        if (QApplication::overrideCursor())
            QApplication::changeOverrideCursor(shape);
        else
            static_cast<QWidget*>(watched)->setCursor(shape);
    }
    return QDialog::eventFilter(watched, event);
}
