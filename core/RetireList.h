#pragma once

// Nodes and storage taken out of the tree while another thread may still read
// them. Any thread retires; the main thread drains when no reader can hold on
// to what was retired before (after the grid was rebuilt or refreshed so that
// no row shows a retired node).

#include <cstddef>
#include <mutex>
#include <vector>

class TFileSystemNode;

class TRetireList
{
public:
    TRetireList() = default;
    ~TRetireList(); // drains
    TRetireList(const TRetireList&) = delete;
    TRetireList& operator=(const TRetireList&) = delete;

    // The node and its whole subtree are freed at the next Drain.
    void RetireNode(TFileSystemNode* Node);
    // Memory freed with Free at the next Drain.
    void RetireMemory(void* Memory, void (*Free)(void*));
    // Frees everything retired so far; returns the number of entries freed.
    // Subtrees go to a tree-freeing thread, so that a rescan's old tree
    // costs the draining thread no pause.
    size_t Drain();
    size_t Count() const;

private:
    struct TEntry
    {
        void* Memory;
        void (*Free)(void*); // nullptr: Memory is a node
    };
    // Empties the list and hands its entries to the caller.
    std::vector<TEntry> TakeEntries();

    mutable std::mutex FLock;
    std::vector<TEntry> FEntries;
};

// The program's one retire list.
TRetireList& RetiredNodes();
// Drains it (main thread, when no row of the grid shows a retired node);
// returns the number freed.
size_t DrainRetiredNodes();