/*
 * Tests for the tree node classes: files, folders, small-files groups, root and fixed-drives
 * nodes. They build small trees with the support helpers and check names, error codes, live and
 * running totals while a scan is marked, deletion with its ancestor updates, path building and
 * lookup, child locks and the retire list. The retire list is shared by the whole process, so
 * tests that count its entries or rename nodes drain it first or last, and the mount-table test
 * swaps in its own mount sources and puts the old ones back. The last tests run tree-freeing
 * threads against gated nodes that hold the freeing until the test opens the gate.
 */
#include "core/MountTable.h"
#include "core/QxConsts.h"
#include "core/SysUtils.h"
#include "core/TreeTypes.h"
#include "tests/support/SupportFreedNodes.h"
#include "tests/support/SupportTreeBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A folder with its small-files group, filled the way the scanner does.
TFileGroupNode* AddGroup(TDirNode* dir, std::initializer_list<std::pair<std::string, int64_t>> files)
{
    // Creates the folder's group when it has none: the group-deletion test below sees the child
    // count go from 1 to 2 after this call.
    TFileGroupNode* group = dir->GetSmallFilesGroup();
    for (const auto& [name, size] : files) {
        AddFile(group, name, size);
        // AddFile only appends the node. The group's totals move only through these increments,
        // one batch per file here, so a file appended without them is not counted yet.
        group->IncSize(size);
        group->IncFileCount(1);
    }
    return group;
}

TEST(TreeNodes, FileNodeCountsOneAndIgnoresCountWrites)
{
    // A file always counts as exactly one file: SetFileCount(7) has no effect on it.
    TNodeTreePtr<TFileNode> file(new TFileNode("a"));
    file->SetFileCount(7);
    EXPECT_EQ(file->FileCount(), 1);
    EXPECT_EQ(file->FileType(), fstFile);
    EXPECT_EQ(file->ImageIndex(), -1);
}

TEST(TreeNodes, ErrorCodeOutsideSixteenBitsIsStoredAsOne)
{
    // Values in the signed 16-bit range are kept as given. 70000 is above 32767 and -32769 is
    // below -32768, so both are stored as 1.
    const std::pair<int, int> cases[] = {{70000, 1},       {-5, -5},    {32767, 32767},
                                         {-32768, -32768}, {-32769, 1}, {13, 13}};
    TDirNode node;
    for (const auto& [value, stored] : cases) {
        node.SetErrorCode(value);
        EXPECT_EQ(node.ErrorCode(), stored) << value;
    }
    // Only folders and groups have a listing that can fail: a file keeps none.
    TFileNode file("x");
    // A file node drops the code: it reads back 0, not 13.
    file.SetErrorCode(13);
    EXPECT_EQ(file.ErrorCode(), 0);
}

TEST(TreeNodes, NameKeepsBytesAndRenamesOnlyWhenDifferent)
{
    // A newline and bytes that are not valid UTF-8, to show the name is stored byte for byte.
    const std::string odd = std::string("line\nbreak\xff\xfe");
    TNodeTreePtr<TFileNode> node(TFileSystemNode::CreateNamed<TFileNode>(odd));
    EXPECT_EQ(node->Name(), odd);
    // Setting the same name again must keep the same storage, so the text pointer taken here is
    // compared after the rename.
    const char* before = node->NameView().data();
    node->SetName(odd);
    EXPECT_EQ(node->NameView().data(), before);
    node->SetName("other");
    EXPECT_EQ(node->Name(), "other");
    // 5000 bytes checks that a long name is stored whole.
    const std::string longName(5000, 'n');
    TNodeTreePtr<TFileNode> big(TFileSystemNode::CreateNamed<TFileNode>(longName));
    EXPECT_EQ(big->Name(), longName);
    // Renames retire the old name texts instead of freeing them; draining frees them before the
    // next test.
    DrainRetiredNodes();
}

TEST(TreeNodes, ClearKeepsParentAndTimestampAndResetsTheRest)
{
    auto root = MakeRoot("/data");
    TDirNode* dir = AddDir(root.get(), "sub");
    AddFile(dir, "f", 10);
    // Every field is set to a non-default value so that Clear's effect on each one can be seen.
    dir->SetTimestamp(TTimestamp(12345));
    dir->SetAttributes(FILE_ATTRIBUTE_DIRECTORY);
    dir->SetErrorCode(13);
    dir->SetImageIndex(4);
    dir->SetExpanded(true);
    dir->SetScanCanceled(true);
    dir->SetFileCount(1);
    dir->SetSize(10);

    // After Clear the parent link and timestamp survive, and name, attributes, error, image index,
    // children and totals reset.
    dir->Clear();
    EXPECT_EQ(dir->Parent(), root.get());
    EXPECT_EQ(dir->Timestamp(), TTimestamp(12345));
    EXPECT_EQ(dir->Name(), "");
    EXPECT_EQ(dir->Attributes(), 0);
    EXPECT_EQ(dir->ErrorCode(), 0);
    EXPECT_EQ(dir->ImageIndex(), -1);
    EXPECT_FALSE(dir->HasChildren());
    EXPECT_EQ(dir->FileCount(), 0);
    EXPECT_EQ(dir->Size(), 0);
    // A folder is empty again and every other flag is gone.
    EXPECT_EQ(dir->GroupNodeAttributes(), TGroupNode::gnEmpty);
}

TEST(TreeNodes, ScanningNodeWithoutChildrenReportsZero)
{
    auto root = MakeRoot("/data");
    // Stored totals are used while the folder is not scanning.
    root->SetSize(500);
    root->SetFileCount(5);
    EXPECT_EQ(root->Size(), 500);
    // A scanning folder sums its children live, and with no children both sums are 0 whatever was
    // stored.
    root->SetScanning(true);
    EXPECT_EQ(root->Size(), 0);
    EXPECT_EQ(root->FileCount(), 0);
}

