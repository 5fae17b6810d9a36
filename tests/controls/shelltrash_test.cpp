// The trash, on a home and trash of our own: every name keeps its bytes,
// links go themselves; and ShellDeleteFiles around it.
#include "shell/ShellDeleteFiles.h"
#include "shell/ShellFileOperation.h"
#include "shell/Trash.h"
#include "tests/support/SupportDeleteFixture.h"
#include "tests/support/SupportFixtureNotMade.h"
#include "tests/support/SupportTrashInfo.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// HOME and XDG_DATA_HOME are set before main, to a folder of this test on
// the file system of /tmp.
struct TTrashHome
{
    std::string Base;
    TTrashHome()
    {
        Base = NewFixtureFolderBeforeMain("quorvex-trash");
        ::mkdir((Base + "/data").c_str(), 0700);
        ::mkdir((Base + "/items").c_str(), 0700);
        ::setenv("HOME", Base.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (Base + "/data").c_str(), 1);
    }
    ~TTrashHome()
    {
        std::error_code error;
        if (Base.size() > 5)
            std::filesystem::remove_all(Base, error);
    }
    std::string Items() const { return Base + "/items"; }
    std::string TrashInfo() const { return Base + "/data/Trash/info"; }
    std::string TrashFiles() const { return Base + "/data/Trash/files"; }
};
TTrashHome& Home()
{
    static TTrashHome home;
    return home;
}
const bool HomeReady = !Home().Base.empty();

bool Exists(const std::string& APath)
{
    struct stat st;
    return ::lstat(APath.c_str(), &st) == 0;
}

// The original path of every item in the trash and the name of its entry in
// Trash/files.
std::map<std::string, std::string> TrashedItems()
{
    return TrashedItemsIn(Home().TrashInfo());
}

// Dialogs answered by a script; no widget.
class TFakeDialogs : public TDeleteDialogs
{
public:
    bool ConfirmAnswer = true;
    int Confirmations = 0;
    int ProgressBegun = 0;
    int ProgressEnded = 0;
    std::vector<std::string> Shown;
    std::vector<std::vector<TNotDeleted>> NotDeleted;
    void ShowNotDeleted(const std::vector<TNotDeleted>& AItems) override { NotDeleted.push_back(AItems); }
    bool ConfirmDelete(const std::vector<TDeleteItem>&, bool) override
    {
        ++Confirmations;
        return ConfirmAnswer;
    }
    bool AskDeletePermanently(const std::string&) override { return false; }
    TDeleteErrorAnswer AskOnError(const std::string&, int) override { return TDeleteErrorAnswer::Cancel; }
    void BeginProgress(bool, std::function<void()>) override { ++ProgressBegun; }
    void ShowProgress(const std::string& APath) override { Shown.push_back(APath); }
    void EndProgress() override { ++ProgressEnded; }
};

} // namespace

// Five items whose names or kinds are easy to mangle on the way into the trash are each trashed,
// then looked up by their exact original path among the decoded .trashinfo entries.
TEST(Trash, HostileNamesAndLinksKeepTheirBytes)
{
    ASSERT_TRUE(HomeReady);
    const std::string items = Home().Items();
    const std::string target = items + "/target folder";
    ::mkdir(target.c_str(), 0755);
    // The file inside the link's target shows at the end that trashing the link moved only the
    // link and left the folder it points to as it was.
    std::ofstream(target + "/inside") << "x";

    // A newline, text that looks like a percent escape, and bytes that are not valid UTF-8 must
    // all come back byte for byte from the .trashinfo Path line.
    const std::string newline = items + "/line\nbreak";
    const std::string percent = items + "/100%20done";
    const std::string invalid = items + "/bad \xff\xfe utf8";
    const std::string dangling = items + "/dangling";
    const std::string folderLink = items + "/link to folder";
    for (const std::string& file : {newline, percent, invalid})
        std::ofstream(file) << "content";
    // The link points at a path that is never made, so it dangles; it must still be trashed as a
    // link.
    ASSERT_EQ(::symlink((items + "/nowhere").c_str(), dangling.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), folderLink.c_str()), 0);

    for (const std::string& path : {newline, percent, invalid, dangling, folderLink}) {
        // Zero means the item was moved; afterwards nothing may be left at the old path, not even
        // a link.
        EXPECT_EQ(MoveToTrash(path), 0) << path;
        EXPECT_FALSE(Exists(path)) << path;
    }
    const auto trashed = TrashedItems();
    for (const std::string& path : {newline, percent, invalid, dangling, folderLink}) {
        const auto it = trashed.find(path);
        // The lookup is by exact string, so a path that decodes to anything but the same bytes is
        // reported as missing here.
        ASSERT_NE(it, trashed.end()) << "no .trashinfo decodes to " << path;
        struct stat st;
        // lstat on the entry in Trash/files: both links must arrive there as links, not as copies
        // of what they point to.
        ASSERT_EQ(::lstat((Home().TrashFiles() + "/" + it->second).c_str(), &st), 0) << path;
        if (path == dangling || path == folderLink) {
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << path;
        }
    }
    EXPECT_TRUE(Exists(target + "/inside"));
}

