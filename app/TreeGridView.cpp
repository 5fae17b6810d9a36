/*
 * A Qt item view that shows a TTreeGridModel as a tree in the name column and a grid across the
 * header's columns, with every row the same height. Shown rows are numbered as lines, and FLayout
 * maps each line to a row and its position among its siblings. EnsureLayout rebuilds FLayout only
 * when FLayoutDirty is set, which happens on model signals, on expand and collapse, and on font or
 * style changes. Hit tests, scrolling, selection and painting all call EnsureLayout first, then
 * convert between viewport y, line and model index. The header is a child widget placed in a top
 * viewport margin; its sections give each column's position and width.
 */
#include "app/TreeGridView.h"

#include "app/TreeGridModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

// ---------------------------------------------------------------------------
// TTreeGridView

TTreeGridView::TTreeGridView(QWidget* Parent) : QAbstractItemView(Parent), FHeader(new QHeaderView(Qt::Horizontal, this))
{
    FHeader->setSectionsMovable(true);
    // The tree stays in the first column.
    FHeader->setFirstSectionMovable(false);
    FHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A resized section changes the header's length, so the horizontal scroll range is recomputed
    // before the repaint.
    connect(FHeader, &QHeaderView::sectionResized, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    connect(FHeader, &QHeaderView::sectionMoved, this, [this] { viewport()->update(); });
    connect(FHeader, &QHeaderView::sectionCountChanged, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    // A double click on a section handle fits the column to the wider of its cells on screen and
    // its header text.
    connect(FHeader, &QHeaderView::sectionHandleDoubleClicked, this, [this](int Column) {
        FHeader->resizeSection(Column, std::max(sizeHintForColumn(Column), FHeader->sectionSizeHint(Column)));
    });
    // Header height changes re-place the header and the viewport margin; FInGeometries keeps this
    // from recursing.
    connect(FHeader, &QHeaderView::geometriesChanged, this, &TTreeGridView::updateGeometries);
}

void TTreeGridView::setModel(QAbstractItemModel* model)
{
    // Null for any other model type: the layout then stays empty and most methods return early.
    FGridModel = qobject_cast<TTreeGridModel*>(model);
    QAbstractItemView::setModel(model);
    FHeader->setModel(model);
    if (FGridModel == nullptr)
        return;
    // Any change of rows makes the layout again (a cost of the open rows).
    const auto invalidate = [this] { InvalidateLayout(); };
    // Insertion is also handled by the rowsInserted override, so the layout is marked dirty both
    // before and after rows arrive.
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, invalidate);
    connect(model, &QAbstractItemModel::rowsRemoved, this, invalidate);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, invalidate);
    connect(model, &QAbstractItemModel::layoutChanged, this, invalidate);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, invalidate);
    InvalidateLayout();
}

// The base class's delayed layout ends in doItemsLayout, which rebuilds at once. Until then, any
// EnsureLayout call rebuilds on demand.
void TTreeGridView::InvalidateLayout()
{
    FLayoutDirty = true;
    scheduleDelayedItemsLayout();
    viewport()->update();
}

// Const because it only fills the mutable cache members FLayout, FLayoutDirty and FRowHeight.
void TTreeGridView::EnsureLayout() const
{
    if (!FLayoutDirty)
        return;
    FLayoutDirty = false;
    if (FGridModel == nullptr) {
        FLayout.Clear();
        return;
    }
    FLayout.Build(*FGridModel, FGridModel->TopRow());
    // The row height is measured only while FRowHeight is 0, which is at start, after reset, and
    // after a font or style change. Later rebuilds keep the old height.
    if (FRowHeight <= 0 && FLayout.Count() > 0) {
        // One height for all rows, that of the first row's tallest cell.
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QModelIndex first = IndexOfLine(0, 0);
        int height = 0;
        for (int column = 0; column < FGridModel->columnCount(); ++column) {
            const QModelIndex index = first.siblingAtColumn(column);
            height = std::max(height, itemDelegateForIndex(index)->sizeHint(option, index).height());
        }
        // At least 1, so the divisions by RowHeight in LineAtY, LinesOnScreen and paintEvent never
        // divide by zero.
        FRowHeight = std::max(height, 1);
    }
}

// Forces a rebuild now, even if nothing marked the layout dirty.
void TTreeGridView::doItemsLayout()
{
    FLayoutDirty = true;
    EnsureLayout();
    QAbstractItemView::doItemsLayout();
}