TEST(TreeNodes, LiveSumsCountBusyNodeAsZeroUntilItsLockIsFree)
{
    auto root = MakeRoot("/data");
    TDirNode* dir = AddDir(root.get(), "sub");
    AddFile(root.get(), "a", 10);
    AddFile(dir, "b", 20);
    AddFile(dir, "c", 30);
    // Both folders scan, so the root sums live: file a (10) plus dir's files b and c (20 + 30)
    // gives 60 over 3 files, and dir's stored 999 is not read.
    dir->SetSize(999); // stale stored values are not used while scanning
    root->SetScanning(true);
    dir->SetScanning(true);
    EXPECT_EQ(root->Size(), 60);
    EXPECT_EQ(root->FileCount(), 3);

    // Another thread holds the subfolder's lock: it counts 0; the root too.
    std::atomic<int> phase{0};
    // Holds dir's child lock from another thread. While it is held dir counts 0, so the root sums
    // to file a alone: 10 and 1 file.
    std::thread holder([&] {
        dir->LockChildren();
        phase = 1;
        while (phase != 2)
            std::this_thread::yield();
        dir->UnlockChildren();
    });
    while (phase != 1)
        std::this_thread::yield();
    EXPECT_EQ(dir->Size(), 0);
    EXPECT_EQ(root->Size(), 10);
    EXPECT_EQ(root->FileCount(), 1);
    // A lock held by the calling thread does not make its own folder count 0.
    root->LockChildren(); // this thread's own lock does not block its sums
    EXPECT_EQ(root->Size(), 10);
    root->UnlockChildren();
    phase = 2;
    holder.join();
    // Once the other thread unlocks, dir's 50 is counted again and the root is back to 60.
    EXPECT_EQ(root->Size(), 60);
    EXPECT_EQ(dir->FileCount(), 2);
}

// A scanning folder's small-files group reports the totals the scanner has
// added per batch, without walking its files: they hold while the scanner
// holds the group's lock, and files appended without their totals do not
// count yet.
TEST(TreeNodes, ScanningGroupReportsTheTotalsOfItsAddedBatches)
{
    auto root = MakeRoot("/data");
    TDirNode* dir = AddDir(root.get(), "sub");
    root->SetScanning(true);
    dir->SetScanning(true);
    // The group's batch totals are 1 + 2 = 3 over 2 files.
    TFileGroupNode* group = AddGroup(dir, {{"s1", 1}, {"s2", 2}});
    AddFile(dir, "big", 100);
    // This 50-byte file is in the group's list but not in its totals, so it is left out below.
    AddFile(group, "pending", 50); // appended, its batch's totals not yet added
    ASSERT_TRUE(group->GetScanning());
    EXPECT_EQ(group->Size(), 3);
    EXPECT_EQ(group->FileCount(), 2);
    // The root sums big (100) and the group's 3, giving 103 over 3 files. The pending 50 is not
    // included.
    EXPECT_EQ(root->Size(), 103);
    EXPECT_EQ(root->FileCount(), 3);

    std::atomic<int> phase{0};
    // Unlike the folder in the previous test, a group whose lock is held by another thread still
    // reports its stored batch totals, so every sum stays the same.
    std::thread holder([&] {
        group->LockChildren();
        phase = 1;
        while (phase != 2)
            std::this_thread::yield();
        group->UnlockChildren();
    });
    while (phase != 1)
        std::this_thread::yield();
    EXPECT_EQ(group->Size(), 3);
    EXPECT_EQ(dir->Size(), 103);
    EXPECT_EQ(root->FileCount(), 3);
    phase = 2;
    holder.join();

    // Adding the pending file's batch brings it in: 103 + 50 = 153 bytes, 4 files.
    group->IncSize(50);
    group->IncFileCount(1);
    EXPECT_EQ(root->Size(), 153);
    EXPECT_EQ(root->FileCount(), 4);
}

// A folder being scanned with running totals: a settled subfolder that
// changes (a file deleted in it), is cleared for a rescan or is deleted
// itself takes its change into the folder's running totals at once.
TEST(TreeNodes, ChangesOfSettledChildrenReachRunningTotals)
{
    auto root = MakeRoot("/data");
    TDirNode* dir = AddDir(root.get(), "sub");
    AddFile(dir, "a", 10);
    TFileNode* b = AddFile(dir, "b", 20);
    // Settles dir at 30 bytes and 2 files from its children.
    dir->RecalcSizeAndFileCount();
    // The extra arguments give the folder its stored totals. The file added next matches them: 7
    // bytes, 1 file.
    TDirNode* other = AddDir(root.get(), "other", 7, 1);
    AddFile(other, "c", 7);
    AddFile(root.get(), "d", 100);
    root->SetScanning(true);
    root->StartRunningTotals();
    // The running totals cover a and b (30), c (7) and d (100): 137 bytes over 4 files.
    root->AddRunningTotals(30 + 7 + 100, 4); // what its scan has counted
    EXPECT_EQ(root->Size(), 137);
    // Deleting b takes 20 from dir (30 to 10) and from the root's running totals (137 to 117, 4 to
    // 3 files).
    b->Delete();
    EXPECT_EQ(dir->Size(), 10);
    EXPECT_EQ(root->Size(), 117);
    EXPECT_EQ(root->FileCount(), 3);
    // Clearing other takes its 7 bytes and 1 file out: 110 and 2.
    other->Clear(); // before a rescan
    EXPECT_EQ(root->Size(), 110);
    EXPECT_EQ(root->FileCount(), 2);
    // Deleting dir takes its remaining 10 bytes and 1 file: 100 and 1, the file d.
    dir->Delete();
    EXPECT_EQ(root->Size(), 100);
    EXPECT_EQ(root->FileCount(), 1);
    // A folder no scan walks is not touched by a settled child's change
    // sent as running totals: its totals are the sums of its children.
    root->SetScanning(false);
    ASSERT_FALSE(root->GetScanning());
    // With the root no longer scanning, this adjustment is ignored and the totals stay 100 and 1.
    root->AdjustRunningTotals(50, 1);
    EXPECT_EQ(root->Size(), 100);
    EXPECT_EQ(root->FileCount(), 1);
}

