#pragma once

// The rows of the tree grid: the model the view asks, the rows it makes
// lazily from the scan tree, and the events through which it asks its owner
// for texts, keys and states. GUI thread only; rows read nodes that scan
// threads may still be adding to (see core/FileSystemNode.h).

#include "app/TreeGridRow.h"
#include "app/TreeGridRowStore.h"
#include "core/TreeTypes.h"

#include <QAbstractItemModel>
#include <QCollatorSortKey>
#include <QColor>
#include <QIcon>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TTreeGridModel;

// The deepest level (the root row is level 0) whose rows the grid opens:
// each level indents a row further, and code that walks a row's ancestors
// stays bounded. Rows at this level show no expand button, and expanding
// everything stops here.
inline constexpr int TreeGridMaxOpenLevel = 1000;

// Fixed identities of the grid's columns; the display order can change.
enum TTreeGridColumn : int
{
    tgcName = 0,
    tgcSize = 1,
    tgcFileCount = 2,
    tgcPercent = 3,
    tgcDate = 4,
    tgcColumnCount = 5
};

// Rows made for new nodes by one refresh, over all folders: a folder that
// gains hundreds of thousands of files between two refreshes while it is
// scanned gets their rows over several turns of the event loop, each short.
inline constexpr int TreeGridNewRowsPerRefresh = 8192;

// The widths the grid's columns are designed for, by column identity.
inline constexpr int TreeGridDesignWidths[tgcColumnCount] = {196, 90, 100, 285, 105};

// The two texts a cell can have: its normal text and, in the name column, a
// second text painted after it (error text, free space).
enum TVSTTextType
{
    ttNormal,
    ttStatic
};

// What a read of a node's child list found, against what was read before.
enum class TTreeGridListChange
{
    Unchanged, // the list is as it was
    Appended,  // nodes came after the known ones, which are all still there
    Replaced,  // known nodes left: the read holds the whole list
    Busy       // another thread held the list: nothing was read
};

// A node's child list as read for its rows (a million entries for a large
// folder: large lists take huge pages).
using TTreeGridNodeList = std::vector<TFileSystemNode*, THugePageAllocator<TFileSystemNode*>>;

// Positions of rows among their siblings, as a sort lists them.
using TTreeGridPositions = std::vector<uint32_t, THugePageAllocator<uint32_t>>;

// The sort key of one row for one column, computed once per sort.
struct TTreeGridSortKey
{
    int64_t Number = 0;
    std::optional<QCollatorSortKey> Text;
};

// Font colour and style of a text, adjusted by the paint-text event.
struct TTreeGridTextStyle
{
    QColor Color;
    bool Italic = false;
};

// The events through which the grid asks its owner for everything it shows:
// the grid keeps no copy of the data.
class TTreeGridEvents
{
public:
    virtual ~TTreeGridEvents() = default;
    // A new row, and a container row again at each refresh: sets the states
    // read from the node. ParentRow is null for the root row, whose Node this
    // sets too; other rows come with their Node.
    virtual void VirtualFileTreeInitNode(TTreeGridRow* ParentRow, TTreeGridRow& Row) = 0;
    // Reads the child list of Row's node into Nodes, all of it at once.
    // KnownCount and KnownLast describe the list as read before (0 and null:
    // never read); the answer says what Nodes holds. Appended nodes are read
    // up to MaxAppended. Unless Wait, a list that another thread holds is
    // not waited for (a scan thread may hold a large folder's list for
    // milliseconds): the answer is Busy.
    virtual TTreeGridListChange VirtualFileTreeReadChildren(const TTreeGridRow& Row, int KnownCount,
                                                            const TFileSystemNode* KnownLast,
                                                            TTreeGridNodeList& Nodes,
                                                            int MaxAppended = INT_MAX, bool Wait = true) = 0;
    virtual QString VirtualFileTreeGetText(const TTreeGridRow& Row, int Column, TVSTTextType TextType) = 0;
    virtual void VirtualFileTreePaintText(TTreeGridTextStyle& Style, const TTreeGridRow& Row, int Column,
                                          TVSTTextType TextType, bool Selected) = 0;
    virtual void VirtualFileTreeAfterCellPaint(QPainter& Painter, const TTreeGridRow& Row, int Column,
                                               const QRect& CellRect, bool Selected) = 0;
    virtual bool VirtualFileTreeGetCellIsEmpty(const TTreeGridRow& Row, int Column) = 0;
    virtual TTreeGridSortKey VirtualFileTreeGetSortKey(const TFileSystemNode* Node, int Column) = 0;
    // The key of a numeric column (any but the name), without a text key.
    virtual int64_t VirtualFileTreeGetNumericSortKey(const TFileSystemNode* Node, int Column) = 0;
    virtual void VirtualFileTreeHeaderClick(int Column) = 0;
    virtual void VirtualFileTreeExpanding(TTreeGridRow& Row) = 0;
    virtual void VirtualFileTreeExpanded(TTreeGridRow& Row) = 0;
    virtual void VirtualFileTreeCollapsed(TTreeGridRow& Row) = 0;
    virtual void VirtualFileTreeChange(TTreeGridRow* Row) = 0;
    virtual int VirtualFileTreeIncrementalSearch(const TTreeGridRow& Row, const QString& SearchText) = 0;
    virtual void VirtualFileTreeDblClick() = 0;
    virtual void VirtualFileTreeMouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                                        const QPoint& Pos) = 0;
    // The image of a row in the name column (the icon layer refines it later).
    virtual QIcon VirtualFileTreeGetImage(const TTreeGridRow& Row) = 0;
};

