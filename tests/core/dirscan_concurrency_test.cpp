// A scan thread builds a tree of more than 100,000 entries while this thread
// reads it the way the tree grid does: counts and sizes (live sums), children
// by index without the lock, names, and flips Expanded; it drains the retire
// list between passes as the grid does after each rebuild.
#include "core/DirScan.h"
#include "core/TreeTypes.h"
#include "tests/support/SupportFakeDirListing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct TExpected
{
    int Files = 0;
    int64_t Bytes = 0;
};

void AddFiles(TFakeEntry& folder, int count, int seed, TExpected& expected)
{
    for (int i = 0; i < count; ++i) {
        const int64_t size = (i * 37 + seed) % 200;
        folder.AddFile("file" + std::to_string(i), size);
        ++expected.Files;
        expected.Bytes += size;
    }
}

TEST(DirScanConcurrency, ReaderSeesAConsistentGrowingTree)
{
    TFakeDirListing fs("/big");
    TExpected expected;
    for (int a = 0; a < 40; ++a) {
        TFakeEntry& outer = fs.Root().AddFolder("outer" + std::to_string(a));
        for (int b = 0; b < 20; ++b)
            AddFiles(outer.AddFolder("inner" + std::to_string(b)), 120, a + b, expected);
        // Exactly one small file: its group is dissolved and retired.
        outer.AddFolder("single").AddFile("small", 3);
        ++expected.Files;
        expected.Bytes += 3;
    }
    // Grows in several batches: outgrown child storage is retired.
    AddFiles(fs.Root().AddFolder("huge"), 10000, 7, expected);
    // One small file among more entries than one batch: its group is shown,
    // then dissolved when the folder ends, while the reader may hold it.
    TFakeEntry& lonely = fs.Root().AddFolder("lonely");
    lonely.AddFile("small", 1);
    for (int i = 0; i < 5000; ++i)
        lonely.AddFile("big" + std::to_string(i), 100);
    expected.Files += 5001;
    expected.Bytes += 1 + 5000 * 100;
    ASSERT_GE(expected.Files, 100000);

    std::unique_ptr<TRootDirNode, void (*)(TFileSystemNode*)> root(new TRootDirNode(), &FreeNodeTree);
    root->SetName("/big");
    root->SetGroupFileSize(50);
    root->SetScanning(true);
    TDirScanner scanner(root.get(), &fs);
    TDirScanOptions options;
    options.GroupFileSize = 50;
    std::atomic<bool> done{false};
    // Half-way through, the scan waits until the reader has made one whole
    // pass over the half-built tree, so the two surely overlap.
    std::mutex gateMutex;
    std::condition_variable gate;
    bool halfWay = false;
    bool readHalfWay = false;
    int64_t halfWaySize = -1;
    fs.OnEntry = [&](size_t count) {
        if (count != static_cast<size_t>(expected.Files / 2))
            return;
        std::unique_lock lock(gateMutex);
        halfWay = true;
        gate.notify_all();
        gate.wait(lock, [&] { return readHalfWay; });
    };
    std::thread scan([&] {
        scanner.StartScan("/big", options);
        done = true;
    });

    // The reader is the only writer of Expanded: remember what it set.
    std::map<TGroupNode*, bool> expanded;
    bool finished = false;
    while (!finished) {
        finished = done;
        bool atHalfWay = false;
        {
            std::lock_guard lock(gateMutex);
            atHalfWay = halfWay && !readHalfWay;
        }
        DrainRetiredNodes();
        const int64_t size = root->Size();
        EXPECT_GE(size, 0);
        EXPECT_GE(root->FileCount(), 0);
        (void)scanner.CurrentDir();
        std::vector<TGroupNode*> pending{root.get()};
        int visits = 0;
        while (!pending.empty() && visits < 30000) {
            TGroupNode* node = pending.back();
            pending.pop_back();
            const int count = node->InterlockedChildCount();
            for (int i = 0; i < count; ++i, ++visits) {
                TFileSystemNode* child = node->GetUnlockedChildNode(i);
                if (!child)
                    continue;
                EXPECT_FALSE(child->NameView().empty());
                EXPECT_GE(child->Size(), 0);
                EXPECT_GE(child->FileCount(), 0);
                EXPECT_EQ(child->Parent(), node);
                TGroupNode* group = child->AsGroupNode();
                if (!group)
                    continue;
                const bool value = !group->Expanded();
                group->SetExpanded(value);
                if (group->FileType() == fstDirectory)
                    expanded[group] = value;
                pending.push_back(group);
            }
        }
        if (atHalfWay) {
            std::lock_guard lock(gateMutex);
            halfWaySize = size;
            readHalfWay = true;
            gate.notify_all();
        }
    }
    scan.join();
    root->SetScanning(false);
    DrainRetiredNodes();
    // The pass at half-way saw a part of the tree, not nothing and not all.
    EXPECT_GT(halfWaySize, 0);
    EXPECT_LT(halfWaySize, expected.Bytes);

    auto* lonelyNode = static_cast<TDirNode*>(root->FindChildNode("lonely"));
    ASSERT_NE(lonelyNode, nullptr);
    EXPECT_EQ(lonelyNode->SmallFilesGroup(), nullptr);
    EXPECT_TRUE(lonelyNode->IgnoreGroupFileSize());
    EXPECT_EQ(lonelyNode->GetUnlockedChildNode(lonelyNode->InterlockedChildCount() - 1)->Name(), "small");
    EXPECT_EQ(root->FileCount(), expected.Files);
    EXPECT_EQ(root->Size(), expected.Bytes);
    // The reader's flag writes lost none of the scanner's, and the reverse.
    for (const auto& [node, value] : expanded)
        EXPECT_EQ(node->Expanded(), value) << node->GetFullPathName();
    std::vector<TGroupNode*> pending{root.get()};
    int folders = 0;
    while (!pending.empty()) {
        TGroupNode* node = pending.back();
        pending.pop_back();
        EXPECT_FALSE(node->Scanning()) << node->GetFullPathName();
        EXPECT_FALSE(node->ScanCanceled());
        if (node->FileType() == fstDirectory) {
            ++folders;
            EXPECT_EQ(node->Empty(), !node->HasChildren()) << node->GetFullPathName();
        }
        for (int i = 0; i < node->InterlockedChildCount(); ++i)
            if (TGroupNode* group = node->GetUnlockedChildNode(i)->AsGroupNode())
                pending.push_back(group);
    }
    EXPECT_EQ(folders, 1 + 40 * 22 + 2); // the root, outer with inner and single, huge, lonely
}

