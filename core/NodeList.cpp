#include "core/NodeList.h"

#include "core/FileSystemNode.h"
#include "core/NodeArena.h"
#include "core/RetireList.h"
#include "core/SysUtils.h"

#include <QString>

#include <algorithm>
#include <new>

struct TMemNodeList::TBlock
{
    uint32_t Capacity; // items follow the header
    uint32_t InArena;  // small blocks live with the nodes, large ones in malloc
    std::atomic<TFileSystemNode*>* Slots()
    {
        return reinterpret_cast<std::atomic<TFileSystemNode*>*>(this + 1);
    }

    static constexpr size_t MaxArenaBytes = 16 * 1024;

    static TBlock* Create(size_t capacity)
    {
        if (capacity > UINT32_MAX / 2)
            throw std::bad_alloc();
        const size_t bytes = sizeof(TBlock) + capacity * sizeof(std::atomic<TFileSystemNode*>);
        const bool inArena = bytes <= MaxArenaBytes;
        void* memory = inArena ? AllocateNodeMemory(bytes) : std::malloc(bytes);
        if (!memory)
            throw std::bad_alloc();
        auto* block = ::new (memory) TBlock{static_cast<uint32_t>(capacity), inArena ? 1u : 0u};
        auto* items = block->Slots();
        for (size_t i = 0; i < capacity; ++i)
            ::new (&items[i]) std::atomic<TFileSystemNode*>(nullptr);
        return block;
    }
    static void Free(void* memory)
    {
        auto* block = static_cast<TBlock*>(memory);
        if (!block)
            return;
        if (block->InArena)
            FreeNodeMemory(block);
        else
            std::free(block);
    }
};

TMemNodeList::TMemNodeList() = default;

TMemNodeList::~TMemNodeList()
{
    for (TFileSystemNode* node : ExtractAll())
        FreeNodeTree(node);
    TBlock::Free(FBlock.load(std::memory_order_relaxed));
}

void TMemNodeList::Reserve(size_t Needed)
{
    TBlock* old = Block();
    const size_t capacity = old ? old->Capacity : 0;
    if (Needed <= capacity)
        return;
    const size_t count = FCount.load(std::memory_order_relaxed);
    TBlock* fresh = TBlock::Create(Needed);
    for (size_t i = 0; i < count; ++i)
        fresh->Slots()[i].store(old->Slots()[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    FBlock.store(fresh, std::memory_order_release);
    // A reader in another thread may still be reading the old items.
    if (old)
        RetiredNodes().RetireMemory(old, &TBlock::Free);
}

void TMemNodeList::Trim()
{
    TBlock* old = Block();
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    // Only a malloc'd block gives its spare room back when freed: an arena
    // block's bytes stay carved until its whole chunk is empty.
    if (!old || old->InArena || old->Capacity == count)
        return;
    TBlock* fresh = count > 0 ? TBlock::Create(count) : nullptr;
    for (uint32_t i = 0; i < count; ++i)
        fresh->Slots()[i].store(old->Slots()[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    FBlock.store(fresh, std::memory_order_release);
    // A reader in another thread may still be reading the old items.
    RetiredNodes().RetireMemory(old, &TBlock::Free);
}

int TMemNodeList::Add(TFileSystemNode* Node)
{
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    TBlock* block = Block();
    const size_t capacity = block ? block->Capacity : 0;
    // One at a time: room for a few more, growing by half.
    if (count >= capacity)
        Reserve(std::max<size_t>({size_t(count) + 1, capacity + capacity / 2, 4}));
    Block()->Slots()[count].store(Node, std::memory_order_release);
    FCount.store(count + 1, std::memory_order_release);
    return static_cast<int>(count);
}

void TMemNodeList::AddRange(TFileSystemNode* const* Nodes, size_t Count)
{
    if (Count == 0)
        return;
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    const size_t needed = size_t(count) + Count;
    TBlock* block = Block();
    // A batch into an empty list gets exactly its size: most folders are
    // listed in one batch and never grow afterwards.
    if (!block || block->Capacity < needed)
        Reserve(count == 0 ? needed : std::max(needed, size_t(block ? block->Capacity : 0) * 2));
    auto* items = Block()->Slots();
    for (size_t i = 0; i < Count; ++i)
        items[count + i].store(Nodes[i], std::memory_order_release);
    FCount.store(static_cast<uint32_t>(needed), std::memory_order_release);
}

TFileSystemNode* TMemNodeList::Extract(int Index)
{
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    if (Index < 0 || static_cast<uint32_t>(Index) >= count)
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(Index));
    auto* items = Block()->Slots();
    TFileSystemNode* node = items[Index].load(std::memory_order_relaxed);
    // Shifting leaves a live node in every slot a reader may still look at.
    for (uint32_t i = static_cast<uint32_t>(Index); i + 1 < count; ++i)
        items[i].store(items[i + 1].load(std::memory_order_relaxed), std::memory_order_release);
    FCount.store(count - 1, std::memory_order_release);
    return node;
}

std::vector<TFileSystemNode*> TMemNodeList::ExtractAll()
{
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    std::vector<TFileSystemNode*> nodes;
    nodes.reserve(count);
    if (TBlock* block = Block())
        for (uint32_t i = 0; i < count; ++i)
            nodes.push_back(block->Slots()[i].load(std::memory_order_relaxed));
    FCount.store(0, std::memory_order_release);
    return nodes;
}

int TMemNodeList::IndexOf(const TFileSystemNode* Node) const
{
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    if (TBlock* block = Block())
        for (uint32_t i = 0; i < count; ++i)
            if (block->Slots()[i].load(std::memory_order_relaxed) == Node)
                return static_cast<int>(i);
    return -1;
}

TFileSystemNode* TMemNodeList::Items(int Index) const
{
    const uint32_t count = FCount.load(std::memory_order_acquire);
    TFileSystemNode* node = nullptr;
    if (Index >= 0 && static_cast<uint32_t>(Index) < count)
        node = Block()->Slots()[Index].load(std::memory_order_acquire);
    if (!node)
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return node;
}

TFileSystemNode* TMemNodeList::UnlockedItem(int Index) const
{
    const uint32_t count = FCount.load(std::memory_order_acquire);
    if (Index < 0 || static_cast<uint32_t>(Index) >= count)
        return nullptr;
    TBlock* block = Block();
    if (!block || static_cast<uint32_t>(Index) >= block->Capacity)
        return nullptr;
    return block->Slots()[Index].load(std::memory_order_acquire);
}

void TMemNodeList::CustomSort(
    const std::function<bool(const TFileSystemNode*, const TFileSystemNode*)>& Compare)
{
    std::vector<TFileSystemNode*> nodes;
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    TBlock* block = Block();
    if (!block)
        return;
    nodes.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        nodes.push_back(block->Slots()[i].load(std::memory_order_relaxed));
    std::stable_sort(nodes.begin(), nodes.end(), Compare);
    for (uint32_t i = 0; i < count; ++i)
        block->Slots()[i].store(nodes[i], std::memory_order_release);
}
