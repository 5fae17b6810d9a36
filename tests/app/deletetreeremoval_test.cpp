// What a delete does to the scan tree: the nodes whose paths are gone leave
// it, each folder's children keep their order, a small-files group that
// loses its last file goes, the totals above are right, the rows are left
// alone when nothing left the tree, and a root that is gone itself keeps no
// children and no sizes.
#include "app/DeleteCommand.h"
#include "core/TreeTypes.h"
#include "tests/support/SupportTreeBuilder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

namespace {

// A delete layer that removes every path it is given (or none, when
// Declined), and the disk as the command sees it.
struct TFakeLayer
{
    std::set<std::string> Gone;
    bool Declined = false;
    int RemovalCalls = 0;

    TDeleteCommand Command()
    {
        TDeleteCommand command([](const TFileSystemNode*) { return false; }, [] { return true; },
                               [this](const std::vector<TDeleteItem>& AItems, bool, bool& AAborted,
                                      std::vector<TDeleteOutcome>& AOutcomes) {
                                   AAborted = Declined;
                                   if (!Declined)
                                       for (const TDeleteItem& item : AItems)
                                           Gone.insert(item.Path);
                                   AOutcomes.assign(AItems.size(),
                                                    Declined ? TDeleteOutcome::Stayed : TDeleteOutcome::Gone);
                                   return 0;
                               });
        command.SetBeforeRemoval([this] { ++RemovalCalls; });
        return command;
    }
};

std::vector<std::string> ChildNames(TGroupNode* ANode)
{
    std::vector<std::string> names;
    TChildListLock lock(ANode);
    for (int i = 0; i < lock.List().Count(); ++i)
        names.push_back(lock.List()[i]->Name());
    return names;
}

// The sizes of the folder's files and folders, summed again from the leaves.
int64_t SumOfFiles(TFileSystemNode* ANode)
{
    TGroupNode* group = ANode->AsGroupNode();
    if (group == nullptr)
        return ANode->GetSize();
    int64_t sum = 0;
    TChildListLock lock(group);
    for (int i = 0; i < lock.List().Count(); ++i)
        sum += SumOfFiles(lock.List()[i]);
    return sum;
}

} // namespace

// /r: folder d (files d0..d9), a group of 2,000 small files s0..s1999, file
// top. Every other grouped file, one file of d and top go in one delete.
TEST(DeleteTreeRemoval, ManyFilesLeaveInOneDeleteWithOrderAndTotalsKept)
{
    TRootPtr root = MakeRoot("/r");
    TDirNode* d = AddDir(root.get(), "d");
    for (int i = 0; i < 10; ++i)
        AddFile(d, "d" + std::to_string(i), 100 + i);
    TFileGroupNode* group = root->GetSmallFilesGroup();
    for (int i = 0; i < 2000; ++i)
        AddFile(group, "s" + std::to_string(i), 1 + i % 3);
    AddFile(root.get(), "top", 1000);
    d->RecalcSizeAndFileCount();
    group->RecalcSizeAndFileCount();
    root->RecalcSizeAndFileCount();

    std::vector<TFileSystemNode*> selected;
    std::vector<std::string> expectedGroup;
    {
        TChildListLock lock(group);
        for (int i = 0; i < lock.List().Count(); ++i)
            if (i % 2 == 0)
                selected.push_back(lock.List()[i]);
            else
                expectedGroup.push_back(lock.List()[i]->Name());
    }
    selected.push_back(root->FindChildNodePath("/r/d/d3"));
    selected.push_back(root->FindChildNodePath("/r/top"));
    ASSERT_NE(selected.back(), nullptr);

    TFakeLayer layer;
    TDeleteCommand command = layer.Command();
    const TDeleteCommand::TResult result = command.Execute(root.get(), selected);
    ASSERT_TRUE(result.Ran);
    EXPECT_EQ(result.RemovedNodes, 1002);
    EXPECT_EQ(layer.RemovalCalls, 1);
    EXPECT_FALSE(result.RootGone);
    EXPECT_EQ(ChildNames(group), expectedGroup);
    EXPECT_EQ(ChildNames(d), (std::vector<std::string>{"d0", "d1", "d2", "d4", "d5", "d6", "d7", "d8", "d9"}));
    EXPECT_EQ(group->FileCount(), 1000);
    EXPECT_EQ(d->FileCount(), 9);
    EXPECT_EQ(root->FileCount(), 1009);
    EXPECT_EQ(group->GetSize(), SumOfFiles(group));
    EXPECT_EQ(d->GetSize(), SumOfFiles(d));
    EXPECT_EQ(root->GetSize(), SumOfFiles(root.get()));
    // The first selected file's group still holds files: it is the target.
    EXPECT_EQ(result.SelectionTarget, group);
}

