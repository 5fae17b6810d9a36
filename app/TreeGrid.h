#pragma once

// The tree grid widget (GUI thread only); its rows: app/TreeGridModel.h;
// how they are laid out and painted: app/TreeGridView.h.

#include "app/TreeGridModel.h"
#include "app/TreeGridView.h"

#include <functional>
#include <vector>

// The tree grid of the main window (VirtualFileTree).
class TTreeGrid : public TTreeGridView
{
    Q_OBJECT
public:
    explicit TTreeGrid(TTreeGridEvents& Events, QWidget* Parent = nullptr);

    TTreeGridModel& Model() const { return *FModel; }
    TTreeGridRow* FocusedRow() const;
    // Selected rows in the grid's row order.
    std::vector<TTreeGridRow*> SelectedRows() const;
    TTreeGridRow* FirstSelectedRow() const;

    // Removes all rows and makes one root row; then opens the rows that start
    // expanded, selects the rows that start selected and focuses the first
    // visible row whose node is FocusNode. Visits only visible rows.
    // AfterReset runs once the old rows are gone and before any new row reads
    // the model (the moment to free nodes that only old rows referred to).
    void RebuildRows(const TFileSystemNode* FocusNode, const std::function<void()>& AfterReset = {});
    // Brings the rows in line with the model, keeping the rows of nodes that
    // are still there, with their selection, focus and open state: rows of
    // new nodes come in their sorted place, rows of nodes that left go, rows
    // open and close as their nodes say, and rows are sorted again where keys
    // changed. An unchanged folder costs about the rows on screen. The root
    // row must show the same node as before. Rows for new nodes are made up
    // to TreeGridNewRowsPerRefresh; returns whether nodes were left for the
    // next refresh.
    bool RefreshRows();
    // Removes all rows (the grid shows nothing).
    void ClearRows();
    // Visible rows in display order (each ancestor expanded).
    template <typename F> void ForEachVisibleRow(F Visit) const;
    // The rows on screen, top to bottom: Visit gets each row's index in the
    // column at the viewport's left edge.
    template <typename F> void ForEachRowOnScreen(F Visit) const;
    // Sorts the whole grid by the given column and direction (header click).
    void SortTree(int Column, TSortDirection Direction);
    void SetColumnTitles(const QStringList& Titles);
    bool InRebuild() const { return FInRebuild; }
    // Lays out pending changes, then sets the scroll offsets (clamped).
    void SetScrollOffsets(int Horizontal, int Vertical);
    // Counts paint events: values that are the same for every row of one
    // paint can be computed once per cycle.
    int PaintCycle() const { return FPaintCycle; }

    void keyboardSearch(const QString& search) override;
    // Opens Row and every row below it, level by level without recursion,
    // down to TreeGridMaxOpenLevel; returns false when rows at that level
    // with children were left closed.
    bool ExpandAll(TTreeGridRow* Row);

signals:
    void RowDoubleClicked();
    // Expanding everything stopped at TreeGridMaxOpenLevel.
    void ExpandAllStopped(int Level);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnExpanded(const QModelIndex& Index);
    void OnCollapsed(const QModelIndex& Index);
    void SpanEmptyChildren(TTreeGridRow* Row);
    // Spans or unspans the row as its emptiness says now.
    void UpdateSpan(TTreeGridRow* Row);
    // Repaints the rows on screen through the model's dataChanged.
    void ReportVisibleRowsChanged();
    void FitPercentColumn();

    TTreeGridEvents& FEvents;
    TTreeGridModel* FModel;
    bool FInRebuild = false;
    bool FInFocusIn = false;
    int FPaintCycle = 0;
    QString FSearchText;
    qint64 FSearchTime = 0;
};

template <typename F> void TTreeGrid::ForEachVisibleRow(F Visit) const
{
    TTreeGridRow* root = FModel->RootRow();
    if (root == nullptr)
        return;
    std::vector<TTreeGridRow*> stack{root};
    while (!stack.empty()) {
        TTreeGridRow* row = stack.back();
        stack.pop_back();
        if (!Visit(row))
            return;
        if (row->Expanded() && row->ChildrenInitialised())
            for (int i = row->ChildCount() - 1; i >= 0; --i)
                stack.push_back(row->Child(i));
    }
}

template <typename F> void TTreeGrid::ForEachRowOnScreen(F Visit) const
{
    for (const QModelIndex& index : IndexesOnScreen(LeftColumn()))
        Visit(index);
}
