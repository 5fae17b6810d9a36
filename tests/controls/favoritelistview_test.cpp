/*
 * Widget tests for the favourites view: tiles grouped under headers, keyboard and mouse
 * navigation, the open, select and popup callbacks, and the drive usage bars it paints. The
 * fixture shows a 600 by 420 view and fills it through AddItem between BeginUpdate and EndUpdate;
 * tests then look tiles up again by path. Bars are checked through a painter that only records its
 * calls, collected by grabbing the viewport.
 */
#include "controls/FavoriteListView.h"
#include "controls/QxBarChartPainter.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Records what the view asks it to draw, and draws nothing.
class TRecordingPainter : public TQxBarChartPainter
{
public:
    // One recorded DrawBar call: the text, the value passed as APercent, and the target rectangle.
    struct TCall
    {
        QString Text;
        double Ratio;
        TRect Rect;
    };
    std::vector<TCall> Calls;
    void DrawBar(TQxCanvas&, TRect APaintRect, const QString& AText, double APercent) override
    {
        Calls.push_back({AText, APercent, APaintRect});
    }
    // Selected bars are recorded just like normal ones, so a selection does not change what Paint
    // returns.
    void DrawSelectedBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText, double APercent) override
    {
        DrawBar(ACanvas, APaintRect, AText, APercent);
    }
};

// Describes one tile for Add; Free defaults to -1, which DriveUsedPercent treats as unknown, so a
// tile given only a group and a path has no usage.
struct TTile
{
    int Group;
    std::string Path;
    int64_t Total = 0;
    int64_t Free = -1;
    QStringList SubItems = {};
};

class FavoriteViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        FView.resize(600, 420); // two columns of tiles
        FView.show();
    }
    // Copies a tile description into a new view item and returns it; the caption and the path are
    // both the tile's path.
    TFileListItem* Add(const TTile& tile)
    {
        TFileListItem* item = FView.AddItem();
        item->Caption = QString::fromStdString(tile.Path);
        item->Path = tile.Path;
        item->GroupID = tile.Group;
        item->TotalSize = tile.Total;
        item->FreeSize = tile.Free;
        item->SubItems = tile.SubItems;
        return item;
    }
    // Three fixed drives, one removable and three recent folders, added
    // interleaved as an owner might.
    void FillMachine()
    {
        // The whole fill sits in one update bracket; the selection test nests this bracket inside
        // an outer one.
        FView.BeginUpdate();
        Add({3, "/home/user/projects"});
        // The only tile with sub-items: 25 free of 100 gives 75 % used.
        Add({0, "/", 100, 25, {"75 %", "", "25 B free of 100 B"}});
        Add({1, "/media/usb", 50, 10});
        Add({0, "/home", 200, 100});
        Add({3, "/srv/data"});
        Add({0, "/mnt/nas", 1000, 999});
        Add({3, "/tmp/build"});
        FView.EndUpdate();
    }
    TFileListItem* ByPath(const std::string& path) { return FView.FindItemByPath(path); }
    std::string SelectedPath() { return FView.Selected() ? FView.Selected()->Path : std::string("<none>"); }

    TFavoriteListView FView;
};

// The used share is (Total - Free) / Total * 100, rounded half to even, and has no value when
// Total is not positive, Free is negative or Free exceeds Total; e.g. 200 with 3 free gives 98.5,
// so 98. The ratio exists exactly when the percent does.
TEST(DriveUsage, RatioAndPercentOnlyForSoundSizes)
{
    const struct
    {
        int64_t Total, Free;
        std::optional<int> Percent;
    } rows[] = {
        {100, 25, 75},         {100, 100, 0},           {100, 0, 100},
        {0, 0, std::nullopt},  {100, -1, std::nullopt}, {100, 101, std::nullopt},
        {-5, 0, std::nullopt}, {200, 1, 100}, // 99.5 rounds to the even 100
        {200, 3, 98},                         // 98.5 rounds to the even 98
        {INT64_MAX, 0, 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.Total << " " << row.Free);
        EXPECT_EQ(DriveUsedPercent(row.Total, row.Free), row.Percent);
        EXPECT_EQ(DriveUsedRatio(row.Total, row.Free).has_value(), row.Percent.has_value());
    }
    EXPECT_DOUBLE_EQ(*DriveUsedRatio(100, 25), 0.75);
}

