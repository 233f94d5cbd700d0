// A list of one-line rows of equal height for models of any size: rows are
// placed by arithmetic, so that showing, scrolling and resetting a list of
// millions of entries costs as little as a list of ten. It scrolls a whole
// row at a time; its horizontal scroll range (the "extent") only grows and
// is fitted to the widest entry seen (see FitListScrollWidth).
#pragma once

#include <QAbstractItemView>

class ExtentListView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit ExtentListView(QWidget* parent = nullptr);

    int HorizontalExtent() const { return extent_; }
    void SetHorizontalExtent(int pixels);
    // Index of the first visible row (-1 when empty).
    int TopIndex() const;
    // Number of whole rows the viewport shows.
    int VisibleRowCount() const;
    int RowHeight() const;

    void setModel(QAbstractItemModel* model) override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    int RowCount() const;
    // The width every row is drawn with: the extent, at least the viewport.
    int RowWidth() const;
    void ForgetRowHeight() { rowHeight_ = 0; }

    int extent_ = 0;
    mutable int rowHeight_ = 0; // 0: not measured yet
};
