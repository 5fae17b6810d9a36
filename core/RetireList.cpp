/*
 * Collects nodes and memory blocks that any thread retires, and frees them later in one batch.
 * Retire calls only append under the mutex. Drain swaps the whole list out under the lock and
 * frees outside it. Plain blocks and childless nodes are freed on the calling thread, while nodes
 * with children go to one self-freeing tree-freeing thread. The destructor frees everything
 * synchronously instead.
 */
#include "core/RetireList.h"

#include "core/FileSystemNode.h"
#include "core/GroupNode.h"
#include "core/TreeFreeingThread.h"

#include <new>

TRetireList::~TRetireList()
{
    // Static destruction: no thread is started any more; all is freed here.
    for (const TEntry& entry : TakeEntries()) {
        if (entry.Free)
            entry.Free(entry.Memory);
        else
            FreeNodeTree(static_cast<TFileSystemNode*>(entry.Memory));
    }
}

void TRetireList::RetireNode(TFileSystemNode* Node)
{
    // Null is ignored, so it never reaches FreeNodeTree or a free function.
    if (!Node)
        return;
    std::lock_guard<std::mutex> guard(FLock);
    FEntries.push_back({Node, nullptr});
}

void TRetireList::RetireMemory(void* Memory, void (*Free)(void*))
{
    if (!Memory)
        return;
    std::lock_guard<std::mutex> guard(FLock);
    FEntries.push_back({Memory, Free});
}

std::vector<TRetireList::TEntry> TRetireList::TakeEntries()
{
    std::vector<TEntry> entries;
    std::lock_guard<std::mutex> guard(FLock);
    // The swap empties the list and lets the frees run without the lock, so threads retiring
    // meanwhile are not held up by them.
    entries.swap(FEntries);
    return entries;
}

size_t TRetireList::Drain()
{
    const std::vector<TEntry> entries = TakeEntries();
    std::vector<TFileSystemNode*> subtrees;
    for (const TEntry& entry : entries) {
        if (entry.Free) {
            entry.Free(entry.Memory);
            continue;
        }
        auto* node = static_cast<TFileSystemNode*>(entry.Memory);
        // A group with children may be a large subtree, so it goes to the thread; anything else is
        // freed at once.
        const TGroupNode* group = node->AsGroupNode();
        if (group && group->HasChildren())
            subtrees.push_back(node);
        else
            FreeNodeTree(node);
    }
    if (!subtrees.empty()) {
        // Self-freeing: joined by the next start or WaitForTreeFreeingThreads.
        TDestroyGroupNodeThread* thread = nullptr;
        try {
            thread = new TDestroyGroupNodeThread(subtrees);
        } catch (const std::bad_alloc&) {
            // When the thread object cannot be allocated, the subtrees are freed here instead, so
            // nothing taken from the list is left unfreed.
            for (TFileSystemNode* node : subtrees)
                FreeNodeTree(node);
            return entries.size();
        }
        thread->SetFreeOnTerminate(true);
        thread->start();
    }
    // The count includes subtrees the thread may still be freeing.
    return entries.size();
}

size_t TRetireList::Count() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FEntries.size();
}

TRetireList& RetiredNodes()
{
    // Never destroyed: a scan thread left behind in a file system that never
    // answered may retire nodes while the process ends.
    static auto* list = new TRetireList;
    return *list;
}

size_t DrainRetiredNodes()
{
    return RetiredNodes().Drain();
}