// A positive count adds " (n)" to the header, zero or a negative count leaves the bare name, the
// network group never shows a count, and an unknown group gets an empty header.
TEST_F(FavoriteViewTest, GroupHeadersCarryCounts)
{
    const struct
    {
        int Group, Count;
        QString Header;
    } rows[] = {
        {0, 3, "Drives (3)"},          {3, 0, "Recent Folders"},
        {1, -2, "Removable Media"},    {2, 5, "Network Locations"}, // never counted
        {1, 1, "Removable Media (1)"},
    };
    for (const auto& row : rows) {
        FView.SetGroupCount(row.Group, row.Count);
        EXPECT_EQ(FView.GroupHeader(row.Group), row.Header) << row.Group;
    }
    FView.SetGroupCount(9, 4);
    EXPECT_EQ(FView.GroupHeader(9), QString());
}

TEST_F(FavoriteViewTest, LayoutGroupsTilesUnderTheirHeadersInOrder)
{
    FillMachine();
    // Tiles are shown by group (drives, removable, recent) and in insertion order within a group,
    // whatever order they were added in.
    const std::vector<std::string> order = {
        "/", "/home", "/mnt/nas", "/media/usb", "/home/user/projects", "/srv/data", "/tmp/build"};
    std::vector<std::string> shown;
    for (TFileListItem* item : FView.DisplayOrder())
        shown.push_back(item->Path);
    EXPECT_EQ(shown, order);

    // The network group has no tiles here, so it gets no header rectangle.
    EXPECT_TRUE(FView.GroupHeaderRect(TFavoriteListView::GroupNetwork).isNull())
        << "empty group has no header";
    const QRect drives = FView.GroupHeaderRect(0);
    const QRect removables = FView.GroupHeaderRect(1);
    const QRect recent = FView.GroupHeaderRect(3);
    ASSERT_FALSE(drives.isNull());
    ASSERT_FALSE(removables.isNull());
    ASSERT_FALSE(recent.isNull());
    EXPECT_LT(drives.bottom(), removables.top());
    EXPECT_LT(removables.bottom(), recent.top());

    const auto rect = [&](const std::string& path) { return FView.ItemRect(ByPath(path)); };
    // Two columns: the third drive wraps into a second row.
    EXPECT_EQ(rect("/").top(), rect("/home").top());
    EXPECT_LT(rect("/").right(), rect("/home").left());
    EXPECT_EQ(rect("/mnt/nas").left(), rect("/").left());
    EXPECT_GT(rect("/mnt/nas").top(), rect("/").bottom());
    // Each group's tiles lie between its own header and the next one.
    EXPECT_GT(rect("/").top(), drives.bottom());
    EXPECT_LT(rect("/mnt/nas").bottom(), removables.top());
    EXPECT_GT(rect("/media/usb").top(), removables.bottom());
    EXPECT_LT(rect("/media/usb").bottom(), recent.top());
    for (const std::string& path : order) {
        // Hit testing maps each tile's centre back to that tile and a header's centre to no tile.
        EXPECT_EQ(FView.ItemAt(rect(path).center()), ByPath(path)) << path;
        EXPECT_EQ(FView.ItemAt(drives.center()), nullptr);
    }
}

TEST_F(FavoriteViewTest, KeyboardMovesBetweenTilesSkippingHeaders)
{
    FillMachine();
    FView.setFocus();
    const struct
    {
        Qt::Key Key;
        std::string Then;
    } steps[] = {
        {Qt::Key_Down, "/"}, // nothing selected: the first tile
        {Qt::Key_Right, "/home"},
        {Qt::Key_Down, "/mnt/nas"},    // nearest tile of the row below
        {Qt::Key_Right, "/media/usb"}, // into the next group
        {Qt::Key_Down, "/home/user/projects"},
        {Qt::Key_Right, "/srv/data"},
        {Qt::Key_Up, "/media/usb"},
        {Qt::Key_Up, "/mnt/nas"},
        {Qt::Key_Up, "/"},
        {Qt::Key_Up, "/"},   // stays at the top
        {Qt::Key_Left, "/"}, // and at the first tile
        {Qt::Key_End, "/tmp/build"},
        {Qt::Key_Right, "/tmp/build"},
        {Qt::Key_Home, "/"},
    };
    // Each step starts from the selection the previous one left; Up from /srv/data, in the second
    // column, lands on /media/usb, the only tile of the row above.
    for (const auto& step : steps) {
        QTest::keyClick(&FView, step.Key);
        EXPECT_EQ(SelectedPath(), step.Then) << "after key " << step.Key;
    }
}

