// The main window's home view and path bar: the window starts on the home
// view, a tile opens its folder, the path bar names it and leads back, scans
// join the recent folders, and drives that come and go rebuild the tiles.
#include "tests/support/SupportScanWindow.h"

#include "app/FileCommands.h"
#include "app/HomeViewController.h"
#include "app/PathBarController.h"
#include "app/WindowState.h"
#include "controls/FavoriteListView.h"
#include "controls/MRUDirList.h"
#include "controls/PathMenu.h"
#include "controls/QxBarChartPainter.h"
#include "controls/ScrollPopup.h"
#include "controls/gwPathViewer.h"
#include "shell/SHChangeNotify.h"
#include "tests/support/SupportMountFixture.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QStackedWidget>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

const bool HomeReady = UseTemporaryHome();

using TStrings = std::vector<std::string>;

// The root on a local disk and a USB stick; a pseudo file system that is no drive.
std::string Mounts(const std::string& AExtra = {})
{
    return "21 27 0:20 / /proc rw - proc proc rw\n"
           "27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
           "40 27 8:17 / /media/user/USB rw - vfat /dev/sdb1 rw\n" +
           AExtra;
}

// Recent folders in the ini file, oldest first, as the window stores them.
void StoreRecentFolders(const TStrings& AFolders)
{
    TMRUDirList list;
    for (const std::string& folder : AFolders)
        list.AddDirectory(folder);
    TSettings::GetInstance()->SaveSettingStr(TWindowStateStore::MruDirListKey,
                                             u'\'' + list.CommaText() + u'\'');
}

class HomeWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Files.Disk("sda", false, {{"8:1", "sda1"}});
        Files.Disk("sdb", true, {{"8:17", "sdb1"}, {"8:18", "sdb2"}});
        Files.Disk("sdc", false, {{"8:32", "sdc1"}});
        Files.WriteMountInfo(Mounts());
        for (const char* folder : {"one/sub", "two", "three", "a/b/c"})
            Tree.Folder(folder);
        Tree.File("a/b/c/f.bin", 10);
        Tree.File("a/g.bin", 20);
    }
    void TearDown() override { Window.reset(); }

    // The window over recent folders stored oldest first.
    void Start(const TStrings& ARecent)
    {
        StoreRecentFolders(ARecent);
        Window = MakeMainWindow();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    }

    TFavoriteListView& View() const { return *Window->HomeView().ListViewFavorites(); }
    TgwPathViewer& Bar() const { return *Window->PathViewer(); }
    bool HomeInFront() const
    {
        return Window->IsHomeViewShown() && View().isVisible() && !Window->VirtualFileTree()->isVisible();
    }
    bool GridInFront() const
    {
        return !Window->IsHomeViewShown() && !View().isVisible() && Window->VirtualFileTree()->isVisible() &&
               Window->VirtualFileTree()->isEnabled();
    }
    // Tile paths of a group in display order.
    TStrings Tiles(int AGroup) const
    {
        TStrings paths;
        for (const TFileListItem* item : View().DisplayOrder())
            if (item->GroupID == AGroup)
                paths.push_back(item->Path);
        return paths;
    }
    TFileListItem* Tile(const std::string& APath) const
    {
        for (TFileListItem* item : View().DisplayOrder())
            if (item->Path == APath)
                return item;
        return nullptr;
    }
    // The parts the path bar shows for a folder of the tree.
    TStrings PartsOf(const std::string& AFolder) const
    {
        TStrings parts{"Home", "/"};
        for (const QString& name : QString::fromStdString(AFolder).split(u'/', Qt::SkipEmptyParts))
            parts.push_back(name.toStdString());
        return parts;
    }
    // A click on a part's text (or its arrow), as the mouse gives it.
    void ClickPart(int APart, bool AArrow = false)
    {
        std::optional<QPoint> at;
        for (const TPathSegment& s : Bar().Segments())
            if (s.PartIndex == APart && s.IsArrow == AArrow && !s.IsFirstArrow)
                at = QPoint((s.Left + s.Right) / 2, Bar().height() / 2);
        ASSERT_TRUE(at.has_value()) << "part " << APart << " not shown";
        for (QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent event(type, QPointF(*at), QPointF(Bar().mapToGlobal(*at)), button, held,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(&Bar(), &event);
        }
    }
    void OpenTile(const std::string& APath)
    {
        TFileListItem* tile = Tile(APath);
        ASSERT_NE(tile, nullptr) << APath;
        // A real double click: press and release, then the double-click event.
        const QPoint at = View().ItemRect(tile).center();
        QTest::mouseClick(View().viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(View().viewport(), Qt::LeftButton, {}, at);
    }
    // The paths of the open path-bar popup's lines.
    TStrings PopupPaths() const
    {
        TStrings paths;
        if (TScrollPopupMenu* menu = Window->PathBar().PopupMenu())
            for (int i = 0; i < menu->Count(); ++i)
                paths.push_back(qobject_cast<TPathMenuItem*>(menu->Item(i))->Path());
        return paths;
    }
    const TStrings& Recent() const { return Window->HomeView().MRUDirList().Entries(); }

    TMountFixtureFiles Files;
    TTempTree Tree;
    DebugCapture Capture;
    std::unique_ptr<TFormMain> Window;
};

TEST_F(HomeWindowTest, StartsOnTheHomeViewWithTheDrivesAndTheStoredRecentFolders)
{
    Start({Tree.Path("one"), Tree.Path("two"), Tree.Path("three")});
    EXPECT_TRUE(HomeInFront());
    EXPECT_FALSE(Window->VirtualFileTree()->isEnabled()) << "the grid waits behind the home view";
    EXPECT_TRUE(View().hasFocus());
    EXPECT_EQ(Tiles(TFavoriteListView::GroupDrives), TStrings{"/"});
    EXPECT_EQ(Tiles(TFavoriteListView::GroupRemovables), TStrings{"/media/user/USB"});
    EXPECT_EQ(Tiles(TFavoriteListView::GroupRecent),
              (TStrings{Tree.Path("three"), Tree.Path("two"), Tree.Path("one")}));
    EXPECT_EQ(Bar().PathParts(), TStrings{"Home"});
    EXPECT_TRUE(Window->Action("ActHomepage")->isEnabled());
    EXPECT_FALSE(Window->Action("ActionRemoveInvalidRecentItems")->isEnabled());
    // The drive tiles draw their bars with the grid's percentage painter,
    // also after the painter was replaced.
    ASSERT_NE(View().PercentBarPainter(), nullptr);
    std::unique_ptr<TQxBarChartPainter> painter = DefaultBarChartPainterClass()->Create();
    TQxBarChartPainter* lent = painter.get();
    Window->TreeContent().SetPercentBarPainter(std::move(painter));
    EXPECT_EQ(View().PercentBarPainter(), lent);
}

// A right click on a tile shows the context menu of its folder.
TEST_F(HomeWindowTest, ATilesContextMenuIsThatOfItsFolder)
{
    Start({Tree.Path("one"), Tree.Path("two")});
    std::vector<TStrings> shown;
    TFileCommands::TLayers layers;
    layers.MenuSources.Applications = [](const std::string&) { return std::vector<TGioApplication>(); };
    layers.MenuSources.FileManagerHasProperties = [] { return false; };
    layers.ExecMenu = [&](QMenu&, const TContextMenuModel& AModel, const QPoint&) -> QAction* {
        shown.push_back(AModel.Paths);
        return nullptr;
    };
    Window->FileCommands().SetLayers(layers);
    const QPoint at = View().ItemRect(Tile(Tree.Path("one"))).center();
    QTest::mouseClick(View().viewport(), Qt::LeftButton, {}, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, View().viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(View().viewport(), &event);
    EXPECT_EQ(shown, std::vector<TStrings>{TStrings{Tree.Path("one")}});
    EXPECT_TRUE(HomeInFront());
}

// A folder on the command line is shown as a tile's folder is: the tree grid
// in front with the folder's scan, the path bar naming its parts; the folder
// joins the recent folders, and opening its tile later shows the finished
// tree without a new scan.
TEST_F(HomeWindowTest, AFolderOnTheCommandLineIsShownInFrontWithItsScan)
{
    StoreRecentFolders({});
    Window = std::make_unique<TFormMain>(std::vector<std::string>{"quorvex", Tree.Path("a")});
    Window->show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return Window->ScanControl().RootNode() != nullptr; }));
    EXPECT_EQ(Window->ScanControl().RootNode()->Name(), Tree.Path("a"));
    EXPECT_TRUE(GridInFront());
    EXPECT_TRUE(Window->VirtualFileTree()->isEnabled());
    EXPECT_TRUE(Window->VirtualFileTree()->hasFocus());
    EXPECT_EQ(Bar().PathParts(), PartsOf(Tree.Path("a")));
    ASSERT_TRUE(WaitForScansEnded(*Window));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Recent().size() == 1; }));
    EXPECT_EQ(Recent(), TStrings{Tree.Path("a")});
    EXPECT_EQ(Tiles(TFavoriteListView::GroupRecent), TStrings{Tree.Path("a")});

    Window->Action("ActHomepage")->trigger();
    OpenTile(Tree.Path("a"));
    EXPECT_TRUE(GridInFront());
    EXPECT_EQ(Bar().PathParts(), PartsOf(Tree.Path("a")));
    EXPECT_EQ(EndedMainScans(Capture), 1);
    EXPECT_TRUE(Window->ScanControl().ScanThreads()->IsEmpty());
}

