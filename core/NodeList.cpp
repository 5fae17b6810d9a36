#include "core/NodeList.h"

#include "core/FileSystemNode.h"
#include "core/HugePageAllocator.h"
#include "core/NodeArena.h"
#include "core/RetireList.h"
#include "core/SysUtils.h"

#include <QString>

#include <algorithm>
#include <new>

// Slot storage has no header: its capacity is the list's. Storage up to
// MaxArenaBytes lives in the node arena, larger storage in malloc (aligned
// huge pages from 2 MiB on, freed with std::free all the same); the capacity
// tells which, so each kind has its own function for the retire list.
//
// A reader without the lock (UnlockedItem) must never read past the end of
// the storage it loads. It reads the count (acquire), then the storage
// (acquire). The writer publishes new storage before any count that needs it,
// so the storage a reader loads is the one published with the count it read,
// or a later one. Storage only grows, except in Trim, which shrinks it to the
// count only when no count ever published was larger: every later storage
// therefore holds at least as many slots as any count a reader can have read.
// Trim knows this from CountFellBit: it is set when the count goes down, and
// new storage from Reserve starts without it, being larger than the old
// storage and so than every count published before. Large storage is never
// moved by Trim: the huge pages past the count are given back in place, so
// a reader that read a higher count finds null slots there.

namespace {

constexpr size_t MaxArenaBytes = 16 * 1024;

bool InArena(size_t Capacity)
{
    return Capacity * sizeof(std::atomic<TFileSystemNode*>) <= MaxArenaBytes;
}

void FreeArenaSlots(void* Memory)
{
    FreeNodeMemory(Memory);
}

void FreeMallocSlots(void* Memory)
{
    std::free(Memory);
}

} // namespace

TMemNodeList::TSlot* TMemNodeList::CreateSlots(size_t Capacity)
{
    if (Capacity == 0)
        return nullptr;
    if (Capacity >= CountFellBit)
        throw std::bad_alloc();
    const size_t bytes = Capacity * sizeof(TSlot);
    // A folder of a million files has 8 MB of slots, made and filled while
    // its lock is held: huge pages spare thousands of page faults then.
    void* memory = InArena(Capacity)                         ? AllocateNodeMemory(bytes)
                   : bytes >= THugePageAllocator<TSlot>::HugePage ? AllocateHugePages(bytes)
                                                                 : std::malloc(bytes);
    if (!memory)
        throw std::bad_alloc();
    auto* items = static_cast<TSlot*>(memory);
    for (size_t i = 0; i < Capacity; ++i)
        ::new (&items[i]) TSlot(nullptr);
    return items;
}

void TMemNodeList::FreeSlots(TSlot* Slots, uint32_t Capacity)
{
    if (!Slots)
        return;
    if (InArena(Capacity))
        FreeArenaSlots(Slots);
    else
        FreeMallocSlots(Slots);
}

TMemNodeList::TMemNodeList() = default;

TMemNodeList::~TMemNodeList()
{
    for (TFileSystemNode* node : ExtractAll())
        FreeNodeTree(node);
    FreeSlots(FSlots.load(std::memory_order_relaxed), Capacity());
}

