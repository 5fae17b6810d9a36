// A delete removes many grouped files of one folder while a scan thread
// fills another folder of the same tree: the delete sweeps and recalculates
// under the child-list locks, the scan's live sums stay readable, and both
// end with right totals.
#include "app/DeleteCommand.h"
#include "core/DirScan.h"
#include "core/TreeTypes.h"
#include "tests/support/SupportFakeDirListing.h"
#include "tests/support/SupportTreeBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

TEST(DeleteTreeRemovalConcurrency, ADeleteInOneFolderWhileAnotherIsScanned)
{
    // On "disk": /r/x with 20,000 files of 3 bytes, listed by the scan.
    TFakeDirListing fs("/r/x");
    for (int i = 0; i < 20000; ++i)
        fs.Root().AddFile("f" + std::to_string(i), 3);

    // In the tree: /r/y with 4,000 grouped files of 1 byte and one big file,
    // and /r/x, which the scan thread fills.
    TRootPtr root = MakeRoot("/r");
    root->SetGroupFileSize(2);
    TDirNode* y = AddDir(root.get(), "y");
    AddFile(y, "big", 1000);
    TFileGroupNode* group = y->GetSmallFilesGroup();
    for (int i = 0; i < 4000; ++i)
        AddFile(group, "s" + std::to_string(i), 1);
    group->RecalcSizeAndFileCount();
    y->RecalcSizeAndFileCount();
    TDirNode* x = AddDir(root.get(), "x");
    x->SetScanning(true);
    root->RecalcSizeAndFileCount();

    // Half-way through its listing the scan waits until the deletes are done,
    // so the two surely overlap.
    std::mutex gateMutex;
    std::condition_variable gate;
    bool halfWay = false;
    bool deletesDone = false;
    fs.OnEntry = [&](size_t count) {
        if (count != 10000)
            return;
        std::unique_lock lock(gateMutex);
        halfWay = true;
        gate.notify_all();
        gate.wait(lock, [&] { return deletesDone; });
    };
    TDirScanner scanner(x, &fs);
    std::atomic<bool> scanDone{false};
    std::thread scan([&] {
        TDirScanOptions options;
        options.GroupFileSize = 2;
        scanner.StartScan("/r/x", options);
        x->SetScanning(false);
        scanDone = true;
    });

    std::set<std::string> gone;
    TDeleteCommand command(
        [x](const TFileSystemNode* ANode) { return ANode == x; }, [] { return true; },
        [&gone](const std::vector<TDeleteItem>& AItems, bool, bool&, std::vector<TDeleteOutcome>& AOutcomes) {
            for (const TDeleteItem& item : AItems)
                gone.insert(item.Path);
            AOutcomes.assign(AItems.size(), TDeleteOutcome::Gone);
            return 0;
        });
    {
        std::unique_lock lock(gateMutex);
        gate.wait(lock, [&] { return halfWay; });
    }
    // Ten deletes of 400 grouped files each, the last one taking the group.
    for (int round = 0; round < 10; ++round) {
        std::vector<TFileSystemNode*> selected;
        {
            TChildListLock lock(group);
            for (int i = 0; i < 400 && i < lock.List().Count(); ++i)
                selected.push_back(lock.List()[i]);
        }
        const TDeleteCommand::TResult result = command.Execute(root.get(), selected);
        EXPECT_EQ(result.RemovedNodes, 400) << round;
        EXPECT_GE(root->FileCount(), 1);
        if (round < 9) {
            EXPECT_EQ(y->FileCount(), 1 + 4000 - 400 * (round + 1)) << round;
        }
    }
    {
        std::lock_guard lock(gateMutex);
        deletesDone = true;
        gate.notify_all();
    }
    scan.join();
    ASSERT_TRUE(scanDone);
    EXPECT_EQ(y->SmallFilesGroup(), nullptr);
    EXPECT_EQ(y->FileCount(), 1);
    EXPECT_EQ(y->GetSize(), 1000);
    EXPECT_EQ(x->FileCount(), 20000);
    EXPECT_EQ(x->GetSize(), 60000);
    root->RecalcSizeAndFileCount();
    EXPECT_EQ(root->FileCount(), 20001);
    EXPECT_EQ(root->GetSize(), 61000);
    DrainRetiredNodes();
}
