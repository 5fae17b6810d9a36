/*
 * Tests of the home view controller, built on HomeViewTest, which joins gtest with
 * THomeViewFixture (fake disks, window stub, event queue, recent list) and captures debug output
 * for the test's lifetime. Each test drives the controller through rebuilds, recent list changes,
 * shell folder lookups, mount table changes, dialogs and painter lending, then checks the tile
 * view's order, captions, sub-items and group headers, or the window stub's state. Rebuilds are
 * counted from the "Refresh3: " trace lines in the capture. Settle and DrainUntil run the queue so
 * that answers from background work land before the checks.
 */
#include "app/HomeViewController.h"
#include "app/QxDialogs.h"
#include "controls/QxBarChartPainter.h"
#include "shell/SHChangeNotify.h"
#include "shell/ShellDriveList.h"
#include "shell/ShellFolderList.h"
#include "shell/ShellUtils.h"
#include "tests/app/HomeViewTestSupport.h"
#include "tests/support/SupportDebugCapture.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

class HomeViewTest : public testing::Test, public THomeViewFixture
{
protected:
    // Runs after each test body, so every test also checks that the fake disks saw no read on the
    // GUI thread, where a blocking read would freeze the window.
    void TearDown() override { EXPECT_EQ(Disks.ReadsOnGuiThread(), 0) << "a read ran on the GUI thread"; }

    // Rebuilds seen so far (each ends with the "Refresh3" trace line).
    int Rebuilds() const { return CountLines("Refresh3: "); }
    // Counts captured lines that begin with the prefix; two rebuilds leave two "Refresh3: " lines,
    // so Rebuilds() returns 2.
    int CountLines(const std::string& APrefix) const
    {
        int count = 0;
        for (const std::string& line : FCapture.Lines())
            count += line.starts_with(APrefix) ? 1 : 0;
        return count;
    }
    // Matches the text anywhere in the line, unlike CountLines, because log lines carry a level
    // and source prefix before the message.
    std::vector<std::string> LogLinesWith(const std::string& AText) const
    {
        std::vector<std::string> found;
        for (const std::string& line : FCapture.Lines())
            if (line.find(AText) != std::string::npos)
                found.push_back(line);
        return found;
    }
    // Both group and path are needed because one path can appear twice, e.g. /media/user/USB as a
    // removable tile in group 1 and as a recent folder in group 3. Returns nullptr when absent;
    // callers that dereference the result rely on the tile being there.
    TFileListItem* Tile(int AGroup, const std::string& APath)
    {
        for (TFileListItem* item : View().DisplayOrder())
            if (item->GroupID == AGroup && item->Path == APath)
                return item;
        return nullptr;
    }

    // Collects trace and log lines from the fixture's construction on; every counting helper reads
    // it.
    DebugCapture FCapture;
};

// Draws nothing; lent so that the tile view lays out its bars.
class TSilentPainter : public TQxBarChartPainter
{
public:
    void DrawBar(TQxCanvas&, TRect, const QString&, double) override {}
    void DrawSelectedBar(TQxCanvas&, TRect, const QString&, double) override {}
};

// One row per expected tile in display order; Free and Total are compared only for tiles outside
// the recent group.
struct TExpectedTile
{
    int Group;
    std::string Path;
    QString Caption;
    QStringList SubItems;
    int64_t Free, Total;
    int Image;
};

