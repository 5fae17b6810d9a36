// The delete layer without dialogs: error texts, the permanent-delete walk
// (links, other file systems, refusals) and the job's questions.
#include "shell/DeleteDialogs.h"
#include "shell/DeleteJob.h"
#include "shell/PermanentDelete.h"
#include "shell/ShellFileOperation.h"
#include "shell/Trash.h"
#include "tests/support/SupportDeleteFixture.h"
#include "tests/support/SupportMountFixture.h"
#include "tests/support/SupportTestEnvironment.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TTempTree = TDeleteFixtureTree;

bool Exists(const std::string& APath)
{
    return PathExists(APath);
}

int CountEntries(const std::string& AFolder)
{
    int count = 0;
    DIR* dir = ::opendir(AFolder.c_str());
    if (!dir)
        return -1;
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            ++count;
    ::closedir(dir);
    return count;
}

// Answers the job's questions from a script and records them.
class TScriptedQuestions : public TDeleteWorkerQuestions
{
public:
    std::vector<std::string> Items;
    std::vector<std::pair<std::string, int>> Errors;
    std::vector<std::string> PermanentAsked;
    std::vector<TDeleteErrorAnswer> ErrorAnswers; // used in order; Skip after the last
    bool DeletePermanentlyAnswer = false;
    std::function<void(const std::string&)> OnItemHook;
    std::vector<std::pair<size_t, TDeleteOutcome>> Ended;

    void OnItemEnded(size_t AIndex, TDeleteOutcome AOutcome) override { Ended.emplace_back(AIndex, AOutcome); }
    void OnItem(const std::string& APath) override
    {
        Items.push_back(APath);
        if (OnItemHook)
            OnItemHook(APath);
    }
    bool AskDeletePermanently(const std::string& APath) override
    {
        PermanentAsked.push_back(APath);
        return DeletePermanentlyAnswer;
    }
    TDeleteErrorAnswer AskOnError(const std::string& APath, int ACode) override
    {
        Errors.emplace_back(APath, ACode);
        const size_t i = Errors.size() - 1;
        return i < ErrorAnswers.size() ? ErrorAnswers[i] : TDeleteErrorAnswer::Skip;
    }
};

} // namespace

TEST(ShellFileOperationErrorText, TableTextsSystemTextsAndLinuxRange)
{
    char buffer[256];
    auto system = [&](int e) { return std::string(::strerror_r(e, buffer, sizeof buffer)); };
    const struct
    {
        int Code;
        std::string Text;
    } cases[] = {
        {113, "The source and destination files are the same file."},
        {0x74, "The source is a root directory, which cannot be moved or renamed."},
        {0x402,
         "An unknown error occurred. This is typically due to an invalid path in the source or destination. "
         "This error does not occur on Windows Vista and later."},
        {0x10000, "An unspecified error occurred on the destination."},
        {0x10074, "Destination is a root directory and cannot be renamed."},
        {119, system(119)}, // not in the table
        {0, system(0)},
        {ShellErrorFromErrno(ENOENT), system(ENOENT)},
        {ShellErrorFromErrno(EACCES), system(EACCES)},
        {ShellErrorFromErrno(EXDEV), system(EXDEV)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShellFileOperationErrorText(c.Code), c.Text) << c.Code;
    // The Linux range never meets the table: errno 0x71 is not code 0x71.
    EXPECT_NE(ShellFileOperationErrorText(ShellErrorFromErrno(0x71)), ShellFileOperationErrorText(0x71));
}

TEST(PermanentDelete, RemovesTheTreeButNoLinkTarget)
{
    TTempTree tree;
    const std::string outside = tree.Decoy("outside");
    const std::string top = tree.Dir("top");
    tree.Dir("top/a");
    tree.Dir("top/a/b");
    tree.File("top/a/b/deep.bin");
    tree.File("top/name\nwith newline");
    tree.File("top/\xff\xfe not utf-8");
    tree.Link(outside, "top/a/link-to-outside");
    tree.Link(outside + "/canary", "top/link-to-file");
    tree.Link(tree.Path("missing"), "top/dangling");
    // A deep chain: the walk keeps its own stack.
    std::string chain = "top";
    for (int i = 0; i < 300; ++i) {
        chain += "/d";
        tree.Dir(chain);
    }
    tree.File(chain + "/leaf");

    std::vector<std::string> entries;
    TPermanentDeleteHooks hooks;
    hooks.OnEntry = [&](const std::string& p) { entries.push_back(p); };
    const TPermanentDeleteResult result = DeletePermanently(top, hooks);
    EXPECT_EQ(result.FirstError, 0);
    EXPECT_FALSE(result.Cancelled);
    EXPECT_FALSE(Exists(top));
    EXPECT_TRUE(tree.CanariesAlive());
    EXPECT_EQ(CountEntries(outside), 1);
    const std::set<std::string> seen(entries.begin(), entries.end());
    EXPECT_TRUE(seen.count(top + "/name\nwith newline"));
    EXPECT_TRUE(seen.count(top + "/a/link-to-outside"));
    EXPECT_TRUE(seen.count(tree.Path(chain + "/leaf")));
}

TEST(PermanentDelete, SingleFilesAndLinks)
{
    TTempTree tree;
    const std::string folder = tree.Decoy("folder");
    const std::string link = tree.Link(folder, "link-to-folder");
    const std::string file = tree.File("plain");
    EXPECT_EQ(DeletePermanently(link, {}).FirstError, 0);
    EXPECT_FALSE(Exists(link));
    EXPECT_TRUE(tree.CanariesAlive());
    EXPECT_EQ(DeletePermanently(file + "/", {}).FirstError, 0);
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(DeletePermanently(tree.Path("missing"), {}).FirstError, ShellErrorFromErrno(ENOENT));
}

// A folder on another file system (decided by the injected test) is left
// with what it holds, reported once as busy, and the folders above it stay.
TEST(PermanentDelete, NeverDescendsIntoAnotherFileSystem)
{
    TTempTree tree;
    const std::string top = tree.Dir("top");
    tree.Dir("top/sub");
    const std::string mnt = tree.Dir("top/sub/mnt");
    tree.File("top/sub/mnt/precious");
    tree.File("top/sub/sibling");
    tree.File("top/other");
    struct stat mntStat;
    ASSERT_EQ(::stat(mnt.c_str(), &mntStat), 0);

    std::vector<std::pair<std::string, int>> errors;
    TPermanentDeleteHooks hooks;
    hooks.OnError = [&](const std::string& p, int c) {
        errors.emplace_back(p, c);
        return true;
    };
    hooks.IsOtherFileSystem = [&](const struct stat&, const struct stat& e) {
        return e.st_ino == mntStat.st_ino;
    };
    const TPermanentDeleteResult result = DeletePermanently(top, hooks);
    EXPECT_EQ(result.FirstError, ShellErrorFromErrno(EBUSY));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, mnt);
    EXPECT_TRUE(Exists(mnt + "/precious"));
    EXPECT_FALSE(Exists(tree.Path("top/sub/sibling")));
    EXPECT_FALSE(Exists(tree.Path("top/other")));
    EXPECT_EQ(CountEntries(tree.Path("top/sub")), 1);
}

