#pragma once

// Where the grid's rows live. GUI thread only.

#include "app/TreeGridRow.h"
#include "core/HugePageAllocator.h"

#include <cstddef>
#include <memory>
#include <vector>

// Rows in blocks, so that a folder of a million files costs a few
// allocations instead of a million, and letting all rows go costs one pass
// over the child lists. A freed row's place is reused by the next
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
    // Has the next block made ready ahead (core/HugePageReserve.h) when
    // fewer than Rows rows can be made before it is needed.
    void PrepareRoomFor(size_t Rows) const;
    // Frees Row and every row below it.
    void Free(TTreeGridRow* Row);
    // Frees every row; Top, a row of the caller's own that is not in the
    // store, loses its children.
    void Clear(TTreeGridRow& Top);
    // Number of rows alive.
    size_t Count() const { return FLive; }

private:
    struct TSlot
    {
        alignas(TTreeGridRow) std::byte Bytes[sizeof(TTreeGridRow)];
    };
    // The first block is small; the others fill four huge pages (see
    // core/HugePageAllocator.h) up to less than one row.
    static constexpr size_t FirstBlockRows = 4096;
    static constexpr size_t LargeBlockRows = 4 * THugePageAllocator<TSlot>::HugePage / sizeof(TSlot);
    struct TBlockFree
    {
        size_t Rows = 0;
        void operator()(TSlot* Block) const { THugePageAllocator<TSlot>().deallocate(Block, Rows); }
    };
    using TBlock = std::unique_ptr<TSlot[], TBlockFree>;
    void FreeOne(TTreeGridRow* Row);
    void AddBlock();

    std::vector<TBlock> FBlocks;
    size_t FUsedInLast = 0; // slots handed out of the last block
    std::vector<TTreeGridRow*> FFree;
    size_t FLive = 0;
};