TEST_F(HomeViewTest, RebuildListsDrivesRemovablesAndRecentFoldersNewestFirst)
{
    std::unique_ptr<TQxBarChartPainter> painter;
    Controller->ReplacePercentBarPainter(painter, std::make_unique<TSilentPainter>());
    SetRecent({"/srv/projects/alpha", "/media/user/USB", "/home/user/docs"});
    ASSERT_TRUE(Settle());

    const int folder = GetFolderIconIndex(false);
    // Recent folders appear reversed from the SetRecent order, so the list's last entry is the
    // newest. The share is the used part: 25 free of 100 gives 75 %, and 500 free of 2000 also
    // gives 75 %.
    const TExpectedTile expected[] = {
        {0, "/", "/", {"75 %", "", "25 B free of 100 B"}, 25, 100, GetDriveIconIndex(dtFixed)},
        // A size of 0 gives no share (and no bar), only the sizes.
        {0, "/home", "home (/home)", {"", "", "0 B free of 0 B"}, 0, 0, GetDriveIconIndex(dtFixed)},
        // An unreadable drive shows its caption and icon only.
        {0, "/mnt/nas", "/mnt/nas", {}, -1, -1, GetDriveIconIndex(dtRemote)},
        {1,
         "/media/user/USB",
         "STICK (/media/user/USB)",
         {"75 %", "", "500 B free of 2000 B"},
         500,
         2000,
         GetDriveIconIndex(dtRemovable)},
        {3, "/home/user/docs", "/home/user/docs", {}, -1, 0, folder},
        // A display name other than the last name is the second line.
        {3, "/media/user/USB", "/media/user/USB", {"STICK (/media/user/USB)"}, -1, 0, folder},
        {3, "/srv/projects/alpha", "/srv/projects/alpha", {}, -1, 0, folder},
    };
    const std::vector<TFileListItem*> tiles = View().DisplayOrder();
    ASSERT_EQ(tiles.size(), std::size(expected));
    for (size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(expected[i].Path);
        EXPECT_EQ(tiles[i]->GroupID, expected[i].Group);
        EXPECT_EQ(tiles[i]->Path, expected[i].Path);
        EXPECT_EQ(tiles[i]->Caption, expected[i].Caption);
        EXPECT_EQ(tiles[i]->SubItems, expected[i].SubItems);
        EXPECT_EQ(tiles[i]->ImageIndex, expected[i].Image);
        if (expected[i].Group != 3) {
            EXPECT_EQ(tiles[i]->FreeSize, expected[i].Free);
            EXPECT_EQ(tiles[i]->TotalSize, expected[i].Total);
        }
    }
    // Counts follow each header; group 2 holds no tile here because /mnt/nas is listed under
    // Drives, and its header carries no count.
    EXPECT_EQ(View().GroupHeader(0), "Drives (3)");
    EXPECT_EQ(View().GroupHeader(1), "Removable Media (1)");
    EXPECT_EQ(View().GroupHeader(2), "Network Locations");
    EXPECT_EQ(View().GroupHeader(3), "Recent Folders (3)");
    // A bar is laid out only where a share exists: /home has a total of 0 and /mnt/nas could not
    // be read.
    EXPECT_FALSE(View().BarRect(Tile(0, "/")).isEmpty());
    EXPECT_TRUE(View().BarRect(Tile(0, "/home")).isEmpty());
    EXPECT_TRUE(View().BarRect(Tile(0, "/mnt/nas")).isEmpty());
    // None of the three recent folders is known missing, so the removal command stays disabled.
    EXPECT_EQ(Window.RemoveInvalidEnabled, false);

    // Without a size formatter the drives keep their sizes and get no texts.
    Window.SizeStr = nullptr;
    // The rebuild without a formatter keeps the free size of 25 but leaves the sub-item texts
    // empty.
    Controller->RefreshFavoriteItems();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Tile(0, "/")->SubItems.isEmpty());
    EXPECT_EQ(Tile(0, "/")->FreeSize, 25);
    Controller->ReplacePercentBarPainter(painter, nullptr);
}

TEST_F(HomeViewTest, EachRebuildTracesBothStepsAndTheLockHoldsItBack)
{
    // While locked, neither the explicit call nor the recent list change from SetRecent rebuilds,
    // so the view stays empty.
    Controller->SetLockRefreshFavoriteItems(true);
    Controller->RefreshFavoriteItems();
    SetRecent({"/srv/a"});
    EXPECT_EQ(Rebuilds(), 0);
    EXPECT_EQ(View().ItemCount(), 0);

    // Unlocking does not replay the held-back rebuild: only the two explicit calls trace, giving
    // exactly four step lines.
    Controller->SetLockRefreshFavoriteItems(false);
    Controller->RefreshFavoriteItems();
    Controller->RefreshFavoriteItems();
    std::vector<std::string> steps;
    for (const std::string& line : FCapture.Lines())
        if (line.starts_with("Refresh"))
            steps.push_back(line.substr(0, 9));
    EXPECT_EQ(steps, (std::vector<std::string>{"Refresh2:", "Refresh3:", "Refresh2:", "Refresh3:"}));
    EXPECT_EQ(View().ItemCount(), 5) << "four drives and one recent folder, once";
}

