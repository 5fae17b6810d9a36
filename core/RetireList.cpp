#include "core/RetireList.h"

#include "core/FileSystemNode.h"

TRetireList::~TRetireList()
{
    Drain();
}

void TRetireList::RetireNode(TFileSystemNode* Node)
{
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

size_t TRetireList::Drain()
{
    std::vector<TEntry> entries;
    {
        std::lock_guard<std::mutex> guard(FLock);
        entries.swap(FEntries);
    }
    for (const TEntry& entry : entries) {
        if (entry.Free)
            entry.Free(entry.Memory);
        else
            FreeNodeTree(static_cast<TFileSystemNode*>(entry.Memory));
    }
    return entries.size();
}

size_t TRetireList::Count() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FEntries.size();
}

TRetireList& RetiredNodes()
{
    static TRetireList list;
    return list;
}

size_t DrainRetiredNodes()
{
    return RetiredNodes().Drain();
}