// Compares two sort keys: negative, 0 or positive.
int CompareSortKeys(const TTreeGridSortKey& Key1, const TTreeGridSortKey& Key2);

// The grid's model: a tree of rows made lazily. A row's children are made all
// at once, when the view first asks for them, and sorted by the current sort
// column then; so work is proportional to the rows the view materialises.
// Rows are sorted by their key in the sort direction; rows of equal keys
// follow the node's child list when made or refreshed, and keep their order
// when the user sorts.
class TTreeGridModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit TTreeGridModel(TTreeGridEvents& Events, QObject* Parent = nullptr);
    ~TTreeGridModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Removes every row (the grid is empty afterwards).
    void Clear();
    // Removes every row and makes one root row.
    void ResetWithRootRow();
    TTreeGridRow* RootRow() const;
    // The invisible parent of the root row.
    TTreeGridRow* TopRow() const { return FTop.get(); }
    TTreeGridRow* RowOf(const QModelIndex& Index) const;
    QModelIndex IndexOf(const TTreeGridRow* Row, int Column = 0) const;
    // Reads the states of Row from its node (a new row, and a container
    // row again at each refresh); ParentRow is null for the root row.
    void ReadStates(TTreeGridRow* ParentRow, TTreeGridRow& Row) const;
    // Makes and sorts the children of a row if that has not happened yet.
    void InitChildren(TTreeGridRow* Row) const;
    // Removes the children of a row; they are made again when next asked for.
    void DropChildren(TTreeGridRow* Row);
    // Brings the children of an initialised row in line with its node's
    // child list: rows of nodes still there stay, rows of nodes that left go,
    // new nodes get rows at the end (appended to NewRows). Nodes appended to
    // the list get rows up to Budget, which is lessened by the rows made;
    // More tells that nodes were left for a later call, or that the list was
    // held by another thread and not read. Returns whether rows came or went.
    bool UpdateChildren(TTreeGridRow* Row, std::vector<TTreeGridRow*>& NewRows, int& Budget, bool& More);
    // After UpdateChildren: reads the keys of the container children again
    // and sorts the children when keys changed, rows came (the last
    // AddedRows children, which are merged into the others' order where
    // that order holds) or rows of equal keys do not follow the child list.
    // Returns whether the order changed.
    bool ResortChildren(TTreeGridRow* Row, int AddedRows);
    // Visits From (null: the root row) and every row below it whose children
    // are made, parents before their children, while Visit returns true.
    template <typename F> void ForEachParentRow(F Visit, TTreeGridRow* From = nullptr) const;
    // Sorts the materialised children of one row, or of every row (Row null).
    void SortRows(TTreeGridRow* Row, bool Recursive);
    // Before a row opens: sorts its children unless they were just made (and
    // so sorted already).
    void SortChildrenBeforeOpen(TTreeGridRow* Row);
    void ForgetFreshChildren(TTreeGridRow* Row) { Row->FFreshChildren = false; }

    int SortColumn() const { return FSortColumn; }
    TSortDirection SortDirection() const { return FSortDirection; }
    void SetSort(int Column, TSortDirection Direction);

    void SetColumnTitles(const QStringList& Titles);
    // Number of rows made since the last reset (for measurements and tests).
    int MaterialisedRows() const { return FMaterialisedRows; }
    // Number of rows alive, reachable or not (for tests).
    size_t RowsAlive() const { return FStore.Count(); }