TEST_F(HomeWindowTest, ATileOpensItsFolderAndThePathBarNamesItsParts)
{
    Start({Tree.Path("two"), Tree.Path("a")});
    OpenTile(Tree.Path("a"));
    EXPECT_TRUE(GridInFront());
    ASSERT_NE(Window->ScanControl().RootNode(), nullptr);
    EXPECT_EQ(Window->ScanControl().RootNode()->Name(), Tree.Path("a"));
    EXPECT_EQ(Bar().PathParts(), PartsOf(Tree.Path("a")));
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(Window->ScanControl().RootNode()->GetSize(), 30);
    EXPECT_EQ(EndedMainScans(Capture), 1);
}

TEST_F(HomeWindowTest, TheHomePartAndAltHomeBringTheHomeViewBack)
{
    Start({Tree.Path("a")});
    const struct
    {
        const char* How;
        std::function<void()> GoHome;
    } ways[] = {
        {"the Home part of the path bar", [this] { ClickPart(0); }},
        {"Alt+Home", [this] { QTest::keyClick(Window.get(), Qt::Key_Home, Qt::AltModifier); }},
        {"the Home command", [this] { Window->Action("ActHomepage")->trigger(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.How);
        Window->ScanControl().ShowPath(Tree.Path("a"), false);
        ASSERT_TRUE(WaitForScansEnded(*Window));
        ASSERT_TRUE(GridInFront());
        ASSERT_EQ(Bar().PathParts(), PartsOf(Tree.Path("a")));
        View().SetSelected(Tile(Tree.Path("a")));
        way.GoHome();
        EXPECT_TRUE(HomeInFront());
        EXPECT_TRUE(View().hasFocus());
        EXPECT_EQ(Bar().PathParts(), TStrings{"Home"});
        // Panel 0 names the selected tile, panel 1 (the scan time) is cleared.
        EXPECT_EQ(Window->StatusPanelText(0), QString::fromStdString(Tree.Path("a")));
        EXPECT_EQ(Window->StatusPanelText(1), QString());
    }
}

TEST_F(HomeWindowTest, AParentPartShowsItsFolderFromTheFinishedTree)
{
    Start({});
    Window->ScanControl().ShowPath(Tree.Path(), false);
    ASSERT_TRUE(WaitForScansEnded(*Window));
    TRootNode* root = Window->ScanControl().RootNode();
    Window->ScanControl().ShowPath(Tree.Path("a/b/c"), false);
    ASSERT_EQ(Bar().PathParts(), PartsOf(Tree.Path("a/b/c")));
    EXPECT_EQ(Window->TreeContent().PaintNode(), NodeAt(*Window, Tree.Path("a/b/c")));

    // The part of "a" is two before the last one.
    ClickPart(int(Bar().PathParts().size()) - 3);
    EXPECT_EQ(Bar().PathParts(), PartsOf(Tree.Path("a")));
    EXPECT_EQ(Window->ScanControl().RootNode(), root) << "shown from the tree";
    EXPECT_TRUE(Window->ScanControl().ScanThreads()->IsEmpty());
    EXPECT_EQ(Window->TreeContent().PaintNode(), NodeAt(*Window, Tree.Path("a")));
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Quorvex - ") + QString::fromStdString(Tree.Path("a")));
    EXPECT_EQ(EndedMainScans(Capture), 1);
    EXPECT_TRUE(GridInFront());
}

// The arrows open their popups (the bar keeps its parts: no editing starts
// while the popup takes the focus); a line shows its folder.
TEST_F(HomeWindowTest, PathBarArrowsListTheTilesAndTheSubFoldersAndALineShowsItsFolder)
{
    Start({Tree.Path("one"), Tree.Path("two")});
    Window->ScanControl().ShowPath(Tree.Path(), false);
    ASSERT_TRUE(WaitForScansEnded(*Window));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Recent().size() == 3; }));
    const int last = int(Bar().PathParts().size()) - 1;
    const struct
    {
        const char* Arrow;
        int Part;
        TStrings Lines;
    } arrows[] = {
        {"after Home", 0, {"/", "/media/user/USB", Tree.Path(), Tree.Path("two"), Tree.Path("one")}},
        {"after the scanned folder",
         last,
         {Tree.Path("a"), Tree.Path("one"), Tree.Path("three"), Tree.Path("two")}},
    };
    for (const auto& arrow : arrows) {
        SCOPED_TRACE(arrow.Arrow);
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        Bar().setFocus();
        ASSERT_TRUE(Bar().hasFocus());
        ClickPart(arrow.Part, true);
        // A folder's sub-folders are listed in the background.
        ASSERT_TRUE(ProcessEventsUntil([&] { return Window->PathBar().PopupMenu() != nullptr; }));
        TScrollPopupMenu* menu = Window->PathBar().PopupMenu();
        ASSERT_TRUE(menu != nullptr && menu->Form() != nullptr);
        EXPECT_TRUE(menu->Form()->isVisible());
        EXPECT_FALSE(Bar().InEdit());
        TStrings lines = PopupPaths();
        if (arrow.Part > 0)
            std::sort(lines.begin(), lines.end()); // the file system's order
        EXPECT_EQ(lines, arrow.Lines);
        // Escape closes the popup; the bar takes its state back.
        QTest::keyClick(menu->Form()->ListBox(), Qt::Key_Escape);
        EXPECT_FALSE(menu->Form() != nullptr && menu->Form()->isVisible());
        ASSERT_TRUE(ProcessEventsUntil([&] { return Window->PathBar().PopupMenu() == nullptr; }));
    }
    // A line of the sub-folder popup shows its folder from the tree.
    ClickPart(last, true);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Window->PathBar().PopupMenu() != nullptr; }));
    TScrollPopupMenu* menu = Window->PathBar().PopupMenu();
    for (int i = 0; i < menu->Count(); ++i)
        if (qobject_cast<TPathMenuItem*>(menu->Item(i))->Path() == Tree.Path("a")) {
            menu->Item(i)->trigger();
            break;
        }
    EXPECT_EQ(Bar().PathParts(), PartsOf(Tree.Path("a")));
    EXPECT_EQ(Window->TreeContent().PaintNode(), NodeAt(*Window, Tree.Path("a")));
    EXPECT_EQ(EndedMainScans(Capture), 1);
}

