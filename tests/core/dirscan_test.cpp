/*
 * Drives TDirScanner, which walks a folder and fills a tree of root, folder and small-file group
 * nodes with sizes, file counts and flags. The DirScanFake tests scan a TFakeDirListing. It is a
 * scripted tree whose entries can carry attributes, open and list errors, or vanish, and whose
 * OnEntry hook runs after each entry it lists, with the running count. Through that hook a test
 * can stop a scan, move folders or read totals mid-scan. The DirScanDisk tests run the real
 * listing on a temporary folder, sometimes with a statx hook, a bind mount or a mount table
 * fixture. Tests that dissolve groups or rename a root call DrainRetiredNodes at the end to empty
 * the retire list.
 */
#include "core/DirScan.h"
#include "core/SysUtils.h"
#include "core/TreeTypes.h"
#include "tests/support/SupportDebugCapture.h"
#include "tests/support/SupportFakeDirListing.h"
#include "tests/support/SupportMountFixture.h"
#include "tests/support/SupportTreeBuilder.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <mutex>
#include <condition_variable>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A scan root that groups files up to groupFileSize bytes.
TRootPtr MakeGroupingRoot(const std::string& name, int64_t groupFileSize)
{
    // The threshold is set on the node here and passed again through Options to StartScan; the
    // tests always give both the same value.
    TRootPtr root = MakeRoot(name);
    root->SetGroupFileSize(groupFileSize);
    return root;
}

// The group name the GUI thread would hand over (any text will do: the
// scanner must take it as given, never translate one itself).
const std::string GroupName = "<Kleine Dateien>";

// Every scan in this file uses GroupName, so a small-file group shows up under that exact name in
// child lists and full paths.
TDirScanOptions Options(int64_t groupFileSize)
{
    TDirScanOptions options;
    options.GroupFileSize = groupFileSize;
    options.SmallFilesGroupName = GroupName;
    return options;
}

TFileSystemNode* Child(TGroupNode* node, const std::string& name)
{
    return node->FindChildNode(name);
}

// Returns null both for a missing name and for a child that is a plain file, since AsGroupNode
// gives null for non-group nodes.
TGroupNode* Folder(TGroupNode* node, const std::string& name)
{
    TFileSystemNode* child = node->FindChildNode(name);
    return child ? child->AsGroupNode() : nullptr;
}

// Reads the children without the lock in stored order. In these tests StartScan has returned
// before this is called, so no writer runs at the same time.
std::vector<std::string> ChildNames(TGroupNode* node)
{
    std::vector<std::string> names;
    for (int i = 0; i < node->InterlockedChildCount(); ++i)
        names.push_back(node->GetUnlockedChildNode(i)->Name());
    return names;
}

// Every group node of the tree.
std::vector<TGroupNode*> AllGroups(TGroupNode* root)
{
    // A breadth-first walk: the vector grows while it is read, so it is indexed rather than
    // iterated, since push_back would invalidate iterators.
    std::vector<TGroupNode*> all{root};
    for (size_t i = 0; i < all.size(); ++i)
        for (int j = 0; j < all[i]->InterlockedChildCount(); ++j)
            if (TGroupNode* group = all[i]->GetUnlockedChildNode(j)->AsGroupNode())
                all.push_back(group);
    return all;
}

class DirScanFake : public ::testing::Test
{
protected:
    // Each test adds its entries under this "/data" root before it starts a scan.
    TFakeDirListing FFs{"/data"};
    TFakeEntry& Root() { return FFs.Root(); }
};

TEST_F(DirScanFake, BuildsTheTreeWithStoredTotals)
{
    Root().AddFile("a", 10);
    TFakeEntry& sub = Root().AddFolder("sub");
    sub.AddFile("b", 20);
    sub.AddFolder("empty");
    Root().AddFile("c", 5);
    auto root = MakeRoot("/data");
    TDirScanner scanner(root.get(), &FFs);
    std::vector<std::pair<std::string, int>> found;
    // OnFind fires once per folder the walk enters below the scan root: level 0 for the root's own
    // subfolders, 1 for theirs. The root itself is never reported.
    scanner.SetOnFind([&](const std::string& path, int level) { found.emplace_back(path, level); });
    // The trailing slash in the scan path still leaves the root named "/data".
    scanner.StartScan("/data/", Options(0));

    EXPECT_EQ(found, (std::vector<std::pair<std::string, int>>{{"/data/sub", 0}, {"/data/sub/empty", 1}}));
    EXPECT_EQ(root->Name(), "/data");
    EXPECT_EQ(ChildNames(root.get()), (std::vector<std::string>{"a", "sub", "c"}));
    // 10 + 20 + 5: the total counts files at every depth, and the empty folder adds nothing.
    EXPECT_EQ(root->Size(), 35);
    EXPECT_EQ(root->FileCount(), 3);
    TGroupNode* subNode = Folder(root.get(), "sub");
    EXPECT_EQ(subNode->Size(), 20);
    EXPECT_EQ(subNode->FileCount(), 1);
    TGroupNode* empty = Folder(subNode, "empty");
    EXPECT_TRUE(empty->Empty());
    EXPECT_EQ(empty->Size(), 0);
    EXPECT_FALSE(subNode->Empty());
    // Files keep the timestamp the fake listing reports for them.
    EXPECT_EQ(Child(root.get(), "a")->Timestamp(), TTimestamp(1000));
    for (TGroupNode* node : AllGroups(root.get())) {
        EXPECT_FALSE(node->Scanning()) << node->Name();
        EXPECT_FALSE(node->ScanCanceled()) << node->Name();
    }
    EXPECT_FALSE(scanner.Scanning());
    // CurrentDir keeps the last folder entered after the scan has ended.
    EXPECT_EQ(scanner.CurrentDir(), "/data/sub/empty");
    // Every handle the fake listing opened has been closed again.
    EXPECT_EQ(FFs.OpenHandles(), 0);
}