void TTreeGridView::reset()
{
    FLayoutDirty = true;
    // Clearing the height makes the next EnsureLayout measure the rows again.
    FRowHeight = 0;
    QAbstractItemView::reset();
}

void TTreeGridView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    InvalidateLayout();
    QAbstractItemView::rowsInserted(parent, start, end);
}

// Only a single row under one parent gets the narrow repaint; an invalid topLeft or a multi-row
// change repaints the whole viewport.
void TTreeGridView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    // A row's expand button is painted outside its cells: one row is
    // repainted whole, more rows repaint the screen.
    if (topLeft.isValid() && topLeft.row() == bottomRight.row() && topLeft.parent() == bottomRight.parent())
        UpdateRowsOf(topLeft);
    else
        viewport()->update();
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

// The layout is dropped before the rows go. The rowsRemoved connection drops it again afterwards.
void TTreeGridView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    InvalidateLayout();
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

void TTreeGridView::changeEvent(QEvent* event)
{
    // Fonts and styles change the delegates' size hints, so the row height is measured again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        FRowHeight = 0;
        InvalidateLayout();
    }
    QAbstractItemView::changeEvent(event);
}

int TTreeGridView::RowHeight() const
{
    EnsureLayout();
    if (FRowHeight > 0)
        return FRowHeight;
    // Fallback while no row has been measured (no model or no shown rows). For example, a font 16
    // pixels high gives 20.
    return fontMetrics().height() + 4;
}

int64_t TTreeGridView::ShownRowCount() const
{
    EnsureLayout();
    return FLayout.Count();
}

int TTreeGridView::indentation() const
{
    return style()->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, this);
}

int TTreeGridView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int TTreeGridView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

// No index is hidden here; hidden columns are checked against the header in visualRect, DrawRow
// and scrollTo.
bool TTreeGridView::isIndexHidden(const QModelIndex&) const
{
    return false;
}

int64_t TTreeGridView::LineAtY(int Y) const
{
    const int64_t content = static_cast<int64_t>(Y) + verticalOffset();
    if (content < 0)
        return -1;
    const int64_t line = content / RowHeight();
    return line < FLayout.Count() ? line : -1;
}

int TTreeGridView::YOfLine(int64_t Line) const
{
    const int64_t y = Line * RowHeight() - verticalOffset();
    // Lines far off screen can be billions of pixels away. Clamping to half the int range leaves
    // room for adding a height or width without overflow.
    return static_cast<int>(std::clamp<int64_t>(y, INT_MIN / 2, INT_MAX / 2));
}

QModelIndex TTreeGridView::IndexOfParent(const TTreeGridRow* Parent) const
{
    // The top row is the model's invisible root, which Qt addresses by an invalid index.
    return Parent == FGridModel->TopRow() ? QModelIndex() : FGridModel->IndexOf(Parent);
}

QModelIndex TTreeGridView::IndexOfLine(int64_t Line, int Column) const
{
    int position = 0;
    const TTreeGridRow* row = FLayout.RowAt(Line, &position);
    // RowAt returns null for a line outside the layout, which gives an invalid index.
    return row != nullptr ? FGridModel->index(position, Column, IndexOfParent(row->ParentRow())) : QModelIndex();
}

int64_t TTreeGridView::LineOfRow(const TTreeGridRow* Row) const
{
    // Rows on screen are looked for first: finding the line of a row
    // elsewhere numbers its siblings, a cost of their count once they moved.
    int64_t first = 0;
    int64_t last = 0;
    LinesOnScreen(first, last);
    int64_t found = -1;
    // The found < 0 check keeps the first match.
    FLayout.ForEachRow(first, last, [&](const TTreeGridRow* R, int, int64_t Line) {
        if (R == Row && found < 0)
            found = Line;
    });
    return found >= 0 ? found : FLayout.LineOf(Row);
}

bool TTreeGridView::CanOpen(const TTreeGridRow* Row) const
{
    // Only container rows below TreeGridMaxOpenLevel can open; deeper containers show no button.
    return Row != nullptr && Row->Container && Row->Level() < TreeGridMaxOpenLevel;
}

bool TTreeGridView::HasVisibleChildren(const TTreeGridRow* Row) const
{
    // As the model answers, from the row alone.
    if (!CanOpen(Row))
        return false;
    // Uninitialised children are not loaded just to decide on a button; the row's HasChildren flag
    // answers instead.
    return Row->ChildrenInitialised() ? Row->ChildCount() > 0 : Row->HasChildren;
}