// The same with a real mount, where the machine lets us mount (root).
TEST(PermanentDelete, LeavesARealMountPointUntouched)
{
    TTempTree tree;
    const std::string top = tree.Dir("top");
    const std::string mnt = tree.Dir("top/mnt");
    if (!tree.Mount("top/mnt"))
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    std::ofstream(mnt + "/on-tmpfs") << "x";
    tree.File("top/beside");

    const TPermanentDeleteResult result = DeletePermanently(top, {});
    EXPECT_EQ(result.FirstError, ShellErrorFromErrno(EBUSY));
    EXPECT_TRUE(Exists(mnt + "/on-tmpfs"));
    EXPECT_FALSE(Exists(tree.Path("top/beside")));

    // The mount root itself is refused, by the walk and by the job.
    EXPECT_EQ(DeletePermanently(mnt, {}).FirstError, ShellErrorFromErrno(EBUSY));
    EXPECT_TRUE(Exists(mnt + "/on-tmpfs"));
    TDeleteJob job({mnt}, false);
    EXPECT_EQ(job.RefusalCode(mnt), ShellErrorFromErrno(EBUSY));
    TScriptedQuestions questions;
    std::atomic<bool> cancel{false};
    EXPECT_EQ(job.Run(questions, cancel).Code, ShellErrorFromErrno(EBUSY));
    EXPECT_TRUE(Exists(mnt + "/on-tmpfs"));
}

// HOME set to a fixture folder for the lifetime of the object.
class THomeAs : public TScopedEnvironment
{
public:
    explicit THomeAs(const std::string& AHome) : TScopedEnvironment("HOME", AHome) {}
};

TEST(DeleteJob, RefusesRootHomeAndMountRoots)
{
    TTempTree tree;
    const std::string home = tree.Dir("users/me");
    tree.File("users/me/canary", "alive");
    const std::string mountRoot = tree.Dir("mounted");
    const std::string plain = tree.Dir("plain");
    const std::string linkToHome = tree.Link(home, "link-to-home");
    THomeAs homeAs(home);
    TDeleteJobOptions options;
    options.IsMountRoot = [&](const std::string& p) { return p == mountRoot; };
    TDeleteJob job({}, false, options);

    EXPECT_EQ(job.RefusalCode("/"), ShellErrorFromErrno(EPERM));
    EXPECT_EQ(job.RefusalCode(home), ShellErrorFromErrno(EPERM));
    EXPECT_EQ(job.RefusalCode(home + "/"), ShellErrorFromErrno(EPERM));
    EXPECT_EQ(job.RefusalCode(tree.Path("users")), ShellErrorFromErrno(EPERM)); // holds the home
    EXPECT_EQ(job.RefusalCode(mountRoot), ShellErrorFromErrno(EBUSY));
    EXPECT_EQ(job.RefusalCode(plain), 0);
    EXPECT_EQ(job.RefusalCode(linkToHome), 0); // the link goes, not the home
    EXPECT_TRUE(PathExists(home + "/canary"));
}

