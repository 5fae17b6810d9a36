// A folder still scanned whose lock another thread holds (the end of its
// scan sums all its children under it: for a million files, a long while):
// a change of one of its settled subfolders (a delete, the end of a rescan
// below it) recalculated on the GUI thread reaches its live totals without
// waiting for that lock, and its totals end exact once its scan ends.
#include "core/ScanChain.h"
#include "core/TreeTypes.h"
#include "tests/support/SupportTreeBuilder.h"
#include "tests/support/SupportWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace {

struct TTotals
{
    int Files = 0;
    int64_t Bytes = 0;
    bool operator==(const TTotals&) const = default;
};

void PrintTo(const TTotals& ATotals, std::ostream* AOut)
{
    *AOut << ATotals.Files << " files, " << ATotals.Bytes << " bytes";
}

// /r/big, still scanned, with AFiles files of 3 bytes and the settled
// folder "done" (files a: 10 and b: 20); its running totals hold all of it.
struct TBigFolder
{
    explicit TBigFolder(int AFiles)
    {
        Big = AddDir(Root.get(), "big");
        Done = AddDir(Big, "done");
        A = AddFile(Done, "a", 10);
        AddFile(Done, "b", 20);
        Done->RecalcSizeAndFileCount();
        for (int i = 0; i < AFiles; ++i)
            AddFile(Big, "f" + std::to_string(i), 3);
        Big->SetSize(0);
        Big->SetFileCount(0);
        Big->SetScanning(true);
        Big->StartRunningTotals();
        Big->AddRunningTotals(30 + 3 * int64_t(AFiles), 2 + AFiles);
    }

    TRootPtr Root = MakeRoot("/r");
    TDirNode* Big = nullptr;
    TDirNode* Done = nullptr;
    TFileNode* A = nullptr;
};

TTotals Shown(const TFileSystemNode* ANode)
{
    return {ANode->GetFileCount(), ANode->GetSize()};
}

// Holds a folder's child list on a thread of its own until released, then
// ends the folder's scan there (the sum over its children, under the lock).
class TScanHoldingTheFolder
{
public:
    explicit TScanHoldingTheFolder(TGroupNode* AFolder)
        : FThread([this, AFolder] {
              TChildListLock lock(AFolder);
              {
                  std::unique_lock guard(FMutex);
                  FHolding = true;
                  FWake.notify_all();
                  FWake.wait(guard, [this] { return FReleased; });
              }
              TScanChain::EndScanning(AFolder);
          })
    {
        std::unique_lock guard(FMutex);
        FWake.wait(guard, [this] { return FHolding; });
    }
    ~TScanHoldingTheFolder() { EndScan(); }

    // Lets the scan end its folder; returns once it has.
    void EndScan()
    {
        {
            std::lock_guard guard(FMutex);
            FReleased = true;
            FWake.notify_all();
        }
        if (FThread.joinable())
            FThread.join();
    }

private:
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FHolding = false;
    bool FReleased = false;
    std::thread FThread;
};

} // namespace

TEST(RunningTotalsBusyConcurrency, ARecalculationBelowAFolderWhoseLockIsHeldDoesNotWaitAndEndsExact)
{
    TBigFolder tree(20000);
    const TTotals before = Shown(tree.Big);
    ASSERT_EQ(before, (TTotals{20002, 60030}));

    TScanHoldingTheFolder scan(tree.Big);
    // The GUI thread's part: a file of the settled folder goes and the
    // folders above are recalculated, as after a delete. It runs on a thread
    // of its own here so that a wait for the lock fails the test instead of
    // hanging it.
    std::atomic<bool> recalculated{false};
    std::thread gui([&] {
        tree.A->Delete();
        recalculated = true;
    });
    const bool waitedForNothing = SleepUntil([&] { return recalculated.load(); });
    EXPECT_TRUE(waitedForNothing) << "the recalculation waited for the scan's lock";
    if (waitedForNothing) {
        // The live totals follow at once.
        EXPECT_EQ(Shown(tree.Big), (TTotals{20001, 60020}));
        EXPECT_EQ(Shown(tree.Done), (TTotals{1, 20}));
    }
    scan.EndScan();
    gui.join();
    EXPECT_FALSE(tree.Big->GetScanning());
    EXPECT_EQ(Shown(tree.Big), (TTotals{20001, 60020}));
    tree.Root->RecalcSizeAndFileCount();
    EXPECT_EQ(Shown(tree.Root.get()), (TTotals{20001, 60020}));
}

// Changes below the folder come while the end of its scan sums its children,
// over and over: whenever both are done, the folder's totals as the end of
// the scan left them are the sums.
TEST(RunningTotalsBusyConcurrency, ChangesDuringTheEndOfTheScanAreNeverLost)
{
    TBigFolder tree(5000);
    // Rounds enough that changes land in the middle of the sum, not only
    // before or after it.
    for (int round = 0; round < 400; ++round) {
        std::atomic<bool> ready{false};
        std::atomic<bool> go{false};
        std::thread scan([&] {
            ready = true;
            while (!go)
                std::this_thread::yield();
            TScanChain::EndScanning(tree.Big);
        });
        // Both sides start together, so that the change meets the sum.
        while (!ready)
            std::this_thread::yield();
        go = true;
        // A file more below "done", then the folders above recalculated.
        AddFile(tree.Done, "n" + std::to_string(round), 100);
        tree.Done->RecalcSizeAndFileCountUpToRoot();
        scan.join();
        ASSERT_FALSE(tree.Big->GetScanning()) << round;
        const TTotals expected{5002 + round + 1, 15030 + 100 * int64_t(round + 1)};
        ASSERT_EQ(Shown(tree.Big), expected) << round;
        // The next round scans again from these totals.
        tree.Big->SetSize(0);
        tree.Big->SetFileCount(0);
        tree.Big->SetScanning(true);
        tree.Big->AddRunningTotals(expected.Bytes, expected.Files);
    }
}