void TTreeGridView::expand(const QModelIndex& Index)
{
    TTreeGridRow* row = FGridModel != nullptr ? FGridModel->RowOf(Index) : nullptr;
    // Does nothing when the row cannot open or is already open, so expanded is emitted only on a
    // real change.
    if (!CanOpen(row) || row->FExpanded)
        return;
    row->FExpanded = true;
    InvalidateLayout();
    emit expanded(Index.siblingAtColumn(0));
}

void TTreeGridView::collapse(const QModelIndex& Index)
{
    TTreeGridRow* row = FGridModel != nullptr ? FGridModel->RowOf(Index) : nullptr;
    // Unlike expand, this skips CanOpen, so any open row can be closed.
    if (row == nullptr || !row->FExpanded)
        return;
    row->FExpanded = false;
    InvalidateLayout();
    emit collapsed(Index.siblingAtColumn(0));
}

bool TTreeGridView::isExpanded(const QModelIndex& Index) const
{
    const TTreeGridRow* row = FGridModel != nullptr ? FGridModel->RowOf(Index) : nullptr;
    return row != nullptr && row->FExpanded;
}

void TTreeGridView::Toggle(const QModelIndex& Index)
{
    if (isExpanded(Index))
        collapse(Index);
    else
        expand(Index);
}

bool TTreeGridView::isFirstColumnSpanned(int Row, const QModelIndex& Parent) const
{
    if (FGridModel == nullptr)
        return false;
    // Reads the spanned flag of the row at position Row under Parent.
    const TTreeGridRow* row = FGridModel->RowOf(FGridModel->index(Row, 0, Parent));
    return row != nullptr && row->FSpanned;
}

QModelIndex TTreeGridView::indexAbove(const QModelIndex& Index) const
{
    EnsureLayout();
    const int64_t line = FGridModel != nullptr ? LineOfRow(FGridModel->RowOf(Index)) : -1;
    return line > 0 ? IndexOfLine(line - 1, Index.column()) : QModelIndex();
}

QModelIndex TTreeGridView::indexBelow(const QModelIndex& Index) const
{
    EnsureLayout();
    const int64_t line = FGridModel != nullptr ? LineOfRow(FGridModel->RowOf(Index)) : -1;
    // Past the last line, IndexOfLine gives an invalid index.
    return line >= 0 ? IndexOfLine(line + 1, Index.column()) : QModelIndex();
}

void TTreeGridView::LinesOnScreen(int64_t& First, int64_t& Last) const
{
    EnsureLayout();
    const int height = RowHeight();
    First = std::max<int64_t>(0, verticalOffset() / height);
    Last = (static_cast<int64_t>(verticalOffset()) + viewport()->height() - 1) / height;
}

std::vector<TTreeGridRow*> TTreeGridView::RowsOnScreen() const
{
    std::vector<TTreeGridRow*> rows;
    int64_t first = 0;
    int64_t last = 0;
    LinesOnScreen(first, last);
    FLayout.ForEachRow(first, last, [&](TTreeGridRow* Row, int, int64_t) { rows.push_back(Row); });
    return rows;
}

QModelIndexList TTreeGridView::IndexesOnScreen(int Column) const
{
    QModelIndexList indexes;
    int64_t first = 0;
    int64_t last = 0;
    LinesOnScreen(first, last);
    // Each run is consecutive siblings First..Last of one parent. A spanning row is given in the
    // name column whatever Column is.
    FLayout.ForEachRun(first, last, [&](TTreeGridRow* Parent, int First, int Last, int64_t) {
        const QModelIndex parent = IndexOfParent(Parent);
        for (int position = First; position <= Last; ++position)
            indexes.append(FGridModel->index(position, Parent->Child(position)->FSpanned ? tgcName : Column, parent));
    });
    return indexes;
}

int TTreeGridView::LeftColumn() const
{
    const int column = FHeader->logicalIndexAt(0);
    // logicalIndexAt gives -1 when no section lies at viewport x 0, for example when the header is
    // narrower than the viewport. The fallback is the first section in visual order.
    return column >= 0 ? column : std::max(0, FHeader->logicalIndex(0));
}

