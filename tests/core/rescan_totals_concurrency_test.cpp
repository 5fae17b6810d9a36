// A folder whose walk ends while a rescan of one of its subfolders still
// runs: its shown totals, and those of the folder scanned above it, never drop
// below what they showed, and end exact once the rescan has ended and the
// folders above it are recalculated (as the scan's end event does).
//
// The steps are held by hooks of the in-memory file system: the rescan waits
// part-way through its listing, and the outer walk waits when it closes the
// folder it is about to leave, while this thread holds that folder's lock and
// reads the totals as the grid does.
#include "core/DirNode.h"
#include "core/DirScan.h"
#include "core/FileNode.h"
#include "core/RetireList.h"
#include "core/RootNode.h"
#include "core/ScanChain.h"
#include "core/TreeTypes.h"
#include "tests/support/SupportFakeDirListing.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

struct TTotals
{
    int Files = 0;
    int64_t Bytes = 0;
};

TTotals AddFiles(TFakeEntry& Folder, int Count, int Seed)
{
    TTotals totals;
    for (int i = 0; i < Count; ++i) {
        const int64_t size = 1 + (i * 37 + Seed) % 200;
        Folder.AddFile("file" + std::to_string(i), size);
        ++totals.Files;
        totals.Bytes += size;
    }
    return totals;
}

TTotals Shown(const TFileSystemNode* Node)
{
    return {Node->GetFileCount(), Node->GetSize()};
}

// Neither the file count nor the size shown went down since Before.
void ExpectNoDrop(const TTotals& Now, const TTotals& Before, const char* What)
{
    EXPECT_GE(Now.Files, Before.Files) << What;
    EXPECT_GE(Now.Bytes, Before.Bytes) << What;
}

// Whether the thread Tid of this process sleeps (blocked on a lock or a wait).
bool ThreadSleeps(pid_t Tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(Tid) + "/stat");
    std::stringstream text;
    text << stat.rdbuf();
    const std::string line = text.str();
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// Step signals between this thread and a scan thread.
class TSteps
{
public:
    void Set(int Step)
    {
        std::lock_guard lock(FLock);
        FReached = std::max(FReached, Step);
        FChanged.notify_all();
    }
    void Wait(int Step)
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [&] { return FReached >= Step; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    int FReached = 0;
};

// Calls OnClose (on the scan thread) just before the handle of the folder
// at WatchedPath is closed: the walk has left all its subfolders and is
// about to leave the folder itself.
class TClosingListing : public TFakeDirListing
{
public:
    TClosingListing(std::string RootPath, std::string WatchedPath)
        : TFakeDirListing(std::move(RootPath)), FWatchedPath(std::move(WatchedPath))
    {
    }
    std::function<void()> OnClose;

