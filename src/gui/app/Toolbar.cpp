/*
 * Sets up the toolbar on the main surface. Each button gets two picture labels, one large and one
 * small, that ignore the mouse, and a CoolBarButton hit area over them; a tip label and its delay
 * timer come with them. The hit areas pass their mouse events to Toolbar, which keeps the hot
 * button and each button's edge and picture shift. SetEdge only records an edge and asks the
 * surface to repaint, and PaintEdges draws it when the surface paints. Positions are worked out
 * again on each layout pass from ButtonSize and the group gaps. A click runs the command table's
 * row for that slot.
 */
#include "gui/app/Toolbar.h"

#include "core/base/AppState.h"
#include "core/base/Settings.h"
#include "core/list/AddressCount.h"
#include "core/list/AddressList.h"
#include "gui/base/CommandTable.h"
#include "gui/base/DialogHelpers.h"

#include <QFontMetrics>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <cmath>

namespace {

struct ButtonSpec {
    const char* tag;     // the tip text
    const char* picture; // file name under icons/16 and icons/32
};

// A button's index is its position here; GroupEndsAfter and the command table's toolbar slots
// count by the same positions.
const ButtonSpec kButtons[Toolbar::kButtonCount] = {
    {QT_TRANSLATE_NOOP("Toolbar", "Send Mail"), "send-mail"},
    {QT_TRANSLATE_NOOP("Toolbar", "New"), "new"},
    {QT_TRANSLATE_NOOP("Toolbar", "Open"), "open"},
    {QT_TRANSLATE_NOOP("Toolbar", "Save"), "save"},
    {QT_TRANSLATE_NOOP("Toolbar", "Print"), "print"},
    {QT_TRANSLATE_NOOP("Toolbar", "Cut"), "cut"},
    {QT_TRANSLATE_NOOP("Toolbar", "Copy"), "copy"},
    {QT_TRANSLATE_NOOP("Toolbar", "Paste"), "paste"},
    {QT_TRANSLATE_NOOP("Toolbar", "Filter"), "filter"},
    {QT_TRANSLATE_NOOP("Toolbar", "Search"), "search"},
    {QT_TRANSLATE_NOOP("Toolbar", "Delete Recipient"), "delete-recipient"},
    {QT_TRANSLATE_NOOP("Toolbar", "Add Recipient"), "add-recipient"},
    {QT_TRANSLATE_NOOP("Toolbar", "View Attachments"), "attachments"},
};

// The tip box is one text line high, designed as 255 twips.
constexpr int kTipHeightTwips = 255;

} // namespace

// The pictures live in the program's resources, which a static library
// registers only when asked.
static void RegisterToolbarResources() {
    // The static local runs the registration once only, however often pictures are loaded.
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(registered);
}

CoolBarButton::CoolBarButton(Toolbar* toolbar, int index, QWidget* parent)
    : QWidget(parent), toolbar_(toolbar), index_(index) {
    setObjectName(QStringLiteral("CoolBar%1").arg(index));
    setMouseTracking(true);
}

void CoolBarButton::mouseMoveEvent(QMouseEvent* event) {
    toolbar_->ButtonMouseMove(index_, event->buttons(), event->position(),
                              leftHeld_ && event->buttons() == Qt::LeftButton);
}

void CoolBarButton::mousePressEvent(QMouseEvent* event) {
    // Only a press with the left button alone counts as held, so a press that adds a second button
    // starts no click.
    leftHeld_ = event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton;
    secondOfDoubleClick_ = false;
    toolbar_->ButtonMouseDown(index_);
}

void CoolBarButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasHeld = leftHeld_ && event->button() == Qt::LeftButton;
    if (event->button() == Qt::LeftButton)
        leftHeld_ = false;
    // A release that ends a double click runs no command, so a double click runs ButtonClick at
    // most once.
    const bool second = secondOfDoubleClick_;
    secondOfDoubleClick_ = false;
    toolbar_->ButtonMouseUp(index_);
    // A click: the left button pressed and released on the button.
    if (wasHeld && !second && rect().contains(event->position().toPoint()))
        toolbar_->ButtonClick(index_);
}

void CoolBarButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only the left button double-clicks; another button's second press is
    // a press like the first.
    if (event->button() != Qt::LeftButton) {
        // Sets leftHeld_ and the pressed look just as a single press would.
        mousePressEvent(event);
        return;
    }
    leftHeld_ = event->buttons() == Qt::LeftButton;
    secondOfDoubleClick_ = true;
    toolbar_->ButtonDoubleClick(index_);
}

ToolTipBox::ToolTipBox(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("ToolTip"));
    setMouseTracking(true);
}

void ToolTipBox::mouseMoveEvent(QMouseEvent* event) {
    // Pointing at the tip hides it. Accepting the event keeps it from going on to the surface.
    hide();
    event->accept();
}

Toolbar::Toolbar(QWidget* surface, const CommandTable& commands)
    : QObject(surface), surface_(surface), commands_(commands) {
    setObjectName(QStringLiteral("Toolbar"));
    // Pictures first, so that the hit areas lie over them.
    for (int i = 0; i < kButtonCount; ++i) {
        for (bool large : {true, false}) {
            auto* picture = new QLabel(surface);
            picture->setObjectName(QStringLiteral("%1%2").arg(
                large ? QStringLiteral("BtnImageColor") : QStringLiteral("BtnImageColorSm"),
                QString::number(i)));
            // Mouse events pass through to the hit area that lies over the picture.
            picture->setAttribute(Qt::WA_TransparentForMouseEvents);
            picture->hide();
            (large ? BtnImageColor : BtnImageColorSm)[i] = picture;
        }
    }
    for (int i = 0; i < kButtonCount; ++i) {
        CoolBar[i] = new CoolBarButton(this, i, surface);
        // The table only marks the tip texts; they are translated here, at run time.
        CoolBar[i]->Tag = tr(kButtons[i].tag);
        CoolBar[i]->setAccessibleName(CoolBar[i]->Tag);
        CoolBar[i]->hide();
    }

    ToolTip = new ToolTipBox(surface);
    ToolTip->setAutoFillBackground(true);
    QPalette tipPalette = ToolTip->palette();
    // The tip label takes the platform's tooltip colours in place of the window colours.
    tipPalette.setColor(QPalette::Window, tipPalette.color(QPalette::ToolTipBase));
    tipPalette.setColor(QPalette::WindowText, tipPalette.color(QPalette::ToolTipText));
    ToolTip->setPalette(tipPalette);
    ToolTip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ToolTip->setMargin(0);
    ToolTip->setIndent(0);
    ToolTip->hide();

    ToolTipTimer = new QTimer(this);
    ToolTipTimer->setObjectName(QStringLiteral("ToolTipTimer"));
    ToolTipTimer->setInterval(kTipDelay);
    // One shot per button reached: the tip shows once, kTipDelay after it was prepared.
    ToolTipTimer->setSingleShot(true);
    connect(ToolTipTimer, &QTimer::timeout, this, &Toolbar::TipTimerFired);
}

int Toolbar::ButtonSize() {
    // Large buttons are 38 pixels and small ones 22, each 6 more than its picture, so the inset is
    // 3 on every side.
    return AppSettings().LargeIcons() ? 38 : 22;
}

int Toolbar::PictureSize() {
    return AppSettings().LargeIcons() ? 32 : 16;
}

bool Toolbar::GroupEndsAfter(int index) {
    // Separators follow buttons 0, 3, 4, 7 and 9, which gives the groups {0}, {1..3}, {4}, {5..7},
    // {8, 9} and {10 and on}.
    return index == 0 || index == 3 || index == 4 || index == 7 || index == 9;
}

int Toolbar::ButtonLeft(int index) {
    int left = kLeft;
    // Example with large icons: button 5 starts at kLeft + 5 * 38 + 3 * kGroupGap, for the gaps
    // after buttons 0, 3 and 4.
    for (int i = 0; i < index; ++i)
        left += ButtonSize() + (GroupEndsAfter(i) ? kGroupGap : 0);
    return left;
}