void TTreeGridView::NameCellSpan(const TTreeGridRow* Row, int& Left, int& Width) const
{
    Left = FHeader->sectionViewportPosition(tgcName);
    if (Row->FSpanned) {
        // From the name column to the end of the last column.
        Width = FHeader->length() - FHeader->sectionPosition(tgcName);
        return;
    }
    Width = FHeader->sectionSize(tgcName);
}

QRect TTreeGridView::visualRect(const QModelIndex& index) const
{
    if (FGridModel == nullptr || !index.isValid())
        return QRect();
    EnsureLayout();
    const TTreeGridRow* row = FGridModel->RowOf(index);
    const int64_t line = LineOfRow(row);
    if (line < 0)
        return QRect();
    const int y = YOfLine(line);
    if (row->FSpanned || index.column() == tgcName) {
        int left = 0;
        int width = 0;
        NameCellSpan(row, left, width);
        // The rect starts after the indentation, which includes the button slot. Example: level 2
        // and indentation 20 give a 60 pixel inset.
        const int indent = (row->Level() + 1) * indentation();
        return QRect(left + indent, y, width - indent, RowHeight());
    }
    // A hidden column has no rect, so Qt neither scrolls to it nor paints it.
    if (FHeader->isSectionHidden(index.column()))
        return QRect();
    return QRect(FHeader->sectionViewportPosition(index.column()), y, FHeader->sectionSize(index.column()),
                 RowHeight());
}

const TTreeGridRow* TTreeGridView::RowAtY(int Y, int64_t& Line) const
{
    if (FGridModel == nullptr)
        return nullptr;
    EnsureLayout();
    Line = LineAtY(Y);
    // When LineAtY finds no line, RowAt is given -1.
    return FLayout.RowAt(Line);
}

QModelIndex TTreeGridView::indexAt(const QPoint& point) const
{
    int64_t line = 0;
    const TTreeGridRow* row = RowAtY(point.y(), line);
    if (row == nullptr)
        return QModelIndex();
    // Anywhere across a spanning row hits its name cell.
    if (row->FSpanned)
        return IndexOfLine(line, tgcName);
    const int column = FHeader->logicalIndexAt(point.x());
    // -1 outside every section, for example right of the last column.
    return column >= 0 ? IndexOfLine(line, column) : QModelIndex();
}

QModelIndex TTreeGridView::DecorationAt(const QPoint& Point) const
{
    int64_t line = 0;
    const TTreeGridRow* row = RowAtY(Point.y(), line);
    if (row == nullptr)
        return QModelIndex();
    if (!row->FSpanned && FHeader->logicalIndexAt(Point.x()) != tgcName)
        return QModelIndex();
    // The button sits in the last indentation slot before the text. Example: name cell at 0, level
    // 2 and indentation 20 give x from 40 to 59.
    const int left = FHeader->sectionViewportPosition(tgcName) + row->Level() * indentation();
    // Rows without visible children have no button, so presses there fall through to normal
    // selection.
    if (Point.x() < left || Point.x() >= left + indentation() || !HasVisibleChildren(row))
        return QModelIndex();
    return IndexOfLine(line, tgcName);
}

void TTreeGridView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (FGridModel == nullptr || !index.isValid())
        return;
    // Rows below closed rows are shown first.
    if (state() == NoState)
        for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
            if (!isExpanded(parent))
                expand(parent);
    // The expansions marked the layout dirty; the rebuild gives the row its new line.
    EnsureLayout();
    const TTreeGridRow* row = FGridModel->RowOf(index);
    const int64_t line = LineOfRow(row);
    if (line < 0)
        return;
    // The range is updated first, so a line newly shown by the expansions can be reached by
    // setValue.
    UpdateScrollBars();
    const int64_t height = RowHeight();
    const int64_t top = line * height;
    const int64_t area = viewport()->height();
    const int64_t offset = verticalOffset();
    int64_t target = offset;
    switch (hint) {
    case PositionAtTop:
        target = top;
        break;
    case PositionAtBottom:
        target = top + height - area;
        break;
    case PositionAtCenter:
        target = top - (area - height) / 2;
        break;
    case EnsureVisible:
        if (top < offset)
            target = top;
        else if (top + height > offset + area)
            target = top + height - area;
        break;
    }
    // setValue clamps again to the range set by UpdateScrollBars.
    verticalScrollBar()->setValue(static_cast<int>(std::clamp<int64_t>(target, 0, INT_MAX)));
    // Spanning rows and hidden columns leave the horizontal scroll as it is.
    if (row->FSpanned || FHeader->isSectionHidden(index.column()))
        return;
    const int width = viewport()->width();
    const int position = FHeader->sectionPosition(index.column());
    const int cell = FHeader->sectionSize(index.column());
    const int scrolled = FHeader->offset();
    if (hint == PositionAtCenter)
        horizontalScrollBar()->setValue(position - (width - cell) / 2);
    else if (position - scrolled < 0 || cell > width)
        horizontalScrollBar()->setValue(position);
    else if (position - scrolled + cell > width)
        horizontalScrollBar()->setValue(position - width + cell);
}