    int OpenChild(int AParent, std::string_view AName, const std::string& APath, int& AHandle,
                  TDirIdentity& AId) override
    {
        const int error = TFakeDirListing::OpenChild(AParent, AName, APath, AHandle, AId);
        if (error == 0 && APath == FWatchedPath)
            FWatchedHandle = AHandle;
        return error;
    }
    void Close(int AHandle) override
    {
        if (AHandle >= 0 && AHandle == FWatchedHandle && OnClose)
            OnClose();
        TFakeDirListing::Close(AHandle);
    }

private:
    std::string FWatchedPath;
    int FWatchedHandle = -1;
};

using TScanRoot = std::unique_ptr<TRootDirNode, void (*)(TFileSystemNode*)>;

// The root "/top" of a scan, scanning as a scan's root is until its end.
TScanRoot MakeScanRoot()
{
    TScanRoot root(new TRootDirNode(), &FreeNodeTree);
    root->SetName("/top");
    root->SetScanning(true);
    return root;
}

// Holds Scanner's walk once, on its first entry in "/top/mid/last": sets
// Reached, then waits for Until.
void HoldInLast(TFakeDirListing& Fs, const TDirScanner& Scanner, TSteps& Steps, int Reached, int Until)
{
    auto seen = std::make_shared<std::atomic<bool>>(false);
    Fs.OnEntry = [&Scanner, &Steps, seen, Reached, Until](size_t) {
        if (Scanner.CurrentDir() != "/top/mid/last" || seen->exchange(true))
            return;
        Steps.Set(Reached);
        Steps.Wait(Until);
    };
}

enum : int {
    OuterInLast = 1,
    RescanStarted,
    RescanPartWay,
    OuterClosingMid,
    MidLocked,
    RescanMayEnd,
};

TEST(RescanTotalsConcurrency, AFolderEndingAboveARunningRescanNeverDropsAndEndsExact)
{
    // /top/mid/{first,last}: "first" is rescanned while the outer walk is
    // in "last", and the walk then leaves "mid" and "/top".
    TClosingListing outerFs("/top", "/top/mid");
    TFakeEntry& mid = outerFs.Root().AddFolder("mid");
    AddFiles(mid.AddFolder("first"), 300, 1);
    const TTotals last = AddFiles(mid.AddFolder("last"), 200, 2);
    // The rescan finds more files than before, in several batches.
    TFakeDirListing innerFs("/top/mid/first");
    const TTotals firstNew = AddFiles(innerFs.Root(), 9000, 3);

    TScanRoot root = MakeScanRoot();
    TDirScanner outer(root.get(), &outerFs);
    TSteps steps;
    HoldInLast(outerFs, outer, steps, OuterInLast, RescanPartWay);
    std::atomic<pid_t> outerTid{0};
    std::atomic<bool> outerGoesOn{false};
    outerFs.OnClose = [&] {
        outerTid = gettid();
        steps.Set(OuterClosingMid);
        steps.Wait(MidLocked);
        outerGoesOn = true;
    };
    // Part-way: more than one batch of the rescan is in the tree.
    innerFs.OnEntry = [&](size_t Count) {
        if (Count != 5000)
            return;
        steps.Set(RescanPartWay);
        steps.Wait(RescanMayEnd);
    };

    std::atomic<bool> outerDone{false};
    std::thread outerScan([&] {
        outer.StartScan("/top", TDirScanOptions());
        outerDone = true;
    });
    steps.Wait(OuterInLast);
    auto* midNode = static_cast<TDirNode*>(root->FindChildNode("mid"));
    ASSERT_NE(midNode, nullptr);
    auto* firstNode = static_cast<TDirNode*>(midNode->FindChildNode("first"));
    ASSERT_NE(firstNode, nullptr);
    EXPECT_FALSE(firstNode->Scanning());
    // The rescan as the program starts it: cleared and scanning before its
    // thread begins.
    firstNode->Clear();
    firstNode->SetName("first");
    firstNode->SetScanning(true);
    TDirScanner rescan(firstNode, &innerFs);
    std::thread innerScan([&] { rescan.StartScan("/top/mid/first", TDirScanOptions()); });
    steps.Wait(RescanPartWay);

    steps.Wait(OuterClosingMid);
    EXPECT_TRUE(midNode->Scanning());
    const TTotals midBefore = Shown(midNode);
    const TTotals topBefore = Shown(root.get());
    // The rescan's first batches count in both.
    EXPECT_GT(midBefore.Files, last.Files);
    EXPECT_GT(topBefore.Files, last.Files);
    {
        // The grid reads the folder while it holds its lock, and the end of
        // the folder's walk goes on until it needs that lock.
        TChildListLock lock(midNode);
        steps.Set(MidLocked);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!outerGoesOn)
            std::this_thread::yield();
        while (midNode->Scanning() && !ThreadSleeps(outerTid)) {
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "the outer walk neither ended nor waited";
                break;
            }
            std::this_thread::yield();
        }
        ExpectNoDrop(Shown(midNode), midBefore, "the folder, while its walk ends");
        ExpectNoDrop(Shown(root.get()), topBefore, "the root, while the walk ends");
    }
    outerScan.join();
    EXPECT_TRUE(outerDone);
    // The walk has ended above the rescan, which is still part-way.
    EXPECT_FALSE(midNode->Scanning());
    EXPECT_FALSE(root->Scanning());
    EXPECT_TRUE(firstNode->Scanning());
    const TTotals midEnded = Shown(midNode);
    ExpectNoDrop(midEnded, midBefore, "the folder, its walk ended");
    ExpectNoDrop(Shown(root.get()), topBefore, "the root, the walk ended");
    // A reader that saw the folder scanning just before its walk ended reads
    // its ended totals, the rescan in them once.
    const TScanChain::TTotals late = TScanChain::LiveTotals(midNode);
    EXPECT_EQ(late.Count, midEnded.Files);
    EXPECT_EQ(late.Size, midEnded.Bytes);

    steps.Set(RescanMayEnd);
    innerScan.join();
    // The end event of the rescan recalculates the folders above it.
    for (TGroupNode* node = firstNode->Parent(); node != nullptr; node = node->Parent())
        node->RecalcSizeAndFileCount();
    EXPECT_EQ(Shown(firstNode).Files, firstNew.Files);
    EXPECT_EQ(Shown(firstNode).Bytes, firstNew.Bytes);
    EXPECT_EQ(Shown(midNode).Files, firstNew.Files + last.Files);
    EXPECT_EQ(Shown(midNode).Bytes, firstNew.Bytes + last.Bytes);
    EXPECT_EQ(Shown(root.get()).Files, firstNew.Files + last.Files);
    EXPECT_EQ(Shown(root.get()).Bytes, firstNew.Bytes + last.Bytes);
    DrainRetiredNodes();
}

