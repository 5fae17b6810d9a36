#pragma once

// Where the grid's rows live. GUI thread only.

#include "app/TreeGridRow.h"

#include <cstddef>
#include <memory>
#include <vector>

// Rows in blocks of a few thousand, so that a folder of a million files costs
// a few hundred allocations instead of a million, and letting all rows go
// costs one pass over the blocks. A freed row's place is reused by the next
// row made. Rows never move: QModelIndex internal pointers stay valid while
// the row lives.
class TTreeGridRowStore
{
public:
    TTreeGridRowStore() = default;
    TTreeGridRowStore(const TTreeGridRowStore&) = delete;
    TTreeGridRowStore& operator=(const TTreeGridRowStore&) = delete;
    ~TTreeGridRowStore() = default; // the owner clears it while its rows can be reached

    // A new row (default states).
    TTreeGridRow* Make();
    // Frees Row and every row below it.
    void Free(TTreeGridRow* Row);
    // Frees every row; Top, a row of the caller's own that is not in the
    // store, loses its children.
    void Clear(TTreeGridRow& Top);
    // Number of rows alive.
    size_t Count() const { return FLive; }

private:
    static constexpr size_t BlockRows = 4096;
    struct TSlot
    {
        alignas(TTreeGridRow) std::byte Bytes[sizeof(TTreeGridRow)];
    };
    void FreeOne(TTreeGridRow* Row);

    std::vector<std::unique_ptr<TSlot[]>> FBlocks;
    size_t FUsedInLast = BlockRows; // slots handed out of the last block
    std::vector<TTreeGridRow*> FFree;
    size_t FLive = 0;
};
