// A delete acts only on what the scan showed: the scanned root and every
// folder are known by device and inode, the trash move starts from the
// checked folder, and mounts are looked at again at the moment of the act.
// Everything runs on fixtures with a trash of their own (HOME and
// XDG_DATA_HOME in the fixture, restored afterwards); links point at decoy
// folders holding canaries.
#include "app/DeleteCommand.h"
#include "core/DirIdentity.h"
#include "core/DirScan.h"
#include "core/TreeTypes.h"
#include "shell/DeleteJob.h"
#include "shell/Trash.h"
#include "tests/support/SupportDeleteFixture.h"
#include "tests/support/SupportTrashInfo.h"
#include "tests/support/SupportTreeBuilder.h"
#include "tests/support/SupportWait.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets an environment variable for one scope and restores it after.
class TEnvAs
{
public:
    TEnvAs(const char* AName, const std::string& AValue) : FName(AName)
    {
        if (const char* old = std::getenv(AName))
            FOld = old;
        ::setenv(AName, AValue.c_str(), 1);
    }
    ~TEnvAs()
    {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }
    TEnvAs(const TEnvAs&) = delete;
    TEnvAs& operator=(const TEnvAs&) = delete;

private:
    const char* FName;
    std::optional<std::string> FOld;
};

// A fixture tree with a home and a trash of its own on the same disk.
struct TTrashFixture
{
    TDeleteFixtureTree Tree{"quorvex-identity"};
    std::string Home = Tree.Dir("home");
    std::string Data = Tree.Dir("home/data");
    TEnvAs HomeAs{"HOME", Home};
    TEnvAs DataAs{"XDG_DATA_HOME", Data};

    bool Ready() const { return Tree.Root().size() > 5 && PathExists(Data); }
    std::string TrashFiles() const { return Data + "/Trash/files"; }
    std::string TrashInfo() const { return Data + "/Trash/info"; }
    // Original path (decoded from the info file) -> name in files/.
    std::map<std::string, std::string> Trashed() const { return TrashedItemsIn(TrashInfo()); }
};

// Questions answered without a user: every failure is skipped.
class TSkippingQuestions : public TDeleteWorkerQuestions
{
public:
    std::vector<std::string> Errors;
    void OnItem(const std::string&) override {}
    bool AskDeletePermanently(const std::string&) override { return false; }
    TDeleteErrorAnswer AskOnError(const std::string& APath, int) override
    {
        Errors.push_back(APath);
        return TDeleteErrorAnswer::Skip;
    }
};

TRootPtr Scan(const std::string& APath, int64_t AGroupFileSize = 0)
{
    TRootPtr root = MakeRoot(APath);
    root->SetGroupFileSize(AGroupFileSize);
    TDirScanner scanner(root.get());
    TDirScanOptions options;
    options.GroupFileSize = AGroupFileSize;
    scanner.StartScan(APath, options);
    return root;
}

TDeleteJobResult RunJob(const std::vector<TDeleteItem>& AItems, bool AToTrash,
                        TDeleteJobOptions AOptions = {})
{
    TDeleteJob job(AItems, AToTrash, std::move(AOptions));
    TSkippingQuestions questions;
    const std::atomic<bool> cancel{false};
    return job.Run(questions, cancel);
}

std::vector<TNotDeletedReason> Reasons(const TDeleteJobResult& AResult)
{
    std::vector<TNotDeletedReason> reasons;
    for (const TNotDeleted& item : AResult.NotDeleted)
        reasons.push_back(item.Reason);
    return reasons;
}

