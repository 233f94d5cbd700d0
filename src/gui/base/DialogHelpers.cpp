#include "gui/base/DialogHelpers.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {
double ScreenDpiX() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchX() : 96.0;
}
double ScreenDpiY() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

} // namespace

double TwipsPerPixelX() {
    return 1440.0 / ScreenDpiX();
}
double TwipsPerPixelY() {
    return 1440.0 / ScreenDpiY();
}
int TwipsToPixelsX(double twips) {
    return static_cast<int>(std::lround(twips / TwipsPerPixelX()));
}
int TwipsToPixelsY(double twips) {
    return static_cast<int>(std::lround(twips / TwipsPerPixelY()));
}
QRect TwipsRect(int left, int top, int width, int height) {
    return QRect(TwipsToPixelsX(left), TwipsToPixelsY(top), TwipsToPixelsX(width),
                 TwipsToPixelsY(height));
}
int PixelsToTwipsX(int pixels) {
    return static_cast<int>(std::lround(pixels * TwipsPerPixelX()));
}
int PixelsToTwipsY(int pixels) {
    return static_cast<int>(std::lround(pixels * TwipsPerPixelY()));
}

void CenterForm(QWidget* window) {
    if (window->isMinimized() || window->isMaximized())
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // Compute in twips and round to whole twips, then back to pixels.
    const double screenW = area.width() * TwipsPerPixelX();
    const double screenH = area.height() * TwipsPerPixelY();
    const QSize frame = window->frameGeometry().size();
    const double left = std::round((screenW - frame.width() * TwipsPerPixelX()) / 2);
    const double top = std::round((screenH - frame.height() * TwipsPerPixelY()) / 2);
    window->move(area.left() + TwipsToPixelsX(left), area.top() + TwipsToPixelsY(top));
}

QRect KeepOnScreen(const QRect& placement) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return placement;
    // The top edge must lie on a screen with this much of its width showing,
    // and this much room below it, for the title bar to be grabbed.
    constexpr int kMinVisibleWidth = 100;
    constexpr int kMinVisibleHeight = 40;
    const int needWidth = std::min(placement.width(), kMinVisibleWidth);
    const QPoint centre = placement.center();
    const QScreen* nearest = nullptr;
    long long nearestDistance = 0;
    for (const QScreen* screen : screens) {
        const QRect area = screen->geometry();
        const int shownLeft = std::max(placement.left(), area.left());
        const int shownRight = std::min(placement.right(), area.right());
        if (placement.top() >= area.top() && placement.top() <= area.bottom() - kMinVisibleHeight &&
            shownRight - shownLeft + 1 >= needWidth)
            return placement;
        const long long dx = std::max({area.left() - centre.x(), 0, centre.x() - area.right()});
        const long long dy = std::max({area.top() - centre.y(), 0, centre.y() - area.bottom()});
        const long long distance = dx * dx + dy * dy;
        if (!nearest || distance < nearestDistance) {
            nearest = screen;
            nearestDistance = distance;
        }
    }
    // The frame is not known before the window is shown: leave room for a
    // usual title bar and border around the inner size.
    const QMargins frame(8, 40, 8, 8);
    const QRect area = nearest->availableGeometry();
    const QSize room = area.marginsRemoved(frame).size();
    const QSize size = placement.size().boundedTo(room);
    const int left =
        std::clamp(placement.left(), area.left(), area.left() + room.width() - size.width());
    const int top =
        std::clamp(placement.top(), area.top(), area.top() + room.height() - size.height());
    return QRect(QPoint(left, top), size);
}

QFrame* DrawEtchedLine(QWidget* form, double x1Twips, double y1Twips, double x2Twips,
                       double y2Twips) {
    Q_UNUSED(y2Twips);
    const int x1 = TwipsToPixelsX(x1Twips);
    const int x2 = TwipsToPixelsX(x2Twips);
    const int y1 = TwipsToPixelsY(y1Twips);
    auto* line = new QFrame(form);
    line->setObjectName(QStringLiteral("EtchedLine"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setLineWidth(1);
    line->setGeometry(std::min(x1, x2), y1, std::abs(x2 - x1), 2);
    line->show();
    return line;
}

namespace {

// The scroll range that fits the given rows' text, starting from the
// list's current one (it only grows).
template <typename Rows>
int ExtentForRows(ExtentListView* list, const QAbstractItemModel* model, const Rows& rows) {
    const int v = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    const QFontMetrics metrics(list->font());
    int e = list->HorizontalExtent();
    // Text is drawn with the style's item margins; count them as part of the width.
    const int margins =
        2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    for (const int row : rows) {
        const int w = metrics.horizontalAdvance(model->index(row, 0).data().toString()) + margins;
        if (e < w)
            e = w + v;
    }
    return e;
}

} // namespace

void FitListScrollWidth(ExtentListView* list) {
    QAbstractItemModel* model = list->model();
    if (model == nullptr)
        return;
    const int rows = model->rowCount();
    const int n = std::min(list->VisibleRowCount(), rows);
    if (n <= 0)
        return;
    const int top = std::max(0, list->TopIndex());
    std::vector<int> visible;
    for (int row = top; row < std::min(rows, top + n); ++row)
        visible.push_back(row);
    list->SetHorizontalExtent(ExtentForRows(list, model, visible));
}

void FitLoadedListScrollWidth(ExtentListView* list, int longestRow) {
    QAbstractItemModel* model = list->model();
    if (model == nullptr)
        return;
    // Every row that a viewport scrolled to the top can show (rows are at
    // least a line of text high), and the longest entry wherever it is.
    const int lines = list->viewport()->height() / std::max(1, list->fontMetrics().height()) + 1;
    const int shown = std::min(lines, model->rowCount());
    std::vector<int> rows;
    for (int row = 0; row < shown; ++row)
        rows.push_back(row);
    if (longestRow >= shown && longestRow < model->rowCount())
        rows.push_back(longestRow);
    if (!rows.empty())
        list->SetHorizontalExtent(ExtentForRows(list, model, rows));
}
