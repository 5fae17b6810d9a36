#pragma once

// The child list of a group node. Callers hold the owning group node's lock,
// except for UnlockedItem, which may run while another thread appends: slots
// are atomic and storage a list outgrows is retired, not freed.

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
    // Shrinks a malloc'd storage to the count (a folder whose listing has
    // ended); the old storage is retired.
    void Trim();
    // Sorts with Compare (true when A goes before B); stable.
    void CustomSort(const std::function<bool(const TFileSystemNode* A, const TFileSystemNode* B)>& Compare);

private:
    struct TBlock; // capacity, then the slots
    // Grows the storage to exactly Needed slots (no-op when it holds as many).
    void Reserve(size_t Needed);
    TBlock* Block() const { return FBlock.load(std::memory_order_acquire); }

    std::atomic<TBlock*> FBlock{nullptr};
    std::atomic<uint32_t> FCount{0};
};