// The folder holding the home, reached through a link the user chose as the
// scanned root: its path text does not name the home, what it is does.
TEST(DeleteJob, FolderHoldingTheHomeIsRefusedWhateverItsPath)
{
    TTempTree tree;
    const std::string home = tree.Dir("real/home/user");
    tree.File("real/home/user/canary", "alive");
    const std::string chosen = tree.Link(tree.Path("real"), "chosen");
    THomeAs homeAs(home);
    for (const bool toTrash : {false, true}) {
        TDeleteItem item(chosen + "/home");
        item.Root = chosen;
        item.Kind = TDeleteItemKind::Folder;
        std::vector<std::string> trashed;
        TDeleteJobOptions options;
        options.Trash = [&](const std::string& p) {
            trashed.push_back(p);
            return 0;
        };
        TDeleteJob job({item}, toTrash, options);
        TScriptedQuestions questions;
        std::atomic<bool> cancel{false};
        const TDeleteJobResult result = job.Run(questions, cancel);
        EXPECT_TRUE(PathExists(home + "/canary")) << toTrash;
        EXPECT_TRUE(trashed.empty()) << toTrash;
        EXPECT_TRUE(questions.Items.empty()) << toTrash;
        ASSERT_EQ(result.NotDeleted.size(), 1u) << toTrash;
        EXPECT_EQ(result.NotDeleted[0].Reason, TNotDeletedReason::Refused);
        EXPECT_EQ(result.NotDeleted[0].Refusal, TDeleteRefusal::HoldsHomeFolder);
        EXPECT_EQ(result.Code, ShellErrorFromErrno(EPERM));
    }
}

// "/" handed to the job for good: refused before anything is entered. Run in
// a child in which every mount is read-only (and root dropped), so that a
// wrong answer cannot remove anything; where that is not permitted the test
// does not run at all.
TEST(DeleteJob, FileSystemRootIsRefusedBeforeAnyEntry)
{
    const TReadOnlyChildOutcome outcome = RunInReadOnlySystemChild([] {
        TDeleteJob job({TDeleteItem("/"), TDeleteItem("//")}, false);
        TScriptedQuestions questions;
        std::atomic<bool> cancel{false};
        questions.OnItemHook = [&](const std::string&) { cancel.store(true); };
        const TDeleteJobResult result = job.Run(questions, cancel);
        return questions.Items.empty() && questions.Errors.empty() && result.NotDeleted.size() == 2 &&
               result.NotDeleted[0].Refusal == TDeleteRefusal::FileSystemRoot &&
               result.NotDeleted[1].Refusal == TDeleteRefusal::FileSystemRoot;
    });
    if (outcome == TReadOnlyChildOutcome::NotPermitted)
        GTEST_SKIP() << "no private mount namespace with a read-only file system here";
    if (outcome == TReadOnlyChildOutcome::RootKept)
        GTEST_SKIP() << "root cannot be dropped for \"nobody\" here (a user namespace that does not map it)";
    EXPECT_NE(outcome, TReadOnlyChildOutcome::NotProtected) << "the file system stayed writable in the child";
    EXPECT_EQ(outcome, TReadOnlyChildOutcome::Passed);
}