TEST_F(DirScanFake, GroupThreshold)
{
    struct TCase
    {
        int64_t groupFileSize;
        std::vector<int64_t> sizes;
        std::vector<std::string> grouped;
    };
    // With 1048576, size 1048575 and size 10 are grouped but size 1048576 is not, so only sizes
    // strictly below the threshold join. A threshold of 0 turns grouping off, even for empty
    // files. With 1, the two empty files are grouped and the 1-byte file is not.
    const TCase cases[] = {
        {1048576, {1048575, 1048576, 10}, {"f0", "f2"}},
        {0, {0, 0, 5}, {}},
        {1, {0, 0, 1}, {"f0", "f1"}},
    };
    for (const TCase& c : cases) {
        TFakeDirListing fs("/g");
        for (size_t i = 0; i < c.sizes.size(); ++i)
            fs.Root().AddFile("f" + std::to_string(i), c.sizes[i]);
        auto root = MakeGroupingRoot("/g", c.groupFileSize);
        TDirScanner scanner(root.get(), &fs);
        scanner.StartScan("/g", Options(c.groupFileSize));
        TFileGroupNode* group = root->SmallFilesGroup();
        std::vector<std::string> grouped = group ? ChildNames(group) : std::vector<std::string>{};
        EXPECT_EQ(grouped, c.grouped) << c.groupFileSize;
        int64_t total = 0;
        for (int64_t size : c.sizes)
            total += size;
        // Grouping moves files but never changes the folder's totals.
        EXPECT_EQ(root->Size(), total);
        EXPECT_EQ(root->FileCount(), static_cast<int>(c.sizes.size()));
        if (group) {
            EXPECT_EQ(group->FileCount(), static_cast<int>(c.grouped.size()));
            // The group's full path is the folder path plus the group name, like a real child
            // folder.
            EXPECT_EQ(group->GetFullPathName(), "/g/" + GroupName);
        }
    }
}

TEST_F(DirScanFake, GroupTakesItsPlaceAndAOneFileGroupDissolves)
{
    TFakeEntry& two = Root().AddFolder("two");
    two.AddFile("big", 5000);
    two.AddFile("s1", 1);
    two.AddFile("big2", 6000);
    two.AddFile("s2", 2);
    TFakeEntry& one = Root().AddFolder("one");
    one.AddFile("s", 3);
    one.AddFile("big", 7000);
    Root().AddFolder("none").AddFile("big", 8000);
    auto root = MakeGroupingRoot("/data", 100);
    TDirScanner scanner(root.get(), &FFs);
    scanner.StartScan("/data", Options(100));

    TDirNode* twoNode = static_cast<TDirNode*>(Folder(root.get(), "two"));
    // The group takes the place of the first small file, s1, and s2 joins it there. The folder's
    // size is 5000 + 1 + 6000 + 2 = 11003.
    EXPECT_EQ(ChildNames(twoNode), (std::vector<std::string>{"big", GroupName, "big2"}));
    EXPECT_EQ(ChildNames(twoNode->SmallFilesGroup()), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(twoNode->SmallFilesGroup()->Size(), 3);
    EXPECT_EQ(twoNode->FileCount(), 4);
    EXPECT_EQ(twoNode->Size(), 11003);

    TDirNode* oneNode = static_cast<TDirNode*>(Folder(root.get(), "one"));
    // A group with only one file is dissolved: "s" goes back among the plain children, after
    // "big". The folder is marked to ignore the group size from then on.
    EXPECT_EQ(ChildNames(oneNode), (std::vector<std::string>{"big", "s"}));
    EXPECT_EQ(oneNode->SmallFilesGroup(), nullptr);
    EXPECT_TRUE(oneNode->IgnoreGroupFileSize());
    EXPECT_EQ(oneNode->FileCount(), 2);

    TDirNode* noneNode = static_cast<TDirNode*>(Folder(root.get(), "none"));
    EXPECT_EQ(ChildNames(noneNode), (std::vector<std::string>{"big"}));
    // A folder with no small file never gets a group and keeps the flag clear.
    EXPECT_FALSE(noneNode->IgnoreGroupFileSize());
    // 4 files in "two", 2 in "one" and 1 in "none".
    EXPECT_EQ(root->FileCount(), 7);
    DrainRetiredNodes();
}

TEST_F(DirScanFake, LinksAndMountStubsAreNotFollowed)
{
    // The listing claims 999 bytes, but a link is stored with size 0 and never followed.
    Root().AddFile("link", 999, FILE_ATTRIBUTE_REPARSE_POINT);
    TFakeEntry& mount = Root().AddFolder("mnt");
    mount.Attributes = FILE_ATTRIBUTE_REPARSE_POINT;
    mount.AddFile("inside", 50);
    Root().AddFile("big", 500);
    // The same fake tree is scanned twice, without and with grouping, so FFs.OpenedPaths collects
    // both scans.
    for (int64_t groupSize : {int64_t(0), int64_t(100)}) {
        auto root = MakeGroupingRoot("/data", groupSize);
        TDirScanner scanner(root.get(), &FFs);
        scanner.StartScan("/data", Options(groupSize));
        TFileSystemNode* link = root->FindChildNodePath("/data/link");
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->Size(), 0);
        EXPECT_TRUE(link->IsSymLink());
        // With grouping on, the link (size 0) is grouped, alone, then dissolved.
        EXPECT_EQ(link->Parent(), root.get());
        TGroupNode* stub = Folder(root.get(), "mnt");
        ASSERT_NE(stub, nullptr);
        // The mount stub keeps its directory and reparse attributes but is not opened, so its
        // "inside" file is neither listed nor counted.
        EXPECT_EQ(stub->Attributes(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
        EXPECT_TRUE(stub->Empty());
        EXPECT_FALSE(stub->HasChildren());
        EXPECT_EQ(stub->Size(), 0);
        // The link and "big" make 2 files; only "big" adds bytes, 500.
        EXPECT_EQ(root->FileCount(), 2);
        EXPECT_EQ(root->Size(), 500);
    }
    for (const std::string& path : FFs.OpenedPaths())
        EXPECT_NE(path, "/data/mnt");
    DrainRetiredNodes();
}

TEST_F(DirScanFake, UnreadableFolderGivesOneLineAndSiblingsAreScanned)
{
    TFakeEntry& locked = Root().AddFolder("locked");
    // EACCES is 13, the number that appears in the debug line below.
    locked.OpenError = EACCES;
    locked.AddFile("secret", 100);
    Root().AddFolder("after").AddFile("x", 7);
    auto root = MakeRoot("/data");
    TDirScanner scanner(root.get(), &FFs);
    DebugCapture capture;
    scanner.StartScan("/data", Options(0));

    // DebugCapture collects the scanner's debug output, and an unreadable folder gives exactly one
    // line with its path.
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"ErrorCode 13: /data/locked"}));
    TGroupNode* lockedNode = Folder(root.get(), "locked");
    EXPECT_EQ(lockedNode->ErrorCode(), 13);
    EXPECT_TRUE(lockedNode->Empty());
    // An error is recorded as ErrorCode, not as a canceled scan.
    EXPECT_FALSE(lockedNode->ScanCanceled());
    EXPECT_FALSE(lockedNode->HasChildren());
    EXPECT_EQ(Folder(root.get(), "after")->Size(), 7);
    EXPECT_EQ(root->Size(), 7);
}

