// Scan threads stuck in a file system that does not answer: the pool never
// waits for them without limit. A stuck scan is left behind with its subtree,
// which leaves the tree; the thread writes only into that subtree and hands it
// back for freeing when its listing returns.
#include "app/ScanThread.h"
#include "tests/support/SupportScanThreads.h"
#include "tests/support/SupportStuckScan.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

class ScanThreadLeaveBehind : public testing::Test
{
protected:
    void SetUp() override { UseTemporarySettings(); }
    void TearDown() override { EXPECT_TRUE(WaitForLeftBehindThreads()); }
};

// What a termination event saw.
struct TEnded
{
    int Events = 0;
    bool LeftBehind = false;
    bool Released = false;
    bool NoScanner = false;
    bool PoolEmpty = false;

    TDirScanThread::TTerminateEvent Event(const TDirScanThreadList& Pool)
    {
        return [this, &Pool](TDirScanThread* Sender) {
            ++Events;
            LeftBehind = Sender->LeftBehind();
            Released = Sender->RootNodeReleased();
            NoScanner = Sender->DirScanner() == nullptr;
            PoolEmpty = Pool.IsEmpty();
        };
    }
};

TEST_F(ScanThreadLeaveBehind, AStuckScanIsLeftBehindWithItsSubtreeWhichItFreesWhenItReturns)
{
    // root/a is rescanned; the listing blocks at a/dead and ignores the stop.
    TTempTree tree;
    tree.File("a/f", 10);
    tree.File("a/x/g", 20);
    tree.Folder("a/dead/deeper");
    TRootPtr root = MakeRoot(tree.Path());
    TDirNode* a = root->AddChildDir();
    a->SetName("a");
    a->SetScanning(true);
    TStuckScan stuck("dead");
    TDirScanThreadList pool(9, stuck.Function());
    TDirScanThread* thread = pool.Add(a);
    TEnded ended;
    thread->SetOnTerminate(ended.Event(pool));
    thread->Start();
    ASSERT_TRUE(SleepUntil([&] { return stuck.Waiting() == 1; }));

    pool.StopAll(); // asks, and returns without waiting
    EXPECT_TRUE(pool.HasStoppingThreads());
    EXPECT_EQ(pool.LeaveBehindOverdue(1h), 0); // not overdue yet: nothing happens
    EXPECT_FALSE(pool.IsEmpty());
    EXPECT_EQ(root->FindChildNode("a"), a);

    EXPECT_EQ(pool.LeaveBehindOverdue(0ms), 1);
    EXPECT_TRUE(pool.IsEmpty());
    EXPECT_FALSE(pool.HasStoppingThreads());
    EXPECT_EQ(TDirScanThreadList::LeftBehindRunning(), 1);
    // The subtree left the tree: the root no longer holds it, and it no
    // longer names a parent.
    EXPECT_EQ(root->FindChildNode("a"), nullptr);
    EXPECT_EQ(root->InterlockedChildCount(), 0);
    EXPECT_EQ(a->Parent(), nullptr);
    // The termination event runs as for an ended scan, with nothing to report on.
    ASSERT_TRUE(ProcessEventsUntil([&] { return ended.Events == 1; }));
    EXPECT_TRUE(ended.LeftBehind);
    EXPECT_TRUE(ended.Released);
    EXPECT_TRUE(ended.NoScanner);
    EXPECT_TRUE(ended.PoolEmpty);

    // The file system answers at last: the thread finishes its walk in the
    // subtree nobody sees, hands it back and ends; the tree is untouched.
    stuck.Open();
    EXPECT_TRUE(WaitForLeftBehindThreads());
    EXPECT_EQ(root->InterlockedChildCount(), 0);
    EXPECT_FALSE(stuck.GaveUp());
    QCoreApplication::processEvents();
    EXPECT_EQ(ended.Events, 1);
}

TEST_F(ScanThreadLeaveBehind, AScanThatEndsAfterItsStopIsNotLeftBehind)
{
    TTempTree tree;
    tree.File("a/f", 10);
    TRootPtr root = MakeRoot(tree.Path());
    TDirNode* a = root->AddChildDir();
    a->SetName("a");
    std::atomic<bool> entered{false};
    TDirScanThreadList pool(9, [&](TDirScanner& Scanner, const std::string& Path, const TDirScanOptions& Options) {
        entered = true;
        HoldUntilStopped(Scanner);
        Scanner.StartScan(Path, Options);
    });
    TDirScanThread* thread = pool.Add(a);
    TEnded ended;
    thread->SetOnTerminate(ended.Event(pool));
    thread->Start();
    ASSERT_TRUE(SleepUntil([&] { return entered.load(); }));
    pool.StopAll();
    ASSERT_TRUE(SleepUntil([&] { return pool.IsEmpty(); }));
    EXPECT_EQ(pool.LeaveBehindOverdue(0ms), 0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ended.Events == 1; }));
    EXPECT_FALSE(ended.LeftBehind);
    EXPECT_FALSE(ended.Released);
    EXPECT_FALSE(ended.NoScanner);
    EXPECT_EQ(root->FindChildNode("a"), a);
    EXPECT_TRUE(a->ScanCanceled());
}