// A folder with a mount point below it (from the mount table) neither goes
// to the trash nor is emptied; the mount is named.
TEST(DeleteJob, FolderHoldingAMountPointIsRefused)
{
    TTempTree tree;
    const std::string holder = tree.Dir("holder/deep/inner");
    tree.File("holder/deep/inner/canary", "alive");
    TMountFixtureFiles mounts;
    mounts.WriteMountInfo("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                          "60 22 0:50 / " + holder + " rw - tmpfs tmpfs rw\n");
    for (const bool toTrash : {false, true}) {
        std::vector<std::string> trashed;
        TDeleteJobOptions options;
        options.Trash = [&](const std::string& p) {
            trashed.push_back(p);
            return 0;
        };
        TDeleteJob job({tree.Path("holder")}, toTrash, options);
        TScriptedQuestions questions;
        std::atomic<bool> cancel{false};
        const TDeleteJobResult result = job.Run(questions, cancel);
        EXPECT_TRUE(PathExists(holder + "/canary")) << toTrash;
        EXPECT_TRUE(trashed.empty());
        ASSERT_EQ(result.NotDeleted.size(), 1u);
        EXPECT_EQ(result.NotDeleted[0].Refusal, TDeleteRefusal::HoldsMountPoint);
        EXPECT_EQ(result.NotDeleted[0].MountPoint, holder);
        EXPECT_EQ(result.Code, ShellErrorFromErrno(EBUSY));
    }
}

// The trash fails for two of four items; the answers decide what happens
// next; every item left is named, with whether a question named it already.
TEST(DeleteJob, ErrorAnswersSkipSkipAllAndCancel)
{
    const int denied = ShellErrorFromErrno(EACCES);
    const struct
    {
        const char* Name;
        std::vector<TDeleteErrorAnswer> Answers;
        size_t Asked;
        std::vector<std::string> Trashed;
        bool Aborted;
        std::vector<std::pair<std::string, bool>> Left; // name, shown
    } cases[] = {
        {"skip", {TDeleteErrorAnswer::Skip, TDeleteErrorAnswer::Skip}, 2, {"a", "d"}, false,
         {{"b", true}, {"c", true}}},
        {"skip all", {TDeleteErrorAnswer::SkipAll}, 1, {"a", "d"}, false, {{"b", true}, {"c", false}}},
        {"cancel", {TDeleteErrorAnswer::Cancel}, 1, {"a"}, true, {}},
    };
    for (const auto& c : cases) {
        TTempTree tree;
        std::vector<TDeleteItem> items;
        for (const char* name : {"a", "b", "c", "d"})
            items.emplace_back(tree.File(name));
        std::vector<std::string> trashed;
        TDeleteJobOptions options;
        options.Trash = [&](const std::string& p) {
            const std::string name = p.substr(p.rfind('/') + 1);
            if (name == "b" || name == "c")
                return denied;
            trashed.push_back(name);
            return 0;
        };
        TDeleteJob job(items, true, options);
        TScriptedQuestions questions;
        questions.ErrorAnswers = c.Answers;
        std::atomic<bool> cancel{false};
        const TDeleteJobResult result = job.Run(questions, cancel);
        EXPECT_EQ(result.Code, denied) << c.Name;
        EXPECT_EQ(result.Aborted, c.Aborted) << c.Name;
        EXPECT_EQ(questions.Errors.size(), c.Asked) << c.Name;
        EXPECT_EQ(trashed, c.Trashed) << c.Name;
        ASSERT_FALSE(questions.Errors.empty());
        EXPECT_EQ(questions.Errors[0], std::make_pair(tree.Path("b"), denied)) << c.Name;
        std::vector<std::pair<std::string, bool>> left;
        for (const TNotDeleted& entry : result.NotDeleted) {
            left.emplace_back(entry.Path.substr(entry.Path.rfind('/') + 1), entry.Shown);
            EXPECT_EQ(entry.Code, denied);
        }
        EXPECT_EQ(left, c.Left) << c.Name;
    }
}

// What the scan saw of an item, for the identity tests below.
TDeleteItem ScannedItem(const std::string& APath, const std::string& ARoot)
{
    TDeleteItem item(APath);
    item.Root = ARoot;
    struct stat st;
    EXPECT_EQ(::lstat(APath.c_str(), &st), 0) << APath;
    if (S_ISDIR(st.st_mode)) {
        item.Kind = TDeleteItemKind::Folder;
    } else if (S_ISLNK(st.st_mode)) {
        item.Kind = TDeleteItemKind::Link;
    } else {
        item.Kind = TDeleteItemKind::File;
        item.Size = st.st_size;
        item.ModifiedSeconds = st.st_mtim.tv_sec;
    }
    return item;
}

// An item that changed on disk since the scan is left and named, for good
// and to the trash: what took its place survives.
TEST(DeleteJob, ItemChangedSinceTheScanIsLeft)
{
    const struct
    {
        const char* Name;
        std::function<void(TTempTree&)> Before;
        std::function<void(TTempTree&)> Change;
        const char* Survivor; // relative to the tree
    } cases[] = {
        {"file became a folder", [](TTempTree& t) { t.File("x", "6bytes"); },
         [](TTempTree& t) {
             ::unlink(t.Path("x").c_str());
             t.Dir("x/important");
             t.File("x/important/doc.txt", "a");
         },
         "x/important/doc.txt"},
        {"file rewritten with another size", [](TTempTree& t) { t.File("x", "6bytes"); },
         [](TTempTree& t) { t.File("x", "new content"); }, "x"},
        {"file became a link", [](TTempTree& t) { t.File("x", "6bytes"); },
         [](TTempTree& t) {
             ::unlink(t.Path("x").c_str());
             t.Link(t.Decoy(), "x");
         },
         "x"},
        {"link became a folder", [](TTempTree& t) { t.Link(t.Decoy(), "x"); },
         [](TTempTree& t) {
             ::unlink(t.Path("x").c_str());
             t.Dir("x");
             t.File("x/doc", "a");
         },
         "x/doc"},
        {"folder became a file", [](TTempTree& t) { t.Dir("x"); },
         [](TTempTree& t) {
             ::rmdir(t.Path("x").c_str());
             t.File("x", "a");
         },
         "x"},
    };
    for (const auto& c : cases) {
        for (const bool toTrash : {false, true}) {
            TTempTree tree;
            c.Before(tree);
            const TDeleteItem item = ScannedItem(tree.Path("x"), tree.Root());
            c.Change(tree);
            std::vector<std::string> trashed;
            TDeleteJobOptions options;
            options.Trash = [&](const std::string& p) {
                trashed.push_back(p);
                return 0;
            };
            TDeleteJob job({item}, toTrash, options);
            TScriptedQuestions questions;
            std::atomic<bool> cancel{false};
            const TDeleteJobResult result = job.Run(questions, cancel);
            EXPECT_TRUE(PathExists(tree.Path(c.Survivor))) << c.Name << " trash " << toTrash;
            EXPECT_TRUE(trashed.empty()) << c.Name;
            ASSERT_EQ(result.NotDeleted.size(), 1u) << c.Name;
            EXPECT_EQ(result.NotDeleted[0].Reason, TNotDeletedReason::Changed) << c.Name;
            EXPECT_FALSE(result.NotDeleted[0].Shown);
            EXPECT_NE(result.Code, 0);
        }
    }
    // Unchanged, the same items go; a folder whose content changed is still itself.
    TTempTree tree;
    tree.File("file", "6bytes");
    tree.Dir("folder");
    tree.Link(tree.Decoy(), "link");
    std::vector<TDeleteItem> items;
    for (const char* name : {"file", "folder", "link"})
        items.push_back(ScannedItem(tree.Path(name), tree.Root()));
    tree.File("folder/added later");
    TDeleteJob job(items, false);
    TScriptedQuestions questions;
    std::atomic<bool> cancel{false};
    const TDeleteJobResult result = job.Run(questions, cancel);
    EXPECT_TRUE(result.NotDeleted.empty());
    for (const char* name : {"file", "folder", "link"})
        EXPECT_FALSE(PathExists(tree.Path(name))) << name;
    EXPECT_TRUE(tree.CanariesAlive());
}

// A link swapped into a folder between the scanned root and the item sends
// nothing elsewhere: the item is left and named, for good and to the trash.
TEST(DeleteJob, LinkSwappedIntoAParentIsNeverFollowed)
{
    for (const bool toTrash : {false, true}) {
        TTempTree tree;
        tree.Dir("R/cache/ssl");
        const TDeleteItem item = ScannedItem(tree.Path("R/cache/ssl"), tree.Path("R"));
        tree.Decoy("R/etc");
        tree.Dir("R/etc/ssl/private");
        tree.File("R/etc/ssl/private/key", "secret");
        ASSERT_EQ(::rename(tree.Path("R/cache").c_str(), tree.Path("R/cache.old").c_str()), 0);
        tree.Link(tree.Path("R/etc"), "R/cache");
        std::vector<std::string> trashed;
        TDeleteJobOptions options;
        options.Trash = [&](const std::string& p) {
            trashed.push_back(p);
            return 0;
        };
        TDeleteJob job({item}, toTrash, options);
        TScriptedQuestions questions;
        std::atomic<bool> cancel{false};
        const TDeleteJobResult result = job.Run(questions, cancel);
        EXPECT_TRUE(PathExists(tree.Path("R/etc/ssl/private/key"))) << toTrash;
        EXPECT_TRUE(tree.CanariesAlive());
        EXPECT_TRUE(trashed.empty());
        ASSERT_EQ(result.NotDeleted.size(), 1u);
        EXPECT_EQ(result.NotDeleted[0].Reason, TNotDeletedReason::PathChanged);
        EXPECT_TRUE(PathExists(tree.Path("R/cache.old/ssl")));
    }
    // The scanned root itself may be a link the user chose.
    TTempTree tree;
    tree.Dir("real/sub/item");
    const std::string chosen = tree.Link(tree.Path("real"), "chosen");
    const TDeleteItem item = ScannedItem(chosen + "/sub/item", chosen);
    TDeleteJob job({item}, false);
    TScriptedQuestions questions;
    std::atomic<bool> cancel{false};
    EXPECT_TRUE(job.Run(questions, cancel).NotDeleted.empty());
    EXPECT_FALSE(PathExists(tree.Path("real/sub/item")));
    EXPECT_TRUE(PathExists(tree.Path("real/sub")));
}

// A bind mount of the same disk inside the folder: never entered, reported as
// busy with its path, the folders above it stay, the bind's source is whole.
TEST(PermanentDelete, NeverEntersABindMountOfTheSameDisk)
{
    TTempTree tree;
    tree.Dir("V/keep");
    tree.File("V/keep/f", "x");
    tree.Dir("D/mnt");
    tree.File("D/beside");
    if (!tree.Mount("D/mnt", tree.Path("V")))
        GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
    std::vector<std::pair<std::string, int>> errors;
    TPermanentDeleteHooks hooks;
    hooks.OnError = [&](const std::string& p, int c) {
        errors.emplace_back(p, c);
        return true;
    };
    const TPermanentDeleteResult result = DeletePermanently(tree.Path("D"), hooks);
    EXPECT_TRUE(PathExists(tree.Path("V/keep/f")));
    EXPECT_EQ(result.FirstError, ShellErrorFromErrno(EBUSY));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], std::make_pair(tree.Path("D/mnt"), ShellErrorFromErrno(EBUSY)));
    EXPECT_TRUE(PathExists(tree.Path("D/mnt/keep/f")));
    EXPECT_FALSE(PathExists(tree.Path("D/beside")));
}

