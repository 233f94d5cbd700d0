/*
 * A single-column list view that lays out its rows itself: every row has the height of the first
 * row's size hint, cached in rowHeight_, and a width of the extent set from outside or the
 * viewport width, whichever is larger. The vertical scroll bar counts whole rows, so visualRect,
 * indexAt, setSelection and painting all find a row as scroll value plus pixel y divided by row
 * height. The horizontal bar counts pixels up to the extent. Model changes, layout passes, font
 * and style changes drop the cached height, so the next RowHeight call measures again.
 */
#include "gui/base/ExtentListView.h"

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <climits>

namespace {

// Gives every row the list's extent as its width, so that a long entry is
// drawn whole.
class ExtentDelegate : public QStyledItemDelegate {
public:
    explicit ExtentDelegate(ExtentListView* view) : QStyledItemDelegate(view), view_(view) {}
    // Only the width is replaced; the height stays the style's, and a row is never narrower than
    // the viewport.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setWidth(std::max(view_->HorizontalExtent(), view_->viewport()->width()));
        return size;
    }

private:
    ExtentListView* view_;
};

} // namespace

ExtentListView::ExtentListView(QWidget* parent) : QAbstractItemView(parent) {
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setItemDelegate(new ExtentDelegate(this));
}

void ExtentListView::setModel(QAbstractItemModel* model) {
    // Disconnecting first keeps the old model's signals from laying this view out again after the
    // switch.
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QAbstractItemView::setModel(model);
    // A height measured with the old model's first row no longer holds.
    ForgetRowHeight();
    if (!model)
        return;
    // Any change of the rows only moves the scroll range: lay out at once.
    auto relayout = [this] { doItemsLayout(); };
    connect(model, &QAbstractItemModel::rowsInserted, this, relayout);
    connect(model, &QAbstractItemModel::rowsRemoved, this, relayout);
    connect(model, &QAbstractItemModel::rowsMoved, this, relayout);
    connect(model, &QAbstractItemModel::modelReset, this, relayout);
    connect(model, &QAbstractItemModel::layoutChanged, this, relayout);
}

int ExtentListView::RowCount() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// Measures once from the delegate's hint for row 0 and caches it; with no rows or a zero hint it
// returns the font height uncached, so the first real row is measured once it arrives.
int ExtentListView::RowHeight() const {
    if (rowHeight_ > 0)
        return rowHeight_;
    int h = 0;
    if (RowCount() > 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        h = itemDelegate()->sizeHint(option, model()->index(0, 0, rootIndex())).height();
    }
    if (h <= 0)
        return fontMetrics().height();
    rowHeight_ = h;
    return h;
}

int ExtentListView::RowWidth() const {
    return std::max(extent_, viewport()->width());
}

int ExtentListView::VisibleRowCount() const {
    // Counts whole rows only: a 200-pixel viewport with 18-pixel rows gives 11, and the partly
    // shown twelfth row is not counted.
    const int h = RowHeight();
    return h > 0 ? viewport()->height() / h : 0;
}

int ExtentListView::TopIndex() const {
    if (RowCount() == 0)
        return -1;
    // -1 means an empty list; otherwise the scroll value, which is a row number, clamped to the
    // rows.
    return std::clamp(verticalScrollBar()->value(), 0, RowCount() - 1);
}

void ExtentListView::SetHorizontalExtent(int pixels) {
    // An equal value returns early, so no range update or repaint happens.
    if (pixels == extent_)
        return;
    extent_ = pixels;
    updateGeometries();
    viewport()->update();
}

void ExtentListView::doItemsLayout() {
    ForgetRowHeight();
    QAbstractItemView::doItemsLayout(); // updateGeometries() and a repaint
}

QRect ExtentListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex() || index.row() >= RowCount())
        return QRect();
    const int h = RowHeight();
    // Row 50 with scroll value 40 and 16-pixel rows gives y = 160; 64-bit arithmetic keeps large
    // row counts from overflowing before the clamp below.
    const qint64 y = qint64(index.row() - verticalScrollBar()->value()) * h;
    // Rows far off screen lie beyond what a rectangle can hold.
    if (y < -(qint64(1) << 24) || y > (qint64(1) << 24))
        return QRect(-horizontalOffset(), y < 0 ? -(1 << 24) : (1 << 24), RowWidth(), h);
    return QRect(-horizontalOffset(), int(y), RowWidth(), h);
}

QModelIndex ExtentListView::indexAt(const QPoint& point) const {
    if (point.y() < 0 || RowCount() == 0)
        return QModelIndex();
    // y = 35 with 16-pixel rows and scroll value 40 gives row 42.
    const qint64 row = qint64(verticalScrollBar()->value()) + point.y() / RowHeight();
    if (row >= RowCount())
        return QModelIndex();
    return model()->index(int(row), 0, rootIndex());
}

void ExtentListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.row() >= RowCount())
        return;
    const int row = index.row();
    const int top = verticalScrollBar()->value();
    const int visible = std::max(1, VisibleRowCount());
    // Only the vertical value changes. With 10 rows visible and top 20, EnsureVisible on row 35
    // gives newTop 26, so row 35 is the last one shown.
    int newTop = top;
    switch (hint) {
    case EnsureVisible:
        if (row < top)
            newTop = row;
        else if (row >= top + visible)
            newTop = row - visible + 1;
        break;
    case PositionAtTop:
        newTop = row;
        break;
    case PositionAtBottom:
        newTop = row - visible + 1;
        break;
    case PositionAtCenter:
        newTop = row - visible / 2;
        break;
    }
    // Negative tops go to 0; the scroll bar itself clamps values above its range.
    verticalScrollBar()->setValue(std::max(0, newTop));
}

