#include "core/TreeTypes.h"
#include "tests/support/SupportTreeBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>

// Time stamp, attributes and name form share one word of a node, parent and
// image index another. Threads that each store their own part of the same
// node never lose each other's stores: each thread reads back its own last
// value every time, and at the end every part holds its thread's last value.
TEST(NodePackingConcurrency, SettersOfDifferentPartsNeverLoseEachOthersValues)
{
    DrainRetiredNodes();
    auto root = MakeRoot("/data");
    TDirNode* dir = AddDir(root.get(), "dir");
    auto* file = TFileSystemNode::CreateNamed<TFileNode>("first");
    dir->AddChildNode(file);
    constexpr int Rounds = 20000;
    const std::string names[] = {"first", "second-name"};
    std::latch start(3);
    std::atomic<int> lostTimes{0}, lostImages{0}, lostNames{0};

    std::thread times([&] {
        start.arrive_and_wait();
        for (int i = 0; i < Rounds; ++i) {
            const uint16_t attributes = (i & 1) ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_COMPRESSED;
            file->SetTimestamp(TTimestamp(1000000 + i));
            file->SetAttributes(attributes);
            if (file->Timestamp() != TTimestamp(1000000 + i) || file->Attributes() != attributes)
                lostTimes.fetch_add(1);
        }
    });
    std::thread images([&] {
        start.arrive_and_wait();
        for (int i = 0; i < Rounds; ++i) {
            file->SetImageIndex(i % 32000);
            if (file->ImageIndex() != i % 32000 || file->Parent() != dir)
                lostImages.fetch_add(1);
        }
    });
    start.arrive_and_wait();
    for (int i = 0; i < Rounds / 10; ++i) {
        file->SetName(names[i % 2]);
        if (file->NameView() != names[i % 2])
            lostNames.fetch_add(1);
    }
    times.join();
    images.join();

    EXPECT_EQ(lostTimes.load(), 0);
    EXPECT_EQ(lostImages.load(), 0);
    EXPECT_EQ(lostNames.load(), 0);
    EXPECT_EQ(file->Timestamp(), TTimestamp(1000000 + Rounds - 1));
    EXPECT_EQ(file->Attributes(), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(file->ImageIndex(), (Rounds - 1) % 32000);
    EXPECT_EQ(file->Parent(), dir);
    EXPECT_EQ(file->Name(), names[(Rounds / 10 - 1) % 2]);
    DrainRetiredNodes();
}