// The file ATarget gets the size and times of ASource.
void CopyTimes(const std::string& ASource, const std::string& ATarget)
{
    struct stat st;
    ASSERT_EQ(::lstat(ASource.c_str(), &st), 0);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, ATarget.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A trash fixture with R/D/sub2 and the decoy T/sub2 holding the same Files
// small file names; the scan of R and the items of sub2's small-files group
// (none when the fixture was not made or the scan did not group them).
struct TTwinFolders
{
    explicit TTwinFolders(int AFiles) : Files(AFiles)
    {
        if (!Fixture.Ready())
            return;
        TDeleteFixtureTree& tree = Fixture.Tree;
        tree.Dir("R/D/sub2");
        tree.Decoy("T/sub2");
        for (int i = 0; i < Files; ++i) {
            tree.File("R/D/sub2/f" + std::to_string(i), "r");
            tree.File("T/sub2/f" + std::to_string(i), "t");
        }
        Root = Scan(tree.Path("R"), 100);
        auto* sub2 = dynamic_cast<TDirNode*>(Root->FindChildNodePath(tree.Path("R/D/sub2")));
        if (sub2 && sub2->SmallFilesGroup())
            Items = TDeleteCommand::ItemsToDelete(Root.get(), {sub2->SmallFilesGroup()});
    }

    // Nothing of the decoy went: its canaries and all its files are there.
    void ExpectDecoyUntouched()
    {
        EXPECT_TRUE(Fixture.Tree.CanariesAlive());
        for (int i = 0; i < Files; ++i)
            EXPECT_TRUE(PathExists(Fixture.Tree.Path("T/sub2/f" + std::to_string(i)))) << i;
    }

    const int Files;
    TTrashFixture Fixture;
    TRootPtr Root;
    std::vector<TDeleteItem> Items;
};

} // namespace

// The scanned folder R is swapped for a link to T, which holds a fileA of the
// same size and time and a dirB with a canary: nothing of T goes, for good or
// to the trash, and both items are named as changed.
TEST(DeleteIdentity, ScannedRootSwappedForALinkIsNotFollowed)
{
    for (const bool toTrash : {false, true}) {
        SCOPED_TRACE(toTrash ? "trash" : "for good");
        TTrashFixture fixture;
        ASSERT_TRUE(fixture.Ready());
        TDeleteFixtureTree& tree = fixture.Tree;
        tree.Dir("R/dirB");
        tree.File("R/fileA", std::string(4096, 'a'));
        tree.File("R/dirB/y", "y");
        const std::string decoy = tree.Decoy("T");
        tree.File("T/fileA", std::string(4096, 't'));
        tree.Dir("T/dirB");
        tree.File("T/dirB/ycanary", "alive");
        CopyTimes(tree.Path("R/fileA"), tree.Path("T/fileA"));

        TRootPtr root = Scan(tree.Path("R"));
        TFileSystemNode* fileA = root->FindChildNodePath(tree.Path("R/fileA"));
        TFileSystemNode* dirB = root->FindChildNodePath(tree.Path("R/dirB"));
        ASSERT_NE(fileA, nullptr);
        ASSERT_NE(dirB, nullptr);
        const std::vector<TDeleteItem> items = TDeleteCommand::ItemsToDelete(root.get(), {fileA, dirB});

        ASSERT_EQ(::rename(tree.Path("R").c_str(), tree.Path("R.old").c_str()), 0);
        tree.Link(decoy, "R");
        const TDeleteJobResult result = RunJob(items, toTrash);

        EXPECT_TRUE(tree.CanariesAlive());
        EXPECT_TRUE(PathExists(tree.Path("T/fileA")));
        EXPECT_TRUE(PathExists(tree.Path("T/dirB/ycanary")));
        EXPECT_TRUE(PathExists(tree.Path("R.old/fileA")));
        EXPECT_EQ(Reasons(result),
                  (std::vector<TNotDeletedReason>{TNotDeletedReason::Changed, TNotDeletedReason::Changed}));
        EXPECT_TRUE(fixture.Trashed().empty());
    }
}

