#include "core/TreeTypes.h"
#include "tests/support/SupportTreeBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

// Readers without the lock read every slot up to the count they see while
// the owner appends batches (growing into malloc'd storage), removes a child
// and ends the folder's scan (which may shrink the storage). Every read is
// nullptr or a live child; retired storage is freed only after the readers
// end, and the sanitizers see any read past a storage's end.
TEST(NodeListConcurrency, UnlockedReadsStayInsideTheStorageWhileItGrowsAndShrinks)
{
    DrainRetiredNodes();
    constexpr int Rounds = 40;
    constexpr int Readers = 2;
    std::atomic<TDirNode*> current{nullptr};
    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::atomic<int> badReads{0};
    std::latch ready(Readers + 1);
    std::vector<std::thread> readers;
    auto root = MakeRoot("/data");
    std::vector<TDirNode*> dirs;
    for (int round = 0; round < Rounds; ++round) {
        TDirNode* dir = AddDir(root.get(), "d" + std::to_string(round));
        dir->SetScanning(true);
        dirs.push_back(dir);
    }
    for (int r = 0; r < Readers; ++r)
        readers.emplace_back([&] {
            ready.count_down();
            while (!done.load()) {
                TDirNode* dir = current.load();
                if (!dir)
                    continue;
                for (int i = 0;; ++i) {
                    TFileSystemNode* child = dir->GetUnlockedChildNode(i);
                    if (!child)
                        break;
                    if (child->Parent() != dir)
                        badReads.fetch_add(1);
                    reads.fetch_add(1);
                }
            }
        });
    ready.arrive_and_wait();
    for (int round = 0; round < Rounds; ++round) {
        TDirNode* dir = dirs[round];
        current.store(dir);
        // Batches of uneven sizes: exact first storage, then doubling into
        // malloc'd storage, and sometimes a removal before the scan ends.
        for (int batch = 0; batch < 3; ++batch) {
            std::vector<TFileSystemNode*> files;
            const int size = 700 + 500 * batch + 37 * round;
            for (int i = 0; i < size; ++i)
                files.push_back(TFileSystemNode::CreateNamed<TFileNode>("f"));
            dir->AddChildNodes(files.data(), files.size());
        }
        if (round % 2)
            dir->RetireChildNode(dir->GetUnlockedChildNode(round));
        dir->SetScanning(false);
    }
    done.store(true);
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_GT(reads.load(), 0);
    DrainRetiredNodes();
}

// Threads take a node's lock, re-enter it and change a plain counter under
// it; try-entries from others fail while it is held. Lost increments (or
// ThreadSanitizer) show a hole in the mutual exclusion.
TEST(NodeListConcurrency, TheNodeLockExcludesOtherThreadsAndIsRecursive)
{
    auto root = MakeRoot("/data");
    constexpr int Threads = 4;
    constexpr int Rounds = 20000;
    long counter = 0;
    std::atomic<long> entries{0};
    std::atomic<int> wrongTries{0};
    std::latch start(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            long mine = 0;
            for (int i = 0; i < Rounds; ++i) {
                TMemNodeList* list = nullptr;
                const bool entered =
                    (i + t) % 3 == 0 ? root->TryLockChildren(list) : (root->LockChildren(), true);
                if (!entered)
                    continue;
                // Re-entered by its holder, never blocking.
                TMemNodeList* again = nullptr;
                if (!root->TryLockChildren(again))
                    wrongTries.fetch_add(1);
                else
                    root->UnlockChildren();
                ++counter;
                ++mine;
                root->UnlockChildren();
            }
            entries.fetch_add(mine);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrongTries.load(), 0);
    EXPECT_EQ(counter, entries.load());
    // Every blocking entry succeeded: at least two thirds of the rounds.
    EXPECT_GE(counter, long(Threads) * (Rounds * 2 / 3));
    EXPECT_EQ(root->InterlockedChildCount(), 0);
}
