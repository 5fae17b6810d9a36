#pragma once

// One row of the tree grid and the children it has made. GUI thread only;
// rows belong to the model's row store (app/TreeGridRowStore.h).

#include "core/HugePageAllocator.h"
#include "core/TreeTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

class TTreeGridRow;

// A list of rows; a folder of a million files has one of 8 MB.
using TTreeGridRowList = std::vector<TTreeGridRow*, THugePageAllocator<TTreeGridRow*>>;
// Per row of such a list, 1 for a row that is no container.
using TTreeGridLeafList = std::vector<uint8_t, THugePageAllocator<uint8_t>>;

// The children of a container row, as made from its node's child list.
struct TTreeGridChildRows
{
    TTreeGridRowList Rows; // display order
    // Per row, in display order: 1 when it is no container. Indexes and the
    // view's layout read here whether a row can have children, without
    // touching the rows.
    TTreeGridLeafList Leaves;
    std::vector<TTreeGridRow*> Containers; // the rows that are containers
    // A row's kept position holds when its FNumbered is this, which changes
    // whenever the rows' positions change.
    uint32_t Numbering = 0;
    // The node's child list as last read: its length and its last node.
    int KnownCount = 0;
    const TFileSystemNode* KnownLast = nullptr;
};

// One row of the grid. It holds its model node and, for a container, the
// children of that node as they were when last read: when the view first
// asks for them, and at each refresh, which keeps the rows of nodes still
// there, adds rows for new nodes and removes the rows of nodes that left.
// Between two refreshes the grid never reads the model's child list behind
// what it read. QModelIndex internal pointers are rows, never model nodes.
// A file's row is small and owns nothing: a folder of a million files makes
// a million of them.
class TTreeGridRow
{
public:
    TFileSystemNode* Node = nullptr;
    // States read from the node when the row is made; a container's are read
    // again at each refresh. (Bit fields: a million rows are 48 bytes each.)
    bool Container : 1 = false;       // the node can hold children
    bool HasChildren : 1 = false;     // show an expand button
    bool InitialExpanded : 1 = false; // open the row when it becomes visible
    bool InitialSelected : 1 = false; // select the row during a rebuild
    bool EmptyCells : 1 = false;      // only the name has a text: it runs across the row

    TTreeGridRow* ParentRow() const { return FParent; }
    // Position of the row among its parent's rows (display order). A
    // reorder only marks the positions of the rows it moved as out of date;
    // the first row asked for then numbers all its siblings.
    int Position() const
    {
        if (FParent != nullptr && FNumbered != FParent->FKids->Numbering)
            FParent->NumberChildren();
        return FPosition;
    }
    // Level of the row: 0 for the root row, 1 for its children and so on.
    int Level() const { return FLevel; }
    // Position of the row's node in its parent node's child list, as last read.
    int ModelIndex() const { return FModelIndex; }
    bool ChildrenInitialised() const { return FChildrenInitialised; }
    int ChildCount() const { return FKids ? static_cast<int>(FKids->Rows.size()) : 0; }
    TTreeGridRow* Child(int i) const { return FKids->Rows[static_cast<size_t>(i)]; }
    bool Expanded() const { return FExpanded; }
    // True for the grid's one root row.
    bool IsRoot() const { return FParent != nullptr && FParent->FParent == nullptr; }
    // The node's child list as last read: its length and its last node (the
    // rows of its children hold the others).
    int KnownChildCount() const { return FKids ? FKids->KnownCount : 0; }
    const TFileSystemNode* KnownLastChild() const { return FKids ? FKids->KnownLast : nullptr; }

private:
    friend class TTreeGridModel;
    friend class TTreeGrid;
    friend class TTreeGridView;
    friend class TTreeGridLayout;
    friend class TTreeGridRowStore;
    // Numbers the children's positions.
    void NumberChildren() const;
    // The children, made when first needed.
    TTreeGridChildRows& Kids()
    {
        if (!FKids)
            FKids = std::make_unique<TTreeGridChildRows>();
        return *FKids;
    }
    bool HasChildRows() const { return FKids && !FKids->Rows.empty(); }
    // The child rows that are containers (none while no child rows are made).
    const std::vector<TTreeGridRow*>& ContainerChildren() const;

    // Members in an order that leaves no gaps.
    bool FChildrenInitialised : 1 = false;
    bool FExpanded : 1 = false;
    bool FFreshChildren : 1 = false;  // sorted when made, not re-sorted since opening
    bool FTiesInListOrder : 1 = true; // rows of equal keys follow the node's child list
    bool FSpanned : 1 = false;        // the name runs across the row
    bool FGone : 1 = false;           // being removed
    uint16_t FLevel = 0;              // rows open no deeper than TreeGridMaxOpenLevel
    mutable int FPosition = 0;
    mutable uint32_t FNumbered = 0;
    int FModelIndex = 0;
    TTreeGridRow* FParent = nullptr;
    std::unique_ptr<TTreeGridChildRows> FKids;
    int64_t FSortKey = 0; // the numeric sort key as last read
};