TEST_F(DirScanFake, MissingRootAndVanishingEntries)
{
    // The vanished file is listed but gone by the time its metadata is read, so no node is made
    // for it.
    Root().AddFile("gone", 5).Vanished = true;
    TFakeEntry& moved = Root().AddFolder("moved");
    moved.OpenError = ENOENT; // listed, then gone before it was opened
    Root().AddFile("stays", 4);
    auto root = MakeRoot("/data");
    TDirScanner scanner(root.get(), &FFs);
    DebugCapture capture;
    scanner.StartScan("/data", Options(0));
    // The folder that failed to open keeps its node, with ENOENT (2).
    EXPECT_EQ(ChildNames(root.get()), (std::vector<std::string>{"moved", "stays"}));
    EXPECT_EQ(Folder(root.get(), "moved")->ErrorCode(), ENOENT);
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"ErrorCode 2: /data/moved"}));

    // A scan root that does not exist gets the error on the root node itself, ends empty and not
    // scanning.
    auto missing = MakeRoot("/nowhere");
    TDirScanner other(missing.get(), &FFs);
    DebugCapture capture2;
    other.StartScan("/nowhere", Options(0));
    EXPECT_EQ(missing->ErrorCode(), ENOENT);
    EXPECT_TRUE(missing->Empty());
    EXPECT_FALSE(missing->Scanning());
    EXPECT_EQ(capture2.Lines(), (std::vector<std::string>{"ErrorCode 2: /nowhere"}));
}

TEST_F(DirScanFake, StopMarksTheFoldersBeingListed)
{
    Root().AddFolder("done").AddFile("d1", 1);
    TFakeEntry& a = Root().AddFolder("a");
    a.AddFile("a1", 2);
    TFakeEntry& aa = a.AddFolder("aa");
    aa.AddFile("x1", 3);
    aa.AddFile("x2", 4);
    aa.AddFile("x3", 5);
    a.AddFolder("later");
    Root().AddFolder("b").AddFile("b1", 6);
    Root().AddFile("r1", 7);
    auto root = MakeRoot("/data");
    TDirScanner scanner(root.get(), &FFs);
    // Entries in listing order: done, a, b, r1 | d1 | a1, aa, later | x1 ...
    FFs.OnEntry = [&](size_t count) {
        // The ninth entry is x1 (see the order above), so x2 and x3 are never listed.
        if (count == 9)
            scanner.StopScan();
    };
    scanner.StartScan("/data", Options(0));

    TGroupNode* aNode = Folder(root.get(), "a");
    TGroupNode* aaNode = Folder(aNode, "aa");
    EXPECT_EQ(ChildNames(aaNode), (std::vector<std::string>{"x1"}));
    // Cancel marks the folders still being listed (root, a, aa) and those listed but not yet
    // entered (b, later), but not "done", which was finished.
    EXPECT_TRUE(root->ScanCanceled());
    EXPECT_TRUE(aNode->ScanCanceled());
    EXPECT_TRUE(aaNode->ScanCanceled());
    EXPECT_FALSE(Folder(root.get(), "done")->ScanCanceled());
    // Listed but never entered: nothing inside, marked as cut short.
    TGroupNode* b = Folder(root.get(), "b");
    EXPECT_TRUE(b->ScanCanceled());
    EXPECT_TRUE(b->Empty());
    EXPECT_FALSE(b->HasChildren());
    EXPECT_TRUE(Folder(aNode, "later")->ScanCanceled());
    for (TGroupNode* node : AllGroups(root.get()))
        EXPECT_FALSE(node->Scanning()) << node->Name();
    EXPECT_EQ(aaNode->Size(), 3);
    // 2 for a1 plus the 3 of x1 inside aa.
    EXPECT_EQ(aNode->Size(), 5);
    EXPECT_EQ(root->Size(), 13); // d1 + a1 + x1 + r1
    EXPECT_EQ(FFs.OpenHandles(), 0);
    // The time is stored even for a stopped scan.
    EXPECT_GT(scanner.ScanSeconds(), 0.0);
}

// A folder is scanning from the moment its parent's listing found it until
// the walk has left it, so nothing takes it for an empty finished folder
// while the walk is elsewhere.
TEST_F(DirScanFake, ListedFoldersAreScanningUntilTheWalkHasLeftThem)
{
    // Each folder holds one file of 1 byte and an "inner" folder with a file of 2 bytes, making 6
    // files and 9 bytes in all.
    for (const char* name : {"a", "b", "c"}) {
        TFakeEntry& folder = Root().AddFolder(name);
        folder.AddFile("f", 1);
        folder.AddFolder("inner").AddFile("g", 2);
    }
    auto root = MakeRoot("/data");
    TDirScanner scanner(root.get(), &FFs);
    // Each time the walk enters a folder: which of the root's subfolders a
    // scan will still reach.
    std::vector<std::string> seen;
    scanner.SetOnFind([&](const std::string& Path, int) {
        std::string reached;
        for (const char* name : {"a", "b", "c"}) {
            const TFileSystemNode* node = root->FindChildNode(name);
            reached += ScanWillReach(node) ? name : "-";
        }
        seen.push_back(Path.substr(std::string("/data/").size()) + ":" + reached);
    });
    scanner.StartScan("/data", Options(0));
    // A subfolder drops out ("-") once the walk has left it and all its folders. For example, on
    // entering "b", "a" is no longer reached, while "b" and "c" still are.
    EXPECT_EQ(seen, (std::vector<std::string>{"a:abc", "a/inner:abc", "b:-bc", "b/inner:-bc", "c:--c",
                                              "c/inner:--c"}));
    for (TGroupNode* node : AllGroups(root.get()))
        EXPECT_FALSE(ScanWillReach(node)) << node->Name();
    EXPECT_EQ(root->FileCount(), 6);
    EXPECT_EQ(root->Size(), 9);
}