TEST(TreeNodes, RecalcChangesNothingWhileScanning)
{
    auto root = MakeRoot("/data");
    AddFile(root.get(), "a", 10);
    root->SetSize(5);
    root->SetFileCount(7);
    root->SetScanning(true);
    // Ignored while scanning: the stored 5 and 7 stay.
    root->RecalcSizeAndFileCount();
    // The base-class setter only clears the flag. TDirNode's own SetScanning(false) also
    // recomputes the totals, as the next test shows, and would hide what this test checks.
    root->TGroupNode::SetScanning(false); // the flag alone, no end-of-listing work
    EXPECT_EQ(root->Size(), 5);
    EXPECT_EQ(root->FileCount(), 7);
    // Not scanning now, so the recalculation reads the children: file a, 10 bytes, 1 file.
    root->RecalcSizeAndFileCount();
    EXPECT_EQ(root->Size(), 10);
    EXPECT_EQ(root->FileCount(), 1);
}

TEST(TreeNodes, EndOfListingRecomputesStaleTotals)
{
    auto root = MakeRoot("/data");
    TDirNode* dir = AddDir(root.get(), "sub");
    dir->SetScanning(true);
    AddFile(dir, "a", 10);
    AddFile(dir, "b", 5);
    dir->SetSize(1000); // a total left over from before a rescan
    dir->SetFileCount(40);
    // Ending the listing recomputes from the children, so the stale 1000 and 40 become 10 + 5 = 15
    // and 2.
    dir->SetScanning(false);
    EXPECT_EQ(dir->Size(), 15);
    EXPECT_EQ(dir->FileCount(), 2);
}

TEST(TreeNodes, SizeAdditionsAreChecked)
{
    TFileNode file("f");
    file.SetSize(INT64_MAX - 1);
    // INT64_MAX - 1 + 2 would overflow. The addition throws EIntOverflow and the stored size is
    // left unchanged, as is the count below at INT32_MAX.
    EXPECT_THROW(file.IncSize(2), EIntOverflow);
    EXPECT_EQ(file.Size(), INT64_MAX - 1);
    auto root = MakeRoot("/data");
    root->SetFileCount(INT32_MAX);
    EXPECT_THROW(root->IncFileCount(1), EIntOverflow);
    EXPECT_EQ(root->FileCount(), INT32_MAX);
}

TEST(TreeNodes, FullPathsJoinWithoutDoubleSlashAndSkipGroups)
{
    auto root = MakeRoot("/");
    TDirNode* usr = AddDir(root.get(), "usr");
    TFileNode* file = AddFile(usr, "notes.txt", 1);
    TFileGroupNode* group = AddGroup(usr, {{"tiny", 1}, {"small", 2}});
    // The first child of the group is "tiny".
    TFileSystemNode* grouped = group->GetUnlockedChildNode(0);
    // A root named "/" joins children without a second slash, giving "/usr", not "//usr".
    EXPECT_EQ(root->GetFullPathName(), "/");
    EXPECT_EQ(usr->GetFullPathName(), "/usr");
    EXPECT_EQ(file->GetFullPathName(), "/usr/notes.txt");
    // A file in a group takes its path from the folder. The group's name is skipped, so "tiny" is
    // "/usr/tiny".
    EXPECT_EQ(grouped->GetFullPathName(), "/usr/tiny");
    // The group's own path does carry its name.
    EXPECT_EQ(group->GetFullPathName(), "/usr/" + TDirNode::SmallFilesGroupName());

    // A trailing slash on the root name is not doubled either: "/srv/data/" plus "x" gives
    // "/srv/data/x".
    auto other = MakeRoot("/srv/data/");
    TFileNode* inner = AddFile(other.get(), "x", 1);
    EXPECT_EQ(inner->GetFullPathName(), "/srv/data/x");
}

TEST(TreeNodes, FixedDrivesRootIsNoPartOfAnyPath)
{
    // Mount paths are given here as "/home" before "/". The checks below expect the children in
    // mount-path order, with "/" first.
    TNodeTreePtr<TFixedDrivesNode> computer(new TFixedDrivesNode({"/home", "/"}));
    ASSERT_EQ(computer->InterlockedChildCount(), 2);
    auto* slash = static_cast<TGroupNode*>(computer->GetUnlockedChildNode(0));
    auto* home = static_cast<TGroupNode*>(computer->GetUnlockedChildNode(1));
    EXPECT_EQ(slash->Name(), "/"); // mount-path order
    EXPECT_EQ(home->Name(), "/home");
    // The fixed-drives node adds nothing to a path, so each drive's path is its mount path and
    // paths below it start there.
    EXPECT_EQ(home->GetFullPathName(), "/home");
    EXPECT_EQ(AddDir(home, "user")->GetFullPathName(), "/home/user");
    EXPECT_EQ(AddDir(slash, "etc")->GetFullPathName(), "/etc");
    EXPECT_EQ(computer->GetFullPathName(), "");
    EXPECT_EQ(computer->FileType(), fstComputer);
    EXPECT_EQ(computer->GetDisplayName(), LocalDrivesCaption());
    EXPECT_TRUE(computer->FilesScanned());
    // The test expects the count to stay at 2 after this call.
    computer->AddFixedDrives({"/mnt"});
    EXPECT_EQ(computer->InterlockedChildCount(), 2);
    // An empty mount list gives a node with no children.
    TNodeTreePtr<TFixedDrivesNode> none(new TFixedDrivesNode(std::vector<std::string>{}));
    EXPECT_FALSE(none->HasChildren());
}