int Toolbar::BandWidth() {
    return kLeft + kButtonCount * ButtonSize() + 6 * kGroupGap;
}

QString Toolbar::PicturePath(int index, bool large) {
    RegisterToolbarResources();
    return QStringLiteral(":/icons/%1/%2.svg")
        .arg(large ? 32 : 16)
        .arg(QLatin1String(kButtons[index].picture));
}

QPixmap Toolbar::LoadPicture(int index, bool large, qreal ratio) {
    const int size = large ? 32 : 16;
    QImageReader reader(PicturePath(index, large));
    // The picture is read at device pixels, and the pixmap's ratio makes it paint at its logical
    // size: 32 at ratio 1.5 reads 48 pixels.
    const int pixels = static_cast<int>(std::lround(size * ratio));
    reader.setScaledSize(QSize(pixels, pixels));
    QImage image = reader.read();
    // A picture that cannot be read gives an empty pixmap, and its label shows nothing.
    if (image.isNull())
        return {};
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

void Toolbar::LoadPictures() {
    const qreal ratio = surface_->devicePixelRatioF();
    // Pictures are read again only when the screen's pixel ratio changed, so an ordinary layout
    // pass reads no files.
    if (ratio == pictureRatio_)
        return;
    pictureRatio_ = ratio;
    for (int i = 0; i < kButtonCount; ++i) {
        BtnImageColor[i]->setPixmap(LoadPicture(i, true, ratio));
        BtnImageColorSm[i]->setPixmap(LoadPicture(i, false, ratio));
    }
}

QLabel* Toolbar::VisiblePicture(int index) const {
    return AppSettings().LargeIcons() ? BtnImageColor[index] : BtnImageColorSm[index];
}

void Toolbar::PlacePicture(int index, bool shifted) {
    const int inset = (ButtonSize() - PictureSize()) / 2;
    // A pressed button's picture moves one pixel right and down.
    const int offset = shifted ? 1 : 0;
    VisiblePicture(index)->setGeometry(ButtonLeft(index) + inset + offset, kTop + inset + offset,
                                       PictureSize(), PictureSize());
}

void Toolbar::LayoutToolbar() {
    LoadPictures();
    const bool large = AppSettings().LargeIcons();
    const int B = ButtonSize();
    // A new icon size clears the window: no button shows an edge any more.
    // Another layout pass (the window was resized) keeps the edges.
    const bool newSize = B != laidOutSize_;
    laidOutSize_ = B;
    for (int i = 0; i < kButtonCount; ++i) {
        CoolBar[i]->setGeometry(ButtonLeft(i), kTop, B, B);
        CoolBar[i]->show();
        // Without a new size, edges and shifts stay as they were, and each picture is placed again
        // where its shift puts it.
        if (newSize) {
            edge_[i] = Edge::None;
            shifted_[i] = false;
        }
        PlacePicture(i, shifted_[i]);
        // Both labels of a button always exist; only the one for the current icon size is visible.
        BtnImageColor[i]->setVisible(large);
        BtnImageColorSm[i]->setVisible(!large);
    }
    if (newSize)
        surface_->update();
}

void Toolbar::PaintEdges(QPainter& painter) const {
    const QPalette& pal = surface_->palette();
    const int B = ButtonSize();
    // Etched separators right of the last button of each group.
    for (int i = 0; i < kButtonCount; ++i) {
        // A separator also follows the last button, which ends its group.
        if (!GroupEndsAfter(i) && i != kButtonCount - 1)
            continue;
        // The dark line with the light one just right of it gives the etched look.
        const int x = ButtonLeft(i) + B + 4;
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawLine(x - 1, 5, x - 1, 4 + B);
        painter.setPen(pal.color(QPalette::Light));
        painter.drawLine(x, 5, x, 4 + B);
    }
    // Edges: an outline from (L, T) to (L + B, T + B) in the highlight
    // colour, with the shadow on the bottom and right side (raised) or on
    // the top and left side (pressed).
    for (int i = 0; i < kButtonCount; ++i) {
        if (edge_[i] == Edge::None)
            continue;
        const int L = ButtonLeft(i), T = kTop, R = L + B, Bottom = T + B;
        painter.setPen(pal.color(QPalette::Light));
        painter.drawRect(L, T, B, B);
        painter.setPen(pal.color(QPalette::Dark));
        if (edge_[i] == Edge::Raised) {
            painter.drawLine(R, T, R, Bottom);
            painter.drawLine(L, Bottom, R, Bottom);
        } else {
            painter.drawLine(L, T, R, T);
            painter.drawLine(L, T, L, Bottom);
        }
    }
}

void Toolbar::SetEdge(int index, Edge edge, bool shifted) {
    edge_[index] = edge;
    if (shifted_[index] != shifted) {
        shifted_[index] = shifted;
        PlacePicture(index, shifted);
    }
    const int B = ButtonSize();
    // B + 1 square, because drawRect(L, T, B, B) and the edge lines reach as far as L + B and T +
    // B.
    surface_->update(ButtonLeft(index), kTop, B + 1, B + 1);
}

void Toolbar::DrawButtonFlat(int index) {
    // hotButton_ is -1 when no button is hot, so an index out of range returns here; the picture
    // keeps its shift.
    if (index < 0 || index >= kButtonCount)
        return;
    SetEdge(index, Edge::None, shifted_[index]);
}

void Toolbar::DrawButtonRaised(int index) {
    // With hover turned off, neither raised nor pressed edges are drawn; flat still is.
    if (!App().ToolbarHoverEnabled)
        return;
    SetEdge(index, Edge::Raised, false);
}

void Toolbar::DrawButtonPressed(int index) {
    if (!App().ToolbarHoverEnabled)
        return;
    SetEdge(index, Edge::Pressed, true);
}

void Toolbar::SetHotButton(int index) {
    // Moving within the same button changes nothing. The old hot button goes flat before the new
    // one goes raised, which keeps its current shift.
    if (!App().ToolbarHoverEnabled || index == hotButton_)
        return;
    DrawButtonFlat(hotButton_);
    hotButton_ = index;
    if (index >= 0 && index < kButtonCount)
        SetEdge(index, Edge::Raised, shifted_[index]);
}

void Toolbar::ShowToolTip(QWidget* control, bool show) {
    // With tips turned off, the call does nothing at all.
    if (!AppSettings().ShowToolTips())
        return;
    if (!show) {
        ToolTip->hide();
        ToolTip->lower();
        ToolTipTimer->stop();
        return;
    }
    // Only a toolbar button has a tip; the tip label passed in to hide it has already returned
    // above.
    auto* button = qobject_cast<CoolBarButton*>(control);
    if (!button)
        return;
    const QString text = QLatin1Char(' ') + button->Tag + QLatin1Char(' ');
    ToolTip->setText(text);
    // The text is padded with one space on each side, and the box is two pixels wider than that
    // text.
    const int width = QFontMetrics(ToolTip->font()).horizontalAdvance(text) + 2;
    const int height = TwipsToPixelsY(kTipHeightTwips);
    const QRect c = button->geometry();
    // Inner size of the window: the surface and the status bar below it.
    const int innerHeight = surface_->window()->height() - surface_->y();
    const int innerWidth = surface_->width();
    // Below the button when the tip fits above the status bar, else above the button. Example: a
    // button at y 4, 38 high, with a 17-pixel tip, fits when 4 + 38 + 17 + 5 < innerHeight and
    // then has its top at 47.
    const int top =
        c.y() + c.height() + height + 5 < innerHeight ? c.y() + c.height() + 5 : c.y() - height - 5;
    // The tip starts at the button's middle, or ends at the button's left edge when it would pass
    // the surface's right edge.
    const int left = c.x() + width + 5 < innerWidth ? c.x() + c.width() / 2 : c.x() - width;
    ToolTip->setGeometry(left, top, width, height);
    // The box is placed now but shown only when the timer fires.
    ToolTipTimer->start();
}

void Toolbar::TipTimerFired() {
    ToolTipTimer->stop();
    // The setting is read again, since it may have changed during the delay.
    if (AppSettings().ShowToolTips()) {
        ToolTip->show();
        ToolTip->raise();
    } else {
        ToolTip->hide();
    }
}

void Toolbar::PointerMovedElsewhere() {
    // Only the first move off the toolbar flattens the hot button and puts the address count back;
    // later moves only hide the tip.
    if (!PointerOffToolbar) {
        DrawButtonFlat(hotButton_);
        hotButton_ = -1;
        // A command that runs keeps its own status text.
        if (App().ToolbarHoverEnabled)
            ShowAddressCount();
    }
    PointerOffToolbar = true;
    ShowToolTip(ToolTip, false);
    TipJustPrepared = false;
}

void Toolbar::CommandStarting() {
    ShowToolTip(ToolTip, false);
    TipJustPrepared = false;
}

void Toolbar::MenuOpening() {
    ShowToolTip(ToolTip, false);
    TipJustPrepared = false;
    DrawButtonFlat(hotButton_);
}

void Toolbar::ButtonMouseMove(int index, Qt::MouseButtons buttons, QPointF pos, bool heldFromHere) {
    if (!App().ToolbarHoverEnabled)
        return;
    // A drag that began on this button shows pressed while the pointer is inside it and raised
    // while it is outside. The two flags keep each move from repainting a look that is already
    // drawn; pos is relative to the button.
    if (heldFromHere && buttons == Qt::LeftButton) {
        const int B = ButtonSize();
        const bool outside = pos.x() < 0 || pos.x() > B || pos.y() < 0 || pos.y() > B;
        if (outside) {
            if (!RaisedWhileHeld) {
                DrawButtonRaised(index);
                RaisedWhileHeld = true;
                PressedDrawn = false;
            }
        } else if (!PressedDrawn) {
            DrawButtonPressed(index);
            PressedDrawn = true;
            RaisedWhileHeld = false;
        }
        return;
    }
    // The tip is prepared whenever the pointer comes onto another button,
    // also straight from the button next to it.
    if (index != hotButton_) {
        ShowToolTip(CoolBar[index], true);
        TipJustPrepared = true;
    } else {
        TipJustPrepared = false;
    }
    // Clearing the flag lets the next move off the toolbar flatten the button again.
    PointerOffToolbar = false;
    SetHotButton(index);
}

void Toolbar::ButtonMouseDown(int index) {
    ToolTip->hide();
    ToolTipTimer->stop();
    // A press hides the tip at once and draws pressed. The flags start a drag as inside the
    // button.
    PressedDrawn = true;
    RaisedWhileHeld = false;
    DrawButtonPressed(index);
}

void Toolbar::ButtonMouseUp(int index) {
    // On release the button looks raised again while the pointer stays over it; a move elsewhere
    // flattens it later.
    DrawButtonRaised(index);
    PressedDrawn = false;
}

void Toolbar::ButtonClick(int index) {
    // The hot button goes flat and the tip goes away before the command runs.
    DrawButtonFlat(hotButton_);
    ShowToolTip(ToolTip, false);
    TipJustPrepared = false;
    // Print needs addresses; on an empty list the button does nothing.
    if (index == kPrintButton && AddressCount() < 1)
        return;
    // A slot with no row in the command table runs nothing.
    if (const Command* row = commands_.AtToolbarSlot(index))
        RunCommand(*row);
}

void Toolbar::ButtonDoubleClick(int index) {
    ToolTip->hide();
    // The second press of a double click looks like a press. Its release runs no command, because
    // the hit area marks it as the second of a double click.
    PressedDrawn = true;
    RaisedWhileHeld = false;
    DrawButtonPressed(index);
}