TEST_F(HomeWindowTest, ScansJoinTheRecentFoldersNewestFirstButDriveRootsAndMissingFoldersDoNot)
{
    // The folder "two" is a drive of its own.
    Files.WriteMountInfo(Mounts("50 27 8:32 / " + Tree.Path("two") + " rw - ext4 /dev/sdc1 rw\n"));
    Start({Tree.Path("one")});
    for (const std::string& folder :
         {Tree.Path("three"), Tree.Path("two"), Tree.Path("missing"), Tree.Path("a")}) {
        Window->ScanControl().ScanDir(folder);
        ASSERT_TRUE(WaitForScansEnded(*Window)) << folder;
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return Recent().size() == 3; }));
    // Every existence test has answered: nothing else joins.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Window->HomeView().PathProbe().PendingCount() == 0; }));
    EXPECT_EQ(Recent(), (TStrings{Tree.Path("one"), Tree.Path("three"), Tree.Path("a")}));
    EXPECT_EQ(Tiles(TFavoriteListView::GroupRecent),
              (TStrings{Tree.Path("a"), Tree.Path("three"), Tree.Path("one")}));
    EXPECT_TRUE(HomeInFront()) << "a scan alone leaves the home view in front";
    EXPECT_EQ(Bar().PathParts(), TStrings{"Home"});

    // Kept for the next start.
    Window.reset();
    TMRUDirList stored;
    stored.SetCommaText(
        TSettings::GetInstance()->ReadSettingStr(TWindowStateStore::MruDirListKey, QString()));
    EXPECT_EQ(stored.Entries(), (TStrings{Tree.Path("one"), Tree.Path("three"), Tree.Path("a")}));
}