TEST_F(HomeViewTest, RecentListChangesRebuildOncePerChange)
{
    // Rows run in sequence on the same list, each through a different call, and must cause exactly
    // one rebuild. Recent tiles go 1, then 3 (loading replaces the one entry), 2 after deleting, 1
    // after lowering the maximum, 0 after clearing.
    const struct
    {
        const char* What;
        std::function<void(TMRUDirList&)> Change;
        size_t RecentAfter;
    } rows[] = {
        {"add", [](TMRUDirList& l) { l.AddDirectory("/srv/a"); }, 1},
        {"load three", [](TMRUDirList& l) { l.SetCommaText("/srv/b,/srv/c,/srv/d"); }, 3},
        {"delete", [](TMRUDirList& l) { l.Delete(0); }, 2},
        {"lower the maximum", [](TMRUDirList& l) { l.SetMaxItems(1); }, 1},
        {"clear", [](TMRUDirList& l) { l.Clear(); }, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        const int before = Rebuilds();
        row.Change(Recent());
        EXPECT_EQ(Rebuilds(), before + 1);
        size_t recentTiles = 0;
        for (const TFileListItem* item : View().DisplayOrder())
            recentTiles += item->GroupID == 3 ? 1 : 0;
        EXPECT_EQ(recentTiles, row.RecentAfter);
    }
    // Lets the folder tests started by these rebuilds finish before TearDown checks the thread of
    // every read.
    ASSERT_TRUE(Settle());
}

TEST_F(HomeViewTest, FolderIconsComeFromTheShellFoldersOnceTheirLookupEnds)
{
    TShellFolderLookups lookups;
    // No special folders and no special icons, so PathIcon alone decides the icons; it answers
    // only for "/" and "/home/" and gives -1 for anything else.
    lookups.SpecialFolderPath = [](int) { return std::string(); };
    lookups.SpecialFolderIcon = [](int) { return -1; };
    const int rootIcon = GetComputerIconIndex();
    const int homeIcon = GetHomeFolderIconIndex();
    lookups.PathIcon = [=](const std::string& APath) {
        return APath == "/" ? rootIcon : APath == "/home/" ? homeIcon : -1;
    };
    TShellFolderList folders(Queue, lookups);
    Controller->SetShellFolders(&folders);
    folders.OnPopulate = [this](TShellFolderList&) { Controller->ShellFoldersChange(); };
    SetRecent({"/srv/a"});
    const int closed = folders.GetClosedFolderIcon().IconIndex;
    ASSERT_GE(closed, 0);
    // Before Initialize the lookup knows no folder, so even the root tile shows the closed folder
    // icon.
    EXPECT_EQ(Tile(0, "/")->ImageIndex, closed) << "before the lookup every folder is a folder";

    const int before = Rebuilds();
    folders.Initialize({"/", "/home"}, {});
    ASSERT_TRUE(DrainUntil(Queue, [&] { return Rebuilds() == before + 1; }));
    EXPECT_EQ(Tile(0, "/")->ImageIndex, rootIcon);
    EXPECT_EQ(Tile(0, "/home")->ImageIndex, homeIcon);
    // Paths for which PathIcon returns -1 fall back to the closed folder icon.
    EXPECT_EQ(Tile(0, "/mnt/nas")->ImageIndex, closed);
    EXPECT_EQ(Tile(3, "/srv/a")->ImageIndex, closed);
    ASSERT_TRUE(Settle());
    // Detaches the folder list before the local object is destroyed at the end of the test.
    Controller->SetShellFolders(nullptr);
}

TEST_F(HomeViewTest, HomeCommandAndSelectionFeedTheStatusBar)
{
    SetRecent({"/srv/a"});
    ASSERT_TRUE(Settle());
    // With the home view hidden, the home command shows it once and, with nothing selected, leaves
    // both panels empty.
    Window.HomeViewShown = false;
    Controller->ActHomepageExecute();
    EXPECT_EQ(Window.ShowHomeViewCalls, 1);
    EXPECT_EQ(Window.Panels[0], "");
    EXPECT_EQ(Window.Panels[1], "");

    View().SetSelected(Tile(0, "/home"));
    EXPECT_EQ(Window.Panels[0], "home (/home)");
    // Text put in the second panel from outside is cleared by the home command, while the first
    // panel keeps the selected tile's caption.
    Window.Panels[1] = "1.5 s";
    Controller->ActHomepageExecute();
    EXPECT_EQ(Window.Panels[0], "home (/home)");
    EXPECT_EQ(Window.Panels[1], "");
    // A rebuild keeps the selected tile and its caption.
    Controller->RefreshFavoriteItems();
    EXPECT_EQ(Window.Panels[0], "home (/home)");
    View().SetSelected(nullptr);
    EXPECT_EQ(Window.Panels[0], "");

    // With the grid in front the panel shows the grid's folder; the home
    // view's selection and rebuilds leave it alone.
    View().SetSelected(Tile(3, "/srv/a"));
    // Marks the grid as in front; from now on neither selection nor rebuild may write the first
    // panel.
    Window.HomeViewShown = false;
    Window.Panels[0] = "/srv/a/sub";
    Controller->RefreshFavoriteItems();
    View().SetSelected(Tile(0, "/"));
    EXPECT_EQ(Window.Panels[0], "/srv/a/sub");
    ASSERT_TRUE(Settle());
}

TEST_F(HomeViewTest, OpeningATileShowsItsFolderWithoutRescan)
{
    SetRecent({"/srv/a", "/home/user/docs"});
    ASSERT_TRUE(Settle());
    const struct
    {
        int Group;
        std::string Path;
        bool DoubleClick;
    } rows[] = {
        {0, "/mnt/nas", false},
        {1, "/media/user/USB", true},
        {3, "/srv/a", false},
        {3, "/home/user/docs", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Path);
        Window.ShownPaths.clear();
        TFileListItem* tile = Tile(row.Group, row.Path);
        ASSERT_NE(tile, nullptr);
        // Both ways of opening must show the tile's path once, with the flag false, matching the
        // test's claim of no rescan.
        if (row.DoubleClick) {
            // A real double click: press and release, then the double-click event.
            const QPoint centre = View().ItemRect(tile).center();
            QTest::mouseClick(View().viewport(), Qt::LeftButton, {}, centre);
            QTest::mouseDClick(View().viewport(), Qt::LeftButton, {}, centre);
        } else {
            View().SetSelected(tile);
            QTest::keyClick(&View(), Qt::Key_Return);
        }
        const std::vector<std::pair<std::string, bool>> expected = {{row.Path, false}};
        EXPECT_EQ(Window.ShownPaths, expected);
    }
}

TEST_F(HomeViewTest, DrivesComingAndGoingRebuildAndAreLogged)
{
    // The notifier must be watching; each CheckMountTable then reads the mount info that the row
    // wrote through Files.
    Controller->StartChangeNotifier();
    TSHChangeNotify& notifier = Controller->ShellChangeNotifier();
    ASSERT_TRUE(notifier.IsWatching());
    Controller->RefreshFavoriteItems();

    const struct
    {
        const char* Mounts;
        std::string Log;
        std::vector<std::string> Tiles;
        QString Drives, Removables;
    } rows[] = {
        {"27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "28 27 8:2 / /home rw - ext4 /dev/sda2 rw\n"
         "31 27 0:50 / /mnt/nas rw - nfs4 server:/export rw\n"
         "40 27 8:17 / /media/user/USB rw - vfat /dev/sdb1 rw\n"
         "41 27 8:18 / /media/user/CARD rw - vfat /dev/sdb2 rw\n",
         "Drive added: /media/user/CARD",
         {"/", "/home", "/mnt/nas", "/media/user/USB", "/media/user/CARD"},
         "Drives (3)",
         "Removable Media (2)"},
        {"27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
         "28 27 8:2 / /home rw - ext4 /dev/sda2 rw\n"
         "40 27 8:17 / /media/user/USB rw - vfat /dev/sdb1 rw\n"
         "41 27 8:18 / /media/user/CARD rw - vfat /dev/sdb2 rw\n",
         "Drive removed: /mnt/nas",
         {"/", "/home", "/media/user/USB", "/media/user/CARD"},
         "Drives (2)",
         "Removable Media (2)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Log);
        const int before = Rebuilds();
        Files.WriteMountInfo(row.Mounts);
        notifier.CheckMountTable();
        EXPECT_EQ(Rebuilds(), before + 1);
        EXPECT_EQ(TilePaths(View()), row.Tiles);
        EXPECT_EQ(View().GroupHeader(0), row.Drives);
        EXPECT_EQ(View().GroupHeader(1), row.Removables);
        const std::vector<std::string> logged = LogLinesWith(row.Log);
        ASSERT_EQ(logged.size(), 1u);
        // Exactly one log line per change, and it ends with the fixed level and source text
        // followed by the message.
        EXPECT_TRUE(logged[0].ends_with(" INFO Quorvex  - " + row.Log)) << logged[0];
        // The log line follows the rebuild.
        EXPECT_TRUE(FCapture.Lines().back().ends_with(row.Log));
    }

    // Answering the log-off query, even with a veto, keeps the drives watched.
    notifier.OnEndSessionQuery = [](TSHChangeNotify*, bool& ACanEnd) { ACanEnd = false; };
    EXPECT_FALSE(notifier.QueryEndSession());
    EXPECT_TRUE(notifier.IsWatching());
    Files.WriteMountInfo(rows[0].Mounts);
    notifier.CheckMountTable();
    EXPECT_EQ(LogLinesWith("Drive added: /mnt/nas").size(), 1u);
    ASSERT_TRUE(Settle());
}

// Swaps in a message box handler for its lifetime, records each question's kind and text, answers
// with Yes and puts the previous handler back on destruction. Copying is deleted so the previous
// handler is restored only once. FPrevious is declared first, so it is set before Yes; the lambda
// reads Yes only when called, so this order holds.
class TAnswers
{
public:
    explicit TAnswers(bool AYes)
        : FPrevious(SetMessageBoxHandler([this](TMessageBoxKind AKind, const QString&, const QString& AMsg) {
              Kinds.push_back(AKind);
              Questions.push_back(AMsg);
              return Yes;
          })),
          Yes(AYes)
    {
    }
    ~TAnswers() { SetMessageBoxHandler(FPrevious); }
    TAnswers(const TAnswers&) = delete;
    TAnswers& operator=(const TAnswers&) = delete;

private:
    TMessageBoxHandler FPrevious;

public:
    bool Yes;
    std::vector<TMessageBoxKind> Kinds;
    QStringList Questions;
};

TEST_F(HomeViewTest, RemovingInvalidRecentItemsAsksForTheMissingOnesAndRemovesThem)
{
    // The second list names the folders that the fake disks report as missing; one of them
    // contains a newline.
    SetRecent({"/srv/a", "/srv/gone1", "/srv/b", "/srv/gone\n2"}, {"/srv/gone1", "/srv/gone\n2"});
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Window.RemoveInvalidEnabled, true);
    const QString question = "Do you really want to remove the following invalid entries?";
    const std::vector<std::string> all = {"/srv/a", "/srv/gone1", "/srv/b", "/srv/gone\n2"};

    {
        TAnswers no(false);
        Controller->ActionRemoveInvalidRecentItemsExecute();
        ASSERT_EQ(no.Questions.size(), 1);
        EXPECT_EQ(no.Kinds[0], mbkConfirmation);
        // One line per missing folder, in list order, control characters shown.
        EXPECT_EQ(no.Questions[0], question + "\n/srv/gone1\n/srv/gone\u240A2");
        EXPECT_EQ(Recent().Entries(), all);
    }
    {
        TAnswers yes(true);
        // Answering yes removes both missing folders and rebuilds exactly once.
        const int before = Rebuilds();
        Controller->ActionRemoveInvalidRecentItemsExecute();
        EXPECT_EQ(Recent().Entries(), (std::vector<std::string>{"/srv/a", "/srv/b"}));
        EXPECT_EQ(Rebuilds(), before + 1);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Window.RemoveInvalidEnabled, false);
        // The last tile is the oldest remaining entry, /srv/a.
        EXPECT_EQ(TilePaths(View()).back(), "/srv/a");
    }
    {
        // Nothing missing: the bare question, and Yes removes nothing.
        TAnswers yes(true);
        Controller->ActionRemoveInvalidRecentItemsExecute();
        ASSERT_EQ(yes.Questions.size(), 1);
        EXPECT_EQ(yes.Questions[0], question);
        EXPECT_EQ(Recent().Count(), 2);
        // The tests that rebuild asked are answered before the disk changes.
        ASSERT_TRUE(Settle());
    }
    // A folder deleted outside: the next rebuild finds it.
    Disks.SetFolder("/srv/b", false);
    Controller->ShellFoldersChange();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Window.RemoveInvalidEnabled, true);
    EXPECT_TRUE(Controller->HasInvalidRecentItems());
}

