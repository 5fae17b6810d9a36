#include "app/TreeGrid.h"

#include "app/TreeGridDelegate.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

// ---------------------------------------------------------------------------
// TTreeGrid

TTreeGrid::TTreeGrid(TTreeGridEvents& Events, QWidget* Parent)
    : TTreeGridView(Parent), FEvents(Events), FModel(new TTreeGridModel(Events, this))
{
    setObjectName(QStringLiteral("VirtualFileTree"));
    setModel(FModel);
    setItemDelegate(new TTreeGridDelegate(Events, *FModel, this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideRight);

    QHeaderView* head = header();
    head->setSectionsMovable(true);
    head->setSectionsClickable(true);
    head->setStretchLastSection(false);
    head->setMinimumSectionSize(50);
    head->setSortIndicatorShown(true);
    head->setSortIndicator(tgcFileCount, Qt::DescendingOrder);
    for (int i = 0; i < tgcColumnCount; ++i)
        head->resizeSection(i, TreeGridDesignWidths[i]);
    connect(head, &QHeaderView::sectionClicked, this,
            [this](int logical) { FEvents.VirtualFileTreeHeaderClick(logical); });
    connect(this, &TTreeGridView::expanded, this, &TTreeGrid::OnExpanded);
    connect(this, &TTreeGridView::collapsed, this, &TTreeGrid::OnCollapsed);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                // A rebuild restores the focus, and the view focuses its first
                // row when it gains the keyboard focus; neither is the user's.
                if (!FInRebuild && !FInFocusIn)
                    FEvents.VirtualFileTreeChange(FModel->RowOf(current));
            });
}

void TTreeGrid::SetColumnTitles(const QStringList& Titles)
{
    FModel->SetColumnTitles(Titles);
}

TTreeGridRow* TTreeGrid::FocusedRow() const
{
    return FModel->RowOf(currentIndex());
}

// Rows ordered as the grid shows them: compare the paths of positions.
static bool RowBefore(const TTreeGridRow* a, const TTreeGridRow* b)
{
    auto path = [](const TTreeGridRow* row) {
        std::vector<int> positions;
        for (; row != nullptr; row = row->ParentRow())
            positions.push_back(row->Position());
        std::reverse(positions.begin(), positions.end());
        return positions;
    };
    return path(a) < path(b);
}

std::vector<TTreeGridRow*> TTreeGrid::SelectedRows() const
{
    std::vector<TTreeGridRow*> rows;
    const QModelIndexList indexes = selectionModel()->selectedRows(0);
    rows.reserve(static_cast<size_t>(indexes.size()));
    for (const QModelIndex& index : indexes)
        if (TTreeGridRow* row = FModel->RowOf(index))
            rows.push_back(row);
    std::sort(rows.begin(), rows.end(), RowBefore);
    return rows;
}

TTreeGridRow* TTreeGrid::FirstSelectedRow() const
{
    TTreeGridRow* first = nullptr;
    const QModelIndexList indexes = selectionModel()->selectedRows(0);
    for (const QModelIndex& index : indexes) {
        TTreeGridRow* row = FModel->RowOf(index);
        if (row != nullptr && (first == nullptr || RowBefore(row, first)))
            first = row;
    }
    return first;
}

void TTreeGrid::ClearRows()
{
    FModel->Clear();
}