QModelIndex ExtentListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int rows = RowCount();
    if (rows == 0)
        return QModelIndex();
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    // A page is one row fewer than the visible rows, so the row at the edge stays in view after
    // paging.
    const int page = std::max(1, VisibleRowCount() - 1);
    int target = row;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        // With no current row, Up and Down both land on row 0 and PageDown on row `page`.
        target = row < 0 ? 0 : row - 1;
        break;
    case MoveDown:
    case MoveNext:
        target = row + 1;
        break;
    case MovePageUp:
        target = row - page;
        break;
    case MovePageDown:
        target = row < 0 ? page : row + page;
        break;
    case MoveHome:
        target = 0;
        break;
    case MoveEnd:
        target = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        // One column: the arrows scroll the long entries sideways.
        horizontalScrollBar()->triggerAction(action == MoveLeft
                                                 ? QAbstractSlider::SliderSingleStepSub
                                                 : QAbstractSlider::SliderSingleStepAdd);
        return current;
    }
    return model()->index(std::clamp(target, 0, rows - 1), 0, rootIndex());
}

int ExtentListView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

int ExtentListView::verticalOffset() const {
    return int(std::min<qint64>(qint64(verticalScrollBar()->value()) * RowHeight(), INT_MAX));
}

bool ExtentListView::isIndexHidden(const QModelIndex&) const {
    return false;
}

void ExtentListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    const int rows = RowCount();
    if (rows == 0 || !selectionModel())
        return;
    const QRect r = rect.normalized();
    const int h = RowHeight();
    const qint64 top = qint64(verticalScrollBar()->value());
    // Rows the rectangle touches; a rectangle above or below the viewport
    // (a drag past its edge) reaches the first or the last row it covers.
    const qint64 first = std::clamp<qint64>(top + (r.top() >= 0 ? r.top() / h : (r.top() - h + 1) / h),
                                            0, rows - 1);
    const qint64 last = std::clamp<qint64>(
        top + (r.bottom() >= 0 ? r.bottom() / h : (r.bottom() - h + 1) / h), 0, rows - 1);
    // A rectangle wholly left or right of the drawn row width selects nothing, but the command
    // still goes through, so a clearing flag in it still clears.
    if (r.right() < -horizontalOffset() || r.left() > RowWidth() - horizontalOffset()) {
        selectionModel()->select(QItemSelection(), command);
        return;
    }
    const QItemSelection selection(model()->index(int(first), 0, rootIndex()),
                                   model()->index(int(last), 0, rootIndex()));
    selectionModel()->select(selection, command);
}

QRegion ExtentListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const int top = verticalScrollBar()->value();
    // One row past the visible count covers a partly shown last row.
    const int bottom = top + VisibleRowCount() + 1;
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex())
            continue;
        const int from = std::max(range.top(), top);
        const int to = std::min(range.bottom(), bottom);
        if (from > to)
            continue;
        const QRect a = visualRect(model()->index(from, 0, rootIndex()));
        const QRect b = visualRect(model()->index(to, 0, rootIndex()));
        region += a.united(b);
    }
    return region;
}

void ExtentListView::updateGeometries() {
    const int rows = RowCount();
    const int visible = std::max(1, VisibleRowCount());
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(visible);
    // The range stops at rows minus visible rows: 100 rows with 10 visible give 0 to 90, so the
    // last row can reach the bottom but not scroll higher.
    verticalScrollBar()->setRange(0, std::max(0, rows - visible));
    // An empty list has no horizontal range, whatever the extent.
    const int width = rows > 0 ? extent_ : 0;
    horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    QAbstractItemView::updateGeometries();
}

// Since a vertical step is a whole row, the viewport is repainted rather than shifted by dy
// pixels.
void ExtentListView::scrollContentsBy(int dx, int dy) {
    // A vertical step is a whole row, not a pixel.
    if (dy != 0)
        viewport()->update();
    else
        viewport()->scroll(dx, 0);
}

void ExtentListView::paintEvent(QPaintEvent* event) {
    const int rows = RowCount();
    if (rows == 0)
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const int h = RowHeight();
    const int top = verticalScrollBar()->value();
    const QRect dirty = event->rect();
    // Only the rows that the dirty rectangle touches are painted.
    const int first = top + std::max(0, dirty.top()) / h;
    const int last = std::min<qint64>(rows - 1, qint64(top) + dirty.bottom() / h);
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus();
    QItemSelectionModel* selection = selectionModel();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        QStyleOptionViewItem rowOption = option;
        rowOption.rect = visualRect(index);
        // The shared option may carry selection and focus bits; clearing them lets each row set
        // only its own.
        rowOption.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        if (selection && selection->isSelected(index))
            rowOption.state |= QStyle::State_Selected;
        if (focused && index == current)
            rowOption.state |= QStyle::State_HasFocus;
        if (isEnabled())
            rowOption.state |= QStyle::State_Enabled;
        itemDelegateForIndex(index)->paint(&painter, rowOption, index);
    }
}

bool ExtentListView::event(QEvent* event) {
    // A new font or style changes the rows' height.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        ForgetRowHeight();
    return QAbstractItemView::event(event);
}