TEST(TreeNodes, FindChildNodePath)
{
    auto root = MakeRoot("/data");
    TDirNode* docs = AddDir(root.get(), "Docs");
    TDirNode* deep = AddDir(docs, "deep");
    TFileNode* report = AddFile(deep, "report.pdf", 3);
    TFileGroupNode* group = AddGroup(docs, {{"a.txt", 1}, {"b.txt", 2}});
    TFileSystemNode* grouped = group->GetUnlockedChildNode(1);

    struct TCase
    {
        const char* path;
        TFileSystemNode* expected;
    };
    // Lookup takes a trailing slash and matches names case-sensitively. It finds a grouped file
    // through its folder's path, since the group is no part of a path. A name prefix ("Doc"), a
    // wrong root and the empty path all give nullptr.
    const TCase cases[] = {
        {"/data/Docs", docs},
        {"/data/Docs/", docs},
        {"/data/Docs/deep/report.pdf", report},
        {"/data/docs", nullptr}, // another case is another name
        {"/data/Docs/b.txt", grouped},
        {"/data/Docs/missing", nullptr},
        {"/data/Doc", nullptr},
        {"/other/Docs", nullptr},
        {"", nullptr},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(root->FindChildNodePath(c.path), c.expected) << c.path;
}

TEST(TreeNodes, FindChildNodePathFollowsOnlyTheFirstMatchingChild)
{
    auto root = MakeRoot("/data");
    // Two children named "twin". Only the first has no "inside".
    AddDir(root.get(), "twin");
    TDirNode* second = AddDir(root.get(), "twin");
    AddFile(second, "inside", 1);
    // Lookup follows only the first "twin". It finds no "inside" there and returns nullptr without
    // trying the second twin.
    EXPECT_EQ(root->FindChildNodePath("/data/twin/inside"), nullptr);
    EXPECT_EQ(root->FindChildNodePath("/data/twin"), root->GetUnlockedChildNode(0));
}

TEST(TreeNodes, FindChildNodePathUnderFixedDrivesTakesTheLongestDrive)
{
    TNodeTreePtr<TFixedDrivesNode> computer(new TFixedDrivesNode({"/", "/home"}));
    auto* slash = static_cast<TGroupNode*>(computer->GetUnlockedChildNode(0));
    auto* home = static_cast<TGroupNode*>(computer->GetUnlockedChildNode(1));
    TDirNode* user = AddDir(home, "user");
    TDirNode* etc = AddDir(slash, "etc");
    // A "home" folder under the "/" drive competes with the "/home" drive for the same paths.
    AddDir(slash, "home"); // the folder the /home drive is mounted on
    // The drive with the longest matching mount path wins, so "/home/user" resolves under the
    // /home drive, not through the "home" folder of "/".
    EXPECT_EQ(computer->FindChildNodePath("/home/user"), user);
    EXPECT_EQ(computer->FindChildNodePath("/home"), home);
    EXPECT_EQ(computer->FindChildNodePath("/etc/"), etc);
    EXPECT_EQ(computer->FindChildNodePath("/"), slash);
}

TEST(TreeNodes, DeleteRecalculatesEveryAncestor)
{
    auto root = MakeRoot("/data");
    TDirNode* a = AddDir(root.get(), "a");
    TDirNode* b = AddDir(a, "b");
    TFileNode* only = AddFile(b, "only", 40);
    AddFile(root.get(), "top", 2);
    root->RecalcSizeAndFileCountUpToRoot();
    // Called from b, the recalculation carries b's 40 up through a to the root, which adds top's 2
    // for 42.
    b->RecalcSizeAndFileCountUpToRoot();
    ASSERT_EQ(root->Size(), 42);

    // Deleting the only file empties b and recalculates every ancestor: b and a drop to 0, and the
    // root keeps only top (2 bytes, 1 file).
    only->Delete();
    EXPECT_FALSE(b->HasChildren());
    EXPECT_EQ(b->Size(), 0);
    EXPECT_EQ(b->FileCount(), 0);
    EXPECT_EQ(a->Size(), 0);
    EXPECT_EQ(root->Size(), 2);
    EXPECT_EQ(root->FileCount(), 1);

    TFileNode orphan("orphan");
    // A node with no parent is left as it was by Delete and stays readable.
    orphan.Delete(); // no parent: nothing happens
    EXPECT_EQ(orphan.Name(), "orphan");
}

TEST(TreeNodes, DeletingAGroupedFileFoundByItsPathUpdatesTotals)
{
    auto root = MakeRoot("/data");
    TDirNode* dir = AddDir(root.get(), "dir");
    AddFile(dir, "big", 100);
    AddGroup(dir, {{"s1", 1}, {"s2", 2}});
    dir->RecalcSizeAndFileCountUpToRoot();
    ASSERT_EQ(root->Size(), 103);
    ASSERT_EQ(root->FileCount(), 3);

    // Found through its folder's path, with the group skipped.
    TFileSystemNode* s2 = root->FindChildNodePath("/data/dir/s2");
    ASSERT_NE(s2, nullptr);
    // Deleting s2 takes its 2 bytes out of the group (3 to 1), the folder (103 to 101) and the
    // root, which goes from 3 files to 2.
    s2->Delete();
    EXPECT_EQ(dir->SmallFilesGroup()->Size(), 1);
    EXPECT_EQ(dir->Size(), 101);
    EXPECT_EQ(root->Size(), 101);
    EXPECT_EQ(root->FileCount(), 2);
}

// Deleting the group, or its files down to the last, takes the group row out
// of the folder and the folder forgets it (a later scan makes a new one).
TEST(TreeNodes, DeletingAGroupOrItsLastFileRemovesTheGroup)
{
    const struct
    {
        const char* Name;
        // Each case deletes these nodes in this order. The token "<group>" stands for the group
        // node itself.
        std::vector<std::string> Deleted; // paths, in order; "<group>" is the group
    } cases[] = {
        {"the group", {"<group>"}},
        {"every file", {"/data/dir/s1", "/data/dir/s2"}},
        {"the files in the other order", {"/data/dir/s2", "/data/dir/s1"}},
    };
    for (const auto& c : cases) {
        auto root = MakeRoot("/data");
        TDirNode* dir = AddDir(root.get(), "dir");
        AddFile(dir, "big", 100);
        TFileGroupNode* group = AddGroup(dir, {{"s1", 1}, {"s2", 2}});
        dir->RecalcSizeAndFileCountUpToRoot();
        ASSERT_EQ(root->Size(), 103) << c.Name;
        for (const std::string& path : c.Deleted) {
            // The group has no path of its own to look up, so the token selects it directly.
            TFileSystemNode* node = path == "<group>" ? group : root->FindChildNodePath(path);
            ASSERT_NE(node, nullptr) << c.Name << " " << path;
            node->Delete();
        }
        // In every case the folder ends with no group and only "big" as its child, at 100 bytes.
        EXPECT_EQ(dir->SmallFilesGroup(), nullptr) << c.Name;
        ASSERT_EQ(dir->InterlockedChildCount(), 1) << c.Name;
        EXPECT_EQ(dir->GetUnlockedChildNode(0)->Name(), "big") << c.Name;
        EXPECT_EQ(dir->Size(), 100) << c.Name;
        EXPECT_EQ(root->Size(), 100) << c.Name;
        EXPECT_EQ(root->FileCount(), 1) << c.Name;
        // Asking for the group again makes a new one under the folder, so the child count rises to
        // 2.
        TFileGroupNode* again = dir->GetSmallFilesGroup();
        EXPECT_EQ(again->Parent(), dir) << c.Name;
        EXPECT_EQ(dir->InterlockedChildCount(), 2) << c.Name;
    }
}

TEST(TreeNodes, EndOfListingDissolvesAOneFileGroup)
{
    auto root = MakeRoot("/data");
    // Files below 100 bytes belong in the group. The small files in each case are 5 and 7 bytes.
    root->SetGroupFileSize(100);
    struct TCase
    {
        std::vector<std::pair<std::string, int64_t>> small;
        bool groupStays;
    };
    // One small file: the group is dissolved. Two: it stays. None: no group was ever made.
    const TCase cases[] = {{{{"one", 5}}, false}, {{{"one", 5}, {"two", 7}}, true}, {{}, false}};
    for (const TCase& c : cases) {
        // Each round deletes its folder at the end, so every round starts with a fresh "d".
        TDirNode* dir = AddDir(root.get(), "d");
        dir->SetScanning(true);
        AddFile(dir, "big", 500);
        if (!c.small.empty()) {
            TFileGroupNode* group = dir->GetSmallFilesGroup();
            for (const auto& [name, size] : c.small) {
                AddFile(group, name, size);
                group->IncSize(size);
                group->IncFileCount(1);
            }
        }
        AddFile(dir, "last", 300);
        const size_t retiredBefore = RetiredNodes().Count();
        // Ending the listing decides the group's fate. With a single grouped file, that file moves
        // into the folder, the group is retired, and the folder is marked to ignore the group
        // size.
        dir->SetScanning(false);

        EXPECT_EQ(dir->SmallFilesGroup() != nullptr, c.groupStays);
        EXPECT_EQ(dir->IgnoreGroupFileSize(), c.small.size() == 1);
        const int count = dir->InterlockedChildCount();
        if (c.small.size() == 1) {
            // The file is appended after the other children; the group is retired.
            ASSERT_EQ(count, 3);
            EXPECT_EQ(dir->GetUnlockedChildNode(2)->Name(), "one");
            EXPECT_EQ(dir->GetUnlockedChildNode(2)->Parent(), dir);
            EXPECT_EQ(dir->GetUnlockedChildNode(2)->Size(), 5);
            EXPECT_EQ(RetiredNodes().Count(), retiredBefore + 1);
        }
        if (c.groupStays) {
            EXPECT_EQ(dir->SmallFilesGroup()->Size(), 12);
            EXPECT_EQ(dir->SmallFilesGroup()->FileCount(), 2);
        }
        // big (500) plus last (300), plus the small files' sizes. The count is those two plus one
        // per small file.
        int64_t expected = 800;
        for (const auto& entry : c.small)
            expected += entry.second;
        EXPECT_EQ(dir->Size(), expected);
        EXPECT_EQ(dir->FileCount(), static_cast<int>(2 + c.small.size()));
        dir->Delete();
    }
    // Frees the groups retired by the dissolving rounds.
    DrainRetiredNodes();
}

TEST(TreeNodes, GroupAcceptsFilesBelowTheRootsGroupSize)
{
    auto root = MakeRoot("/data");
    root->SetGroupFileSize(1048576);
    TDirNode* dir = AddDir(root.get(), "d");
    TFileGroupNode* group = dir->GetSmallFilesGroup();
    // The group takes sizes strictly below the root's group size, 1048576. A folder takes that
    // size and above, unless it is marked to ignore the group size, after which it takes even 1
    // byte.
    EXPECT_TRUE(group->AcceptsFileSize(1048575));
    EXPECT_FALSE(group->AcceptsFileSize(1048576));
    EXPECT_FALSE(dir->AcceptsFileSize(1048575));
    EXPECT_TRUE(dir->AcceptsFileSize(1048576));
    dir->SetIgnoreGroupFileSize(true);
    EXPECT_TRUE(dir->AcceptsFileSize(1));
    // A group that takes no more files ignores increments.
    group->SetFilesScanned(true);
    group->IncSize(5);
    group->IncFileCount(1);
    EXPECT_EQ(group->Size(), 0);
    EXPECT_EQ(group->FileCount(), 0);

    // Groups share one copy of their name; renaming one leaves the others.
    TFileGroupNode* other = static_cast<TDirNode*>(AddDir(root.get(), "e"))->GetSmallFilesGroup();
    // Two groups share one name text, so their name pointers are equal. Renaming one gives it a
    // text of its own and leaves the other's name as it was.
    EXPECT_EQ(other->NameView().data(), group->NameView().data());
    group->SetName("renamed");
    EXPECT_EQ(group->Name(), "renamed");
    EXPECT_EQ(other->Name(), TDirNode::SmallFilesGroupName());

    TNodeTreePtr<TDirNode> loose(new TDirNode());
    // A folder with no root above it throws Exception on this call.
    EXPECT_THROW(loose->AcceptsFileSize(1), Exception);
}

TEST(TreeNodes, RootDirNodeKindNameAndFreeSpace)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string base = QFile::encodeName(temp.path()).toStdString();
    QDir(temp.path()).mkpath("vol");
    QDir(temp.path()).mkpath("labels");
    const std::string volume = base + "/vol";
    {
        QFile info(temp.path() + "/mountinfo");
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        // A mount table in /proc/self/mountinfo format with two ext4 mounts: the fake root device
        // on "/" and a fake data device on the temporary vol folder.
        info.write(("1 0 8:1 / / rw - ext4 /dev/qxfakeroot rw\n2 1 8:17 / " + volume +
                    " rw - ext4 /dev/qxfakedata rw\n")
                       .c_str());
    }
    // The label folder maps "System" to a link whose target ends in the data device's name, so the
    // vol mount reads as labelled "System".
    ASSERT_EQ(symlink("../../qxfakedata", (base + "/labels/System").c_str()), 0);
    TMountSources sources;
    sources.MountInfoFile = base + "/mountinfo";
    // Points at a folder that does not exist, so no block-device information is found there.
    sources.SysDevBlockDir = base + "/nosys";
    sources.LabelDir = base + "/labels";
    // Mount lookups now read these files. The previous sources are kept to restore at the end of
    // the test.
    const TMountSources previous = SetMountSources(sources);

    auto drive = MakeRoot(volume + "/");
    // The name is the volume path without the trailing slash it was made with, and it is
    // recognised as a drive with its label.
    drive->SetFullPathName(volume);
    EXPECT_EQ(drive->Name(), volume);
    EXPECT_EQ(drive->FileType(), fstDrive);
    EXPECT_EQ(drive->VolumeName(), "System");
    EXPECT_EQ(drive->GetDisplayName(), "System (" + QFile::decodeName(volume.c_str()) + ")");
    EXPECT_GT(drive->FreeDiskSize(), 0);

    // Clear keeps the free space, forgets the label and the cached kind.
    const int64_t free = drive->FreeDiskSize();
    // Clear keeps the free space but forgets the label and the kind cached for the name.
    drive->Clear();
    EXPECT_EQ(drive->VolumeName(), "");
    EXPECT_EQ(drive->FreeDiskSize(), free);
    // Renamed to a path that is not a mount point, the node now reads as a plain folder and shows
    // its path as its display name.
    drive->SetName(volume + "/sub");
    EXPECT_EQ(drive->FileType(), fstDirectory);
    EXPECT_EQ(drive->GetDisplayName(), QFile::decodeName((volume + "/sub").c_str()));

    // "/" is a drive, and a one-character name still reads its free space.
    auto slash = MakeRoot("/");
    // A one-character name is still a drive and reads its free space.
    slash->SetFullPathName("/");
    EXPECT_EQ(slash->FileType(), fstDrive);
    EXPECT_GT(slash->FreeDiskSize(), 0);

    // The fixed-drives root lists the fixed drives of the mount table.
    TNodeTreePtr<TFixedDrivesNode> computer(new TFixedDrivesNode());
    ASSERT_EQ(computer->InterlockedChildCount(), 2);
    EXPECT_EQ(computer->GetUnlockedChildNode(0)->Name(), "/");
    EXPECT_EQ(computer->GetUnlockedChildNode(1)->Name(), volume);
    SetMountSources(previous);
}