void TTreeGrid::RebuildRows(const TFileSystemNode* FocusNode, const std::function<void()>& AfterReset)
{
    FInRebuild = true;
    FModel->Clear();
    if (AfterReset)
        AfterReset();
    FModel->ResetWithRootRow();
    std::vector<TTreeGridRow*> toExpand;
    std::vector<TTreeGridRow*> toSpan;
    QItemSelection selection;
    TTreeGridRow* focus = nullptr;
    // Each row's states; only rows that open go on the stack (a node is
    // shown by one row at most, so the order of the visits does not matter).
    std::vector<TTreeGridRow*> stack;
    const auto visit = [&](TTreeGridRow* Row) {
        if (Row->InitialSelected)
            selection.select(FModel->IndexOf(Row, 0), FModel->IndexOf(Row, tgcColumnCount - 1));
        if (focus == nullptr && FocusNode != nullptr && Row->Node == FocusNode)
            focus = Row;
        if (Row->EmptyCells)
            toSpan.push_back(Row);
        if (Row->InitialExpanded && Row->HasChildren && Row->Level() < TreeGridMaxOpenLevel)
            stack.push_back(Row);
    };
    visit(FModel->RootRow());
    while (!stack.empty()) {
        TTreeGridRow* row = stack.back();
        stack.pop_back();
        FModel->InitChildren(row);
        toExpand.push_back(row);
        for (int i = 0; i < row->ChildCount(); ++i)
            visit(row->Child(i));
    }
    // The view lays out once, when next asked.
    for (TTreeGridRow* row : toExpand)
        expand(FModel->IndexOf(row));
    for (TTreeGridRow* row : toSpan)
        row->FSpanned = true;
    if (!selection.isEmpty())
        selectionModel()->select(selection, QItemSelectionModel::Select);
    if (focus != nullptr)
        selectionModel()->setCurrentIndex(FModel->IndexOf(focus), QItemSelectionModel::NoUpdate);
    FInRebuild = false;
}