TEST(Trash, MissingItemReportsItsCode)
{
    ASSERT_TRUE(HomeReady);
    // A path that does not exist gives the same code that ShellErrorFromErrno makes of ENOENT, not
    // 0.
    EXPECT_EQ(MoveToTrash(Home().Items() + "/never there"), ShellErrorFromErrno(ENOENT));
}

TEST(ShellDeleteFiles, ConfirmationNoTouchesNothing)
{
    ASSERT_TRUE(HomeReady);
    const std::string file = Home().Items() + "/kept";
    std::ofstream(file) << "x";
    // Answering No must leave the file in place both with undo (trash) and without it (permanent
    // delete).
    for (const bool allowUndo : {true, false}) {
        TFakeDialogs dialogs;
        dialogs.ConfirmAnswer = false;
        bool aborted = false;
        // A refused confirmation still returns 0, but sets aborted and never begins a progress
        // dialog.
        EXPECT_EQ(ShellDeleteFiles({file}, allowUndo, dialogs, aborted), 0);
        EXPECT_TRUE(aborted);
        EXPECT_TRUE(Exists(file));
        EXPECT_EQ(dialogs.ProgressBegun, 0);
    }
}

// Many items: one confirmation and one progress dialog, all in the trash.
TEST(ShellDeleteFiles, ManyItemsOneConfirmationOneProgress)
{
    ASSERT_TRUE(HomeReady);
    const std::string folder = Home().Items() + "/many";
    ::mkdir(folder.c_str(), 0755);
    std::vector<std::string> paths;
    // 200 files in one folder, written with their index as content.
    for (int i = 0; i < 200; ++i) {
        paths.push_back(folder + "/f" + std::to_string(i));
        std::ofstream(paths.back()) << i;
    }
    TFakeDialogs dialogs;
    // aborted starts as true, so the check below sees ShellDeleteFiles set it back to false.
    bool aborted = true;
    EXPECT_EQ(ShellDeleteFiles(DeleteItemsOfPaths(paths), true, dialogs, aborted), 0);
    EXPECT_FALSE(aborted);
    EXPECT_EQ(dialogs.Confirmations, 1);
    EXPECT_EQ(dialogs.ProgressBegun, 1);
    EXPECT_EQ(dialogs.ProgressEnded, 1);
    ASSERT_FALSE(dialogs.Shown.empty());
    // Not every path has to be shown, but each one shown must start with folder + "/f"; rfind from
    // position 0 returning 0 is a prefix test.
    for (const std::string& shown : dialogs.Shown)
        EXPECT_EQ(shown.rfind(folder + "/f", 0), 0u) << shown;
    for (const std::string& path : paths)
        EXPECT_FALSE(Exists(path)) << path;
    const auto trashed = TrashedItems();
    // Each of the 200 paths must also have its own .trashinfo entry.
    for (const std::string& path : paths)
        EXPECT_TRUE(trashed.count(path)) << path;
}

// A folder with a mount inside never goes to the trash (emptying the trash
// would empty the mount): refused before any question, the mount named.
TEST(ShellDeleteFiles, FolderHoldingAMountStaysOutOfTheTrash)
{
    ASSERT_TRUE(HomeReady);
    TDeleteFixtureTree tree;
    const std::string folder = tree.Dir("D/inner");
    tree.File("D/beside");
    // When no tmpfs can be mounted on D/inner, the test is skipped with the reason from errno
    // rather than failing.
    if (!tree.Mount("D/inner"))
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    std::ofstream(folder + "/on-the-mount") << "x";
    // The folder that holds the mount and the mount point itself are tried one after the other,
    // each with fresh dialogs.
    for (const std::string& path : {tree.Path("D"), folder}) {
        TFakeDialogs dialogs;
        bool aborted = false;
        // Both are refused with the EBUSY code before any confirmation or progress, as a single
        // ShowNotDeleted batch of one entry that names the mount point.
        EXPECT_EQ(ShellDeleteFiles({path}, true, dialogs, aborted), ShellErrorFromErrno(EBUSY)) << path;
        EXPECT_TRUE(aborted);
        EXPECT_EQ(dialogs.Confirmations, 0);
        EXPECT_EQ(dialogs.ProgressBegun, 0);
        ASSERT_EQ(dialogs.NotDeleted.size(), 1u);
        ASSERT_EQ(dialogs.NotDeleted[0].size(), 1u);
        EXPECT_EQ(dialogs.NotDeleted[0][0].Path, path);
        EXPECT_EQ(dialogs.NotDeleted[0][0].MountPoint, folder);
        // The mount point itself is refused as MountRoot, its parent D as HoldsMountPoint.
        EXPECT_EQ(dialogs.NotDeleted[0][0].Refusal,
                  path == folder ? TDeleteRefusal::MountRoot : TDeleteRefusal::HoldsMountPoint);
    }
    // Nothing on the mount, nothing beside it, and no trash entry for D may be left behind by the
    // refusals.
    EXPECT_TRUE(Exists(folder + "/on-the-mount"));
    EXPECT_TRUE(Exists(tree.Path("D/beside")));
    EXPECT_EQ(TrashedItems().count(tree.Path("D")), 0u);
}
