#include "core/TreeTypes.h"
#include "tests/support/SupportFreedNodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Several threads hand trees to self-freeing threads while others are still
// freeing theirs (each start joins the ones that have ended) and while the
// main thread waits for all of them; at the end every tree is freed and every
// thread joined.
TEST(TreeFreeingConcurrency, SelfFreeingThreadsStartWhileOthersFreeAndAreJoined)
{
    constexpr int Starters = 4;
    constexpr int TreesPerStarter = 20;
    constexpr int NodesPerTree = 3 * 5;
    std::atomic<int> freed{0};
    TFreeGate gate;
    std::atomic<int> started{0};
    std::vector<std::thread> starters;
    for (int s = 0; s < Starters; ++s) {
        starters.emplace_back([&] {
            for (int t = 0; t < TreesPerStarter; ++t) {
                auto* thread = new TDestroyGroupNodeThread(MakeCountedTree(3, 5, freed));
                thread->SetFreeOnTerminate(true);
                thread->start();
                started.fetch_add(1);
            }
        });
    }
    // Waits that overlap with the starts.
    while (started.load() < Starters * TreesPerStarter / 2)
        WaitForTreeFreeingThreads();
    // One tree stays held until the starters are done, so that the final
    // wait has a running thread to join (started only now: the waits above
    // would wait for it).
    TRootDirNode* held = MakeCountedTree(3, 5, freed);
    held->AddChildNode(new TGatedFileNode(gate));
    auto* holder = new TDestroyGroupNodeThread(held);
    holder->SetFreeOnTerminate(true);
    holder->start();
    for (std::thread& starter : starters)
        starter.join();
    std::thread opener([&gate] { gate.Open(); });
    WaitForTreeFreeingThreads();
    EXPECT_EQ(freed.load(), (Starters * TreesPerStarter + 1) * NodesPerTree);
    opener.join();
}

// A thread that is not self-freeing, destroyed by another thread than the one
// that started it, joins its thread first.
TEST(TreeFreeingConcurrency, OwnedThreadDestroyedElsewhereJoins)
{
    std::atomic<int> freed{0};
    auto thread = std::make_unique<TDestroyGroupNodeThread>(MakeCountedTree(4, 4, freed));
    thread->start();
    std::thread([&thread] { thread.reset(); }).join();
    EXPECT_EQ(freed.load(), 16);
}

namespace {
// A file node that notes the thread that frees it.
class TThreadNotingFileNode : public TFileNode
{
public:
    explicit TThreadNotingFileNode(std::thread::id& AFreedOn) : FFreedOn(AFreedOn) {}
    ~TThreadNotingFileNode() override { FFreedOn = std::this_thread::get_id(); }

private:
    std::thread::id& FFreedOn;
};
} // namespace

// Draining the retire list (the main thread, after a rescan took a folder's
// old children) leaves the freeing of retired subtrees to a freeing thread;
// waiting for the freeing threads then finds every node freed.
TEST(TreeFreeingConcurrency, DrainHandsRetiredSubtreesToAFreeingThread)
{
    DrainRetiredNodes();
    WaitForTreeFreeingThreads();
    std::atomic<int> freed{0};
    std::thread::id freedOn;
    TRootDirNode* subtree = MakeCountedTree(2, 3, freed);
    subtree->AddChildNode(new TThreadNotingFileNode(freedOn));
    RetiredNodes().RetireNode(subtree);
    RetiredNodes().RetireNode(new TCountedFileNode(freed));
    EXPECT_EQ(DrainRetiredNodes(), 2u);
    WaitForTreeFreeingThreads();
    EXPECT_EQ(freed.load(), 2 * 3 + 1);
    EXPECT_NE(freedOn, std::thread::id());
    EXPECT_NE(freedOn, std::this_thread::get_id());
}

namespace {
// A file node that notes the nice value of the thread that frees it.
class TNiceNotingFileNode : public TFileNode
{
public:
    explicit TNiceNotingFileNode(std::atomic<int>& ANice) : FNice(ANice) {}
    ~TNiceNotingFileNode() override
    {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        FNice = errno == 0 ? nice : -100;
    }

private:
    std::atomic<int>& FNice;
};
} // namespace

// The freeing thread runs 5 steps nicer than the thread that started it, at
// most 19, whatever that thread's own nice value is.
TEST(TreeFreeingConcurrency, FreeingRunsFiveStepsNicerThanItsStarter)
{
    for (const int starterStep : {0, 3, 10, 16}) {
        SCOPED_TRACE(starterStep);
        int starterNice = 0;
        std::atomic<int> freeingNice{-100};
        // A thread of its own, so that the test's thread keeps its priority.
        std::thread([&] {
            errno = 0;
            const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
            ASSERT_EQ(errno, 0);
            ASSERT_EQ(
                setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(base + starterStep, 19)), 0);
            starterNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
            auto* root = new TRootDirNode();
            root->SetName("/nice");
            root->AddChildNode(new TNiceNotingFileNode(freeingNice));
            TDestroyGroupNodeThread freeing(root);
            freeing.start();
            freeing.wait();
        }).join();
        EXPECT_EQ(freeingNice.load(), std::min(starterNice + 5, 19));
    }
}