TEST_F(HomeWindowTest, DrivesThatComeAndGoRebuildTheTiles)
{
    Start({Tree.Path("one")});
    TSHChangeNotify& notifier = Window->HomeView().ShellChangeNotifier();
    ASSERT_TRUE(notifier.IsWatching());
    const struct
    {
        const char* What;
        std::string Mounts;
        TStrings Drives, Removables;
    } rows[] = {
        {"a stick plugged in",
         Mounts("41 27 8:18 / /media/user/CARD rw - vfat /dev/sdb2 rw\n"),
         {"/"},
         {"/media/user/USB", "/media/user/CARD"}},
        {"a disk mounted, the stick gone",
         "27 1 8:1 / / rw - ext4 /dev/sda1 rw\n28 27 8:32 / /srv rw - ext4 /dev/sdc1 rw\n",
         {"/", "/srv"},
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.What);
        Files.WriteMountInfo(row.Mounts);
        notifier.CheckMountTable();
        ASSERT_TRUE(ProcessEventsUntil([&] {
            return Tiles(TFavoriteListView::GroupDrives) == row.Drives &&
                   Tiles(TFavoriteListView::GroupRemovables) == row.Removables;
        }));
        EXPECT_EQ(Tiles(TFavoriteListView::GroupRecent), TStrings{Tree.Path("one")});
    }
}

} // namespace

namespace {

// The tiles draw the background shapes as the grid does, also after the
// settings change.
TEST_F(HomeWindowTest, TheHomeViewFollowsTheBackgroundShapeSetting)
{
    Start({});
    TSettings* settings = TSettings::GetInstance();
    for (bool shapes : {false, true}) {
        settings->SetPaintOption(poPaintBackgroundShape, shapes);
        Window->ApplySettings();
        EXPECT_EQ(View().PaintBackgroundShape(), shapes);
    }
}

} // namespace