// A chain far deeper than the open-file limit goes whole: the walk keeps a
// bounded number of folders open. (Deep enough to need ten times the lowered
// limit, shallow enough for remove_all to clean up after a failure.)
TEST(PermanentDelete, DepthIsNotBoundByTheOpenFileLimit)
{
    TTempTree tree;
    const std::string top = tree.Dir("top");
    constexpr int Depth = 640;
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < Depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        if (i % 50 == 0) {
            const int file = ::openat(fd, "f", O_CREAT | O_WRONLY, 0644);
            ::close(file);
        }
    }
    ::close(fd);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<std::pair<std::string, int>> errors;
    TPermanentDeleteHooks hooks;
    hooks.OnError = [&](const std::string& p, int c) {
        errors.emplace_back(p, c);
        return errors.size() < 3;
    };
    const TPermanentDeleteResult result = DeletePermanently(top, hooks);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(errors.empty()) << errors.front().first.size() << " " << errors.front().second;
    EXPECT_EQ(result.FirstError, 0);
    EXPECT_FALSE(PathExists(top));
}

// Failures deep down keep their folders, and nothing is asked twice when
// the walk comes back up through closed folders.
TEST(PermanentDelete, DeepFailuresKeepTheirFoldersAndAreNamedOnce)
{
    TTempTree tree;
    std::string chain = "top";
    for (int i = 0; i < int(PermanentDeleteOpenFolders) * 3; ++i) {
        chain += "/d";
        tree.Dir(chain);
        tree.File(chain + "/f");
    }
    const std::string stuck = tree.Dir(chain + "/stuck");
    tree.File(chain + "/stuck/file");
    std::vector<std::pair<std::string, int>> errors;
    TPermanentDeleteHooks hooks;
    hooks.OnError = [&](const std::string& p, int c) {
        errors.emplace_back(p, c);
        return true;
    };
    hooks.IsOtherFileSystem = [&](const struct stat&, const struct stat& e) {
        struct stat st;
        return ::stat(stuck.c_str(), &st) == 0 && e.st_ino == st.st_ino;
    };
    const TPermanentDeleteResult result = DeletePermanently(tree.Path("top"), hooks);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, stuck);
    EXPECT_EQ(result.FirstError, ShellErrorFromErrno(EBUSY));
    EXPECT_TRUE(PathExists(stuck + "/file"));
    EXPECT_FALSE(PathExists(tree.Path(chain + "/f")));
    EXPECT_FALSE(PathExists(tree.Path("top/f")));
}