void TMemNodeList::MoveToSlots(size_t NewCapacity)
{
    TSlot* old = Slots();
    const uint32_t capacity = Capacity();
    const size_t count = FCount.load(std::memory_order_relaxed);
    TSlot* fresh = CreateSlots(NewCapacity);
    for (size_t i = 0; i < count; ++i)
        fresh[i].store(old[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    FSlots.store(fresh, std::memory_order_release);
    FCapacity = static_cast<uint32_t>(NewCapacity);
    // A reader in another thread may still be reading the old items.
    if (old)
        RetiredNodes().RetireMemory(old, InArena(capacity) ? &FreeArenaSlots : &FreeMallocSlots);
}

void TMemNodeList::Reserve(size_t Needed)
{
    if (Needed > Capacity())
        MoveToSlots(Needed);
}

void TMemNodeList::Trim()
{
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    const uint32_t capacity = Capacity();
    // Only malloc'd storage gives its spare room back when freed: arena
    // bytes stay carved until their whole chunk is empty. After the count
    // fell, a reader may still hold a higher count: the storage stays.
    if (!Slots() || InArena(capacity) || capacity == count)
        return;
    const size_t bytes = size_t{capacity} * sizeof(TSlot);
    if (bytes >= THugePageAllocator<TSlot>::HugePage) {
        // A large list stays where it is (moving a million entries would
        // hold the lock for milliseconds): its spare huge pages go back.
        ReleaseHugePagesAfter(Slots(), bytes, size_t{count} * sizeof(TSlot));
        return;
    }
    if (FCapacity & CountFellBit)
        return;
    MoveToSlots(count);
}

int TMemNodeList::Add(TFileSystemNode* Node)
{
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    const size_t capacity = Capacity();
    // One at a time: room for a few more, growing by half.
    if (count >= capacity)
        Reserve(std::max<size_t>({size_t(count) + 1, capacity + capacity / 2, 4}));
    Slots()[count].store(Node, std::memory_order_release);
    FCount.store(count + 1, std::memory_order_release);
    return static_cast<int>(count);
}

void TMemNodeList::AddRange(TFileSystemNode* const* Nodes, size_t Count)
{
    if (Count == 0)
        return;
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    const size_t needed = size_t(count) + Count;
    const size_t capacity = Capacity();
    // A batch into an empty list gets exactly its size: most folders are
    // listed in one batch and never grow afterwards.
    if (capacity < needed)
        Reserve(count == 0 ? needed : std::max(needed, capacity * 2));
    TSlot* items = Slots();
    for (size_t i = 0; i < Count; ++i)
        items[count + i].store(Nodes[i], std::memory_order_release);
    FCount.store(static_cast<uint32_t>(needed), std::memory_order_release);
}

TFileSystemNode* TMemNodeList::Extract(int Index)
{
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    if (Index < 0 || static_cast<uint32_t>(Index) >= count)
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(Index));
    TSlot* items = Slots();
    TFileSystemNode* node = items[Index].load(std::memory_order_relaxed);
    // Shifting leaves a live node in every slot a reader may still look at.
    for (uint32_t i = static_cast<uint32_t>(Index); i + 1 < count; ++i)
        items[i].store(items[i + 1].load(std::memory_order_relaxed), std::memory_order_release);
    CountFell();
    FCount.store(count - 1, std::memory_order_release);
    return node;
}

TFileSystemNode* TMemNodeList::Replace(int Index, TFileSystemNode* Node)
{
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    if (Index < 0 || static_cast<uint32_t>(Index) >= count || !Node)
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return Slots()[Index].exchange(Node, std::memory_order_acq_rel);
}

std::vector<TFileSystemNode*> TMemNodeList::ExtractAll()
{
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    std::vector<TFileSystemNode*> nodes;
    nodes.reserve(count);
    if (TSlot* items = Slots())
        for (uint32_t i = 0; i < count; ++i)
            nodes.push_back(items[i].load(std::memory_order_relaxed));
    if (count > 0)
        CountFell();
    FCount.store(0, std::memory_order_release);
    return nodes;
}

int TMemNodeList::IndexOf(const TFileSystemNode* Node) const
{
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    if (TSlot* items = Slots())
        for (uint32_t i = 0; i < count; ++i)
            if (items[i].load(std::memory_order_relaxed) == Node)
                return static_cast<int>(i);
    return -1;
}

TFileSystemNode* TMemNodeList::Items(int Index) const
{
    const uint32_t count = FCount.load(std::memory_order_acquire);
    TFileSystemNode* node = nullptr;
    if (Index >= 0 && static_cast<uint32_t>(Index) < count)
        node = Slots()[Index].load(std::memory_order_acquire);
    if (!node)
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return node;
}

TFileSystemNode* TMemNodeList::UnlockedItem(int Index) const
{
    // The count first, then the storage: see the top of this file.
    const uint32_t count = FCount.load(std::memory_order_acquire);
    if (Index < 0 || static_cast<uint32_t>(Index) >= count)
        return nullptr;
    TSlot* items = Slots();
    return items ? items[Index].load(std::memory_order_acquire) : nullptr;
}

void TMemNodeList::CustomSort(
    const std::function<bool(const TFileSystemNode*, const TFileSystemNode*)>& Compare)
{
    std::vector<TFileSystemNode*> nodes;
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    TSlot* items = Slots();
    if (!items)
        return;
    nodes.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        nodes.push_back(items[i].load(std::memory_order_relaxed));
    std::stable_sort(nodes.begin(), nodes.end(), Compare);
    for (uint32_t i = 0; i < count; ++i)
        items[i].store(nodes[i], std::memory_order_release);
}