TEST(TreeNodes, GetRootNodeRejectsATreeWithoutRoot)
{
    TNodeTreePtr<TDirNode> top(new TDirNode());
    TDirNode* child = AddDir(top.get(), "c");
    // The top node is a plain folder, not a root, so asking for the root throws. The message names
    // the class of the node found at the top.
    EXPECT_THROW(child->GetRootNode(), Exception);
    try {
        child->GetRootNode();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains("TDirNode")) << e.Message().toStdString();
    }
    auto root = MakeRoot("/r");
    EXPECT_EQ(AddDir(root.get(), "x")->GetRootNode(), root.get());
}

TEST(TreeNodes, SiblingsDirCountSortAndFind)
{
    auto root = MakeRoot("/data");
    TFileNode* b = AddFile(root.get(), "b", 5);
    TDirNode* c = AddDir(root.get(), "c");
    AddDir(c, "inner");
    TFileNode* a = AddFile(root.get(), "a", 50);
    // From b the next folder sibling is c. From c there is none, because a is a file.
    EXPECT_EQ(b->GetNextSiblingType<TDirNode>(), c);
    EXPECT_EQ(c->GetNextSiblingType<TDirNode>(), nullptr);
    EXPECT_TRUE(c->HasNextSibling());
    EXPECT_FALSE(a->HasNextSibling());
    // Counts folders at every depth: c and inner under it.
    EXPECT_EQ(root->GetDirCount(), 2);
    EXPECT_EQ(root->FindChildNode("a"), a);
    // Child lookup matches names case-sensitively.
    EXPECT_EQ(root->FindChildNode("A"), nullptr);

    // The orders expected here follow the names: c, b, a descending and a, b, c ascending.
    root->Sort(sdDescending);
    EXPECT_EQ(root->GetUnlockedChildNode(0), c);
    EXPECT_EQ(root->GetUnlockedChildNode(2), a);
    root->Sort(sdAscending);
    EXPECT_EQ(root->GetUnlockedChildNode(0), a);
    EXPECT_EQ(root->GetUnlockedChildNode(1), b);
}