private:
    // How rows of equal keys are ordered by a sort.
    enum TTieOrder
    {
        toListOrder,   // as the node's child list
        toDisplayOrder // as they are shown (a stable sort)
    };
    // Which numeric keys a sort reads from the nodes; the others are the
    // rows' kept keys.
    enum TKeyRead
    {
        krAll,
        krContainers,
        krNone
    };
    // The children of Row in sorted order (positions in Row's children);
    // empty when the order would not change. TiesInListOrder tells whether
    // rows of equal keys follow the child list in that order.
    TTreeGridPositions SortedOrder(TTreeGridRow* Row, TTieOrder Ties, TKeyRead Keys,
                                      bool& TiesInListOrder) const;
    // Puts Row's children in Order (their positions are numbered again when
    // next asked for).
    static void ApplyOrder(TTreeGridRow* Row, const TTreeGridPositions& Order);
    // Sorts the children after Kept, made since the last sort, into the
    // first Kept, which are in order (equal keys in list order), with the
    // signals of a reorder: the result of a whole sort, at the cost of
    // sorting the added rows and finding their places by halving; the kept
    // rows are not read. Returns whether the order changed.
    bool MergeAddedRows(TTreeGridRow* Row, size_t Kept);
    // Sorts Row's children (made just now: ties in list order).
    void SortNewChildren(TTreeGridRow* Row) const;
    // Makes rows for Nodes, the child list entries from FirstModelIndex on,
    // appended to Row's children.
    void AppendRows(TTreeGridRow* Row, const TTreeGridNodeList& Nodes, int FirstModelIndex) const;
    // Removes the rows at Positions (ascending) from Row's children, with the
    // signals of each run of neighbours.
    void RemoveRows(TTreeGridRow* Row, const std::vector<int>& Positions);
    void ReorderWithSignals(TTreeGridRow* Row, const TTreeGridPositions& Order);
    // Moves the persistent indexes From to their rows' current places.
    void RemapPersistentIndexes(const QModelIndexList& From);
    // The index of a row at Position; its internal id is the row's address
    // with the low bit set for a row that is no container.
    QModelIndex RowIndex(int Position, int Column, const TTreeGridRow* Row, bool Leaf) const
    {
        return createIndex(Position, Column, reinterpret_cast<quintptr>(Row) | (Leaf ? 1u : 0u));
    }
    static bool IsLeaf(const QModelIndex& Index) { return (Index.internalId() & 1u) != 0; }

    TTreeGridEvents& FEvents;
    mutable TTreeGridRowStore FStore;    // every row but the top
    std::unique_ptr<TTreeGridRow> FTop; // invisible parent of the root row
    int FSortColumn = tgcFileCount;
    TSortDirection FSortDirection = sdDescending;
    QStringList FTitles;
    mutable int FMaterialisedRows = 0;
};

template <typename F> void TTreeGridModel::ForEachParentRow(F Visit, TTreeGridRow* From) const
{
    TTreeGridRow* root = From != nullptr ? From : RootRow();
    if (root == nullptr)
        return;
    std::vector<TTreeGridRow*> stack{root};
    while (!stack.empty()) {
        TTreeGridRow* row = stack.back();
        stack.pop_back();
        if (!row->FChildrenInitialised || !row->FKids)
            continue;
        if (!Visit(row))
            return;
        for (TTreeGridRow* child : row->FKids->Containers)
            if (child->FChildrenInitialised && child->HasChildRows())
                stack.push_back(child);
    }
}
