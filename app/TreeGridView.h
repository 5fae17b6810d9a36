#pragma once

// The view of the tree grid (GUI thread only): lays out, paints and walks
// the rows of a TTreeGridModel (app/TreeGridModel.h).

#include "app/TreeGridLayout.h"

#include <QAbstractItemView>

#include <vector>

class QHeaderView;
class TTreeGridModel;

// Rows of one height, laid out from the model's rows by runs of siblings
// (app/TreeGridLayout.h): opening a folder of a million files, or adding
// rows to it, costs about the rows on screen, with no item per row of the
// view's own. Columns come from a header; the name column holds the tree:
// an indentation per level and the expand button. Whether a row is open is
// its row's own state. A row whose cells are empty but the name shows its
// name across the row.
class TTreeGridView : public QAbstractItemView
{
    Q_OBJECT
public:
    explicit TTreeGridView(QWidget* Parent = nullptr);

    QHeaderView* header() const { return FHeader; }
    // Opens or closes a row; a change is signalled by expanded or collapsed.
    void expand(const QModelIndex& Index);
    void collapse(const QModelIndex& Index);
    bool isExpanded(const QModelIndex& Index) const;
    bool isFirstColumnSpanned(int Row, const QModelIndex& Parent) const;
    QModelIndex indexAbove(const QModelIndex& Index) const;
    QModelIndex indexBelow(const QModelIndex& Index) const;
    int indentation() const;
    // The rows on screen, top to bottom.
    std::vector<TTreeGridRow*> RowsOnScreen() const;
    // The indexes of the rows on screen, top to bottom, in Column (tgcName
    // for a row that spans). Positions come from the layout: the rows of a
    // large folder are not numbered for it.
    QModelIndexList IndexesOnScreen(int Column) const;
    // The column at the viewport's left edge (the first shown column when
    // none is there).
    int LeftColumn() const;
    // Repaints a row (its span changed).
    void UpdateRow(const TTreeGridRow* Row);
    // Shown rows, for tests and measurements.
    int64_t ShownRowCount() const;
    int RowHeight() const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void setModel(QAbstractItemModel* model) override;
    void doItemsLayout() override;
    void reset() override;
    int sizeHintForColumn(int column) const override;
    // Selects every shown row.
    void selectAll() override;

signals:
    void expanded(const QModelIndex& index);
    void collapsed(const QModelIndex& index);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    // The rows changed: the layout is made again before it is next used.
    void InvalidateLayout();
    // Makes the layout again if rows changed since it was made.
    void EnsureLayout() const;
    void UpdateScrollBars();
    void SelectLines(int64_t First, int64_t Last, QItemSelectionModel::SelectionFlags Command);
    int64_t LineAtY(int Y) const;
    // The row at viewport height Y and its line; null below the last row.
    const TTreeGridRow* RowAtY(int Y, int64_t& Line) const;
    int YOfLine(int64_t Line) const;
    QModelIndex IndexOfLine(int64_t Line, int Column) const;
    // The line of a row; -1 when it is not shown.
    int64_t LineOfRow(const TTreeGridRow* Row) const;
    // The index of a parent row; invalid for the top row.
    QModelIndex IndexOfParent(const TTreeGridRow* Parent) const;
    void LinesOnScreen(int64_t& First, int64_t& Last) const;
    // The row whose expand button is at Point, if any (its index in the
    // name column).
    QModelIndex DecorationAt(const QPoint& Point) const;
    bool HasVisibleChildren(const TTreeGridRow* Row) const;
    bool CanOpen(const TTreeGridRow* Row) const;
    void Toggle(const QModelIndex& Index);
    // The left edge and width of the row's name cell (before indentation),
    // spanning the other columns when the row spans.
    void NameCellSpan(const TTreeGridRow* Row, int& Left, int& Width) const;
    void DrawRow(QPainter& Painter, const QStyleOptionViewItem& Base, TTreeGridRow* Row, int Position,
                 const QModelIndex& ParentIndex, int Y) const;
    void DrawBranches(QPainter& Painter, const QStyleOptionViewItem& Option, const TTreeGridRow* Row, int Position,
                      const QRect& Area) const;
    void UpdateRowsOf(const QModelIndex& Index);

    QHeaderView* FHeader;
    TTreeGridModel* FGridModel = nullptr;
    mutable TTreeGridLayout FLayout;
    mutable bool FLayoutDirty = true;
    mutable int FRowHeight = 0;
    bool FInGeometries = false;
};