// Two scans run at once, one of them a rescan of a finished folder inside the
// folder the other is still scanning; a reader follows the live totals of the
// outer scan's root and of the rescanned folder. They only grow, and end
// exact: the rescanned folder's old totals leave its parent's running totals
// when it is cleared, and its new ones come back when its scan ends.
TEST(DirScanConcurrency, LiveTotalsOfNestedScansOnlyGrowAndEndExact)
{
    TFakeDirListing outerFs("/big");
    TExpected expected;
    TFakeEntry& first = outerFs.Root().AddFolder("first");
    AddFiles(first, 300, 1, expected);
    for (int a = 0; a < 30; ++a)
        AddFiles(outerFs.Root().AddFolder("later" + std::to_string(a)).AddFolder("deep"), 400, a, expected);
    std::unique_ptr<TRootDirNode, void (*)(TFileSystemNode*)> root(new TRootDirNode(), &FreeNodeTree);
    root->SetName("/big");
    root->SetScanning(true);
    TDirScanner outer(root.get(), &outerFs);
    // The outer scan waits in "later0" until "first" is being rescanned.
    std::mutex gateMutex;
    std::condition_variable gate;
    bool atGate = false;
    bool rescanStarted = false;
    std::atomic<bool> innerDone{false};
    outerFs.OnEntry = [&](size_t) {
        // The rescan ends before the outer scan's last folder: the outer
        // root's end sums a settled folder.
        if (outer.CurrentDir() == "/big/later29") {
            while (!innerDone)
                std::this_thread::yield();
            return;
        }
        std::unique_lock lock(gateMutex);
        if (rescanStarted || outer.CurrentDir() != "/big/later0")
            return;
        atGate = true;
        gate.notify_all();
        gate.wait(lock, [&] { return rescanStarted; });
    };
    std::atomic<bool> outerDone{false};
    std::thread outerScan([&] {
        outer.StartScan("/big", TDirScanOptions());
        outerDone = true;
    });
    // The walk has left "first": its totals are in the root's.
    {
        std::unique_lock lock(gateMutex);
        gate.wait(lock, [&] { return atGate; });
    }
    TGroupNode* firstNode = root->FindChildNode("first")->AsGroupNode();
    EXPECT_FALSE(firstNode->Scanning());
    // Its rescan lists more files than before.
    TFakeDirListing innerFs("/big/first");
    TExpected rescanned;
    AddFiles(innerFs.Root(), 6000, 3, rescanned);
    expected.Files += rescanned.Files - 300;
    int64_t firstBytes = 0;
    for (int i = 0; i < 300; ++i)
        firstBytes += (i * 37 + 1) % 200;
    expected.Bytes += rescanned.Bytes - firstBytes;
    firstNode->Clear();
    firstNode->SetName("first");
    firstNode->SetScanning(true);
    TDirScanner inner(static_cast<TDirNode*>(firstNode), &innerFs);
    std::thread innerScan([&] {
        inner.StartScan("/big/first", TDirScanOptions());
        innerDone = true;
    });
    {
        std::lock_guard lock(gateMutex);
        rescanStarted = true;
    }
    gate.notify_all();
    int64_t lastRoot = 0;
    int lastRootCount = 0;
    int64_t lastFirst = 0;
    while (!(outerDone && innerDone)) {
        const int64_t firstSize = firstNode->Size();
        const int64_t rootSize = root->Size();
        const int rootCount = root->FileCount();
        EXPECT_GE(firstSize, lastFirst);
        EXPECT_GE(rootSize, lastRoot);
        EXPECT_GE(rootCount, lastRootCount);
        lastFirst = firstSize;
        lastRoot = rootSize;
        lastRootCount = rootCount;
    }
    outerScan.join();
    innerScan.join();
    // The running totals themselves end exact, before anything sums again.
    EXPECT_EQ(firstNode->Size(), rescanned.Bytes);
    EXPECT_EQ(firstNode->FileCount(), rescanned.Files);
    EXPECT_EQ(root->FileCount(), expected.Files);
    EXPECT_EQ(root->Size(), expected.Bytes);
    // And a new sum of the children finds the same.
    root->RecalcSizeAndFileCount();
    root->SetScanning(false);
    EXPECT_EQ(root->FileCount(), expected.Files);
    EXPECT_EQ(root->Size(), expected.Bytes);
    DrainRetiredNodes();
}

} // namespace
