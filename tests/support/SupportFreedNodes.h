#pragma once

#include "core/TreeTypes.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

// A file node that counts its own destruction: shows whether a tree was freed.
class TCountedFileNode : public TFileNode
{
public:
    explicit TCountedFileNode(std::atomic<int>& AFreed);
    ~TCountedFileNode() override;

private:
    std::atomic<int>& FFreed;
};

// Closed until Open(); Pass() waits for that.
class TFreeGate
{
public:
    void Open();
    void Pass();

private:
    std::mutex FLock;
    std::condition_variable FOpened;
    bool FOpen = false;
};

// A file node whose destruction waits at a gate: holds a freeing thread.
class TGatedFileNode : public TFileNode
{
public:
    explicit TGatedFileNode(TFreeGate& AGate);
    ~TGatedFileNode() override;

private:
    TFreeGate& FGate;
};

// A root with Dirs folders of FilesPerDir counted files each (counted into
// Freed when freed).
TRootDirNode* MakeCountedTree(int Dirs, int FilesPerDir, std::atomic<int>& Freed);