TEST(TreeNodes, UnlockedChildReadsStayValidWhileTheListGrows)
{
    auto root = MakeRoot("/data");
    AddFile(root.get(), "first", 1);
    TFileSystemNode* first = root->GetUnlockedChildNode(0);
    const size_t retiredBefore = RetiredNodes().Count();
    // 100 more files make the child list outgrow its storage. The old storage is retired, so
    // pointers read before the growth stay valid.
    for (int i = 0; i < 100; ++i)
        AddFile(root.get(), "f" + std::to_string(i), i);
    // The outgrown storage was retired, not freed, and reads see every entry.
    EXPECT_GT(RetiredNodes().Count(), retiredBefore);
    EXPECT_EQ(root->GetUnlockedChildNode(0), first);
    EXPECT_EQ(root->GetUnlockedChildNode(100)->Name(), "f99");
    // Unlocked reads outside the list, at 101 or -1, give nullptr. With the lock held, Items
    // throws for an index that is out of range.
    EXPECT_EQ(root->GetUnlockedChildNode(101), nullptr);
    EXPECT_EQ(root->GetUnlockedChildNode(-1), nullptr);
    TMemNodeList& list = root->LockChildren();
    EXPECT_THROW(list.Items(101), Exception);
    root->UnlockChildren();
    DrainRetiredNodes();
}