// A read that fails after some entries: the folder keeps them, gets the
// error code and its line; the scan goes on with the rest of the tree.
TEST_F(DirScanFake, AReadErrorPartWayThroughAFolderIsRecordedAndKeepsWhatWasRead)
{
    struct TCase
    {
        int Error;
        size_t After;
        std::vector<std::string> Kept;
    };
    // ListError fails the read after ListErrorAfter entries. After 2 it keeps f1 and f2; after 0
    // it keeps nothing; after 4, past the last entry, it keeps everything but still records the
    // error.
    const TCase cases[] = {
        {EIO, 2, {"f1", "f2"}},
        {EOVERFLOW, 0, {}},
        {EIO, 4, {"f1", "f2", "sub", "f3"}}, // fails after the last entry
    };
    for (const TCase& c : cases) {
        TFakeDirListing fs("/data");
        TFakeEntry& bad = fs.Root().AddFolder("bad");
        bad.AddFile("f1", 1);
        bad.AddFile("f2", 2);
        bad.AddFolder("sub").AddFile("deep", 8);
        bad.AddFile("f3", 4);
        bad.ListError = c.Error;
        bad.ListErrorAfter = c.After;
        fs.Root().AddFolder("after").AddFile("x", 16);
        auto root = MakeRoot("/data");
        TDirScanner scanner(root.get(), &fs);
        DebugCapture capture;
        scanner.StartScan("/data", Options(0));

        TGroupNode* badNode = Folder(root.get(), "bad");
        ASSERT_NE(badNode, nullptr);
        EXPECT_EQ(badNode->ErrorCode(), c.Error) << c.After;
        EXPECT_EQ(ChildNames(badNode), c.Kept) << c.After;
        EXPECT_EQ(capture.Lines(),
                  (std::vector<std::string>{"ErrorCode " + std::to_string(c.Error) + ": /data/bad"}))
            << c.After;
        EXPECT_FALSE(badNode->ScanCanceled());
        int64_t keptSize = 0;
        for (const std::string& name : c.Kept)
            keptSize += Child(badNode, name)->Size();
        // The folder's size is whatever its kept children add up to, so the lost entries leave no
        // trace in the totals.
        EXPECT_EQ(badNode->Size(), keptSize) << c.After;
        EXPECT_EQ(root->Size(), keptSize + 16) << c.After;
        // The error stays on the failing folder and does not spread to the root.
        EXPECT_EQ(root->ErrorCode(), 0);
        for (TGroupNode* node : AllGroups(root.get()))
            EXPECT_FALSE(node->Scanning()) << node->Name();
    }
}

TEST_F(DirScanFake, StopAfterTheFirstSmallFileStillDissolvesTheGroup)
{
    Root().AddFile("big", 500);
    Root().AddFile("small", 5);
    Root().AddFile("small2", 6);
    auto root = MakeGroupingRoot("/data", 100);
    TDirScanner scanner(root.get(), &FFs);
    // The second entry is "small": the group is made for it, then the stop ends the listing before
    // "small2".
    FFs.OnEntry = [&](size_t count) {
        if (count == 2)
            scanner.StopScan();
    };
    scanner.StartScan("/data", Options(100));
    // The one-file group is dissolved even on a stop, putting "small" back after "big" and setting
    // the ignore flag.
    EXPECT_EQ(ChildNames(root.get()), (std::vector<std::string>{"big", "small"}));
    EXPECT_TRUE(root->IgnoreGroupFileSize());
    EXPECT_TRUE(root->ScanCanceled());
    EXPECT_EQ(root->FileCount(), 2);
    DrainRetiredNodes();
}

TEST_F(DirScanFake, StopBeforeStartScansNothing)
{
    Root().AddFile("a", 1);
    auto root = MakeRoot("/data");
    TDirScanner scanner(root.get(), &FFs);
    root->SetScanning(true); // as the main window marks a root before its thread runs
    // A stop requested before StartScan is kept, and StartScan ends at once without opening
    // anything.
    scanner.StopScan();
    scanner.StartScan("/data", Options(0));
    EXPECT_TRUE(FFs.OpenedPaths().empty());
    EXPECT_FALSE(root->HasChildren());
    // The root flag set by hand is cleared and replaced by the canceled mark.
    EXPECT_TRUE(root->ScanCanceled());
    EXPECT_FALSE(root->Scanning());
    EXPECT_FALSE(scanner.Scanning());
    EXPECT_TRUE(scanner.StopRequested());
}

TEST_F(DirScanFake, ScanningFlagAndSecondsDuringAndAfter)
{
    Root().AddFolder("sub").AddFile("a", 1);
    auto root = MakeRoot("/data");
    TDirScanner scanner(root.get(), &FFs);
    bool scanningInside = false;
    double secondsInside = -1;
    bool rootScanningInside = false;
    FFs.OnEntry = [&](size_t) {
        scanningInside = scanner.Scanning();
        secondsInside = scanner.ScanSeconds();
        rootScanningInside = root->Scanning();
    };
    EXPECT_EQ(scanner.CurrentDir(), "");
    scanner.StartScan("/data", Options(0));
    EXPECT_TRUE(scanningInside);
    // ScanSeconds reads 0.0 while the scan runs and is set only when it ends.
    EXPECT_EQ(secondsInside, 0.0);
    EXPECT_TRUE(rootScanningInside);
    EXPECT_FALSE(scanner.Scanning());
    EXPECT_GT(scanner.ScanSeconds(), 0.0);
    // "/data/sub" is the last folder entered.
    EXPECT_EQ(scanner.CurrentDir(), "/data/sub");
}

TEST_F(DirScanFake, RootIsRenamedOnlyWhenItsNameDiffers)
{
    auto root = MakeRoot("/data");
    // The pointer to the name's storage shows whether the node was renamed at all.
    const char* before = root->NameView().data();
    TDirScanner scanner(root.get(), &FFs);
    scanner.StartScan("/data/", Options(0));
    // "/data/" scanned into a root named "/data" leaves the name storage untouched.
    EXPECT_EQ(root->NameView().data(), before);

    auto slashed = MakeRoot("/data/");
    TDirScanner other(slashed.get(), &FFs);
    other.StartScan("/data/", Options(0));
    // A root named with a trailing slash is renamed to the trimmed form.
    EXPECT_EQ(slashed->Name(), "/data");
    DrainRetiredNodes();
}

TEST_F(DirScanFake, RescanOfAFolderKeepsItsNameAndReplacesItsChildren)
{
    TFakeEntry& sub = Root().AddFolder("sub");
    sub.AddFile("old", 1);
    auto root = MakeRoot("/data");
    TDirScanner first(root.get(), &FFs);
    first.StartScan("/data", Options(0));
    TDirNode* subNode = static_cast<TDirNode*>(Folder(root.get(), "sub"));
    sub.Children.clear();
    sub.AddFile("new", 50);

    TFakeDirListing fs("/data/sub");
    fs.Root().AddFile("new", 50);
    // The rescan uses the folder node as its root, with a listing rooted at the folder's full
    // path.
    TDirScanner rescan(subNode, &fs);
    rescan.StartScan(subNode->GetFullPathName(), Options(0));
    // The rescanned folder keeps its short name, although it was scanned by its full path.
    EXPECT_EQ(subNode->Name(), "sub");
    EXPECT_EQ(ChildNames(subNode), (std::vector<std::string>{"new"}));
    EXPECT_EQ(subNode->Size(), 50);
    // The test recomputes the totals up to the root before checking the root's size.
    root->RecalcSizeAndFileCountUpToRoot();
    EXPECT_EQ(root->Size(), 50);
    DrainRetiredNodes();
}