QModelIndex TTreeGridView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    if (FGridModel == nullptr)
        return QModelIndex();
    EnsureLayout();
    const int64_t count = FLayout.Count();
    if (count == 0)
        return QModelIndex();
    const QModelIndex current = currentIndex();
    TTreeGridRow* row = FGridModel->RowOf(current);
    int64_t line = LineOfRow(row);
    const int column = current.isValid() ? current.column() : 0;
    // With no current row shown, the cursor goes to the first line.
    if (line < 0)
        return IndexOfLine(0, column);
    // Whole rows in the viewport, at least 1. Example: 205 pixels at height 20 gives 10.
    const int64_t page = std::max<int64_t>(1, viewport()->height() / RowHeight());
    QScrollBar* horizontal = horizontalScrollBar();
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        line = std::max<int64_t>(0, line - 1);
        break;
    case MoveDown:
    case MoveNext:
        line = std::min(count - 1, line + 1);
        break;
    case MovePageUp:
        line = std::max<int64_t>(0, line - page);
        break;
    case MovePageDown:
        line = std::min(count - 1, line + page);
        break;
    case MoveHome:
        line = 0;
        break;
    case MoveEnd:
        line = count - 1;
        break;
    case MoveLeft:
        // An open row closes; else the focus goes to the parent, or the
        // grid scrolls left.
        if (row->FExpanded && horizontal->value() == horizontal->minimum()) {
            collapse(current);
            return current;
        }
        // Top-level rows have no parent to move to, so they fall through to scrolling.
        if (style()->styleHint(QStyle::SH_ItemView_ArrowKeysNavigateIntoChildren, nullptr, this) && !row->IsRoot())
            return FGridModel->IndexOf(row->ParentRow(), column);
        horizontal->setValue(horizontal->value() - horizontal->singleStep());
        return current;
    case MoveRight:
        if (!row->FExpanded && HasVisibleChildren(row)) {
            expand(current);
            return current;
        }
        if (style()->styleHint(QStyle::SH_ItemView_ArrowKeysNavigateIntoChildren, nullptr, this)) {
            const QModelIndex below = IndexOfLine(line + 1, column);
            // The line below is a child only when the row is open, so Right moves into the first
            // child.
            if (below.isValid() && FGridModel->RowOf(below)->ParentRow() == row)
                return below;
        }
        // Otherwise the grid scrolls right by one step and the current index stays.
        horizontal->setValue(horizontal->value() + horizontal->singleStep());
        return current;
    }
    return IndexOfLine(line, column);
}

void TTreeGridView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    if (FGridModel == nullptr || selectionModel() == nullptr)
        return;
    EnsureLayout();
    const QRect area = rect.normalized();
    const QModelIndex topLeft = indexAt(area.topLeft());
    const QModelIndex bottomRight = indexAt(area.bottomRight());
    // When neither corner is on a row, only a Clear command has an effect.
    if (!topLeft.isValid() && !bottomRight.isValid()) {
        if (command & QItemSelectionModel::Clear)
            selectionModel()->clear();
        return;
    }
    // A corner outside the rows stands for the first or the last row.
    const int64_t first = topLeft.isValid() ? LineOfRow(FGridModel->RowOf(topLeft)) : 0;
    // Columns are ignored: the lines between the corners are selected as whole rows.
    const int64_t last = bottomRight.isValid() ? LineOfRow(FGridModel->RowOf(bottomRight)) : FLayout.Count() - 1;
    SelectLines(std::min(first, last), std::max(first, last), command);
}