// A folder removed and made again under the same name, or a folder on the way
// to a file replaced by another holding a file of the same size and time:
// the item stays, named as changed; what is there is untouched.
TEST(DeleteIdentity, FolderReplacedByAnotherFolderIsLeft)
{
    const struct
    {
        const char* Name;
        const char* Selected; // the item deleted, below R
        const char* Replaced; // the folder made again, below R
        const char* Survivor; // what the new folder holds
    } cases[] = {
        {"the folder itself", "d2d", "d2d", "d2d/precious2"},
        {"a folder on its way", "P/Q/f", "P", "P/Q/f"},
    };
    for (const auto& c : cases) {
        for (const bool toTrash : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (toTrash ? ", trash" : ", for good"));
            TTrashFixture fixture;
            ASSERT_TRUE(fixture.Ready());
            TDeleteFixtureTree& tree = fixture.Tree;
            tree.Dir("R/d2d");
            tree.File("R/d2d/old", "o");
            tree.Dir("R/P/Q");
            tree.File("R/P/Q/f", "same");
            TRootPtr root = Scan(tree.Path("R"));
            TFileSystemNode* selected = root->FindChildNodePath(tree.Path(std::string("R/") + c.Selected));
            ASSERT_NE(selected, nullptr);
            const std::vector<TDeleteItem> items = TDeleteCommand::ItemsToDelete(root.get(), {selected});

            // The old folder moves aside (so its inode stays taken), a new one
            // takes its name.
            const std::string replaced = tree.Path(std::string("R/") + c.Replaced);
            ASSERT_EQ(::rename(replaced.c_str(), (replaced + ".old").c_str()), 0);
            tree.Dir(std::string("R/") + c.Replaced);
            const std::string survivor = tree.Path(std::string("R/") + c.Survivor);
            tree.Dir(std::filesystem::path(std::string("R/") + c.Survivor).parent_path().string());
            tree.File(std::string("R/") + c.Survivor, "same");
            if (std::string(c.Selected) == c.Survivor)
                CopyTimes(tree.Path(std::string("R/") + c.Replaced + ".old/Q/f"), survivor);

            const TDeleteJobResult result = RunJob(items, toTrash);
            EXPECT_TRUE(PathExists(survivor));
            EXPECT_EQ(Reasons(result), std::vector<TNotDeletedReason>{TNotDeletedReason::Changed});
            EXPECT_TRUE(fixture.Trashed().empty());
        }
    }
}

// The identity of the entry APath as the scan records it (statx).
TDirIdentity IdentityNow(const std::string& APath)
{
    TDirIdentity id;
    EXPECT_EQ(ReadDirIdentity(AT_FDCWD, APath.c_str(), AT_SYMLINK_NOFOLLOW, id), 0) << APath;
    return id;
}

constexpr const char* NoBirthTime =
    "this file system keeps no birth time: a folder is known by device and inode alone";

// A trash fixture with P/d2d/old (100 kB) and P/tiny, scanned, and the items
// of the entry ASelected below P (none when the fixture was not made).
struct TScannedFolderD2d
{
    explicit TScannedFolderD2d(const std::string& ASelected)
    {
        if (!Fixture.Ready())
            return;
        TDeleteFixtureTree& tree = Fixture.Tree;
        D2d = tree.Dir("P/d2d");
        Old = tree.File("P/d2d/old", std::string(100 * 1000, 'o'));
        tree.File("P/tiny", "t");
        Selected = tree.Path("P/" + ASelected);
        Root = Scan(tree.Path("P"));
        if (const auto* folder = dynamic_cast<const TDirNode*>(Root->FindChildNodePath(D2d)))
            Scanned = folder->Identity();
        if (TFileSystemNode* node = Root->FindChildNodePath(Selected))
            Items = TDeleteCommand::ItemsToDelete(Root.get(), {node});
    }

    TTrashFixture Fixture;
    std::string D2d, Old, Selected;
    TRootPtr Root;
    TDirIdentity Scanned; // d2d's identity as the scan recorded it
    std::vector<TDeleteItem> Items;
};

// Removes the scanned folder d2d of AScan and makes it again until it has its
// old inode number with a new birth time; false when the number never came
// back (another process took it meanwhile).
bool MakeAgainWithTheSameNumber(const TScannedFolderD2d& AScan)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::filesystem::remove_all(AScan.D2d);
        if (::mkdir(AScan.D2d.c_str(), 0755) != 0)
            return false;
        const TDirIdentity now = IdentityNow(AScan.D2d);
        // The same birth time too while the clock has not moved on: made
        // again once more.
        if (now.Device == AScan.Scanned.Device && now.Inode == AScan.Scanned.Inode &&
            now.Birth != AScan.Scanned.Birth)
            return true;
    }
    return false;
}

