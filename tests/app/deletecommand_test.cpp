// The delete command's logic on a scan tree: what goes to the delete layer,
// Shift at execution time, the tree and its totals afterwards.
#include "app/DeleteCommand.h"
#include "core/TreeTypes.h"
#include "shell/ShellDeleteFiles.h"
#include "shell/ShellFileOperation.h"
#include "tests/support/SupportDeleteFixture.h"
#include "tests/support/SupportTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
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
    std::vector<std::vector<TDeleteItem>> Items;
    std::vector<bool> AllowUndo;
    bool Busy = false;
    bool Shift = false;

    TDeleteCommand Command()
    {
        TDeleteCommand command([this](const TFileSystemNode*) { return Busy; }, [this] { return Shift; },
                               [this](const std::vector<TDeleteItem>& AItems, bool AAllowUndo, bool& AAborted,
                                      std::vector<TDeleteOutcome>& AOutcomes) {
                                   std::vector<std::string> paths;
                                   for (const TDeleteItem& item : AItems)
                                       paths.push_back(item.Path);
                                   Calls.push_back(paths);
                                   Items.push_back(AItems);
                                   AllowUndo.push_back(AAllowUndo);
                                   for (const std::string& path : paths) {
                                       if (Removable.count(path))
                                           Gone.insert(path);
                                       AOutcomes.push_back(Gone.count(path) ? TDeleteOutcome::Gone
                                                                            : TDeleteOutcome::Stayed);
                                   }
                                   AAborted = Aborted;
                                   return Code;
                               });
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
// the other stays, and the code comes back (the delete layer named the
// failure itself: the command adds no box of its own).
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
    EXPECT_EQ(result.Code, disk.Code);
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
}

// After a failed delete the tree follows what the delete's worker told of
// each item, and never the disk as the GUI thread would see it: here the
// disk says the opposite of the worker for both items.
TEST(DeleteCommand, TheTreeFollowsTheWorkersWordNotTheDisk)
{
    TDeleteFixtureTree disk;
    disk.File("told-gone", "still here");
    std::unique_ptr<TRootDirNode, void (*)(TFileSystemNode*)> root{new TRootDirNode(), FreeNodeTree};
    root->SetName(disk.Root());
    TFileNode* toldGone = TTree::AddFile(root.get(), "told-gone", 10);
    TFileNode* toldStayed = TTree::AddFile(root.get(), "told-stayed", 20);
    root->RecalcSizeAndFileCount();
    TDeleteCommand command(
        [](const TFileSystemNode*) { return false; }, [] { return true; },
        [&](const std::vector<TDeleteItem>& AItems, bool, bool&, std::vector<TDeleteOutcome>& AOutcomes) {
            for (const TDeleteItem& item : AItems)
                AOutcomes.push_back(item.Path == disk.Path("told-gone") ? TDeleteOutcome::Gone
                                                                        : TDeleteOutcome::Stayed);
            return ShellErrorFromErrno(EACCES);
        });
    const TDeleteCommand::TResult result = command.Execute(root.get(), {toldGone, toldStayed});
    EXPECT_EQ(result.RemovedNodes, 1);
    EXPECT_EQ(root->FindChildNodePath(disk.Path("told-gone")), nullptr);
    EXPECT_EQ(root->FindChildNodePath(disk.Path("told-stayed")), toldStayed);
    EXPECT_EQ(root->Size(), 20);
}

// A selected folder told partly deleted stays and is handed back for a
// rescan; the row to select lies outside it (the rescan frees what it
// holds), and the gone item beside it leaves.
TEST(DeleteCommand, AFolderPartlyDeletedIsHandedBackForARescan)
{
    TTree tree;
    const int denied = ShellErrorFromErrno(EACCES);
    TDeleteCommand command(
        [](const TFileSystemNode*) { return false; }, [] { return true; },
        [&](const std::vector<TDeleteItem>& AItems, bool, bool&, std::vector<TDeleteOutcome>& AOutcomes) {
            for (const TDeleteItem& item : AItems)
                AOutcomes.push_back(item.Path == "/data/sub"   ? TDeleteOutcome::Partly
                                    : item.Path == "/data/top" ? TDeleteOutcome::Gone
                                                               : TDeleteOutcome::Stayed);
            return denied;
        });
    // The first selected row lies inside the folder.
    const TDeleteCommand::TResult result = command.Execute(tree.Root.get(), {tree.A, tree.Sub, tree.Top});
    EXPECT_EQ(result.Rescan, std::vector<TDirNode*>{tree.Sub});
    EXPECT_TRUE(result.TreeChanged());
    EXPECT_EQ(result.RemovedNodes, 1);
    EXPECT_EQ(tree.Root->FindChildNodePath("/data/sub/a"), tree.A);
    EXPECT_EQ(tree.Root->FindChildNodePath("/data/top"), nullptr);
    EXPECT_EQ(result.SelectionTarget, tree.Sub);
}