TEST(TreeNodes, RetireListFreesOnlyWhenDrained)
{
    DrainRetiredNodes();
    auto root = MakeRoot("/data");
    TDirNode* dir = AddDir(root.get(), "gone");
    AddFile(dir, "inner", 3);
    // Takes dir out of the root's list but only retires it. Its name and children can still be
    // read until the next drain.
    root->RetireChildNode(dir);
    EXPECT_FALSE(root->HasChildren());
    // Still readable until the drain.
    EXPECT_EQ(dir->Name(), "gone");
    EXPECT_EQ(dir->GetUnlockedChildNode(0)->Name(), "inner");
    // A raw block goes on the list with the function that frees it, making two entries.
    RetiredNodes().RetireMemory(std::malloc(16), &std::free);
    EXPECT_EQ(RetiredNodes().Count(), 2u);
    // The drain returns how many entries it freed, and a second drain finds none.
    EXPECT_EQ(DrainRetiredNodes(), 2u);
    EXPECT_EQ(RetiredNodes().Count(), 0u);
    EXPECT_EQ(DrainRetiredNodes(), 0u);
}

// Which nodes a running scan will still reach: the scanning folder, its
// group and the files it lists; nothing of a finished sibling.
TEST(TreeNodes, ScanWillReachFollowsTheScanningFolder)
{
    auto root = MakeRoot("/data");
    TDirNode* busy = AddDir(root.get(), "busy");
    TDirNode* done = AddDir(root.get(), "done");
    TFileGroupNode* group = AddGroup(busy, {{"s1", 1}, {"s2", 2}});
    TFileNode* grouped = static_cast<TFileNode*>(group->FindChildNode("s1"));
    TFileNode* file = AddFile(busy, "f", 5);
    TFileNode* other = AddFile(done, "g", 5);
    busy->SetScanning(true);
    // Only the scanning folder, its group, the group's file and the folder's own file are reached.
    // The finished sibling and its file, the root above and null are not. Once scanning ends,
    // nothing is reached.
    const std::pair<const TFileSystemNode*, bool> cases[] = {
        {busy, true},  {group, true},  {grouped, true},     {file, true},
        {done, false}, {other, false}, {root.get(), false}, {nullptr, false},
    };
    for (const auto& [node, reached] : cases)
        EXPECT_EQ(ScanWillReach(node), reached) << (node ? node->Name() : "null");
    busy->SetScanning(false);
    for (const auto& [node, reached] : cases)
        EXPECT_FALSE(ScanWillReach(node)) << (node ? node->Name() : "null");
    DrainRetiredNodes();
}