TEST_F(FavoriteViewTest, FoldedGroupsAreSkippedAndAHeaderClickFolds)
{
    FillMachine();
    // A click on a header's centre folds its group, and a second click unfolds it; while folded
    // its tiles have null rectangles, and Right from /mnt/nas skips to the first recent tile.
    QTest::mouseClick(FView.viewport(), Qt::LeftButton, {}, FView.GroupHeaderRect(1).center());
    EXPECT_TRUE(FView.IsGroupCollapsed(1));
    EXPECT_TRUE(FView.ItemRect(ByPath("/media/usb")).isNull());
    EXPECT_FALSE(FView.GroupHeaderRect(1).isNull()) << "the header stays to unfold it";
    FView.SetSelected(ByPath("/mnt/nas"));
    QTest::keyClick(&FView, Qt::Key_Right);
    EXPECT_EQ(SelectedPath(), "/home/user/projects");
    QTest::mouseClick(FView.viewport(), Qt::LeftButton, {}, FView.GroupHeaderRect(1).center());
    EXPECT_FALSE(FView.IsGroupCollapsed(1));
    EXPECT_FALSE(FView.ItemRect(ByPath("/media/usb")).isNull());
}

TEST_F(FavoriteViewTest, EnterAndDoubleClickOpenOnlyTheSelectedTile)
{
    FillMachine();
    std::vector<std::string> opened;
    FView.OnProcessPath = [&](const std::string& path) { opened.push_back(path); };
    FView.setFocus();
    // Return with no tile selected must not call OnProcessPath.
    QTest::keyClick(&FView, Qt::Key_Return);
    EXPECT_TRUE(opened.empty()) << "nothing selected";

    const QPoint home = FView.ItemRect(ByPath("/home")).center();
    // A real double click: press and release, then the double-click event.
    QTest::mouseClick(FView.viewport(), Qt::LeftButton, {}, home);
    QTest::mouseDClick(FView.viewport(), Qt::LeftButton, {}, home);
    EXPECT_EQ(opened, std::vector<std::string>{"/home"});
    EXPECT_EQ(SelectedPath(), "/home");

    // Empty space beside the last recent tile, and a header, open nothing.
    const QRect last = FView.ItemRect(ByPath("/tmp/build"));
    // /tmp/build is the third recent tile and so starts a new row alone; the space to its right
    // holds no tile.
    QTest::mouseDClick(FView.viewport(), Qt::LeftButton, {}, QPoint(last.right() + 20, last.center().y()));
    QTest::mouseDClick(FView.viewport(), Qt::LeftButton, {}, FView.GroupHeaderRect(0).center());
    EXPECT_EQ(opened.size(), 1u);

    FView.SetSelected(ByPath("/srv/data"));
    // Key_Enter, the keypad key, opens the selected tile just as Return would.
    QTest::keyClick(&FView, Qt::Key_Enter);
    EXPECT_EQ(opened.back(), "/srv/data");
}

TEST_F(FavoriteViewTest, SelectEventsAndSelectionKeptAcrossARebuild)
{
    FillMachine();
    std::vector<std::pair<std::string, bool>> events;
    FView.OnSelectItem = [&](TFileListItem* item, bool selected) {
        events.emplace_back(item->Path, selected);
    };
    // Selecting a tile reports it as true; moving the selection reports the old tile as false
    // first and then the new one as true; selecting the same tile again reports nothing.
    FView.SetSelected(ByPath("/"));
    FView.SetSelected(ByPath("/srv/data"));
    FView.SetSelected(ByPath("/srv/data"));
    using E = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(events, (E{{"/", true}, {"/", false}, {"/srv/data", true}}));

    events.clear();
    FView.BeginUpdate();
    // Clear drops the selection at once and reports it as false; after the outer EndUpdate the
    // view selects the new tile with the old path and reports it as true.
    FView.Clear();
    EXPECT_EQ(FView.Selected(), nullptr);
    FillMachine(); // nested update
    FView.EndUpdate();
    EXPECT_EQ(SelectedPath(), "/srv/data");
    EXPECT_EQ(events, (E{{"/srv/data", false}, {"/srv/data", true}}));
}

TEST_F(FavoriteViewTest, ContextPopupOnlyWithASelection)
{
    FillMachine();
    std::vector<std::string> popups;
    FView.OnContextPopup = [&](const std::string& path, const QPoint&) { popups.push_back(path); };
    // A keyboard context menu with nothing selected raises no popup.
    QContextMenuEvent none(QContextMenuEvent::Keyboard, QPoint(5, 5), QPoint(5, 5));
    QApplication::sendEvent(FView.viewport(), &none);
    EXPECT_TRUE(popups.empty());
    // The right click on /home comes first, so a tile is selected when the mouse context-menu
    // event arrives; the popup reports that tile's path.
    QTest::mouseClick(FView.viewport(), Qt::RightButton, {}, FView.ItemRect(ByPath("/home")).center());
    const QPoint at = FView.ItemRect(ByPath("/home")).center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, FView.viewport()->mapToGlobal(at));
    QApplication::sendEvent(FView.viewport(), &menu);
    EXPECT_EQ(popups, std::vector<std::string>{"/home"});
}