bool TTreeGrid::RefreshRows()
{
    TTreeGridRow* root = FModel->RootRow();
    if (root == nullptr)
        return false;
    int budget = TreeGridNewRowsPerRefresh;
    bool more = false;
    FInRebuild = true;
    const TTreeGridRow* focused = FocusedRow();
    const TFileSystemNode* focusNode = focused != nullptr ? focused->Node : nullptr;
    bool changed = false;               // rows came, went, moved, opened or closed
    std::vector<TTreeGridRow*> spans;   // rows whose emptiness may have changed
    std::vector<TTreeGridRow*> buttons; // closed rows whose expand button may have changed
    const auto readStates = [&](TTreeGridRow* Parent, TTreeGridRow* Row) {
        const bool hadChildren = Row->HasChildren;
        FModel->ReadStates(Parent, *Row);
        spans.push_back(Row);
        if (hadChildren != Row->HasChildren)
            buttons.push_back(Row);
    };
    readStates(nullptr, root);
    // Parents before their children: a row's children are only looked at
    // once the row itself is in line with its node's child list, so that no
    // row of a node that left is read.
    std::vector<TTreeGridRow*> stack{root};
    std::vector<TTreeGridRow*> newRows;
    while (!stack.empty()) {
        TTreeGridRow* row = stack.back();
        stack.pop_back();
        const bool open = row->InitialExpanded && row->HasChildren && row->Level() < TreeGridMaxOpenLevel;
        if (!open) {
            // A closed row's children are made again when it opens.
            if (row->FExpanded) {
                collapse(FModel->IndexOf(row));
                row->FExpanded = false;
                changed = true;
            }
            changed |= row->FChildrenInitialised && row->HasChildRows();
            FModel->DropChildren(row);
            continue;
        }
        newRows.clear();
        if (!row->FExpanded) {
            // Opened by its node: its children are made now, sorted.
            changed |= row->FChildrenInitialised && row->HasChildRows();
            FModel->DropChildren(row);
            FModel->InitChildren(row);
            expand(FModel->IndexOf(row));
            row->FExpanded = true;
            changed = true;
            for (int i = 0; i < row->ChildCount(); ++i)
                newRows.push_back(row->Child(i));
        } else {
            changed |= FModel->UpdateChildren(row, newRows, budget, more);
            // The containers that were there before: new rows come last.
            size_t newContainers = 0;
            for (const TTreeGridRow* child : newRows)
                newContainers += child->Container ? 1 : 0;
            const std::vector<TTreeGridRow*>& containers = row->ContainerChildren();
            const size_t kept = containers.size() - newContainers;
            for (size_t i = 0; i < kept; ++i)
                readStates(row, containers[i]);
            changed |= FModel->ResortChildren(row, static_cast<int>(newRows.size()));
        }
        for (TTreeGridRow* child : newRows)
            if (child->EmptyCells)
                spans.push_back(child);
        for (TTreeGridRow* child : row->ContainerChildren())
            stack.push_back(child);
    }
    for (TTreeGridRow* row : spans)
        UpdateSpan(row);
    for (TTreeGridRow* row : buttons)
        if (!row->FChildrenInitialised) {
            // The view keeps whether a row has children; a pending layout
            // reads it again anyway.
            const QModelIndex index = FModel->IndexOf(row);
            emit FModel->dataChanged(index, index);
        }
    // The focused row went: no row is focused, as after a rebuild.
    if (focusNode != nullptr) {
        const TTreeGridRow* now = FocusedRow();
        if (now == nullptr || now->Node != focusNode)
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    if (!changed)
        ReportVisibleRowsChanged();
    FInRebuild = false;
    return more;
}

void TTreeGrid::UpdateSpan(TTreeGridRow* Row)
{
    const bool empty = Row->EmptyCells;
    if (empty == Row->FSpanned)
        return;
    Row->FSpanned = empty;
    UpdateRow(Row);
}

void TTreeGrid::ReportVisibleRowsChanged()
{
    // The texts are read from the nodes when painted: the rows on screen are
    // all that can show a change now. Each run of rows of one parent is one
    // signal.
    QModelIndex first;
    QModelIndex last;
    const auto report = [&] {
        if (first.isValid())
            emit FModel->dataChanged(first, last.siblingAtColumn(tgcColumnCount - 1));
    };
    ForEachRowOnScreen([&](const QModelIndex& Index) {
        const QModelIndex row = Index.siblingAtColumn(0);
        if (first.isValid() && row.parent() == first.parent() && row.row() == last.row() + 1) {
            last = row;
        } else {
            report();
            first = row;
            last = row;
        }
    });
    report();
}

void TTreeGrid::SpanEmptyChildren(TTreeGridRow* Row)
{
    QItemSelection selection;
    for (int i = 0; i < Row->ChildCount(); ++i) {
        TTreeGridRow* child = Row->Child(i);
        if (child->EmptyCells)
            child->FSpanned = true;
        if (child->InitialSelected) {
            child->InitialSelected = false;
            selection.select(FModel->IndexOf(child, 0), FModel->IndexOf(child, tgcColumnCount - 1));
        }
    }
    if (!selection.isEmpty())
        selectionModel()->select(selection, QItemSelectionModel::Select);
}

void TTreeGrid::OnExpanded(const QModelIndex& Index)
{
    TTreeGridRow* row = FModel->RowOf(Index);
    if (row == nullptr)
        return;
    if (row->Level() >= TreeGridMaxOpenLevel) {
        collapse(Index);
        return;
    }
    row->FExpanded = true;
    if (FInRebuild)
        return;
    // The view may lay the row out later; its rows are made now so that
    // they can be sorted, spanned and selected.
    FModel->InitChildren(row);
    FEvents.VirtualFileTreeExpanding(*row);
    FEvents.VirtualFileTreeExpanded(*row);
    SpanEmptyChildren(row);
}

void TTreeGrid::OnCollapsed(const QModelIndex& Index)
{
    TTreeGridRow* row = FModel->RowOf(Index);
    if (row == nullptr)
        return;
    row->FExpanded = false;
    FModel->ForgetFreshChildren(row);
    if (!FInRebuild)
        FEvents.VirtualFileTreeCollapsed(*row);
}

void TTreeGrid::SortTree(int Column, TSortDirection Direction)
{
    FModel->SetSort(Column, Direction);
    FModel->SortRows(nullptr, true);
    header()->setSortIndicator(Column, Direction == sdAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TTreeGrid::keyboardSearch(const QString& search)
{
    if (search.isEmpty())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - FSearchTime > QApplication::keyboardInputInterval())
        FSearchText.clear();
    FSearchTime = now;
    FSearchText += search;

    std::vector<TTreeGridRow*> rows;
    ForEachVisibleRow([&rows](TTreeGridRow* row) {
        rows.push_back(row);
        return true;
    });
    if (rows.empty())
        return;
    const TTreeGridRow* current = FocusedRow();
    size_t start = 0;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == current) {
            // A new search moves on from the focused row; a longer text may
            // still match the focused row itself.
            start = FSearchText.size() == 1 ? i + 1 : i;
            break;
        }
    for (size_t n = 0; n < rows.size(); ++n) {
        TTreeGridRow* row = rows[(start + n) % rows.size()];
        if (FEvents.VirtualFileTreeIncrementalSearch(*row, FSearchText) == 0) {
            const QModelIndex index = FModel->IndexOf(row);
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
            scrollTo(index);
            return;
        }
    }
}

bool TTreeGrid::ExpandAll(TTreeGridRow* Row)
{
    if (Row == nullptr)
        return true;
    // The view only records what opens and lays the rows out once, after.
    scheduleDelayedItemsLayout();
    bool complete = true;
    std::vector<TTreeGridRow*> stack{Row};
    while (!stack.empty()) {
        TTreeGridRow* row = stack.back();
        stack.pop_back();
        if (!row->HasChildren)
            continue;
        if (row->Level() >= TreeGridMaxOpenLevel) {
            complete = false;
            continue;
        }
        expand(FModel->IndexOf(row)); // an open row's children are made here
        FModel->InitChildren(row);
        for (int i = row->ChildCount() - 1; i >= 0; --i)
            stack.push_back(row->Child(i));
    }
    if (!complete)
        emit ExpandAllStopped(TreeGridMaxOpenLevel);
    return complete;
}

void TTreeGrid::keyPressEvent(QKeyEvent* event)
{
    // "*" opens everything below the focused row; Qt's own handling lays
    // the rows out one stack frame per level.
    if (event->key() == Qt::Key_Asterisk && !(event->modifiers() & Qt::ControlModifier)) {
        ExpandAll(FocusedRow());
        event->accept();
        return;
    }
    TTreeGridView::keyPressEvent(event);
}

void TTreeGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    TTreeGridView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        FEvents.VirtualFileTreeDblClick();
}