// A group whose files all go leaves too; its folder's totals drop to the rest.
TEST(DeleteTreeRemoval, AGroupThatLosesEveryFileGoes)
{
    TRootPtr root = MakeRoot("/r");
    TDirNode* d = AddDir(root.get(), "d");
    AddFile(d, "big", 500);
    TFileGroupNode* group = d->GetSmallFilesGroup();
    std::vector<TFileSystemNode*> selected;
    for (int i = 0; i < 50; ++i)
        selected.push_back(AddFile(group, "s" + std::to_string(i), 2));
    group->RecalcSizeAndFileCount();
    d->RecalcSizeAndFileCount();
    root->RecalcSizeAndFileCount();

    TFakeLayer layer;
    const TDeleteCommand::TResult result = layer.Command().Execute(root.get(), {group});
    EXPECT_EQ(result.RemovedNodes, 50);
    EXPECT_EQ(d->SmallFilesGroup(), nullptr);
    EXPECT_EQ(ChildNames(d), std::vector<std::string>{"big"});
    EXPECT_EQ(d->GetSize(), 500);
    EXPECT_EQ(root->GetSize(), 500);
    EXPECT_EQ(root->FileCount(), 1);
    EXPECT_EQ(result.SelectionTarget, d);
}

// Declined: the tree is untouched and the rows need no rebuild.
TEST(DeleteTreeRemoval, ADeclinedDeleteLeavesTheTreeAndTheRows)
{
    TRootPtr root = MakeRoot("/r");
    TDirNode* d = AddDir(root.get(), "d");
    TFileNode* f = AddFile(d, "f", 5);
    d->RecalcSizeAndFileCount();
    root->RecalcSizeAndFileCount();
    TFakeLayer layer;
    layer.Declined = true;
    const TDeleteCommand::TResult result = layer.Command().Execute(root.get(), {f});
    EXPECT_TRUE(result.Ran);
    EXPECT_TRUE(result.Aborted);
    EXPECT_FALSE(result.TreeChanged());
    EXPECT_EQ(layer.RemovalCalls, 0);
    EXPECT_EQ(root->FindChildNodePath("/r/d/f"), f);
    EXPECT_EQ(root->GetSize(), 5);
}

// The scanned root itself is gone: no child and no size stays; the root
// carries ENOENT, so that its row shows no sizes.
TEST(DeleteTreeRemoval, ARootThatIsGoneKeepsNoChildrenAndNoSizes)
{
    TRootPtr root = MakeRoot("/r");
    TDirNode* d = AddDir(root.get(), "d");
    AddFile(d, "f", 5);
    AddFile(root.get(), "g", 7);
    d->RecalcSizeAndFileCount();
    root->RecalcSizeAndFileCount();
    ASSERT_EQ(root->GetSize(), 12);
    TFakeLayer layer;
    const TDeleteCommand::TResult result = layer.Command().Execute(root.get(), {root.get()});
    EXPECT_TRUE(result.RootGone);
    EXPECT_TRUE(result.TreeChanged());
    EXPECT_EQ(layer.RemovalCalls, 1);
    EXPECT_EQ(root->InterlockedChildCount(), 0);
    EXPECT_EQ(root->GetSize(), 0);
    EXPECT_EQ(root->FileCount(), 0);
    EXPECT_EQ(root->ErrorCode(), ENOENT);
    EXPECT_EQ(result.SelectionTarget, root.get());
}

// /r is still being scanned (its totals are running totals); its settled
// folder done and its settled file f leave in one delete: the live totals
// drop by what they held, and a folder that keeps its own totals changes
// nothing of them.
TEST(DeleteTreeRemoval, ASettledChildLeavesTheRunningTotalsOfAFolderStillScanned)
{
    TRootPtr root = MakeRoot("/r");
    TDirNode* done = AddDir(root.get(), "done");
    AddFile(done, "a", 10);
    AddFile(done, "b", 20);
    done->RecalcSizeAndFileCount();
    AddFile(root.get(), "f", 5);
    AddFile(root.get(), "g", 100);
    root->SetScanning(true);
    root->StartRunningTotals();
    root->AddRunningTotals(30 + 5 + 100, 4); // what its scan has counted so far
    ASSERT_EQ(root->Size(), 135);

    TFakeLayer layer;
    TDeleteCommand command = layer.Command();
    const TDeleteCommand::TResult result =
        command.Execute(root.get(), {done, root->FindChildNodePath("/r/f")});
    ASSERT_TRUE(result.Ran);
    EXPECT_EQ(result.RemovedNodes, 2);
    EXPECT_EQ(root->Size(), 100);
    EXPECT_EQ(root->FileCount(), 1);
    root->TGroupNode::SetScanning(false);
}
