// The delete layer without dialogs: error texts, the permanent-delete walk
// (links, other file systems, refusals) and the job's questions.
#include "shell/DeleteDialogs.h"
#include "shell/DeleteJob.h"
#include "shell/PermanentDelete.h"
#include "shell/ShellFileOperation.h"
#include "shell/Trash.h"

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
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary folder removed with everything in it (never following links).
class TTempTree
{
public:
    TTempTree()
    {
        char pattern[] = "/tmp/quorvex-delete-XXXXXX";
        FRoot = ::mkdtemp(pattern);
    }
    ~TTempTree() { DeletePermanently(FRoot, {}); }
    const std::string& Root() const { return FRoot; }
    std::string Path(const std::string& ARelative) const { return FRoot + "/" + ARelative; }
    std::string File(const std::string& ARelative, const std::string& AContent = "x") const
    {
        std::ofstream(Path(ARelative), std::ios::binary) << AContent;
        return Path(ARelative);
    }
    std::string Dir(const std::string& ARelative) const
    {
        ::mkdir(Path(ARelative).c_str(), 0755);
        return Path(ARelative);
    }
    std::string Link(const std::string& ATarget, const std::string& ARelative) const
    {
        EXPECT_EQ(::symlink(ATarget.c_str(), Path(ARelative).c_str()), 0);
        return Path(ARelative);
    }

private:
    std::string FRoot;
};

bool Exists(const std::string& APath)
{
    struct stat st;
    return ::lstat(APath.c_str(), &st) == 0;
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
    const std::string outside = tree.Dir("outside");
    tree.File("outside/keep.txt", "keep");
    const std::string top = tree.Dir("top");
    tree.Dir("top/a");
    tree.Dir("top/a/b");
    tree.File("top/a/b/deep.bin");
    tree.File("top/name\nwith newline");
    tree.File("top/\xff\xfe not utf-8");
    tree.Link(outside, "top/a/link-to-outside");
    tree.Link(outside + "/keep.txt", "top/link-to-file");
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
    EXPECT_TRUE(Exists(outside + "/keep.txt"));
    EXPECT_EQ(CountEntries(outside), 1);
    const std::set<std::string> seen(entries.begin(), entries.end());
    EXPECT_TRUE(seen.count(top + "/name\nwith newline"));
    EXPECT_TRUE(seen.count(top + "/a/link-to-outside"));
    EXPECT_TRUE(seen.count(tree.Path(chain + "/leaf")));
}

TEST(PermanentDelete, SingleFilesAndLinks)
{
    TTempTree tree;
    const std::string folder = tree.Dir("folder");
    tree.File("folder/inside");
    const std::string link = tree.Link(folder, "link-to-folder");
    const std::string file = tree.File("plain");
    EXPECT_EQ(DeletePermanently(link, {}).FirstError, 0);
    EXPECT_FALSE(Exists(link));
    EXPECT_TRUE(Exists(folder + "/inside"));
    EXPECT_EQ(DeletePermanently(file + "/", {}).FirstError, 0);
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(DeletePermanently(tree.Path("missing"), {}).FirstError, ShellErrorFromErrno(ENOENT));
}

// A folder on another file system (decided by the injected test) is left
// with what it holds, reported once, and the folders above it stay.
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
    EXPECT_EQ(result.FirstError, ShellErrorFromErrno(EXDEV));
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
    if (::mount("quorvex-test", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    std::ofstream(mnt + "/on-tmpfs") << "x";
    tree.File("top/beside");

    const TPermanentDeleteResult result = DeletePermanently(top, {});
    EXPECT_EQ(result.FirstError, ShellErrorFromErrno(EXDEV));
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
    ASSERT_EQ(::umount(mnt.c_str()), 0);
}

TEST(DeleteJob, RefusesRootHomeAndMountRoots)
{
    TTempTree tree;
    const std::string home = tree.Dir("home");
    const std::string mountRoot = tree.Dir("mounted");
    const std::string plain = tree.Dir("plain");
    const std::string linkToRoot = tree.Link("/", "link-to-root");
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    TDeleteJobOptions options;
    options.IsMountRoot = [&](const std::string& p) { return p == mountRoot; };
    TDeleteJob job({}, false, options);
    ::setenv("HOME", savedHome.c_str(), 1);

    EXPECT_EQ(job.RefusalCode("/"), ShellErrorFromErrno(EPERM));
    EXPECT_EQ(job.RefusalCode(home), ShellErrorFromErrno(EPERM));
    EXPECT_EQ(job.RefusalCode(home + "/"), ShellErrorFromErrno(EPERM));
    EXPECT_EQ(job.RefusalCode(mountRoot), ShellErrorFromErrno(EBUSY));
    EXPECT_EQ(job.RefusalCode(plain), 0);
    EXPECT_EQ(job.RefusalCode(linkToRoot), 0); // the link goes, not "/"
}

// The trash fails for two of four items; the answers decide what happens next.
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
    } cases[] = {
        {"skip", {TDeleteErrorAnswer::Skip, TDeleteErrorAnswer::Skip}, 2, {"/x/a", "/x/d"}, false},
        {"skip all", {TDeleteErrorAnswer::SkipAll}, 1, {"/x/a", "/x/d"}, false},
        {"cancel", {TDeleteErrorAnswer::Cancel}, 1, {"/x/a"}, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> trashed;
        TDeleteJobOptions options;
        options.Trash = [&](const std::string& p) {
            if (p == "/x/b" || p == "/x/c")
                return denied;
            trashed.push_back(p);
            return 0;
        };
        TDeleteJob job({"/x/a", "/x/b", "/x/c", "/x/d"}, true, options);
        TScriptedQuestions questions;
        questions.ErrorAnswers = c.Answers;
        std::atomic<bool> cancel{false};
        const TDeleteJobResult result = job.Run(questions, cancel);
        EXPECT_EQ(result.Code, denied) << c.Name;
        EXPECT_EQ(result.Aborted, c.Aborted) << c.Name;
        EXPECT_EQ(questions.Errors.size(), c.Asked) << c.Name;
        EXPECT_EQ(trashed, c.Trashed) << c.Name;
        ASSERT_FALSE(questions.Errors.empty());
        EXPECT_EQ(questions.Errors[0], std::make_pair(std::string("/x/b"), denied)) << c.Name;
    }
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

// Cancel while the fourth file of a folder is shown: that one goes, the walk
// stops before the next, the rest and the later items stay.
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
    EXPECT_EQ(CountEntries(folder), 6);
    EXPECT_TRUE(Exists(later));
}

TEST(DeleteDialogs, ConfirmationTextsDifferForTrashAndPermanent)
{
    const std::vector<std::string> one{"/tmp/a \xff name"};
    const std::vector<std::string> two{"/tmp/a", "/tmp/b"};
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
        EXPECT_EQ(defaultText, toTrash ? QStringLiteral("Yes") : QStringLiteral("No"));
    }
}