TEST_F(HomeViewTest, AScannedFolderJoinsTheRecentFoldersUnlessDriveRootOrGone)
{
    Disks.SetFolder("/srv/projects/new", true);
    Disks.SetFolder("/srv/older", true);
    Disks.SetFolder("/home", true);
    // Rejected: the root, drive roots with or without a trailing separator, a mounted removable, a
    // folder that does not exist, a relative path and an empty path.
    const char* const ignored[] = {"/", "/home", "/home/", "/media/user/USB", "/srv/vanished", "relative/dir",
                                   ""};
    Controller->AddRecentFolder("/srv/older");
    for (const char* path : ignored)
        Controller->AddRecentFolder(path);
    // The trailing separator is dropped, so the entry is stored as /srv/projects/new.
    Controller->AddRecentFolder("/srv/projects/new/");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Recent().Entries(), (std::vector<std::string>{"/srv/older", "/srv/projects/new"}));
    // Newest first on the home view.
    const std::vector<std::string> tiles = TilePaths(View());
    ASSERT_GE(tiles.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(tiles.end() - 2, tiles.end()),
              (std::vector<std::string>{"/srv/projects/new", "/srv/older"}));

    // A folder already listed moves to the front again.
    Controller->AddRecentFolder("/srv/older");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Recent().Entries(), (std::vector<std::string>{"/srv/projects/new", "/srv/older"}));
}