// The Scanning flag that the main window set before the thread began stays:
// the node must not look finished to a rescan meanwhile.
TEST(TreeNodes, ScanThreadClearRetiresChildrenAndKeepsNameExpandedAndScanning)
{
    DrainRetiredNodes();
    auto root = MakeRoot("/data");
    AddFile(root.get(), "x", 1);
    AddDir(root.get(), "y");
    root->SetExpanded(true);
    root->SetScanCanceled(true);
    root->SetScanning(true);
    // The children are retired, not freed (two entries). The name, the expanded flag and the
    // scanning flag stay, the empty flag is set and the scan-canceled flag is dropped.
    root->ClearForScan();
    EXPECT_TRUE(ScanWillReach(root.get()));
    EXPECT_EQ(root->Name(), "/data");
    EXPECT_EQ(root->GroupNodeAttributes(),
              TGroupNode::gnExpanded | TGroupNode::gnScanning | TGroupNode::gnEmpty);
    EXPECT_FALSE(root->HasChildren());
    EXPECT_EQ(RetiredNodes().Count(), 2u);
    DrainRetiredNodes();
}

TEST(TreeNodes, TryLockIsRecursiveForItsOwner)
{
    auto root = MakeRoot("/data");
    TMemNodeList* list = nullptr;
    // On success the list pointer is filled in.
    ASSERT_TRUE(root->TryLockChildren(list));
    ASSERT_NE(list, nullptr);
    // This call locks the children again from the thread that holds the lock, so it returns at
    // once instead of blocking.
    EXPECT_EQ(root->InterlockedChildCount(), 0); // re-entered by its owner
    bool other = true;
    std::thread([&] {
        TMemNodeList* l = nullptr;
        // Another thread fails to take the lock while it is held.
        other = root->TryLockChildren(l);
    }).join();
    EXPECT_FALSE(other);
    root->UnlockChildren();
    std::thread([&] {
        TMemNodeList* l = nullptr;
        // Once the owner unlocks, another thread takes the lock, and it unlocks only when it
        // succeeded.
        other = root->TryLockChildren(l);
        if (other)
            root->UnlockChildren();
    }).join();
    EXPECT_TRUE(other);
}

TEST(TreeNodes, AChainOfAHundredThousandLevelsCostsNoStack)
{
    constexpr int Depth = 100000;
    auto root = MakeRoot("/deep");
    // Every level is marked scanning, so Size and FileCount below sum live through all 100000
    // levels down to the leaf's 9 bytes.
    root->SetScanning(true);
    TGroupNode* node = root.get();
    for (int i = 0; i < Depth; ++i) {
        node = AddDir(node, "d");
        node->SetScanning(true);
    }
    AddFile(node, "leaf", 9);
    EXPECT_EQ(root->Size(), 9);
    EXPECT_EQ(root->FileCount(), 1);
    std::string path = "/deep";
    for (int i = 0; i < Depth; ++i)
        path += "/d";
    EXPECT_EQ(node->GetFullPathName(), path);
    // Path building, path lookup, the folder count and the freeing on reset each cover the whole
    // chain. Each is expected to go through all 100000 levels without running out of stack.
    EXPECT_EQ(root->FindChildNodePath(path), node);
    EXPECT_EQ(root->GetDirCount(), Depth);
    root.reset(); // freed without recursion
}

TEST(TreeNodes, DestroyThreadFreesATree)
{
    std::atomic<int> freed{0};
    // MakeCountedTree(3, 4) yields 12 counted nodes, and all 12 are freed by the thread.
    TDestroyGroupNodeThread thread(MakeCountedTree(3, 4, freed));
    thread.start();
    EXPECT_TRUE(thread.wait(10000));
    EXPECT_EQ(freed.load(), 12);
    // A thread with no tree ends at once. A thread never started reports as ended even with a zero
    // wait.
    TDestroyGroupNodeThread empty(nullptr);
    empty.start();
    EXPECT_TRUE(empty.wait(10000));
    TDestroyGroupNodeThread unstarted(nullptr);
    EXPECT_TRUE(unstarted.wait(0));
}

// wait() with a limit reports a freeing that has not ended; the destructor
// waits for it to end.
TEST(TreeNodes, DestroyThreadWaitTimesOutUntilTheFreeingEnds)
{
    std::atomic<int> freed{0};
    TFreeGate gate;
    {
        TRootDirNode* root = MakeCountedTree(1, 2, freed);
        // The gated node blocks the freeing until the gate opens. It is not counted, so freed ends
        // at 2 from MakeCountedTree(1, 2).
        root->AddChildNode(new TGatedFileNode(gate));
        TDestroyGroupNodeThread thread(root);
        thread.start();
        // The freeing is held by the gate, so both limited waits report it unfinished.
        EXPECT_FALSE(thread.wait(0));
        EXPECT_FALSE(thread.wait(20));
        gate.Open();
        // Leaving the scope joins the thread.
    }
    EXPECT_EQ(freed.load(), 2);
}

// Self-freeing threads are never deleted by their starter; waiting for them
// all frees every tree, also one still held when the wait begins.
TEST(TreeNodes, SelfFreeingDestroyThreadsAreJoinedByTheWait)
{
    std::atomic<int> freed{0};
    TFreeGate gate;
    // This tree's thread stays blocked on the gate, so it is still running when the wait begins.
    TRootDirNode* held = MakeCountedTree(1, 1, freed);
    held->AddChildNode(new TGatedFileNode(gate));
    auto* first = new TDestroyGroupNodeThread(held);
    first->SetFreeOnTerminate(true);
    first->start();
    for (int i = 0; i < 5; ++i) {
        auto* thread = new TDestroyGroupNodeThread(MakeCountedTree(2, 2, freed));
        thread->SetFreeOnTerminate(true);
        thread->start();
    }
    // The gate must be opened from another thread because the wait below blocks until the held
    // tree is freed.
    std::thread opener([&gate] { gate.Open(); });
    WaitForTreeFreeingThreads();
    // 1 from the held tree plus 5 trees of 2 × 2, giving 21.
    EXPECT_EQ(freed.load(), 1 + 5 * 4);
    opener.join();
}

} // namespace