TEST_F(DirScanFake, OverflowPassesThroughAndEndsEveryListing)
{
    TFakeEntry& sub = Root().AddFolder("sub");
    // Two files of INT64_MAX cannot be summed: the scan throws EIntOverflow out of StartScan.
    sub.AddFile("huge1", INT64_MAX);
    sub.AddFile("huge2", INT64_MAX);
    Root().AddFolder("later").AddFile("x", 1); // listed, never entered
    auto root = MakeRoot("/data");
    TDirScanner scanner(root.get(), &FFs);
    EXPECT_THROW(scanner.StartScan("/data", Options(0)), EIntOverflow);
    // After the throw, no folder is left marked scanning, including "later", which was listed but
    // never entered. Every handle is closed.
    EXPECT_FALSE(scanner.Scanning());
    for (TGroupNode* node : AllGroups(root.get()))
        EXPECT_FALSE(node->Scanning()) << node->Name();
    EXPECT_EQ(FFs.OpenHandles(), 0);
}

TEST_F(DirScanFake, AnOverflowingFolderKeepsItsEarlierTotalsAndIsNamed)
{
    // Two sparse files of 2^62 bytes: their sum does not fit.
    constexpr int64_t Huge = int64_t(1) << 62;
    Root().AddFile("small", 5);
    TFakeEntry& sub = Root().AddFolder("sub");
    sub.AddFile("huge1", Huge);
    sub.AddFile("huge2", Huge);
    auto root = MakeRoot("/data");
    TDirScanner scanner(root.get(), &FFs);
    try {
        scanner.StartScan("/data", Options(0));
        ADD_FAILURE() << "no overflow";
    } catch (const EIntOverflow& e) {
        // The exception message names the folder whose total overflowed.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("/data/sub"))) << e.Message().toStdString();
    }
    TGroupNode* subNode = Folder(root.get(), "sub");
    ASSERT_NE(subNode, nullptr);
    EXPECT_FALSE(subNode->Scanning());
    EXPECT_FALSE(root->Scanning());
    // The values before the addition that overflowed, passed on upwards.
    EXPECT_EQ(subNode->Size(), Huge);
    EXPECT_EQ(subNode->FileCount(), 1);
    EXPECT_EQ(root->Size(), Huge + 5);
    EXPECT_EQ(root->FileCount(), 2);
}

TEST_F(DirScanFake, LiveTotalsNeverDropAndNeedNoLockOfTheFolder)
{
    Root().AddFile("a", 10);
    Root().AddFile("b", 20);
    TFakeEntry& sub = Root().AddFolder("sub");
    // 5000 files of 3 bytes each, so "sub" fills in more than one batch while totals are read.
    for (int i = 0; i < 5000; ++i) // more than one batch
        sub.AddFile("f" + std::to_string(i), 3);
    Root().AddFolder("later").AddFile("c", 7);
    auto root = MakeRoot("/data");
    TDirScanner scanner(root.get(), &FFs);
    int64_t lastSize = 0;
    int lastCount = 0;
    int lockedReads = 0;
    FFs.OnEntry = [&](size_t) {
        const int64_t size = root->Size();
        const int count = root->FileCount();
        // Checked after every entry: the root's running totals never go down.
        EXPECT_GE(size, lastSize);
        EXPECT_GE(count, lastCount);
        lastSize = size;
        lastCount = count;
        TGroupNode* subNode = Folder(root.get(), "sub");
        // At most three checks under the lock, each only once "sub" is being scanned and has
        // counted files.
        if (lockedReads == 3 || subNode == nullptr || !subNode->Scanning() || subNode->FileCount() == 0)
            return;
        // Another thread holds both child lists (as a reader of the grid
        // does): the totals are read all the same, the folder's own files
        // and the subfolder's so far.
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool release = false;
        // The holder thread takes both child locks and keeps them until released. If Size or
        // FileCount waited on those locks, this thread would hang here.
        std::thread holder([&] {
            root->LockChildren();
            subNode->LockChildren();
            std::unique_lock lock(mutex);
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            subNode->UnlockChildren();
            root->UnlockChildren();
        });
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return held; });
        }
        const int64_t subSize = subNode->Size();
        EXPECT_GT(subSize, 0);
        // a and b (10 + 20) are already in the root; "later" is not reached yet, so the rest is
        // sub's running total.
        EXPECT_EQ(root->Size(), 30 + subSize);
        EXPECT_EQ(root->FileCount(), 2 + subNode->FileCount());
        ++lockedReads;
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
        holder.join();
    };
    scanner.StartScan("/data", Options(0));
    EXPECT_GT(lockedReads, 0);
    // 10 + 20 for a and b, 5000 × 3 for sub and 7 for later's file.
    EXPECT_EQ(root->Size(), 30 + 5000 * 3 + 7);
    EXPECT_EQ(root->FileCount(), 2 + 5000 + 1);
    EXPECT_GE(root->Size(), lastSize);
}

// A folder deeper than the walk keeps handles for is moved while the walk is
// at the bottom: on the way back ".." of the moved folder no longer leads to
// the remembered parent, so the parent is opened again by its path.
TEST_F(DirScanFake, AFolderMovedDuringADeepScanIsLeftByItsPath)
{
    struct TCase
    {
        const char* What;
        bool ParentRenamed; // the parent's path is gone as well
        std::vector<std::string> Lines;
    } cases[] = {
        {"only the deep folder moved", false, {}},
        {"its parent renamed too", true, {"ErrorCode 2: /data/top/after1", "ErrorCode 2: /data/top/after2"}},
    };
    // MaxOpenHandles must stay at or below 64, so the walk has to close handles of upper levels on
    // the way down a 60-level chain.
    constexpr int Depth = 60; // more levels than open handles
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TFakeDirListing fs("/data");
        TFakeEntry& top = fs.Root().AddFolder("top");
        TFakeEntry& chain = top.AddFolder("c0");
        top.AddFolder("after1").AddFile("x", 7);
        top.AddFolder("after2").AddFile("y", 8);
        TFakeEntry* entry = &chain;
        for (int i = 1; i < Depth; ++i)
            entry = &entry->AddFolder("c" + std::to_string(i));
        entry->AddFile("leaf", 11);
        // Entries listed before the leaf: top, its three folders, one per level.
        const size_t leafEntry = 1 + 3 + (Depth - 1) + 1;
        fs.OnEntry = [&](size_t count) {
            if (count != leafEntry)
                return;
            // At the leaf, the chain is moved under the listing root, so ".." from its folders no
            // longer leads to "top".
            chain.MoveTo(fs.Root());
            if (c.ParentRenamed)
                top.Name = "renamed";
        };
        auto root = MakeRoot("/data");
        TDirScanner scanner(root.get(), &fs);
        DebugCapture capture;
        scanner.StartScan("/data", Options(0));

        EXPECT_EQ(capture.Lines(), c.Lines);
        // Opened on the way down, and again by its path on the way back.
        EXPECT_EQ(std::count(fs.OpenedPaths().begin(), fs.OpenedPaths().end(), "/data/top"), 2);
        TGroupNode* topNode = Folder(root.get(), "top");
        ASSERT_NE(topNode, nullptr);
        // The leaf's 11 bytes count either way. When "top" was renamed, its siblings after1 (7)
        // and after2 (8) cannot be reached, so the size is 11 instead of 26.
        EXPECT_EQ(topNode->Size(), c.ParentRenamed ? 11 : 26);
        for (const char* name : {"after1", "after2"}) {
            TGroupNode* after = Folder(topNode, name);
            ASSERT_NE(after, nullptr);
            // With the parent gone, each later sibling gets ENOENT and its own debug line.
            EXPECT_EQ(after->ErrorCode(), c.ParentRenamed ? ENOENT : 0) << name;
            EXPECT_EQ(after->HasChildren(), !c.ParentRenamed) << name;
            EXPECT_FALSE(after->Scanning()) << name;
        }
        EXPECT_LE(fs.MaxOpenHandles(), 64);
        EXPECT_EQ(fs.OpenHandles(), 0);
    }
}