void TTreeGridView::SelectLines(int64_t First, int64_t Last, QItemSelectionModel::SelectionFlags Command)
{
    // One range per run of siblings: selecting a million rows is one range.
    QItemSelection selection;
    const int lastColumn = FGridModel->columnCount() - 1;
    FLayout.ForEachRun(First, Last, [&](TTreeGridRow* Parent, int FirstPosition, int LastPosition, int64_t) {
        const QModelIndex parent = IndexOfParent(Parent);
        // Each range covers every column of one run of consecutive siblings.
        selection.append(QItemSelectionRange(FGridModel->index(FirstPosition, 0, parent),
                                             FGridModel->index(LastPosition, lastColumn, parent)));
    });
    selectionModel()->select(selection, Command);
}

void TTreeGridView::selectAll()
{
    // Single and no selection modes cannot hold every row.
    if (FGridModel == nullptr || selectionModel() == nullptr || selectionMode() == SingleSelection ||
        selectionMode() == NoSelection)
        return;
    EnsureLayout();
    if (FLayout.Count() > 0)
        SelectLines(0, FLayout.Count() - 1, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QRegion TTreeGridView::visualRegionForSelection(const QItemSelection& selection) const
{
    // Selections are whole rows, often far more than are on screen: the
    // screen is repainted.
    return selection.isEmpty() ? QRegion() : QRegion(viewport()->rect());
}

void TTreeGridView::UpdateScrollBars()
{
    EnsureLayout();
    const QSize area = viewport()->size();
    const int64_t height = RowHeight();
    // 64-bit, as rows times height can pass the int range. The vertical range is capped at
    // INT_MAX, so rows beyond that many pixels cannot be scrolled to.
    const int64_t content = FLayout.Count() * height;
    QScrollBar* vertical = verticalScrollBar();
    vertical->setSingleStep(static_cast<int>(height));
    vertical->setPageStep(area.height());
    vertical->setRange(0, static_cast<int>(std::clamp<int64_t>(content - area.height(), 0, INT_MAX)));
    QScrollBar* horizontal = horizontalScrollBar();
    // Example: an 800 pixel viewport and 3 sections give a step of 200, never below 2.
    horizontal->setSingleStep(std::max(area.width() / (FHeader->count() + 1), 2));
    horizontal->setPageStep(area.width());
    horizontal->setRange(0, std::max(0, FHeader->length() - area.width()));
}

void TTreeGridView::updateGeometries()
{
    // setViewportMargins and the header's setGeometry can lead back here through
    // geometriesChanged.
    if (FInGeometries)
        return;
    FInGeometries = true;
    int height = 0;
    if (!FHeader->isHidden())
        height = std::min(std::max(FHeader->minimumHeight(), FHeader->sizeHint().height()), FHeader->maximumHeight());
    setViewportMargins(0, height, 0, 0);
    const QRect area = viewport()->geometry();
    // The header is placed in the top margin, just above the viewport.
    FHeader->setGeometry(area.left(), area.top() - height, area.width(), height);
    // Called through the meta-object because it is not public on QHeaderView.
    QMetaObject::invokeMethod(FHeader, "updateGeometries");
    UpdateScrollBars();
    FInGeometries = false;
    QAbstractItemView::updateGeometries();
}

void TTreeGridView::scrollContentsBy(int dx, int dy)
{
    // The header follows the horizontal scroll bar, so the section positions used for painting
    // match the scrolled cells.
    if (dx != 0)
        FHeader->setOffset(horizontalScrollBar()->value());
    QAbstractItemView::scrollContentsBy(dx, dy);
}

int TTreeGridView::sizeHintForColumn(int column) const
{
    // The rows on screen, as a column's width is fitted to what is seen.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int width = 0;
    // Only rows on screen are measured, so the result is 0 when none are shown.
    for (const QModelIndex& index : IndexesOnScreen(column)) {
        const TTreeGridRow* row = FGridModel->RowOf(index);
        int hint = itemDelegateForIndex(index)->sizeHint(option, index).width();
        // The name column adds its indentation and button slot to the delegate's width.
        if (column == tgcName)
            hint += (row->Level() + 1) * indentation();
        width = std::max(width, hint);
    }
    return width;
}

void TTreeGridView::UpdateRow(const TTreeGridRow* Row)
{
    EnsureLayout();
    const int64_t line = LineOfRow(Row);
    if (line >= 0)
        viewport()->update(QRect(0, YOfLine(line), viewport()->width(), RowHeight()));
}

void TTreeGridView::UpdateRowsOf(const QModelIndex& Index)
{
    if (FGridModel != nullptr && Index.isValid())
        UpdateRow(FGridModel->RowOf(Index));
}

void TTreeGridView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The focus frame runs across the row.
    UpdateRowsOf(previous);
    UpdateRowsOf(current);
    QAbstractItemView::currentChanged(current, previous);
}

void TTreeGridView::mousePressEvent(QMouseEvent* event)
{
    // A press on an expand button opens or closes its row and selects nothing.
    const QModelIndex decoration = DecorationAt(event->position().toPoint());
    if (decoration.isValid()) {
        // While dragging or editing, the press is still swallowed but toggles nothing.
        if (state() == NoState)
            Toggle(decoration);
        return;
    }
    QAbstractItemView::mousePressEvent(event);
}

void TTreeGridView::mouseReleaseEvent(QMouseEvent* event)
{
    // The matching press was swallowed, so the base class is not told. Any drag state is ended.
    if (DecorationAt(event->position().toPoint()).isValid()) {
        if (state() == DragSelectingState || state() == DraggingState)
            setState(NoState);
        return;
    }
    QAbstractItemView::mouseReleaseEvent(event);
}

void TTreeGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    // Double clicks while busy or outside the viewport are ignored.
    if (state() != NoState || !viewport()->rect().contains(point))
        return;
    if (DecorationAt(point).isValid()) {
        // A double click on a button counts as a second press, so it toggles the row again.
        mousePressEvent(event);
        return;
    }
    // A persistent index, since slots of doubleClicked may change the model; the validity checks
    // after each step rely on this.
    const QPersistentModelIndex index = indexAt(point);
    if (!index.isValid())
        return;
    emit doubleClicked(index);
    // Starting an editor ends the handling here.
    if (!index.isValid() || edit(index, DoubleClicked, event) || state() != NoState)
        return;
    // When the style activates on single click, the click has already emitted activated.
    if (!style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, this))
        emit activated(index);
    // A double click on a name with children opens or closes its row.
    if (index.isValid() && model()->hasChildren(index))
        Toggle(index);
}