// No trash on the item's file system: never a silent delete for good.
TEST(DeleteJob, WithoutTrashAsksBeforeDeletingForGood)
{
    for (const bool answer : {false, true}) {
        TTempTree tree;
        const std::string folder = tree.Dir("folder");
        tree.File("folder/file");
        TDeleteJobOptions options;
        options.Trash = [](const std::string&) { return TrashUnavailable; };
        TDeleteJob job({folder}, true, options);
        TScriptedQuestions questions;
        questions.DeletePermanentlyAnswer = answer;
        std::atomic<bool> cancel{false};
        const TDeleteJobResult result = job.Run(questions, cancel);
        EXPECT_EQ(questions.PermanentAsked, std::vector<std::string>{folder});
        EXPECT_EQ(Exists(folder), !answer);
        EXPECT_EQ(result.Aborted, !answer);
        EXPECT_EQ(result.Code, 0);
    }
}

// Cancel while the fourth file of a folder is shown: the three before it went,
// the walk stops before it is removed, the rest and the later items stay.
TEST(DeleteJob, CancelMidwayLeavesTheRest)
{
    TTempTree tree;
    const std::string folder = tree.Dir("folder");
    for (int i = 0; i < 10; ++i)
        tree.File("folder/file" + std::to_string(i));
    const std::string later = tree.File("later");
    std::atomic<bool> cancel{false};
    TScriptedQuestions questions;
    int files = 0;
    questions.OnItemHook = [&](const std::string& p) {
        if (p.find("/file") != std::string::npos && ++files == 4)
            cancel.store(true);
    };
    TDeleteJob job({folder, later}, false);
    const TDeleteJobResult result = job.Run(questions, cancel);
    EXPECT_TRUE(result.Aborted);
    EXPECT_EQ(result.Code, 0);
    EXPECT_EQ(CountEntries(folder), 7);
    EXPECT_TRUE(Exists(later));
}

namespace {

// The inodes of AFolders: folders the walk takes for other file systems, so
// that they stay (as root too) and are named as busy.
std::set<ino_t> InodesOf(const std::vector<std::string>& AFolders)
{
    std::set<ino_t> inodes;
    for (const std::string& folder : AFolders) {
        struct stat st;
        EXPECT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
        inodes.insert(st.st_ino);
    }
    return inodes;
}

} // namespace