TEST_F(DirScanFake, AHundredThousandLevelsNeitherOverflowNorExhaustHandles)
{
    constexpr int Depth = 100000;
    TFakeEntry* entry = &Root();
    // Each level adds one folder named "d", making a 100,000-level chain with a single file at the
    // bottom.
    for (int i = 0; i < Depth; ++i)
        entry = &entry->AddFolder("d");
    entry->AddFile("leaf", 11);
    auto root = MakeRoot("/data");
    TDirScanner scanner(root.get(), &FFs);
    scanner.StartScan("/data", Options(0));
    EXPECT_EQ(root->Size(), 11);
    EXPECT_EQ(root->FileCount(), 1);
    EXPECT_LE(FFs.MaxOpenHandles(), 64);
    EXPECT_EQ(FFs.OpenHandles(), 0);
    // CurrentDir at the bottom is "/data" plus "/d" per level, two bytes each.
    EXPECT_EQ(scanner.CurrentDir().size(), std::string("/data").size() + 2 * Depth);
}

TEST_F(DirScanFake, DeepFoldersWithSiblingsAreAllReached)
{
    // Each level has a file, the next level and a sibling folder after it,
    // so the walk comes back to levels whose handles it had to close.
    constexpr int Depth = 300;
    TFakeEntry* entry = &Root();
    // Each level has file f (1 byte), then "n" (the next level), then sibling "s" with g (2
    // bytes). That makes 2 files and 3 bytes per level: 600 files and 900 bytes in all.
    for (int i = 0; i < Depth; ++i) {
        entry->AddFile("f", 1);
        TFakeEntry& next = entry->AddFolder("n");
        entry->AddFolder("s").AddFile("g", 2);
        entry = &next;
    }
    auto root = MakeRoot("/data");
    TDirScanner scanner(root.get(), &FFs);
    scanner.StartScan("/data", Options(0));
    EXPECT_EQ(root->FileCount(), 2 * Depth);
    EXPECT_EQ(root->Size(), 3 * Depth);
    EXPECT_LE(FFs.MaxOpenHandles(), 64);
    EXPECT_EQ(FFs.OpenHandles(), 0);
}

// --- The real file system ---

class DirScanDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTemp.isValid());
        // FBase holds the temporary folder as local bytes, for building paths for the POSIX calls.
        FBase = QFile::encodeName(FTemp.path()).toStdString();
    }
    void MakeFile(const std::string& relative, off_t size)
    {
        // Files are made with ftruncate, so a size costs no written data.
        const int fd = open((FBase + "/" + relative).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << relative;
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
    // The ASSERT ends only this helper on failure; the test then fails on the missing folder.
    void MakeDir(const std::string& relative) { ASSERT_EQ(mkdir((FBase + "/" + relative).c_str(), 0755), 0); }

    QTemporaryDir FTemp;
    std::string FBase;
};

TEST_F(DirScanDisk, ListsFilesLinksSpecialFilesAndKeepsCaseAndBytes)
{
    MakeDir("Data");
    MakeDir("Data/SubDir");
    MakeFile("Data/SubDir/File.TXT", 1234);
    MakeFile("Data/.hidden", 10);
    // The name keeps a newline and a byte that is not valid UTF-8; the scan must store it
    // unchanged so the node's path opens the file again.
    const std::string odd = "new\nline\xff";
    MakeFile("Data/" + odd, 3);
    ASSERT_EQ(symlink("SubDir", (FBase + "/Data/dirlink").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/target", (FBase + "/Data/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((FBase + "/Data/pipe").c_str(), 0644), 0);
    MakeFile("Data/readonly", 1);
    ASSERT_EQ(chmod((FBase + "/Data/readonly").c_str(), 0444), 0);

    const std::string path = FBase + "/Data";
    auto root = MakeRoot(path);
    TDirScanner scanner(root.get());
    scanner.StartScan(path, Options(0));

    TFileSystemNode* file = root->FindChildNodePath(path + "/SubDir/File.TXT");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Size(), 1234);
    EXPECT_FALSE(file->Timestamp().IsMissing());
    // Lookup is case-sensitive: the lowercase path finds nothing.
    EXPECT_EQ(root->FindChildNodePath(path + "/subdir/file.txt"), nullptr);
    EXPECT_EQ(scanner.CurrentDir(), path + "/SubDir");
    EXPECT_EQ(Child(root.get(), ".hidden")->Attributes() & FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN);
    TFileSystemNode* oddNode = Child(root.get(), odd);
    ASSERT_NE(oddNode, nullptr);
    EXPECT_EQ(access(oddNode->GetFullPathName().c_str(), F_OK), 0);
    for (const char* link : {"dirlink", "dangling"}) {
        TFileSystemNode* node = Child(root.get(), link);
        ASSERT_NE(node, nullptr) << link;
        // Links, whether to a folder or dangling, get only the reparse attribute, size 0 and no
        // group node; they are not followed.
        EXPECT_EQ(node->Attributes(), FILE_ATTRIBUTE_REPARSE_POINT) << link;
        EXPECT_EQ(node->Size(), 0);
        EXPECT_EQ(node->AsGroupNode(), nullptr);
    }
    // A FIFO is marked system and a mode-0444 file read-only; a plain folder has only the
    // directory attribute.
    EXPECT_EQ(Child(root.get(), "pipe")->Attributes(), FILE_ATTRIBUTE_SYSTEM);
    EXPECT_EQ(Child(root.get(), "readonly")->Attributes(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Folder(root.get(), "SubDir")->Attributes(), FILE_ATTRIBUTE_DIRECTORY);
    // Links and the pipe count as files: File.TXT, .hidden, odd, 2 links, pipe, readonly.
    EXPECT_EQ(root->FileCount(), 7);
    // Links and the pipe add 0 bytes.
    EXPECT_EQ(root->Size(), 1234 + 10 + 3 + 1);
    // QTemporaryDir cannot remove a name that is not valid UTF-8.
    unlink((path + "/" + odd).c_str());
}

TEST_F(DirScanDisk, ASpecialMountIsAStub)
{
    // /proc is another file system below "/": a stub, never entered.
    struct stat st
    {
    };
    if (stat("/proc/self", &st) != 0)
        GTEST_SKIP() << "no /proc";
    // TSystemDirListing is used directly, without a scanner. OpenRoot fills the handle and
    // identity that List then takes.
    TSystemDirListing listing;
    int handle = -1;
    TDirIdentity id;
    ASSERT_EQ(listing.OpenRoot("/", handle, id), 0);
    struct TSink : TDirEntrySink
    {
        uint16_t ProcAttributes = 0;
        bool Entry(const TDirListingEntry& e) override
        {
            if (e.Name == "proc")
                ProcAttributes = e.Attributes;
            return true;
        }
    } sink;
    EXPECT_EQ(listing.List(handle, id, "/", sink), 0);
    listing.Close(handle);
    const uint16_t stub = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    // Only the two stub bits are checked; /proc may carry other attributes as well.
    EXPECT_EQ(sink.ProcAttributes & stub, stub);
}

// The metadata of some entries cannot be read: one is gone by then and is
// left out; the others keep what the folder listing says of them.
TEST_F(DirScanDisk, EntriesWhoseMetadataCannotBeReadKeepTheListingsType)
{
    MakeDir("Data");
    MakeFile("Data/gone", 10);
    MakeFile("Data/secret", 20);
    MakeDir("Data/sealed");
    MakeFile("Data/sealed/inner", 30);
    MakeFile("Data/plain", 40);
    struct THook
    {
        THook()
        {
            // The hook replaces the metadata call: "gone" fails with ENOENT and the other two with
            // EACCES, and every other name goes to the real statx.
            SetStatxCallForTests([](int fd, const char* name, int flags, unsigned mask, struct statx* st) {
                const std::string_view n(name);
                if (n == "gone" || n == "secret" || n == "sealed") {
                    errno = n == "gone" ? ENOENT : EACCES;
                    return -1;
                }
                return ::statx(fd, name, flags, mask, st);
            });
        }
        // The hook is removed even when an assertion above ends the test early.
        ~THook() { SetStatxCallForTests(nullptr); }
    } hook;

    const std::string path = FBase + "/Data";
    auto root = MakeRoot(path);
    TDirScanner scanner(root.get());
    DebugCapture capture;
    scanner.StartScan(path, Options(0));

    // ENOENT from statx means the entry went away, so it gets no node.
    EXPECT_EQ(Child(root.get(), "gone"), nullptr);
    TFileSystemNode* secret = Child(root.get(), "secret");
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(secret->AsGroupNode(), nullptr);
    EXPECT_EQ(secret->Size(), 0); // its size is unknown
    EXPECT_TRUE(secret->Timestamp().IsMissing());
    TGroupNode* sealed = Folder(root.get(), "sealed");
    ASSERT_NE(sealed, nullptr);
    // EACCES keeps the type the folder listing gave. "sealed" is still entered and adds its 30
    // bytes, while "secret" adds 0 bytes.
    EXPECT_EQ(sealed->Size(), 30); // still a folder, still entered
    EXPECT_EQ(Child(root.get(), "plain")->Size(), 40);
    // secret, sealed/inner and plain: 3 files and 0 + 30 + 40 bytes.
    EXPECT_EQ(root->FileCount(), 3);
    EXPECT_EQ(root->Size(), 70);
    // Failed metadata reads give no debug lines.
    EXPECT_TRUE(capture.Lines().empty());
}

// A folder of the same device mounted again inside the scanned tree is the
// root of another mount: a stub, never entered or counted twice.
TEST_F(DirScanDisk, ABindMountOfAFolderOfTheSameDeviceIsAStub)
{
    MakeDir("Data");
    MakeDir("Data/source");
    MakeFile("Data/source/big", 1000);
    MakeDir("Data/again");
    const std::string again = FBase + "/Data/again";
    // A bind mount needs privileges the test may not have; without them the test is skipped, not
    // failed.
    if (mount((FBase + "/Data/source").c_str(), again.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mounts are not permitted here: " << std::strerror(errno);
    struct TUnmount
    {
        std::string Path;
        // MNT_DETACH unmounts lazily, so the mount goes even if something still holds it.
        ~TUnmount() { umount2(Path.c_str(), MNT_DETACH); }
    } unmount{again};

    const std::string path = FBase + "/Data";
    auto root = MakeRoot(path);
    TDirScanner scanner(root.get());
    scanner.StartScan(path, Options(0));
    TGroupNode* stub = Folder(root.get(), "again");
    ASSERT_NE(stub, nullptr);
    EXPECT_EQ(stub->Attributes() & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
              FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_FALSE(stub->HasChildren());
    // The 1000 bytes are counted once, through "source"; the stub adds nothing.
    EXPECT_EQ(root->Size(), 1000);
    EXPECT_EQ(root->FileCount(), 1);
}

// Where statx cannot tell a mount root (older kernels), the mount table
// names it. The table is read once per process: run by the next test in a
// process of its own.
TEST_F(DirScanDisk, DISABLED_AMountPointNamedOnlyByTheMountTableIsAStub)
{
    MakeDir("Data");
    MakeDir("Data/again");
    MakeFile("Data/again/big", 1000);
    MakeFile("Data/small", 10);
    TMountFixtureFiles table;
    // Mount 40 is the same device (8:1) as the root mount, mounted at Data/again, so only its
    // mount point tells it apart.
    table.WriteMountInfo("36 35 8:1 / / rw - ext4 /dev/sda1 rw\n"
                         "40 36 8:1 /srv/source " +
                         FBase + "/Data/again rw - ext4 /dev/sda1 rw\n");
    // Both the mask and the attribute bit for a mount root are cleared, so the scanner cannot
    // learn it from statx and must use the table.
    SetStatxCallForTests([](int fd, const char* name, int flags, unsigned mask, struct statx* st) {
        const int result = ::statx(fd, name, flags, mask, st);
        st->stx_attributes_mask &= ~uint64_t(STATX_ATTR_MOUNT_ROOT);
        st->stx_attributes &= ~uint64_t(STATX_ATTR_MOUNT_ROOT);
        return result;
    });
    const std::string path = FBase + "/Data";
    auto root = MakeRoot(path);
    TDirScanner scanner(root.get());
    scanner.StartScan(path, Options(0));
    SetStatxCallForTests(nullptr);
    TGroupNode* stub = Folder(root.get(), "again");
    ASSERT_NE(stub, nullptr);
    EXPECT_EQ(stub->Attributes(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_FALSE(stub->HasChildren());
    // Only "small" counts; "again/big" lies behind the stub.
    EXPECT_EQ(root->Size(), 10);
}

TEST(DirScanMountTable, AMountPointNamedOnlyByTheMountTableIsAStub)
{
    // Runs the disabled test in a fresh process of this same test binary, so the mount table
    // fixture is the first one it reads.
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=DirScanDisk.DISABLED_AMountPointNamedOnlyByTheMountTableIsAStub"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough: a filter that matches no test also ends with 0, so the
    // output must show one passed test.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// A chain of Depth folders "ddd" below Base, its last one holding the folder
// "real" with a file of 77 bytes: a path of 4 * Depth bytes and more.
class TLongChain
{
public:
    TLongChain(const std::string& Base, int Depth) : FBase(Base), FDepth(Depth)
    {
        // Each level is made and opened relative to the handle of the one above, since the full
        // path grows beyond PATH_MAX. The parent is closed at each step, so at most two handles
        // are open. A failed open ends the loop, and FMade stays false.
        int fd = open(FBase.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < FDepth && fd >= 0; ++i) {
            mkdirat(fd, "ddd", 0755);
            const int next = openat(fd, "ddd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
        }
        mkdirat(fd, "real", 0755);
        const int real = openat(fd, "real", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int file = openat(real, "leaf", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        FMade = fd >= 0 && real >= 0 && file >= 0 && ftruncate(file, 77) == 0;
        close(file);
        close(real);
        close(fd);
    }
    // Removes it from the bottom up, however far it was made; the temporary
    // folder's own removal cannot handle paths this long. At most two
    // folders are open at a time: the chain is deeper than the usual limit
    // of open files.
    ~TLongChain()
    {
        int depth = 0;
        int fd = OpenDeepest(depth);
        if (fd < 0)
            return;
        // "moved" exists only after MakeRealALink; each folder's file is removed before the folder
        // itself.
        for (const char* folder : {"real", "moved"}) {
            const int real = openat(fd, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (real >= 0) {
                unlinkat(real, "leaf", 0);
                close(real);
            }
            unlinkat(fd, folder, AT_REMOVEDIR);
        }
        // After MakeRealALink, "real" is a link, which the AT_REMOVEDIR call above could not
        // remove.
        unlinkat(fd, "real", 0); // the link, if any
        // Climbs one level at a time through "..", removing the "ddd" just left. It stops at the
        // first failure, leaving the rest in place.
        for (; depth > 0; --depth) {
            const int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = parent;
            if (fd < 0 || unlinkat(fd, "ddd", AT_REMOVEDIR) != 0)
                break;
        }
        close(fd);
    }
    bool Made() const { return FMade; }
    // Replaces "real" by a link to it under another name.
    bool MakeRealALink() const
    {
        int depth = 0;
        const int fd = OpenDeepest(depth);
        // Only a fully made chain is changed. "real" is renamed to "moved", and a relative link
        // named "real" points at it.
        const bool done = depth == FDepth && renameat(fd, "real", fd, "moved") == 0 &&
                          symlinkat("moved", fd, "real") == 0;
        close(fd);
        return done;
    }

private:
    // The deepest folder of the chain that exists (ADepth levels below the
    // base), opened; each level's parent is closed on the way down.
    int OpenDeepest(int& ADepth) const
    {
        int fd = open(FBase.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (ADepth = 0; ADepth < FDepth && fd >= 0; ++ADepth) {
            // O_NOFOLLOW keeps the walk from passing through a link named "ddd".
            const int next = openat(fd, "ddd", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0)
                break;
            close(fd);
            fd = next;
        }
        return fd;
    }

    std::string FBase;
    int FDepth;
    bool FMade = false;
};

// The folder node at the end of the chain.
TDirNode* RealNode(TGroupNode* root)
{
    TGroupNode* node = root;
    // Follows the "ddd" nodes as deep as the scanned tree goes.
    while (TGroupNode* next = Folder(node, "ddd"))
        node = next;
    return static_cast<TDirNode*>(Folder(node, "real"));
}

TEST_F(DirScanDisk, PathsLongerThanTheSystemLimitAreScannedAndRescanned)
{
    // 1300 levels: a path of 5,200 bytes, beyond PATH_MAX.
    TLongChain chain(FBase, 1300);
    // 1300 levels of "ddd/" make 5200 bytes, beyond the Linux PATH_MAX of 4096.
    ASSERT_TRUE(chain.Made());
    auto root = MakeRoot(FBase);
    TDirScanner scanner(root.get());
    scanner.StartScan(FBase, Options(0));
    EXPECT_EQ(root->Size(), 77);
    EXPECT_EQ(root->FileCount(), 1);
    // The walk reached the bottom, so the path it stored is longer than the limit.
    EXPECT_GT(scanner.CurrentDir().size(), size_t(PATH_MAX));

    // A rescan of the deepest folder on its own opens its long path.
    TDirNode* real = RealNode(root.get());
    ASSERT_NE(real, nullptr);
    const std::string path = real->GetFullPathName();
    ASSERT_GT(path.size(), size_t(PATH_MAX));
    TDirScanner rescan(real);
    // Rescanning a node whose full path exceeds PATH_MAX must open it without passing that path
    // whole to the system.
    rescan.StartScan(path, Options(0));
    EXPECT_EQ(real->ErrorCode(), 0);
    EXPECT_EQ(real->Size(), 77);
    EXPECT_NE(real->FindChildNode("leaf"), nullptr);

    // Beyond the limit no link is followed: the folder replaced by a link
    // to it is not listed through the link.
    ASSERT_TRUE(chain.MakeRealALink());
    DebugCapture capture;
    // After the swap, the same rescan meets a link where its folder was.
    rescan.StartScan(path, Options(0));
    // (ENOTDIR or ELOOP: the kernel's answer for a link opened as a folder
    // without following it, the same as in the walk)
    const int error = real->ErrorCode();
    EXPECT_TRUE(error == ENOTDIR || error == ELOOP) << error;
    EXPECT_FALSE(real->HasChildren());
    const std::vector<std::string> lines = capture.Lines();
    // The link gives exactly one debug line, naming the long path.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0] == "ErrorCode " + std::to_string(error) + ": " + path);
}

} // namespace