void TTreeGridView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        if (event->key() == Qt::Key_Plus)
            expand(current);
        else if (event->key() == Qt::Key_Minus)
            collapse(current);
    }
    // The base class still sees + and -, for example for keyboard search.
    QAbstractItemView::keyPressEvent(event);
}

void TTreeGridView::DrawBranches(QPainter& Painter, const QStyleOptionViewItem& Option, const TTreeGridRow* Row,
                                 int Position, const QRect& Area) const
{
    const int indent = indentation();
    QStyleOptionViewItem background = Option;
    background.rect = Area;
    // The row background is painted under the whole indentation area before the branches.
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &background, &Painter, this);
    QStyleOption branch;
    // Copies only the QStyleOption part of the item option.
    branch.QStyleOption::operator=(Option);
    // Only these state bits carry over, so hover or focus states do not reach the branch drawing.
    const QStyle::State base = Option.state & (QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Selected);
    // The row's own button, then a line at each ancestor's level that has
    // siblings below it (where the style draws lines).
    const auto hasSiblingsBelow = [](const TTreeGridRow* R) {
        const TTreeGridRow* parent = R->ParentRow();
        return parent != nullptr && R->Position() + 1 < parent->ChildCount();
    };
    int level = Row->Level();
    branch.rect = QRect(Area.left() + level * indent, Area.top(), indent, Area.height());
    branch.state = base | QStyle::State_Item;
    // The row's own sibling test uses the Position passed in from the layout.
    if (!Row->IsRoot() && Position + 1 < Row->ParentRow()->ChildCount())
        branch.state |= QStyle::State_Sibling;
    if (HasVisibleChildren(Row))
        branch.state |= QStyle::State_Children;
    if (Row->FExpanded)
        branch.state |= QStyle::State_Open;
    style()->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, &Painter, this);
    // Each ancestor takes the slot one level further left. Example: a level 3 row draws its own
    // slot 3, then lines in slots 2, 1 and 0 for ancestors with later siblings.
    for (const TTreeGridRow* ancestor = Row->ParentRow(); ancestor != nullptr && !ancestor->IsRoot() && level > 0;
         ancestor = ancestor->ParentRow()) {
        --level;
        if (!hasSiblingsBelow(ancestor))
            continue;
        branch.rect = QRect(Area.left() + level * indent, Area.top(), indent, Area.height());
        branch.state = base | QStyle::State_Sibling;
        style()->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, &Painter, this);
    }
}