// The result tells what became of each item, as the worker saw it: gone (or
// no longer there), a folder to read again (a part of it went, its delete
// failed, or another folder took its place), changed into no folder (a file
// that differs, a link where a folder was), and each item's outcome is
// handed over as the item ends; an item not reached after a cancel is
// untouched and not handed over.
TEST(DeleteJob, TheResultTellsWhatBecameOfEachItem)
{
    TTempTree tree;
    const std::string gone = tree.File("gone");
    const std::string missing = tree.Path("missing");
    TDeleteItem changed(tree.File("changed", "12345"));
    changed.Kind = TDeleteItemKind::File;
    changed.Size = 4;
    const std::string partly = tree.Dir("partly/stuck");
    tree.File("partly/stuck/f");
    tree.File("partly/f");
    const std::string untouched = tree.Dir("untouched/stuck");
    tree.File("untouched/stuck/f");
    const std::set<ino_t> stuck = InodesOf({partly, untouched});
    TDeleteJobOptions options;
    options.IsOtherFileSystem = [&stuck](const struct stat&, const struct stat& AEntry) {
        return stuck.contains(AEntry.st_ino);
    };
    // Folders as scanned: one a link took the place of, one another folder
    // (the identity recorded is that of "partly").
    const std::string decoy = tree.Decoy();
    TDeleteItem linked(tree.Link(decoy, "linked"));
    linked.Kind = TDeleteItemKind::Folder;
    TDeleteItem replaced(tree.Dir("replaced"));
    tree.File("replaced/f");
    replaced.Kind = TDeleteItemKind::Folder;
    struct stat other;
    ASSERT_EQ(::lstat(tree.Path("partly").c_str(), &other), 0);
    replaced.Identity = TDirIdentity{other.st_dev, other.st_ino};
    const std::vector<TDeleteItem> items{
        gone, missing, changed, tree.Path("partly"), tree.Path("untouched"), linked, replaced};
    TDeleteJob job(items, false, options);
    TScriptedQuestions questions;
    std::atomic<bool> cancel{false};
    const TDeleteJobResult result = job.Run(questions, cancel);
    using O = TDeleteOutcome;
    const std::vector<O> expected{O::Gone, O::Gone, O::Changed, O::Partly, O::Partly, O::Changed, O::Partly};
    EXPECT_EQ(result.Outcomes, expected);
    std::vector<std::pair<size_t, O>> ended;
    for (size_t i = 0; i < expected.size(); ++i)
        ended.emplace_back(i, expected[i]);
    EXPECT_EQ(questions.Ended, ended);
    EXPECT_FALSE(Exists(tree.Path("partly/f")));
    EXPECT_TRUE(Exists(tree.Path("partly/stuck/f")));
    EXPECT_TRUE(Exists(tree.Path("untouched/stuck/f")));
    EXPECT_TRUE(Exists(tree.Path("replaced/f")));
    EXPECT_TRUE(tree.CanariesAlive());

    // Cancel at the first error: the later item is not reached.
    const std::string later = tree.File("later");
    TDeleteJob cancelled({tree.Path("untouched"), later}, false, options);
    TScriptedQuestions cancelling;
    cancelling.ErrorAnswers = {TDeleteErrorAnswer::Cancel};
    const TDeleteJobResult stopped = cancelled.Run(cancelling, cancel);
    EXPECT_TRUE(stopped.Aborted);
    EXPECT_EQ(stopped.Outcomes, (std::vector<O>{O::Partly, O::Stayed}));
    EXPECT_EQ(cancelling.Ended, (std::vector<std::pair<size_t, O>>{{0, O::Partly}}));
    EXPECT_TRUE(Exists(later));
}

namespace {

// Dialogs that give one answer to every error and record what they were
// asked and told; no widget.
class TAnsweringDialogs : public TDeleteDialogs
{
public:
    TDeleteErrorAnswer Answer = TDeleteErrorAnswer::Skip;
    std::vector<std::string> Asked;
    std::vector<std::vector<TNotDeleted>> Reports;
    bool ConfirmDelete(const std::vector<TDeleteItem>&, bool) override { return true; }
    bool AskDeletePermanently(const std::string&) override { return false; }
    TDeleteErrorAnswer AskOnError(const std::string& APath, int) override
    {
        Asked.push_back(APath);
        return Answer;
    }
    void BeginProgress(bool, std::function<void()>) override {}
    void ShowProgress(const std::string&) override {}
    void EndProgress() override {}
    void ShowNotDeleted(const std::vector<TNotDeleted>& AItems) override { Reports.push_back(AItems); }
};

} // namespace

