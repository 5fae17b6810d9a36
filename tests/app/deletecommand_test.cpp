// The delete command's logic on a scan tree: what goes to the delete layer,
// Shift at execution time, the tree and its totals afterwards.
#include "app/DeleteCommand.h"
#include "core/TreeTypes.h"
#include "shell/ShellFileOperation.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// /data
//   sub/      a (10), b (20)
//   <group>   s1 (1), s2 (2)
//   top (100)
struct TTree
{
    std::unique_ptr<TRootDirNode, void (*)(TFileSystemNode*)> Root{new TRootDirNode(), FreeNodeTree};
    TDirNode* Sub = nullptr;
    TFileNode* A = nullptr;
    TFileGroupNode* Group = nullptr;
    TFileNode* S1 = nullptr;
    TFileNode* Top = nullptr;

    static TFileNode* AddFile(TGroupNode* AParent, const std::string& AName, int64_t ASize)
    {
        auto* file = TFileSystemNode::CreateNamed<TFileNode>(AName);
        file->SetSize(ASize);
        AParent->AddChildNode(file);
        return file;
    }
    TTree()
    {
        Root->SetName("/data");
        Sub = Root->AddChildDir();
        Sub->SetName("sub");
        A = AddFile(Sub, "a", 10);
        AddFile(Sub, "b", 20);
        Group = Root->GetSmallFilesGroup();
        S1 = AddFile(Group, "s1", 1);
        AddFile(Group, "s2", 2);
        Top = AddFile(Root.get(), "top", 100);
        Sub->RecalcSizeAndFileCount();
        Group->RecalcSizeAndFileCount();
        Root->RecalcSizeAndFileCount();
    }
};

// The delete layer and the disk, faked: the layer removes what it is told
// to remove and reports the given code.
struct TFakeDisk
{
    std::set<std::string> Gone;
    std::set<std::string> Removable; // what a delete manages to remove
    int Code = 0;
    bool Aborted = false;
    std::vector<std::vector<std::string>> Calls;
    std::vector<bool> AllowUndo;
    std::vector<QString> Errors;
    bool Busy = false;
    bool Shift = false;

    TDeleteCommand Command()
    {
        TDeleteCommand command(
            [this](const TFileSystemNode*) { return Busy; }, [this] { return Shift; },
            [this](const std::vector<std::string>& APaths, bool AAllowUndo, bool& AAborted) {
                Calls.push_back(APaths);
                AllowUndo.push_back(AAllowUndo);
                for (const std::string& path : APaths)
                    if (Removable.count(path))
                        Gone.insert(path);
                AAborted = Aborted;
                return Code;
            },
            [this](const QString& AMessage) { Errors.push_back(AMessage); });
        command.SetPathExists([this](const std::string& APath) { return !Gone.count(APath); });
        return command;
    }
};

} // namespace

TEST(DeleteCommand, PathsSkipNestedEntriesAndExpandGroups)
{
    TTree tree;
    const struct
    {
        const char* Name;
        std::vector<TFileSystemNode*> Selected;
        std::vector<std::string> Expected;
    } cases[] = {
        {"folder and a file inside", {tree.A, tree.Sub, tree.Top}, {"/data/sub", "/data/top"}},
        {"group row", {tree.Group}, {"/data/s1", "/data/s2"}},
        {"group and one of its files", {tree.S1, tree.Group}, {"/data/s1", "/data/s2"}},
        {"root and anything", {tree.Top, tree.Root.get()}, {"/data"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TDeleteCommand::PathsToDelete(c.Selected), c.Expected) << c.Name;
}

// Shift is read when the command runs, not when it was enabled.
TEST(DeleteCommand, ShiftAtExecutionTimeDecidesTrashOrPermanent)
{
    for (const bool shift : {false, true}) {
        TTree tree;
        TFakeDisk disk;
        TDeleteCommand command = disk.Command();
        disk.Shift = !shift;
        ASSERT_TRUE(command.Enabled({tree.Top}));
        disk.Shift = shift;
        EXPECT_TRUE(command.Execute(tree.Root.get(), {tree.Top}).Ran);
        ASSERT_EQ(disk.AllowUndo.size(), 1u);
        EXPECT_EQ(disk.AllowUndo[0], !shift);
    }
}

TEST(DeleteCommand, DisabledWhileAScanWillReachANode)
{
    TTree tree;
    TFakeDisk disk;
    TDeleteCommand command = disk.Command();
    EXPECT_FALSE(command.Enabled({}));
    EXPECT_TRUE(command.Enabled({tree.A, tree.Top}));
    disk.Busy = true;
    EXPECT_FALSE(command.Enabled({tree.A, tree.Top}));
    EXPECT_FALSE(command.Execute(tree.Root.get(), {tree.A}).Ran);
    EXPECT_TRUE(disk.Calls.empty());
    EXPECT_EQ(tree.Root->Size(), 133);
}

// One item went, the next failed: the gone one leaves the tree with its size,
// the other stays, and the failure is reported.
TEST(DeleteCommand, TreeFollowsTheDiskAfterAPartialFailure)
{
    TTree tree;
    TFakeDisk disk;
    disk.Removable = {"/data/sub"};
    disk.Code = ShellErrorFromErrno(EACCES);
    TDeleteCommand command = disk.Command();
    const TDeleteCommand::TResult result = command.Execute(tree.Root.get(), {tree.A, tree.Sub, tree.Top});
    EXPECT_TRUE(result.Ran);
    EXPECT_EQ(result.RemovedNodes, 1);
    EXPECT_EQ(tree.Root->FindChildNodePath("/data/sub"), nullptr);
    EXPECT_EQ(tree.Root->FindChildNodePath("/data/top"), tree.Top);
    EXPECT_EQ(tree.Root->Size(), 103);
    EXPECT_EQ(tree.Root->FileCount(), 3);
    // The first selected row (a, gone with its folder): the root is selected.
    EXPECT_EQ(result.SelectionTarget, tree.Root.get());
    ASSERT_EQ(disk.Errors.size(), 1u);
    EXPECT_EQ(disk.Errors[0], QString::fromLocal8Bit(ShellFileOperationErrorText(disk.Code)));
}

TEST(DeleteCommand, GroupFilesLeaveTheTreeAndTheGroupRowIsSelected)
{
    TTree tree;
    TFakeDisk disk;
    disk.Removable = {"/data/s1"};
    TDeleteCommand command = disk.Command();
    const TDeleteCommand::TResult result = command.Execute(tree.Root.get(), {tree.S1});
    EXPECT_EQ(result.RemovedNodes, 1);
    EXPECT_EQ(result.SelectionTarget, tree.Group);
    EXPECT_EQ(tree.Group->Size(), 2);
    EXPECT_EQ(tree.Root->Size(), 132);
    EXPECT_TRUE(disk.Errors.empty());
}

// Cancelled or declined: what still exists stays; nothing is reported.
TEST(DeleteCommand, AbortedDeleteKeepsWhatExists)
{
    TTree tree;
    TFakeDisk disk;
    disk.Aborted = true;
    TDeleteCommand command = disk.Command();
    const TDeleteCommand::TResult result = command.Execute(tree.Root.get(), {tree.Sub, tree.Top});
    EXPECT_EQ(result.RemovedNodes, 0);
    EXPECT_TRUE(result.Aborted);
    EXPECT_EQ(tree.Root->Size(), 133);
    EXPECT_EQ(result.SelectionTarget, tree.Root.get());
    EXPECT_TRUE(disk.Errors.empty());
}