// Which folders each outcome hands back for a rescan: a folder told Partly
// itself, the folder holding an item told Changed or Unknown (a group's
// file: the group's folder; a folder changed into a link: its parent), none
// inside another, whatever the order of selection; Stayed none.
TEST(DeleteCommand, TheFoldersToRescanFollowEachItemsOutcome)
{
    using O = TDeleteOutcome;
    const struct
    {
        const char* Name;
        std::vector<std::pair<std::string, TDeleteOutcome>> Told; // in selection order
        std::vector<std::string> Rescan;                          // "" is the root
    } cases[] = {
        {"stayed", {{"/data/sub/a", O::Stayed}, {"/data/sub", O::Stayed}}, {}},
        {"partly folder", {{"/data/sub", O::Partly}}, {"sub"}},
        {"changed file", {{"/data/sub/a", O::Changed}}, {"sub"}},
        {"unknown file", {{"/data/sub/a", O::Unknown}}, {"sub"}},
        {"changed folder", {{"/data/sub", O::Changed}}, {""}},
        {"changed group file", {{"/data/s1", O::Changed}}, {""}},
        {"partly told of a file", {{"/data/top", O::Partly}}, {""}},
        {"inside a later one", {{"/data/sub/a", O::Unknown}, {"/data/top", O::Changed}}, {""}},
        {"root", {{"/data", O::Unknown}}, {""}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.Name);
        TTree tree;
        std::vector<TFileSystemNode*> selected;
        for (const auto& [path, outcome] : entry.Told)
            selected.push_back(path == "/data" ? tree.Root.get() : tree.Root->FindChildNodePath(path));
        ASSERT_EQ(std::count(selected.begin(), selected.end(), nullptr), 0);
        TDeleteCommand command(
            [](const TFileSystemNode*) { return false; }, [] { return true; },
            [&](const std::vector<TDeleteItem>& AItems, bool, bool&, std::vector<TDeleteOutcome>& AOutcomes) {
                for (const TDeleteItem& item : AItems)
                    for (const auto& [path, outcome] : entry.Told)
                        if (item.Path == path)
                            AOutcomes.push_back(outcome);
                return ShellErrorFromErrno(EACCES);
            });
        const TDeleteCommand::TResult result = command.Execute(tree.Root.get(), selected);
        std::vector<std::string> rescan;
        for (const TDirNode* folder : result.Rescan)
            rescan.push_back(folder == tree.Root.get() ? "" : folder->Name());
        EXPECT_EQ(rescan, entry.Rescan);
        EXPECT_EQ(result.TreeChanged(), !entry.Rescan.empty());
        EXPECT_EQ(result.RemovedNodes, 0);
    }
}

// Cancelled or declined: what still exists stays.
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
}

// Each item carries what the scan saw of it and the scanned root.
TEST(DeleteCommand, ItemsCarryWhatTheScanSaw)
{
    TTree tree;
    tree.Top->SetTimestamp(TTimestamp(1700000000));
    auto* link = TFileSystemNode::CreateNamed<TFileNode>("link", TTimestamp(5), FILE_ATTRIBUTE_REPARSE_POINT);
    tree.Root->AddChildNode(link);
    auto* fifo = TFileSystemNode::CreateNamed<TFileNode>("fifo", TTimestamp(5), FILE_ATTRIBUTE_SYSTEM);
    tree.Root->AddChildNode(fifo);
    const std::vector<TDeleteItem> items =
        TDeleteCommand::ItemsToDelete(tree.Root.get(), {tree.Top, tree.Sub, tree.Group, link, fifo, tree.A});
    ASSERT_EQ(items.size(), 6u);
    const struct
    {
        std::string Path;
        TDeleteItemKind Kind;
        std::optional<int64_t> Size;
        std::optional<int64_t> Seconds;
    } expected[] = {
        {"/data/top", TDeleteItemKind::File, 100, 1700000000},
        {"/data/sub", TDeleteItemKind::Folder, {}, {}},
        {"/data/s1", TDeleteItemKind::File, {}, {}}, // no time stamp: size not known either
        {"/data/s2", TDeleteItemKind::File, {}, {}},
        {"/data/link", TDeleteItemKind::Link, {}, {}},
        {"/data/fifo", TDeleteItemKind::Other, {}, {}},
    };
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].Path, expected[i].Path);
        EXPECT_EQ(items[i].Root, "/data") << i;
        EXPECT_EQ(items[i].Kind, expected[i].Kind) << i;
        EXPECT_EQ(items[i].Size, expected[i].Size) << i;
        EXPECT_EQ(items[i].ModifiedSeconds, expected[i].Seconds) << i;
    }
}

