/*
 * Keeps rows in blocks of slots: Make reuses the most recently freed slot, otherwise takes the
 * next unused slot of the last block, adding a block when that one is full. Free returns a
 * subtree's slots to the free list, and Clear drops every block at once. Under AddressSanitizer a
 * freed slot stays poisoned until it is made again.
 */
#include "app/TreeGridRowStore.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QUORVEX_POISON(P, N) ASAN_POISON_MEMORY_REGION(P, N)
#define QUORVEX_UNPOISON(P, N) ASAN_UNPOISON_MEMORY_REGION(P, N)
#else
#define QUORVEX_POISON(P, N) ((void)(P), (void)(N))
#define QUORVEX_UNPOISON(P, N) ((void)(P), (void)(N))
#endif

void TTreeGridRowStore::PrepareRoomFor(size_t Rows) const
{
    // Rows that can be made without a new block: the free slots plus the unused rest of the last
    // block (with no block yet, only the free slots).
    const size_t left = FFree.size() + (FBlocks.empty() ? 0 : FBlocks.back().get_deleter().Rows - FUsedInLast);
    if (left < Rows)
        THugePageAllocator<TSlot>::Prepare(LargeBlockRows);
}

void TTreeGridRowStore::AddBlock()
{
    const size_t rows = FBlocks.empty() ? FirstBlockRows : LargeBlockRows;
    FBlocks.push_back(TBlock(THugePageAllocator<TSlot>().allocate(rows), TBlockFree{rows}));
    FUsedInLast = 0;
}

TTreeGridRow* TTreeGridRowStore::Make()
{
    void* place;
    if (!FFree.empty()) {
        place = FFree.back();
        FFree.pop_back();
    } else {
        if (FBlocks.empty() || FUsedInLast == FBlocks.back().get_deleter().Rows)
            AddBlock();
        place = &FBlocks.back()[FUsedInLast++];
    }
    // A reused slot was poisoned when it was freed, so it is unpoisoned before the row is built in
    // it.
    QUORVEX_UNPOISON(place, sizeof(TTreeGridRow));
    ++FLive;
    return new (place) TTreeGridRow();
}

void TTreeGridRowStore::FreeOne(TTreeGridRow* Row)
{
    Row->~TTreeGridRow();
    QUORVEX_POISON(Row, sizeof(TTreeGridRow));
    FFree.push_back(Row);
    --FLive;
}

void TTreeGridRowStore::Free(TTreeGridRow* Row)
{
    // Level by level: trees deeper than the stack are freed too.
    std::vector<TTreeGridRow*> pending{Row};
    while (!pending.empty()) {
        TTreeGridRow* row = pending.back();
        pending.pop_back();
        // The children are copied into pending before FreeOne destroys this row and its child
        // list.
        if (row->FKids)
            pending.insert(pending.end(), row->FKids->Rows.begin(), row->FKids->Rows.end());
        FreeOne(row);
    }
}

void TTreeGridRowStore::Clear(TTreeGridRow& Top)
{
    // Only child lists need freeing; the rows' places go with their blocks.
    std::vector<std::unique_ptr<TTreeGridChildRows>> pending;
    if (Top.FKids)
        pending.push_back(std::move(Top.FKids));
    while (!pending.empty()) {
        // Row destructors are not run here. Each list's grandchild lists are moved out before the
        // list dies, so no destruction recurses down the tree.
        const std::unique_ptr<TTreeGridChildRows> kids = std::move(pending.back());
        pending.pop_back();
        for (TTreeGridRow* row : kids->Rows)
            if (row->FKids)
                pending.push_back(std::move(row->FKids));
    }
    // Blocks are unpoisoned before they go back to the allocator.
    for (const TBlock& block : FBlocks)
        QUORVEX_UNPOISON(block.get(), sizeof(TSlot) * block.get_deleter().Rows);
    FBlocks.clear();
    FFree.clear();
    FUsedInLast = 0;
    FLive = 0;
}