void TTreeGridView::DrawRow(QPainter& Painter, const QStyleOptionViewItem& Base, TTreeGridRow* Row, int Position,
                            const QModelIndex& ParentIndex, int Y) const
{
    const int height = RowHeight();
    QStyleOptionViewItem option = Base;
    // Selection is tested per row, since SelectLines selects whole rows.
    if (selectionModel() != nullptr && selectionModel()->isRowSelected(Position, ParentIndex))
        option.state |= QStyle::State_Selected;
    // The cells in display order; a spanning row has one.
    struct TCell
    {
        int Column;
        int Left;
        int Width;
    };
    // At most tgcColumnCount cells; extra header sections are not drawn.
    TCell cells[tgcColumnCount];
    int cellCount = 0;
    if (Row->FSpanned) {
        cells[cellCount] = {tgcName, 0, 0};
        NameCellSpan(Row, cells[cellCount].Left, cells[cellCount].Width);
        ++cellCount;
    } else {
        // Walks visual positions so moved sections are drawn where the header shows them.
        for (int visual = 0; visual < FHeader->count() && cellCount < tgcColumnCount; ++visual) {
            const int column = FHeader->logicalIndex(visual);
            if (column < 0 || FHeader->isSectionHidden(column))
                continue;
            cells[cellCount++] = {column, FHeader->sectionViewportPosition(column), FHeader->sectionSize(column)};
        }
    }
    const int areaWidth = viewport()->width();
    for (int i = 0; i < cellCount; ++i) {
        const TCell& cell = cells[i];
        // Cells wholly outside the viewport are skipped, but they still count towards Beginning
        // and End.
        if (cell.Left + cell.Width <= 0 || cell.Left >= areaWidth)
            continue;
        option.viewItemPosition = cellCount == 1 ? QStyleOptionViewItem::OnlyOne
                                  : i == 0      ? QStyleOptionViewItem::Beginning
                                  : i + 1 == cellCount ? QStyleOptionViewItem::End
                                                       : QStyleOptionViewItem::Middle;
        QRect rect(cell.Left, Y, cell.Width, height);
        if (cell.Column == tgcName) {
            const int indent = (Row->Level() + 1) * indentation();
            // The branch area is clipped to the cell width. A cell narrower than its indentation
            // shows only branches.
            DrawBranches(Painter, option, Row, Position, QRect(rect.left(), Y, std::min(indent, rect.width()), height));
            rect.setLeft(rect.left() + indent);
            if (rect.width() <= 0)
                continue;
        }
        option.rect = rect;
        const QModelIndex index = FGridModel->index(Position, cell.Column, ParentIndex);
        Painter.save();
        // The clip is the cell before indentation, so delegates cannot paint into neighbouring
        // cells.
        Painter.setClipRect(QRect(cell.Left, Y, cell.Width, height), Qt::IntersectClip);
        itemDelegateForIndex(index)->paint(&Painter, option, index);
        Painter.restore();
    }
    // Drawn after every cell so the frame lies on top. It uses the option of the last cell, which
    // holds the row's selected state.
    if (hasFocus() && Row == FGridModel->RowOf(currentIndex())) {
        // One focus frame across the row.
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.state |= QStyle::State_KeyboardFocusChange;
        const QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        focus.backgroundColor =
            option.palette.color(group, (option.state & QStyle::State_Selected) ? QPalette::Highlight : QPalette::Window);
        // From content x 0 to the header's full length, whatever is scrolled.
        focus.rect = QRect(-FHeader->offset(), Y, FHeader->length(), height);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &Painter, this);
    }
}

void TTreeGridView::paintEvent(QPaintEvent* event)
{
    if (FGridModel == nullptr)
        return;
    EnsureLayout();
    if (FLayout.Count() == 0)
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    // Rows are selected whole: their decoration is part of the selection.
    base.showDecorationSelected = true;
    // The palette group follows whether the window is active.
    base.palette.setCurrentColorGroup((base.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive);
    const int height = RowHeight();
    const QRect area = event->rect();
    const int64_t offset = verticalOffset();
    const int64_t first = std::max<int64_t>(0, (offset + area.top()) / height);
    const int64_t last = (offset + area.bottom()) / height;
    FLayout.ForEachRun(first, last, [&](TTreeGridRow* Parent, int First, int Last, int64_t Line) {
        const QModelIndex parent = IndexOfParent(Parent);
        for (int position = First; position <= Last; ++position)
            DrawRow(painter, base, Parent->Child(position), position, parent, YOfLine(Line + (position - First)));
    });
}