namespace {

// Dialogs of the real delete layer: Yes to everything, with a record.
class TRecordingDialogs : public TDeleteDialogs
{
public:
    int Confirmations = 0;
    std::vector<std::pair<std::string, int>> Errors;
    std::vector<std::vector<TNotDeleted>> NotDeleted;
    bool ConfirmDelete(const std::vector<TDeleteItem>&, bool) override { return ++Confirmations > 0; }
    bool AskDeletePermanently(const std::string&) override { return false; }
    TDeleteErrorAnswer AskOnError(const std::string& APath, int ACode) override
    {
        Errors.emplace_back(APath, ACode);
        return TDeleteErrorAnswer::Skip;
    }
    void BeginProgress(bool, std::function<void()>) override {}
    void ShowProgress(const std::string&) override {}
    void EndProgress() override {}
    void ShowNotDeleted(const std::vector<TNotDeleted>& AItems) override { NotDeleted.push_back(AItems); }
};

// A scan tree of a fixture folder, built by hand as the scanner would.
struct TFixtureScan
{
    TDeleteFixtureTree Disk;
    std::unique_ptr<TRootDirNode, void (*)(TFileSystemNode*)> Root{new TRootDirNode(), FreeNodeTree};
    TRecordingDialogs Dialogs;
    bool Shift = true;

    TFixtureScan() { Root->SetName(Disk.Root()); }
    TDirNode* Folder(TGroupNode* AParent, const std::string& AName, uint16_t AAttributes = FILE_ATTRIBUTE_DIRECTORY)
    {
        TDirNode* dir = AParent->AddChildDir();
        dir->SetName(AName);
        dir->SetAttributes(AAttributes);
        return dir;
    }
    // A file node as the scan saw the file on disk now.
    TFileNode* File(TGroupNode* AParent, const std::string& AName)
    {
        struct stat st;
        EXPECT_EQ(::lstat((AParent->GetFullPathName() + "/" + AName).c_str(), &st), 0) << AName;
        auto* file = TFileSystemNode::CreateNamed<TFileNode>(AName, TTimestamp(st.st_mtim.tv_sec));
        file->SetSize(st.st_size);
        AParent->AddChildNode(file);
        return file;
    }
    TDeleteCommand::TResult Delete(const std::vector<TFileSystemNode*>& ASelected)
    {
        TDeleteCommand command([](const TFileSystemNode*) { return false; }, [this] { return Shift; },
                               [this](const std::vector<TDeleteItem>& AItems, bool AAllowUndo, bool& AAborted,
                                      std::vector<TDeleteOutcome>& AOutcomes) {
                                   return ShellDeleteFiles(AItems, AAllowUndo, Dialogs, AAborted, {},
                                                           &AOutcomes);
                               });
        return command.Execute(Root.get(), ASelected);
    }
};

} // namespace