TEST_F(ScanThreadLeaveBehind, StopAllChildrenLeavesAStuckRescanBelowTheFolderBehind)
{
    // root/a/b is rescanned and stuck; the caller clears a right after.
    TTempTree tree;
    tree.File("a/b/f", 10);
    tree.Folder("a/b/dead");
    TRootPtr root = MakeRoot(tree.Path());
    TDirNode* a = root->AddChildDir();
    a->SetName("a");
    TDirNode* b = a->AddChildDir();
    b->SetName("b");
    b->SetScanning(true);
    TStuckScan stuck("dead");
    TDirScanThreadList pool(9, stuck.Function());
    TDirScanThread* thread = pool.Add(b);
    TEnded ended;
    thread->SetOnTerminate(ended.Event(pool));
    thread->Start();
    ASSERT_TRUE(SleepUntil([&] { return stuck.Waiting() == 1; }));

    EXPECT_EQ(pool.StopAllChildren(a), 1);
    EXPECT_FALSE(stuck.GaveUp()) << "StopAllChildren waited for the stuck scan";
    EXPECT_TRUE(thread->RootNodeReleased());
    EXPECT_TRUE(thread->LeftBehind());
    EXPECT_EQ(a->FindChildNode("b"), nullptr);
    a->Clear(); // what the rescan of a does next: b is no longer among its children
    ASSERT_TRUE(ProcessEventsUntil([&] { return ended.Events == 1; }));
    EXPECT_TRUE(ended.Released);
    // The thread reads the gate until it returns: it must not outlive it.
    stuck.Open();
    EXPECT_TRUE(WaitForLeftBehindThreads());
}

TEST_F(ScanThreadLeaveBehind, LeavingAScanBehindTakesTheScansBelowItsRootWithIt)
{
    // top/r is scanned and stuck; a rescan of top/r/z, started after the stop,
    // is stuck too. Leaving r behind must not leave z's scan writing into a
    // subtree that r's thread frees.
    TRootPtr top = MakeRoot("/nonexistent-top");
    TDirNode* r = top->AddChildDir();
    r->SetName("r");
    TDirNode* z = r->AddChildDir();
    z->SetName("z");
    TDirNode* ended = r->AddChildDir(); // a scan that ended, its event still due
    ended->SetName("ended");
    TStuckScan stuck("");
    TDirScanThreadList pool(9, [&](TDirScanner& Scanner, const std::string& Path, const TDirScanOptions& Options) {
        if (Scanner.RootNode() != ended)
            stuck.Function()(Scanner, Path, Options);
    });
    TDirScanThread* quick = pool.Add(ended);
    TEnded quickEnded;
    quick->SetOnTerminate(quickEnded.Event(pool));
    quick->Start();
    ASSERT_TRUE(SleepUntil([&] { return pool.IsEmpty(); }));
    TDirScanThread* outer = pool.Add(r);
    TEnded outerEnded;
    outer->SetOnTerminate(outerEnded.Event(pool));
    outer->Start();
    ASSERT_TRUE(SleepUntil([&] { return stuck.Waiting() == 1; }));
    pool.StopAll();
    TDirScanThread* inner = pool.Add(z);
    TEnded innerEnded;
    inner->SetOnTerminate(innerEnded.Event(pool));
    inner->Start();
    ASSERT_TRUE(SleepUntil([&] { return stuck.Waiting() == 2; }));

    EXPECT_EQ(pool.LeaveBehindOverdue(0ms), 2);
    EXPECT_TRUE(pool.IsEmpty());
    EXPECT_TRUE(outer->LeftBehind());
    EXPECT_TRUE(inner->LeftBehind());
    EXPECT_TRUE(quick->RootNodeReleased()); // its root left with r
    EXPECT_EQ(TDirScanThreadList::LeftBehindRunning(), 2);
    EXPECT_EQ(top->InterlockedChildCount(), 0);
    EXPECT_EQ(r->FindChildNode("z"), nullptr); // z's own thread frees it
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return quickEnded.Events == 1 && outerEnded.Events == 1 && innerEnded.Events == 1; }));
    EXPECT_TRUE(quickEnded.Released);
    EXPECT_TRUE(outerEnded.LeftBehind && innerEnded.LeftBehind);
    // The threads read the gate until they return: they must not outlive it.
    stuck.Open();
    EXPECT_TRUE(WaitForLeftBehindThreads());
}

TEST_F(ScanThreadLeaveBehind, StopAndWaitForAndThePoolsEndLeaveAStuckScanBehind)
{
    for (const bool destroyOnly : {false, true}) {
        TRootPtr top = MakeRoot("/nonexistent-top");
        TDirNode* r = top->AddChildDir();
        r->SetName("r");
        TStuckScan stuck("");
        int events = 0;
        {
            TDirScanThreadList pool(9, stuck.Function());
            TDirScanThread* thread = pool.Add(r);
            thread->SetOnTerminate([&](TDirScanThread*) { ++events; });
            thread->Start();
            ASSERT_TRUE(SleepUntil([&] { return stuck.Waiting() == 1; }));
            if (!destroyOnly) {
                pool.StopAndWaitFor();
                EXPECT_TRUE(pool.IsEmpty());
            }
        }
        EXPECT_FALSE(stuck.GaveUp()) << "the pool waited for the stuck scan; destroyOnly " << destroyOnly;
        EXPECT_EQ(TDirScanThreadList::LeftBehindRunning(), 1);
        EXPECT_EQ(top->InterlockedChildCount(), 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(events, 0); // shutdown fires no event
        stuck.Open();
        EXPECT_TRUE(WaitForLeftBehindThreads());
    }
}

} // namespace
