#pragma once

// The child list of a group node. Callers hold the owning group node's lock,
// except for UnlockedItem, which may run while another thread appends: slots
// are atomic and storage a list outgrows (or is trimmed from) is retired, not
// freed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class TFileSystemNode;

class TMemNodeList
{
public:
    TMemNodeList();
    ~TMemNodeList();
    TMemNodeList(const TMemNodeList&) = delete;
    TMemNodeList& operator=(const TMemNodeList&) = delete;

    int Add(TFileSystemNode* Node);
    // Appends several nodes, publishing the new count once.
    void AddRange(TFileSystemNode* const* Nodes, size_t Count);
    // Removes the entry without freeing its node; returns the node.
    TFileSystemNode* Extract(int Index);
    // Puts Node in the entry at Index without freeing the node there;
    // returns that node. A reader without the lock sees the one or the other.
    TFileSystemNode* Replace(int Index, TFileSystemNode* Node);
    // Empties the list and hands the nodes to the caller.
    std::vector<TFileSystemNode*> ExtractAll();
    int Count() const { return static_cast<int>(FCount.load(std::memory_order_acquire)); }
    int IndexOf(const TFileSystemNode* Node) const;
    // The entry at Index; an index outside the list raises an error.
    TFileSystemNode* Items(int Index) const;
    TFileSystemNode* operator[](int Index) const { return Items(Index); }
    // The entry at Index read without the owner's lock; nullptr when Index is
    // outside the list as seen at this moment.
    TFileSystemNode* UnlockedItem(int Index) const;
    // Gives back a malloc'd storage's room past the count (a folder whose
    // listing has ended): a small storage is shrunk to the count and the old
    // one retired; a large one keeps its place and returns its spare pages.
    void Trim();
    // Sorts with Compare (true when A goes before B); stable.
    void CustomSort(const std::function<bool(const TFileSystemNode* A, const TFileSystemNode* B)>& Compare);

private:
    using TSlot = std::atomic<TFileSystemNode*>;
    // Storage of Capacity slots: with the nodes when small, else malloc'd.
    static TSlot* CreateSlots(size_t Capacity);
    static void FreeSlots(TSlot* Slots, uint32_t Capacity);
    // Grows the storage to exactly Needed slots (no-op when it holds as many).
    void Reserve(size_t Needed);
    // Copies the entries into new storage of NewCapacity slots (at least the
    // count), publishes it and retires the old storage.
    void MoveToSlots(size_t NewCapacity);
    uint32_t Capacity() const { return FCapacity & ~CountFellBit; }
    // Marks that the count went down while the current storage was in use.
    void CountFell() { FCapacity |= CountFellBit; }
    TSlot* Slots() const { return FSlots.load(std::memory_order_acquire); }

    // FCapacity's top bit: the count has been lower than before at some
    // moment while the current storage was in use (see Trim).
    static constexpr uint32_t CountFellBit = 0x80000000u;

    // Layout (64-bit): FSlots 8, FCount 4, FCapacity 4: 16 bytes. Readers
    // without the lock read FCount, then FSlots (see UnlockedItem); the
    // capacity is read and written under the lock only.
    std::atomic<TSlot*> FSlots{nullptr};
    std::atomic<uint32_t> FCount{0};
    uint32_t FCapacity = 0;
};
static_assert(sizeof(TMemNodeList) == 16);