void TTreeGrid::mouseReleaseEvent(QMouseEvent* event)
{
    TTreeGridView::mouseReleaseEvent(event);
    FEvents.VirtualFileTreeMouseUp(event->button(), event->modifiers(), event->position().toPoint());
}

void TTreeGrid::SetScrollOffsets(int Horizontal, int Vertical)
{
    executeDelayedItemsLayout();
    horizontalScrollBar()->setValue(Horizontal);
    verticalScrollBar()->setValue(Vertical);
}

void TTreeGrid::paintEvent(QPaintEvent* event)
{
    ++FPaintCycle;
    TTreeGridView::paintEvent(event);
}

void TTreeGrid::focusInEvent(QFocusEvent* event)
{
    FInFocusIn = true;
    TTreeGridView::focusInEvent(event);
    FInFocusIn = false;
}

void TTreeGrid::resizeEvent(QResizeEvent* event)
{
    TTreeGridView::resizeEvent(event);
    FitPercentColumn();
}

void TTreeGrid::updateGeometries()
{
    // Also when a scroll bar came or went, which changes the width left.
    TTreeGridView::updateGeometries();
    FitPercentColumn();
}

// The percentage column takes the width left over by the other columns.
void TTreeGrid::FitPercentColumn()
{
    QHeaderView* head = header();
    if (head->isSectionHidden(tgcPercent))
        return;
    int others = 0;
    for (int i = 0; i < tgcColumnCount; ++i)
        if (i != tgcPercent && !head->isSectionHidden(i))
            others += head->sectionSize(i);
    head->resizeSection(tgcPercent, std::max(head->minimumSectionSize(), viewport()->width() - others));
}