// A file node whose freeing waits until the test lets it go: a folder being
// emptied is held part-way.
class THeldFileNode : public TFileNode
{
public:
    explicit THeldFileNode(TSteps& ASteps, int AReached, int AWaitFor)
        : FSteps(ASteps), FReached(AReached), FWaitFor(AWaitFor)
    {
    }
    ~THeldFileNode() override
    {
        FSteps.Set(FReached);
        FSteps.Wait(FWaitFor);
    }

private:
    TSteps& FSteps;
    int FReached;
    int FWaitFor;
};

enum : int {
    WalkInLast = 1,
    FirstBeingEmptied,
    WalkEnded,
};

// A settled subfolder is emptied for its rescan while the walk of its parent
// ends: the parent's totals, made from its children at that end, hold the
// subfolder's old size and count together or neither, never an emptied size
// beside the old count.
TEST(RescanTotalsConcurrency, AFolderEmptiedWhileTheWalkAboveItEndsLeavesItsParentConsistent)
{
    TFakeDirListing fs("/top");
    TFakeEntry& mid = fs.Root().AddFolder("mid");
    AddFiles(mid.AddFolder("first"), 300, 1);
    const TTotals last = AddFiles(mid.AddFolder("last"), 200, 2);
    TScanRoot root = MakeScanRoot();
    TDirScanner scanner(root.get(), &fs);
    TSteps steps;
    HoldInLast(fs, scanner, steps, WalkInLast, FirstBeingEmptied);
    std::thread walk([&] {
        scanner.StartScan("/top", TDirScanOptions());
        steps.Set(WalkEnded);
    });
    steps.Wait(WalkInLast);
    TGroupNode* midNode = root->FindChildNode("mid")->AsGroupNode();
    TGroupNode* firstNode = midNode->FindChildNode("first")->AsGroupNode();
    EXPECT_FALSE(firstNode->Scanning());
    EXPECT_TRUE(midNode->Scanning());
    // Freed while "first" is emptied; it lets the walk go on and waits for
    // its end (adding it changes no stored totals).
    firstNode->AddChildNode(new THeldFileNode(steps, FirstBeingEmptied, WalkEnded));
    std::thread emptying([&] { firstNode->Clear(); });
    walk.join();
    emptying.join();
    EXPECT_FALSE(midNode->Scanning());
    EXPECT_FALSE(root->Scanning());
    // "first" holds nothing now: the folders above count "last" alone.
    EXPECT_EQ(Shown(firstNode).Files, 0);
    EXPECT_EQ(Shown(midNode).Files, last.Files);
    EXPECT_EQ(Shown(midNode).Bytes, last.Bytes);
    EXPECT_EQ(Shown(root.get()).Files, last.Files);
    EXPECT_EQ(Shown(root.get()).Bytes, last.Bytes);
    DrainRetiredNodes();
}

} // namespace