// Renders the view and returns what the painter was asked to draw.
std::vector<TRecordingPainter::TCall> Paint(TFavoriteListView& AView, TRecordingPainter& APainter)
{
    // Clears earlier calls first; grab paints the viewport at once, so the result holds exactly
    // one paint's calls.
    APainter.Calls.clear();
    AView.viewport()->grab();
    return APainter.Calls;
}

// Only "/" gets a bar: a zero total, an unknown free size and free above total give no usage, and
// removable and recent tiles get no bar even with sizes. The bar text is the tile's first
// sub-item, and the rectangle is BarRect, which lies inside the tile.
TEST_F(FavoriteViewTest, BarsOnlyForDriveTilesWithSoundSizes)
{
    TRecordingPainter painter;
    FView.SetPercentBarPainter(&painter);
    FView.BeginUpdate();
    Add({0, "/", 100, 25, {"75 %", "", "25 B free of 100 B"}});
    Add({0, "/zero", 0, 0, {"", "", "0 B free of 0 B"}});
    Add({0, "/unknown", 100, -1});
    Add({0, "/odd", 100, 150});
    Add({1, "/media/usb", 100, 50, {"50 %"}}); // removable tiles show the caption only
    Add({3, "/recent", 100, 50, {"Projects"}});
    FView.EndUpdate();

    const auto calls = Paint(FView, painter);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Text, "75 %");
    EXPECT_DOUBLE_EQ(calls[0].Ratio, 0.75);
    const QRect bar = FView.BarRect(ByPath("/"));
    EXPECT_EQ(calls[0].Rect, TRect::FromQRect(bar));
    EXPECT_TRUE(FView.ItemRect(ByPath("/")).contains(bar));
    for (const char* path : {"/zero", "/unknown", "/odd", "/media/usb", "/recent"})
        EXPECT_TRUE(FView.BarRect(ByPath(path)).isNull()) << path;

    // Without a painter no tile has a bar rectangle and painting records nothing.
    FView.SetPercentBarPainter(nullptr);
    EXPECT_TRUE(FView.BarRect(ByPath("/")).isNull());
    EXPECT_TRUE(Paint(FView, painter).empty());
}

TEST_F(FavoriteViewTest, BarIsAtLeastSixteenPixelsOrOneLineHigh)
{
    TRecordingPainter painter;
    FView.SetPercentBarPainter(&painter);
    Add({0, "/", 100, 25, {"75 %"}});
    // The bar is max(16, line height) high, so a small font keeps the 16-pixel minimum and a large
    // one makes the bar taller.
    for (const int pixels : {10, 24}) {
        QFont font = FView.font();
        font.setPixelSize(pixels);
        FView.setFont(font);
        const int line = QFontMetrics(font).height();
        EXPECT_EQ(FView.BarRect(ByPath("/")).height(), std::max(16, line)) << pixels;
    }
}

// The view paints with the painter set last, so freeing the earlier one afterwards does not affect
// the next paint.
TEST_F(FavoriteViewTest, APainterReplacedBeforeTheOldIsFreedIsTheOneUsed)
{
    auto first = std::make_unique<TRecordingPainter>();
    TRecordingPainter second;
    FView.SetPercentBarPainter(first.get());
    Add({0, "/", 100, 25, {"75 %"}});
    EXPECT_EQ(Paint(FView, *first).size(), 1u);
    FView.SetPercentBarPainter(&second);
    first.reset();
    EXPECT_EQ(Paint(FView, second).size(), 1u);
}

TEST_F(FavoriteViewTest, BackgroundShapeDrawsTheTrackBehindTheBar)
{
    TRecordingPainter painter; // draws nothing itself
    FView.SetPercentBarPainter(&painter);
    Add({0, "/", 100, 25, {"75 %"}});
    const QRect bar = FView.BarRect(ByPath("/"));
    const QPoint inside = bar.center();
    const QColor base = FView.palette().color(QPalette::Base);
    for (const bool shape : {false, true}) {
        FView.SetPaintBackgroundShape(shape);
        const QImage image = FView.viewport()->grab().toImage();
        // The recording painter draws nothing, so the bar's centre differs from the Base colour
        // only when the view draws its own track, which SetPaintBackgroundShape turns on.
        EXPECT_EQ(image.pixelColor(inside) != base, shape) << shape;
    }
}

} // namespace
