#include "core/TreeTypes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A node named with its creation (name inside the node's block) is renamed
// again and again (a text of its own, then emptied, then renamed again) while
// readers read the name: every read is one of the names the node had, never
// a torn or freed text. The old texts are drained only after the readers end.
TEST(TreeNamesConcurrency, ReadersSeeWholeNamesWhileTheNodeIsRenamed)
{
    DrainRetiredNodes();
    const std::vector<std::string> names = {"inline-name", "a-second-name", "", "third"};
    const std::set<std::string> valid(names.begin(), names.end());
    std::unique_ptr<TFileNode, void (*)(TFileSystemNode*)> node(
        TFileSystemNode::CreateNamed<TFileNode>(names[0]), &FreeNodeTree);
    constexpr int Readers = 3;
    std::latch ready(Readers + 1);
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < Readers; ++r)
        readers.emplace_back([&] {
            ready.count_down();
            // At least one read after the last rename began.
            bool last = false;
            while (!last) {
                last = done.load();
                if (!valid.count(std::string(node->NameView())))
                    badReads.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    ready.arrive_and_wait();
    for (int round = 0; round < 2000; ++round)
        node->SetName(names[1 + round % 3]);
    done.store(true);
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_GE(reads.load(), Readers);
    EXPECT_EQ(node->Name(), names[1 + 1999 % 3]);
    DrainRetiredNodes();
}
