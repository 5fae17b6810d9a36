#include "core/HugePageAllocator.h"
#include "core/TreeTypes.h"
#include "tests/support/SupportTreeBuilder.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

// A child list's storage is sized exactly for a batch into an empty list and
// shrunk to its count when the folder's scan ends (when that gives memory
// back; storage of huge pages gives its spare pages back in place). Storage
// a list leaves is retired, so the retire list shows when a
// list moved to new storage.

namespace {

std::vector<TFileSystemNode*> MakeFiles(int Count, const std::string& Prefix)
{
    std::vector<TFileSystemNode*> files;
    for (int i = 0; i < Count; ++i)
        files.push_back(TFileSystemNode::CreateNamed<TFileNode>(Prefix + std::to_string(i)));
    return files;
}

// Whether appending one more child moved the list to new storage.
bool OneMoreMovesTheStorage(TGroupNode* Node)
{
    const size_t before = RetiredNodes().Count();
    AddFile(Node, "one-more", 1);
    return RetiredNodes().Count() > before;
}

} // namespace

TEST(NodeList, ABatchIntoAnEmptyListGetsExactlyItsSize)
{
    DrainRetiredNodes();
    struct TCase
    {
        int Batch;
    };
    for (const TCase c : {TCase{1}, TCase{2}, TCase{3}, TCase{100}, TCase{3000}}) {
        auto root = MakeRoot("/data");
        const std::vector<TFileSystemNode*> files = MakeFiles(c.Batch, "f");
        root->AddChildNodes(files.data(), files.size());
        EXPECT_TRUE(OneMoreMovesTheStorage(root.get())) << c.Batch << ": the batch left no spare slot";
        EXPECT_EQ(root->GetUnlockedChildNode(c.Batch)->Name(), "one-more");
        EXPECT_EQ(root->GetUnlockedChildNode(0)->Name(), "f0");
        DrainRetiredNodes();
    }
}

TEST(NodeList, SingleAppendsLeaveRoomForMore)
{
    DrainRetiredNodes();
    auto root = MakeRoot("/data");
    AddFile(root.get(), "first", 1);
    // The first single append makes room for four.
    EXPECT_FALSE(OneMoreMovesTheStorage(root.get()));
    EXPECT_FALSE(OneMoreMovesTheStorage(root.get()));
    EXPECT_FALSE(OneMoreMovesTheStorage(root.get()));
    EXPECT_TRUE(OneMoreMovesTheStorage(root.get()));
    DrainRetiredNodes();
}

TEST(NodeList, TheEndOfAFoldersScanShrinksOnlyLargeStorageThatKeptGrowing)
{
    struct TCase
    {
        const char* Name;
        int FirstBatch;
        int SecondBatch;
        bool RemoveOne; // a child removed before the scan ends
        bool Shrinks;
    };
    const TCase cases[] = {
        // 4096 slots after the second batch, 3000 used: malloc'd spare room.
        {"large and grown", 2048, 952, false, true},
        // Storage in the node arena keeps its bytes until the chunk is empty.
        {"small and grown", 10, 5, false, false},
        {"large and exact", 3000, 0, false, false},
        // A reader may still hold the higher count: the storage stays.
        {"large after a removal", 2048, 952, true, false},
        // Storage of huge pages stays in place: moving it would hold the
        // folder's lock while hundreds of thousands of entries are copied.
        {"huge and grown", 300000, 10, false, false},
        {"huge after a removal", 300000, 10, true, false},
    };
    for (const TCase& c : cases) {
        DrainRetiredNodes();
        auto root = MakeRoot("/data");
        TDirNode* dir = AddDir(root.get(), "big");
        dir->SetScanning(true);
        const std::vector<TFileSystemNode*> first = MakeFiles(c.FirstBatch, "a");
        dir->AddChildNodes(first.data(), first.size());
        const std::vector<TFileSystemNode*> second = MakeFiles(c.SecondBatch, "b");
        dir->AddChildNodes(second.data(), second.size());
        int count = c.FirstBatch + c.SecondBatch;
        if (c.RemoveOne) {
            dir->RemoveChildNode(dir->GetUnlockedChildNode(0));
            --count;
        }
        DrainRetiredNodes();
        dir->SetScanning(false);
        EXPECT_EQ(RetiredNodes().Count(), c.Shrinks ? 1u : 0u) << c.Name;
        EXPECT_EQ(dir->InterlockedChildCount(), count) << c.Name;
        EXPECT_EQ(dir->FileCount(), count) << c.Name;
        EXPECT_NE(dir->GetUnlockedChildNode(count - 1), nullptr) << c.Name;
        EXPECT_EQ(dir->GetUnlockedChildNode(count), nullptr) << c.Name;
        // Shrunk storage is full: the next child moves it again.
        if (c.Shrinks) {
            EXPECT_TRUE(OneMoreMovesTheStorage(dir)) << c.Name;
        }
        DrainRetiredNodes();
    }
}

TEST(NodeList, SparePagesPastTheUsedPartGoBackAndStayUsable)
{
    constexpr size_t page = THugePageAllocator<char>::HugePage;
    const size_t bytes = 4 * page - 100;
    auto* memory = static_cast<unsigned char*>(AllocateHugePages(bytes));
    ASSERT_NE(memory, nullptr);
    std::memset(memory, 0xAB, bytes);
    const size_t used = page + 1; // into the second page
    ReleaseHugePagesAfter(memory, bytes, used);
    const long small = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident(4 * page / static_cast<size_t>(small));
    ASSERT_EQ(mincore(memory, 4 * page, resident.data()), 0);
    const auto residentAt = [&](size_t Offset) { return (resident[Offset / static_cast<size_t>(small)] & 1) != 0; };
    // The used part and the rest of its page stay; the last two pages went.
    EXPECT_TRUE(residentAt(0));
    EXPECT_TRUE(residentAt(2 * page - 1));
    EXPECT_FALSE(residentAt(2 * page));
    EXPECT_FALSE(residentAt(4 * page - 1));
    EXPECT_EQ(memory[0], 0xAB);
    EXPECT_EQ(memory[used - 1], 0xAB);
    EXPECT_EQ(memory[2 * page - 1], 0xAB);
    // What went back reads as zeros and takes writes again.
    EXPECT_EQ(memory[3 * page], 0);
    memory[bytes - 1] = 7;
    EXPECT_EQ(memory[bytes - 1], 7);
    std::free(memory);
}