// Records whether the tile view still held it when it was freed.
class TWatchedPainter : public TQxBarChartPainter
{
public:
    TWatchedPainter(TFavoriteListView& AView, int& ALentWhenFreed)
        : FView(AView), FLentWhenFreed(ALentWhenFreed)
    {
    }
    ~TWatchedPainter() override
    {
        if (FView.PercentBarPainter() == this)
            ++FLentWhenFreed;
    }
    void DrawBar(TQxCanvas&, TRect, const QString&, double) override {}
    void DrawSelectedBar(TQxCanvas&, TRect, const QString&, double) override {}

private:
    TFavoriteListView& FView;
    int& FLentWhenFreed;
};

TEST_F(HomeViewTest, TheLentPainterIsReplacedBeforeTheOldOneIsFreed)
{
    int lentWhenFreed = 0;
    std::unique_ptr<TQxBarChartPainter> owned;
    Controller->ReplacePercentBarPainter(owned, std::make_unique<TWatchedPainter>(View(), lentWhenFreed));
    EXPECT_EQ(View().PercentBarPainter(), owned.get());
    // The raw pointer is kept to compare against after ownership has moved into owned.
    TQxBarChartPainter* second = new TWatchedPainter(View(), lentWhenFreed);
    Controller->ReplacePercentBarPainter(owned, std::unique_ptr<TQxBarChartPainter>(second));
    EXPECT_EQ(owned.get(), second);
    EXPECT_EQ(View().PercentBarPainter(), second);
    Controller->ReplacePercentBarPainter(owned, nullptr);
    EXPECT_EQ(View().PercentBarPainter(), nullptr);
    EXPECT_EQ(owned, nullptr);
    // Zero means each old painter was freed only after the view already held its successor or
    // nullptr.
    EXPECT_EQ(lentWhenFreed, 0);
}

TEST_F(HomeViewTest, FolderDisplayNameIgnoresATrailingSeparator)
{
    const struct
    {
        std::string Path;
        QString Name;
    } rows[] = {
        {"/media/user/USB/", "STICK (/media/user/USB)"},
        {"/media/user/USB", "STICK (/media/user/USB)"},
        {"/srv/projects/", "projects"},
        {"/", "/"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Controller->GetFolderDisplayName(row.Path), row.Name) << row.Path;
}

} // namespace