// The scanned file x is replaced by a folder before Shift+Del, Yes: the new
// folder survives, the item is named as changed, and its node stays.
TEST(DeleteCommand, ItemReplacedSinceTheScanSurvivesShiftDelete)
{
    TFixtureScan scan;
    scan.Disk.File("x", "6bytes");
    scan.Disk.File("y", "other");
    TFileNode* x = scan.File(scan.Root.get(), "x");
    TFileNode* y = scan.File(scan.Root.get(), "y");
    ::unlink(scan.Disk.Path("x").c_str());
    scan.Disk.Dir("x/important");
    scan.Disk.File("x/important/doc.txt", "a");

    const TDeleteCommand::TResult result = scan.Delete({x, y});
    EXPECT_TRUE(PathExists(scan.Disk.Path("x/important/doc.txt")));
    EXPECT_FALSE(PathExists(scan.Disk.Path("y")));
    EXPECT_EQ(scan.Dialogs.Confirmations, 1);
    EXPECT_TRUE(scan.Dialogs.Errors.empty());
    ASSERT_EQ(scan.Dialogs.NotDeleted.size(), 1u);
    ASSERT_EQ(scan.Dialogs.NotDeleted[0].size(), 1u);
    EXPECT_EQ(scan.Dialogs.NotDeleted[0][0].Path, scan.Disk.Path("x"));
    EXPECT_EQ(scan.Dialogs.NotDeleted[0][0].Reason, TNotDeletedReason::Changed);
    EXPECT_EQ(result.RemovedNodes, 1);
    EXPECT_EQ(scan.Root->FindChildNodePath(scan.Disk.Path("x")), x);
}

// A bind mount inside the selected folder: Shift+Del, Yes leaves the bind's
// source whole (refused before any question, the mount named).
TEST(DeleteCommand, BindMountInsideTheFolderSurvivesShiftDelete)
{
    TFixtureScan scan;
    scan.Disk.Dir("V/keep");
    scan.Disk.File("V/keep/f", "x");
    scan.Disk.Dir("D/mnt");
    if (!scan.Disk.Mount("D/mnt", scan.Disk.Path("V")))
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    TDirNode* d = scan.Folder(scan.Root.get(), "D");
    scan.Folder(d, "mnt", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    for (const bool shift : {true, false}) {
        scan.Shift = shift;
        scan.Dialogs = TRecordingDialogs();
        const TDeleteCommand::TResult result = scan.Delete({d});
        EXPECT_TRUE(PathExists(scan.Disk.Path("V/keep/f"))) << shift;
        EXPECT_TRUE(PathExists(scan.Disk.Path("D/mnt/keep/f"))) << shift;
        EXPECT_EQ(scan.Dialogs.Confirmations, 0);
        ASSERT_EQ(scan.Dialogs.NotDeleted.size(), 1u);
        EXPECT_EQ(scan.Dialogs.NotDeleted[0].at(0).MountPoint, scan.Disk.Path("D/mnt"));
        EXPECT_EQ(result.RemovedNodes, 0);
    }
    // The menus leave the delete entries out for the folder and for the stub.
    EXPECT_TRUE(TDeleteCommand::AnyRefused({d}));
}

// "/", the home folder, the folder holding it and mount stubs are refused
// before any question, and the menus leave their delete entries out.
TEST(DeleteCommand, ProtectedFoldersAreRefusedBeforeAnyQuestion)
{
    TFixtureScan scan;
    scan.Disk.Dir("home/user");
    scan.Disk.File("home/user/canary", "alive");
    scan.Disk.Dir("plain");
    const TScopedEnvironment homeAs("HOME", scan.Disk.Path("home/user"));
    TDirNode* home = scan.Folder(scan.Root.get(), "home");
    TDirNode* user = scan.Folder(home, "user");
    TDirNode* plain = scan.Folder(scan.Root.get(), "plain");
    TDirNode* stub = scan.Folder(scan.Root.get(), "stub", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_TRUE(TDeleteCommand::AnyRefused({home}));
    EXPECT_TRUE(TDeleteCommand::AnyRefused({user}));
    EXPECT_TRUE(TDeleteCommand::AnyRefused({plain, stub}));
    EXPECT_TRUE(TDeleteCommand::AnyRefused({scan.Root.get()}));
    EXPECT_FALSE(TDeleteCommand::AnyRefused({plain}));
    for (TFileSystemNode* node : std::vector<TFileSystemNode*>{home, user, scan.Root.get()}) {
        scan.Dialogs = TRecordingDialogs();
        scan.Delete({node});
        EXPECT_EQ(scan.Dialogs.Confirmations, 0);
        ASSERT_EQ(scan.Dialogs.NotDeleted.size(), 1u);
        EXPECT_NE(scan.Dialogs.NotDeleted[0].at(0).Refusal, TDeleteRefusal::None);
    }
    EXPECT_TRUE(PathExists(scan.Disk.Path("home/user/canary")));
}