// d holds a.txt, s/x and ro/ with k1, k2 and deep/k3: three folders that
// cannot go. Skip on each error names all three: the folders that stay for
// them need no report. Skip All at the first error names that one: one
// closing report names each of the others and every folder that stayed for
// them, d last. (Which one comes first is the listing's order.)
TEST(ShellDeleteFiles, AfterSkipAllOneReportNamesWhatStayedAndTheFoldersHoldingIt)
{
    for (const TDeleteErrorAnswer answer : {TDeleteErrorAnswer::Skip, TDeleteErrorAnswer::SkipAll}) {
        const bool skipAll = answer == TDeleteErrorAnswer::SkipAll;
        TTempTree tree;
        const std::string d = tree.Dir("d");
        tree.File("d/a.txt", "ab");
        tree.File("d/s/x", "ab");
        const std::string ro = tree.Dir("d/ro");
        const std::string deep = tree.Dir("d/ro/deep");
        std::vector<std::string> stuck;
        for (const std::string name : {"k1", "k2", "deep/k3"}) {
            stuck.push_back(tree.Dir("d/ro/" + name));
            tree.File("d/ro/" + name + "/f", "ab");
        }
        tree.Dir("d/s");
        const std::set<ino_t> inodes = InodesOf(stuck);
        TDeleteJobOptions options;
        options.IsOtherFileSystem = [&inodes](const struct stat&, const struct stat& AEntry) {
            return inodes.contains(AEntry.st_ino);
        };
        TAnsweringDialogs dialogs;
        dialogs.Answer = answer;
        bool aborted = false;
        std::vector<TDeleteOutcome> outcomes;
        const int code = ShellDeleteFiles({d}, false, dialogs, aborted, options, &outcomes);
        EXPECT_EQ(code, ShellErrorFromErrno(EBUSY)) << skipAll;
        EXPECT_FALSE(aborted) << skipAll;
        EXPECT_EQ(outcomes, std::vector<TDeleteOutcome>{TDeleteOutcome::Partly}) << skipAll;
        EXPECT_FALSE(Exists(tree.Path("d/a.txt")));
        EXPECT_FALSE(Exists(tree.Path("d/s")));
        for (const std::string& folder : stuck)
            EXPECT_TRUE(Exists(folder + "/f")) << folder;
        if (!skipAll) {
            EXPECT_EQ(std::set<std::string>(dialogs.Asked.begin(), dialogs.Asked.end()),
                      std::set<std::string>(stuck.begin(), stuck.end()));
            EXPECT_TRUE(dialogs.Reports.empty());
            continue;
        }
        ASSERT_EQ(dialogs.Asked.size(), 1u);
        const std::string named = dialogs.Asked.front();
        std::set<std::string> expected{ro, d};
        for (const std::string& folder : stuck)
            if (folder != named)
                expected.insert(folder);
        if (named != tree.Path("d/ro/deep/k3"))
            expected.insert(deep);
        ASSERT_EQ(dialogs.Reports.size(), 1u);
        const std::vector<TNotDeleted>& report = dialogs.Reports.front();
        std::set<std::string> reported;
        for (const TNotDeleted& entry : report) {
            reported.insert(entry.Path);
            EXPECT_FALSE(entry.Shown) << entry.Path;
            const bool holds = entry.Path == d || entry.Path == ro || entry.Path == deep;
            EXPECT_EQ(entry.Reason, holds ? TNotDeletedReason::HoldsKept : TNotDeletedReason::Failed)
                << entry.Path;
        }
        EXPECT_EQ(reported, expected);
        EXPECT_EQ(report.size(), expected.size());
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(report.back().Path, d);
        const QString text = TDeleteDialogsWidgets::NotDeletedText(report);
        EXPECT_TRUE(text.contains(QStringLiteral("it holds items that were not deleted")))
            << text.toStdString();
    }
}

TEST(DeleteDialogs, ConfirmationTextsDifferForTrashAndPermanent)
{
    const std::vector<TDeleteItem> one{"/tmp/a \xff name"};
    const std::vector<TDeleteItem> two{"/tmp/a", "/tmp/b"};
    const QString trashOne = TDeleteDialogsWidgets::ConfirmText(one, true);
    const QString goneOne = TDeleteDialogsWidgets::ConfirmText(one, false);
    EXPECT_NE(trashOne, goneOne);
    EXPECT_TRUE(trashOne.contains(QFile::decodeName("/tmp/a \xff name")));
    EXPECT_TRUE(goneOne.contains(QStringLiteral("permanently")));
    EXPECT_TRUE(TDeleteDialogsWidgets::ConfirmText(two, true).contains(QStringLiteral("2 items")));
    EXPECT_NE(TDeleteDialogsWidgets::ConfirmText(two, true), TDeleteDialogsWidgets::ConfirmText(two, false));
    EXPECT_TRUE(
        TDeleteDialogsWidgets::ErrorText("/tmp/x", ShellErrorFromErrno(ENOENT))
            .contains(QString::fromLocal8Bit(ShellFileOperationErrorText(ShellErrorFromErrno(ENOENT)))));
}

// Entries that vanish while the walk is under way are no failure.
TEST(PermanentDelete, EntriesVanishingMeanwhileAreNoFailure)
{
    TTempTree tree;
    const std::string top = tree.Dir("top");
    const std::string folder = tree.Dir("top/goes-away");
    const std::string file = tree.File("top/also-goes");
    tree.File("top/stays-until-deleted");
    TPermanentDeleteHooks hooks;
    std::vector<std::pair<std::string, int>> errors;
    hooks.OnEntry = [&](const std::string& p) {
        if (p == folder)
            ::rmdir(folder.c_str());
        if (p == file)
            ::unlink(file.c_str());
    };
    hooks.OnError = [&](const std::string& p, int c) {
        errors.emplace_back(p, c);
        return true;
    };
    const TPermanentDeleteResult result = DeletePermanently(top, hooks);
    EXPECT_EQ(result.FirstError, 0);
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(Exists(top));
}

// Enter takes the default button: Yes for the trash, No for a delete for good.
TEST(DeleteDialogs, DefaultAnswerIsNoOnlyForPermanentDelete)
{
    for (const bool toTrash : {true, false}) {
        QString defaultText;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            ASSERT_NE(box->defaultButton(), nullptr);
            defaultText = box->defaultButton()->text();
            box->defaultButton()->click();
        });
        TDeleteDialogsWidgets dialogs(nullptr);
        EXPECT_EQ(dialogs.ConfirmDelete({"/tmp/x"}, toTrash), toTrash);
        EXPECT_EQ(defaultText, toTrash ? QStringLiteral("&Yes") : QStringLiteral("&No"));
    }
}