// The scanned folder d2d removed and made again after the scan often gets
// its old inode number back (ext4 hands it out again at once): its birth time
// tells the two lives apart, so the delete leaves it as changed, for good or
// to the trash, whether it is the item or a folder on the item's way, and
// "precious", new in it, stays. The fixture is made and scanned anew until
// the number comes back.
TEST(DeleteIdentity, FolderMadeAgainWithItsOldInodeNumberIsLeft)
{
    for (const char* selected : {"d2d", "d2d/old"}) {
        for (const bool toTrash : {false, true}) {
            SCOPED_TRACE(std::string(selected) + (toTrash ? ", trash" : ", for good"));
            std::unique_ptr<TScannedFolderD2d> scan;
            struct stat oldStat;
            bool sameNumber = false;
            for (int round = 0; round < 50 && !sameNumber; ++round) {
                scan.reset(); // its environment restored before the next one sets its own
                scan = std::make_unique<TScannedFolderD2d>(selected);
                ASSERT_EQ(scan->Items.size(), 1u);
                ASSERT_EQ(scan->Scanned, IdentityNow(scan->D2d));
                if (scan->Scanned.Birth == 0)
                    GTEST_SKIP() << NoBirthTime;
                ASSERT_EQ(::lstat(scan->Old.c_str(), &oldStat), 0);
                sameNumber = MakeAgainWithTheSameNumber(*scan);
            }
            if (!sameNumber)
                GTEST_SKIP() << "the folder made again never got its old inode number back here";
            TDeleteFixtureTree& tree = scan->Fixture.Tree;
            tree.File("P/d2d/old", std::string(100 * 1000, 'o'));
            const timespec times[2] = {oldStat.st_atim, oldStat.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, scan->Old.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
            const std::string precious = tree.File("P/d2d/precious", "mine");

            const TDeleteJobResult result = RunJob(scan->Items, toTrash);
            EXPECT_TRUE(PathExists(precious));
            EXPECT_TRUE(PathExists(scan->Old));
            EXPECT_EQ(Reasons(result), std::vector<TNotDeletedReason>{TNotDeletedReason::Changed});
            EXPECT_TRUE(scan->Fixture.Trashed().empty());
        }
    }
}

// The same without waiting for the file system: the recorded birth time of
// the folder (the item, or a folder on its way) one nanosecond off is another
// life, and the folder stays; a recorded unknown birth time (a file system
// that keeps none) is not compared, and the item goes.
TEST(DeleteIdentity, KnownBirthTimeIsComparedAndUnknownIsNot)
{
    for (const char* selected : {"d2d", "d2d/old"}) {
        for (const bool birthKnown : {true, false}) {
            for (const bool toTrash : {false, true}) {
                SCOPED_TRACE(std::string(selected) + (birthKnown ? ", another birth time" : ", none") +
                             (toTrash ? ", trash" : ", for good"));
                TScannedFolderD2d scan(selected);
                ASSERT_EQ(scan.Items.size(), 1u);
                TDeleteItem& item = scan.Items.front();
                ASSERT_TRUE(item.Folders);
                std::vector<TDirIdentity> folders = *item.Folders;
                // The item's own identity, or that of the folder it lies in.
                TDirIdentity& recorded =
                    item.Kind == TDeleteItemKind::Folder ? item.Identity : folders.back();
                ASSERT_EQ(recorded, IdentityNow(scan.D2d));
                if (recorded.Birth == 0)
                    GTEST_SKIP() << NoBirthTime;
                recorded.Birth = birthKnown ? recorded.Birth + 1 : 0;
                item.Folders = std::make_shared<const std::vector<TDirIdentity>>(folders);

                const TDeleteJobResult result = RunJob(scan.Items, toTrash);
                const bool goes = !birthKnown;
                EXPECT_NE(PathExists(scan.Selected), goes);
                EXPECT_EQ(Reasons(result), goes ? std::vector<TNotDeletedReason>{}
                                                : std::vector<TNotDeletedReason>{TNotDeletedReason::Changed});
                EXPECT_EQ(scan.Fixture.Trashed().size(), toTrash && goes ? 1u : 0u);
            }
        }
    }
}

// The unchanged tree still goes: the identities recorded by the scan match.
TEST(DeleteIdentity, UnchangedItemsGoToTheTrashRestorably)
{
    TTrashFixture fixture;
    ASSERT_TRUE(fixture.Ready());
    TDeleteFixtureTree& tree = fixture.Tree;
    tree.Dir("R/D/sub");
    tree.File("R/D/sub/f", "f");
    tree.File("R/D/g", "g");
    const std::string odd = "odd \xff%name\n";
    tree.File("R/D/" + odd, "odd");
    TRootPtr root = Scan(tree.Path("R"));
    const std::vector<std::string> names = {"R/D/sub", "R/D/g", "R/D/" + odd};
    std::vector<TFileSystemNode*> selected;
    for (const std::string& name : names) {
        selected.push_back(root->FindChildNodePath(tree.Path(name)));
        ASSERT_NE(selected.back(), nullptr) << name;
    }
    const TDeleteJobResult result = RunJob(TDeleteCommand::ItemsToDelete(root.get(), selected), true);
    EXPECT_TRUE(result.NotDeleted.empty());
    const auto trashed = fixture.Trashed();
    for (const std::string& name : names) {
        EXPECT_FALSE(PathExists(tree.Path(name))) << name;
        const auto found = trashed.find(tree.Path(name));
        ASSERT_NE(found, trashed.end()) << name;
        EXPECT_TRUE(PathExists(fixture.TrashFiles() + "/" + found->second)) << name;
    }
    EXPECT_TRUE(PathExists(fixture.TrashFiles() + "/sub/f"));
    std::ifstream info(fixture.TrashInfo() + "/g.trashinfo");
    std::string header, path, date;
    std::getline(info, header);
    std::getline(info, path);
    std::getline(info, date);
    EXPECT_EQ(header, "[Trash Info]");
    EXPECT_EQ(path, "Path=" + tree.Path("R/D/g"));
    EXPECT_EQ(date.rfind("DeletionDate=", 0), 0u) << date;
    EXPECT_EQ(date.size(), std::string("DeletionDate=2026-12-15T05:00:00").size()) << date;
}

// Between the check and the move, the checked folder is swapped for a link
// to a folder of the same names: nothing of the link target's moves, and the
// checked folder, no longer at the path the user deleted from, keeps its
// files: the trash would record a path the item never had.
TEST(DeleteIdentity, TrashMovesFromTheCheckedFolder)
{
    constexpr int Files = 20;
    TTwinFolders twins(Files);
    ASSERT_TRUE(twins.Fixture.Ready());
    ASSERT_EQ(twins.Items.size(), static_cast<size_t>(Files));
    TDeleteFixtureTree& tree = twins.Fixture.Tree;
    const std::vector<TDeleteItem>& items = twins.Items;

    TDeleteJobOptions options;
    std::string checked; // the item whose checks passed before the swap
    options.BeforeAct = [&](const std::string& APath) {
        if (!checked.empty())
            return;
        checked = APath;
        ASSERT_EQ(::rename(tree.Path("R/D/sub2").c_str(), tree.Path("R/D/sub2.away").c_str()), 0);
        tree.Link(tree.Path("T/sub2"), "R/D/sub2");
    };
    const TDeleteJobResult result = RunJob(items, true, options);

    twins.ExpectDecoyUntouched();
    // The checked item stays in the checked folder, named as changed; the
    // others found a link.
    ASSERT_FALSE(checked.empty());
    const std::string name = std::filesystem::path(checked).filename().string();
    EXPECT_TRUE(PathExists(tree.Path("R/D/sub2.away/" + name)));
    EXPECT_TRUE(twins.Fixture.Trashed().empty());
    ASSERT_EQ(result.NotDeleted.size(), static_cast<size_t>(Files));
    EXPECT_EQ(result.NotDeleted.front().Path, checked);
    EXPECT_EQ(result.NotDeleted.front().Reason, TNotDeletedReason::Changed);
}

// The same against a thread that keeps exchanging the folder with a link
// to the decoy: each file either went from the scanned folder or is named,
// and every info file names a path the user deleted, so a restore puts the
// file back where it was chosen (never into the link's target).
TEST(DeleteIdentity, TrashHoldsAgainstASwappingThread)
{
    constexpr int Files = 300;
    TTwinFolders twins(Files);
    ASSERT_TRUE(twins.Fixture.Ready());
    ASSERT_EQ(twins.Items.size(), static_cast<size_t>(Files));
    TDeleteFixtureTree& tree = twins.Fixture.Tree;
    const std::vector<TDeleteItem>& items = twins.Items;
    tree.Link(tree.Path("T/sub2"), "R/D/swap");

    std::atomic<bool> stop{false};
    std::atomic<int> exchanges{0};
    std::thread swapper([&] {
        const std::string a = tree.Path("R/D/sub2"), b = tree.Path("R/D/swap");
        while (!stop.load()) {
            if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
                exchanges.fetch_add(1);
        }
    });
    // The job starts once the folder is being exchanged.
    const bool swapping = SleepUntil([&] { return exchanges.load() > 0; });
    std::optional<TDeleteJobResult> result;
    if (swapping)
        result = RunJob(items, true);
    stop.store(true);
    swapper.join();
    ASSERT_TRUE(swapping) << "the folder was never exchanged";

    twins.ExpectDecoyUntouched();
    std::set<std::string> deleted;
    for (const TDeleteItem& item : items)
        deleted.insert(item.Path);
    const auto trashed = twins.Fixture.Trashed();
    int recordedElsewhere = 0;
    for (const auto& [original, name] : trashed) {
        if (!deleted.contains(original) && ++recordedElsewhere <= 3)
            ADD_FAILURE() << "the trash records " << original << ", which was never deleted";
        // What went is the scanned folder's file.
        std::ifstream in(twins.Fixture.TrashFiles() + "/" + name);
        std::string content;
        std::getline(in, content);
        EXPECT_EQ(content, "r") << original;
    }
    EXPECT_EQ(recordedElsewhere, 0) << "of " << trashed.size() << " trashed";
    EXPECT_EQ(trashed.size() + result->NotDeleted.size(), static_cast<size_t>(Files));
}

// A mount comes into the folder after the job began, right before the act:
// the folder is refused, the mount and the folder's other files stay.
// Mounting takes root: for any other user the test runs again in a user and
// mount namespace of its own, as its root.
TEST(DeleteIdentity, MountAppearingBeforeTheActIsSeen)
{
    if (::geteuid() != 0) {
        std::string output;
        const TNamespaceRunOutcome outcome = RunThisTestInUserAndMountNamespace(output);
        if (outcome == TNamespaceRunOutcome::NotPermitted)
            GTEST_SKIP() << "no user and mount namespace of its own here";
        if (outcome == TNamespaceRunOutcome::Skipped)
            GTEST_SKIP() << "skipped in a user and mount namespace of its own:\n" << output;
        EXPECT_EQ(outcome, TNamespaceRunOutcome::Passed) << output;
        return;
    }
    for (const bool toTrash : {false, true}) {
        SCOPED_TRACE(toTrash ? "trash" : "for good");
        TTrashFixture fixture;
        ASSERT_TRUE(fixture.Ready());
        TDeleteFixtureTree& tree = fixture.Tree;
        tree.Dir("R/Z/tm");
        tree.File("R/Z/beside", "b");
        tree.File("R/first", "1");
        TRootPtr root = Scan(tree.Path("R"));
        TFileSystemNode* first = root->FindChildNodePath(tree.Path("R/first"));
        TFileSystemNode* z = root->FindChildNodePath(tree.Path("R/Z"));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(z, nullptr);
        const std::vector<TDeleteItem> items = TDeleteCommand::ItemsToDelete(root.get(), {first, z});

        bool mounted = false;
        TDeleteJobOptions options;
        options.BeforeAct = [&](const std::string& APath) {
            if (APath == tree.Path("R/Z") && tree.Mount("R/Z/tm")) {
                mounted = true;
                std::ofstream(tree.Path("R/Z/tm/on-the-mount")) << "m";
            }
        };
        const TDeleteJobResult result = RunJob(items, toTrash, options);
        if (!mounted)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        EXPECT_FALSE(PathExists(tree.Path("R/first")));
        EXPECT_TRUE(PathExists(tree.Path("R/Z/beside")));
        EXPECT_TRUE(PathExists(tree.Path("R/Z/tm/on-the-mount")));
        ASSERT_EQ(result.NotDeleted.size(), 1u);
        EXPECT_EQ(result.NotDeleted[0].Reason, TNotDeletedReason::Refused);
        EXPECT_EQ(result.NotDeleted[0].Refusal, TDeleteRefusal::HoldsMountPoint);
        EXPECT_EQ(result.NotDeleted[0].MountPoint, tree.Path("R/Z/tm"));
        EXPECT_EQ(fixture.Trashed().count(tree.Path("R/Z")), 0u);
    }
}

// A name of 255 bytes goes to the trash under a shorter unique name; its info
// file keeps the whole original path.
TEST(DeleteIdentity, LongNamesGoToTheTrash)
{
    TTrashFixture fixture;
    ASSERT_TRUE(fixture.Ready());
    TDeleteFixtureTree& tree = fixture.Tree;
    tree.Dir("R");
    // Two names alike in their first 250 bytes; one ends inside a two-byte
    // UTF-8 character at the cut.
    const std::string first = std::string(244, 'n') + "\xc3\xa9" + std::string(9, 'a');
    const std::string second = std::string(244, 'n') + "\xc3\xa9" + std::string(9, 'b');
    ASSERT_EQ(first.size(), static_cast<size_t>(NAME_MAX));
    tree.File("R/" + first, "1");
    tree.File("R/" + second, "2");
    const TDeleteJobResult result =
        RunJob(DeleteItemsOfPaths({tree.Path("R/" + first), tree.Path("R/" + second)}), true);
    EXPECT_TRUE(result.NotDeleted.empty());
    const auto trashed = fixture.Trashed();
    ASSERT_EQ(trashed.size(), 2u);
    for (const std::string& name : {first, second}) {
        EXPECT_FALSE(PathExists(tree.Path("R/" + name)));
        const auto found = trashed.find(tree.Path("R/" + name));
        ASSERT_NE(found, trashed.end());
        EXPECT_LE(found->second.size() + std::strlen(".trashinfo"), static_cast<size_t>(NAME_MAX));
        EXPECT_EQ(found->second.rfind(std::string(243, 'n'), 0), 0u);
        EXPECT_TRUE(PathExists(fixture.TrashFiles() + "/" + found->second));
    }
    EXPECT_NE(trashed.at(tree.Path("R/" + first)), trashed.at(tree.Path("R/" + second)));
}

TEST(TrashNames, ShortenedAtACharacterBoundaryWithASuffix)
{
    EXPECT_EQ(TrashEntryName("a", 1), "a");
    EXPECT_EQ(TrashEntryName("a", 2), "a.2");
    const std::string fits(245, 'x');
    EXPECT_EQ(TrashEntryName(fits, 1), fits);
    EXPECT_EQ(TrashEntryName(fits, 3), std::string(243, 'x') + ".3");
    // "é" at bytes 244-245: the cut at 245 would split it.
    const std::string split = std::string(244, 'x') + "\xc3\xa9" + "yy";
    EXPECT_EQ(TrashEntryName(split, 1), std::string(244, 'x'));
}

TEST(TrashNames, InfoPathsArePercentEncodedAndRelativeOnATopFolder)
{
    const std::string home = TrashInfoText("/a b/\xff%\n~x", std::string(), 0);
    EXPECT_NE(home.find("\nPath=/a%20b/%FF%25%0A~x\n"), std::string::npos) << home;
    EXPECT_NE(TrashInfoText("/mnt/disk/d/f", "/mnt/disk", 0).find("\nPath=d/f\n"), std::string::npos);
    EXPECT_NE(TrashInfoText("/d/f", "/", 0).find("\nPath=d/f\n"), std::string::npos);
}

// A failed move leaves no info file behind.
TEST(DeleteIdentity, FailedMoveTakesItsInfoFileBack)
{
    TTrashFixture fixture;
    ASSERT_TRUE(fixture.Ready());
    const std::string folder = fixture.Tree.Dir("R");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st
    {
    };
    ASSERT_EQ(::fstat(fd, &st), 0); // any identity: the entry is missing
    EXPECT_NE(MoveToTrashAt(fd, "missing", st, folder + "/missing", PathOfOpenFolder(fd)), 0);
    ::close(fd);
    EXPECT_TRUE(fixture.Trashed().empty());
    EXPECT_FALSE(PathExists(fixture.TrashInfo() + "/missing.trashinfo"));
}

// An item on another file system than the home trash goes to that file
// system's own trash: $topdir/.Trash/$uid when .Trash is a sticky folder,
// else $topdir/.Trash-$uid (a .Trash that is a link is never used); the info
// file's path is relative to the top folder.
TEST(DeleteIdentity, OtherFileSystemsUseTheirTopFolderTrash)
{
    const std::string uid = std::to_string(::geteuid());
    const struct
    {
        const char* Name;
        const char* Prepare; // "sticky", "plain", "link" or "" for .Trash
        std::string Trash;   // below the mount
    } cases[] = {
        {"no .Trash", "", ".Trash-" + uid},
        {"sticky .Trash", "sticky", ".Trash/" + uid},
        {".Trash without the sticky bit", "plain", ".Trash-" + uid},
        {".Trash is a link", "link", ".Trash-" + uid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTrashFixture fixture;
        ASSERT_TRUE(fixture.Ready());
        TDeleteFixtureTree& tree = fixture.Tree;
        tree.Dir("M");
        if (!tree.Mount("M"))
            GTEST_SKIP() << "cannot mount a tmpfs here";
        const std::string decoy = tree.Decoy();
        const std::string prepare = c.Prepare;
        if (prepare == "sticky" || prepare == "plain") {
            ASSERT_EQ(::mkdir(tree.Path("M/.Trash").c_str(), 0777), 0);
            ASSERT_EQ(::chmod(tree.Path("M/.Trash").c_str(), prepare == "sticky" ? 01777 : 0777), 0);
        } else if (prepare == "link") {
            tree.Link(decoy, "M/.Trash");
        }
        tree.Dir("M/d");
        tree.File("M/d/f", "f");
        const TDeleteJobResult result = RunJob(DeleteItemsOfPaths({tree.Path("M/d/f")}), true);
        EXPECT_TRUE(result.NotDeleted.empty());
        EXPECT_FALSE(PathExists(tree.Path("M/d/f")));
        const std::string trash = tree.Path("M/" + c.Trash);
        EXPECT_TRUE(PathExists(trash + "/files/f"));
        EXPECT_EQ(TrashedItemsIn(trash + "/info"), (std::map<std::string, std::string>{{"d/f", "f"}}));
        EXPECT_TRUE(fixture.Trashed().empty());
        EXPECT_TRUE(tree.CanariesAlive());
        struct stat st;
        ASSERT_EQ(::lstat(trash.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

// The item itself replaced between the check and the move: the entry that
// moved is not the one checked, so it is put back, its info file removed,
// and the item named as changed.
TEST(DeleteIdentity, ItemReplacedBeforeTheMoveIsPutBack)
{
    TTrashFixture fixture;
    ASSERT_TRUE(fixture.Ready());
    TDeleteFixtureTree& tree = fixture.Tree;
    tree.Dir("R");
    tree.File("R/x", "scanned");
    TRootPtr root = Scan(tree.Path("R"));
    TFileSystemNode* x = root->FindChildNodePath(tree.Path("R/x"));
    ASSERT_NE(x, nullptr);
    TDeleteJobOptions options;
    options.BeforeAct = [&](const std::string&) {
        ASSERT_EQ(::rename(tree.Path("R/x").c_str(), tree.Path("R/x.old").c_str()), 0);
        tree.File("R/x", "newcomer");
    };
    const TDeleteJobResult result = RunJob(TDeleteCommand::ItemsToDelete(root.get(), {x}), true, options);
    EXPECT_EQ(Reasons(result), std::vector<TNotDeletedReason>{TNotDeletedReason::Changed});
    std::ifstream in(tree.Path("R/x"));
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "newcomer");
    EXPECT_TRUE(PathExists(tree.Path("R/x.old")));
    EXPECT_TRUE(fixture.Trashed().empty());
    EXPECT_FALSE(PathExists(fixture.TrashFiles() + "/x"));
}
