/*
 * Nodes whose freeing a test can observe: a TCountedFileNode adds one to a shared counter when
 * destroyed, a TGatedFileNode blocks in its destructor until its TFreeGate opens, and
 * MakeCountedTree fills a new root with counted files.
 */
#include "tests/support/SupportFreedNodes.h"

#include <string>

TCountedFileNode::TCountedFileNode(std::atomic<int>& AFreed) : FFreed(AFreed) {}

TCountedFileNode::~TCountedFileNode()
{
    FFreed.fetch_add(1);
}

void TFreeGate::Open()
{
    std::lock_guard lock(FLock);
    FOpen = true;
    FOpened.notify_all();
}

void TFreeGate::Pass()
{
    std::unique_lock lock(FLock);
    // The predicate lets a Pass() that comes after Open() return at once, and it ignores spurious
    // wakeups.
    FOpened.wait(lock, [this] { return FOpen; });
}

TGatedFileNode::TGatedFileNode(TFreeGate& AGate) : FGate(AGate) {}

TGatedFileNode::~TGatedFileNode()
{
    FGate.Pass();
}

TRootDirNode* MakeCountedTree(int Dirs, int FilesPerDir, std::atomic<int>& Freed)
{
    auto* root = new TRootDirNode();
    root->SetName("/freed");
    for (int d = 0; d < Dirs; ++d) {
        TDirNode* dir = root->AddChildDir();
        dir->SetName("d" + std::to_string(d));
        for (int f = 0; f < FilesPerDir; ++f) {
            auto* file = new TCountedFileNode(Freed);
            file->SetName("f" + std::to_string(f));
            file->SetSize(f + 1);
            dir->AddChildNode(file);
        }
    }
    return root;
}
