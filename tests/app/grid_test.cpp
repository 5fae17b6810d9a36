// The tree grid of the main window on hand-built trees: rows, texts, colours,
// spans, percentage bars, sorting, status bar and the small-files popup.
#include "tests/app/GridTestSupport.h"

#include "app/TreeGridDelegate.h"
#include "app/VirtualTreeUtils.h"
#include "core/QxFileUtils.h"
#include "tests/support/SupportDebugCapture.h"

#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <system_error>

namespace {

// Drives the main window's tree grid over hand-built node trees and checks what it shows: cell
// texts and styles, spanned rows, percentage bars, sort order, status-bar panels, incremental
// search and the small-files popup. The fixture installs a recording bar painter before the window
// is shown, and tests read back each bar drawn from Calls. Tests build nodes under Root, call
// Show, then reach rows through RowOf and call the content's get-text and paint-text hooks. Text
// and Style look up the node's row first and fail the test when it has none. Tests that change the
// locale, time zone or saved settings put them back at the end.
class GridTest : public TGridWindowTest
{
protected:
    // Runs before the window is first shown, so the first paint already goes through the recording
    // painter built over Calls.
    void BeforeShow() override
    {
        Window->TreeContent().SetPercentBarPainter(std::make_unique<TRecordingPainter>(Calls));
    }
    // Returns the content's text for the node's row and column. A missing row is recorded as a
    // failure and yields an empty string, so the caller's comparison fails instead of reading
    // through a null row.
    QString Text(const TFileSystemNode* Node, int Column, TVSTTextType Type = ttNormal)
    {
        TTreeGridRow* row = RowOf(*Window, Node);
        EXPECT_NE(row, nullptr);
        return row != nullptr ? Window->TreeContent().VirtualFileTreeGetText(*row, Column, Type) : QString();
    }
    // Starts from a black, otherwise default style and lets the paint-text hook change it, so the
    // returned colour shows what the hook set. With no row, the black default comes back along
    // with the failure.
    TTreeGridTextStyle Style(const TFileSystemNode* Node, int Column, TVSTTextType Type,
                             bool Selected = false)
    {
        TTreeGridTextStyle style;
        style.Color = Qt::black;
        TTreeGridRow* row = RowOf(*Window, Node);
        EXPECT_NE(row, nullptr);
        if (row != nullptr)
            Window->TreeContent().VirtualFileTreePaintText(style, *row, Column, Type, Selected);
        return style;
    }
    // Maps the node's row to its model index and asks the view whether that row's first column
    // spans the whole row.
    bool Spanned(const TFileSystemNode* Node)
    {
        const QModelIndex index = Grid->Model().IndexOf(RowOf(*Window, Node));
        return Grid->isFirstColumnSpanned(index.row(), index.parent());
    }

    // Filled by the recording painter with one entry per bar drawn. Tests clear it or check it is
    // empty to tell whether any bar was painted.
    std::vector<TRecordingPainter::TCall> Calls;
};

// With no folder scanned, the model still has a root row, but it carries no node and no children.
// It shows a prompt in the name column, '?' for size, '-' for date and an empty static text. It is
// drawn in italic disabled-text colour across the whole row, and no bar is drawn for it.
TEST_F(GridTest, PromptRowBeforeAnyFolder)
{
    TTreeGridRow* row = Grid->Model().RootRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Node, nullptr);
    EXPECT_EQ(Grid->Model().rowCount(Grid->Model().IndexOf(row)), 0);
    EXPECT_FALSE(Window->TreeContent().VirtualFileTreeGetText(*row, tgcName, ttNormal).isEmpty());
    EXPECT_EQ(Window->TreeContent().VirtualFileTreeGetText(*row, tgcSize, ttNormal), "?");
    EXPECT_EQ(Window->TreeContent().VirtualFileTreeGetText(*row, tgcFileCount, ttNormal), "");
    EXPECT_EQ(Window->TreeContent().VirtualFileTreeGetText(*row, tgcDate, ttNormal), "-");
    EXPECT_EQ(Window->TreeContent().VirtualFileTreeGetText(*row, tgcName, ttStatic), "");

    // Starting from black proves that the hook replaced the colour with the palette's disabled
    // text colour.
    TTreeGridTextStyle style;
    style.Color = Qt::black;
    Window->TreeContent().VirtualFileTreePaintText(style, *row, tgcName, ttNormal, false);
    EXPECT_TRUE(style.Italic);
    EXPECT_EQ(style.Color, Grid->palette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_TRUE(Grid->isFirstColumnSpanned(0, QModelIndex()));

    RenderGrid(*Window);
    EXPECT_TRUE(Calls.empty()) << "no percentage bar on the prompt row";
}

// A folder with an error code keeps its name but shows '?' for size and count. Its static text is
// the system message for that code, drawn italic across the row; when the row is selected, that
// text takes the highlighted-text colour.
TEST_F(GridTest, UnreadableFolderShowsItsErrorAcrossTheRow)
{
    Root->SetSize(100);
    TDirNode* locked = AddDir(Root.get(), "locked");
    locked->SetErrorCode(EACCES);
    AddFile(Root.get(), "a.txt", 100);
    Show();

    EXPECT_EQ(Text(locked, tgcName), "locked");
    EXPECT_EQ(Text(locked, tgcSize), "?");
    EXPECT_EQ(Text(locked, tgcFileCount), "?");
    EXPECT_EQ(Text(locked, tgcName, ttStatic),
              QString::fromStdString(std::generic_category().message(EACCES)));
    const TTreeGridTextStyle style = Style(locked, tgcName, ttStatic);
    EXPECT_TRUE(style.Italic);
    EXPECT_EQ(style.Color, QColor(0xFF, 0x90, 0x90));
    EXPECT_EQ(Style(locked, tgcName, ttStatic, true).Color, Grid->palette().color(QPalette::HighlightedText));
    EXPECT_TRUE(Spanned(locked));
    // The ordinary file beside it is not spanned, so the span follows the error and not the row's
    // place.
    EXPECT_FALSE(Spanned(Root->FindChildNode("a.txt")));
}

// Any node with the reparse-point attribute, file or folder, shows <LINK> in the count column,
// while a plain file counts as 1.
TEST_F(GridTest, LinksShowLinkAsTheirFileCount)
{
    TFileNode* link = AddFile(Root.get(), "link", 0);
    link->SetAttributes(FILE_ATTRIBUTE_REPARSE_POINT);
    TDirNode* stub = AddDir(Root.get(), "mnt");
    stub->SetAttributes(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    TFileNode* plain = AddFile(Root.get(), "plain", 5);
    Show();
    EXPECT_EQ(Text(link, tgcFileCount), "<LINK>");
    EXPECT_EQ(Text(stub, tgcFileCount), "<LINK>");
    EXPECT_EQ(Text(plain, tgcFileCount), "1");
}

// A root made from "/" is a drive, so its static text reports free disk space in the size format,
// grey and not italic.
TEST_F(GridTest, DriveRootShowsItsFreeSpaceInGray)
{
    Root = MakeRoot("/");
    Root->UpdateFreeDiskSize();
    ASSERT_EQ(Root->FileType(), fstDrive);
    Show();
    // The free bytes of "/" are unknown here: the text has the size's shape and,
    // its digits cut, never says more than there is.
    const QRegularExpressionMatch free =
        QRegularExpression("^([0-9]+(?:\\.[0-9]{1,2})?) (Bytes|KB|MB|GB|TB) free$")
            .match(Text(Root.get(), tgcName, ttStatic));
    ASSERT_TRUE(free.hasMatch()) << Text(Root.get(), tgcName, ttStatic).toStdString();
    // The unit's index in the list is its power of 1024. For example, "3.5 MB" has index 2 and is
    // compared as 3.5 × 1024² = 3670016 bytes against the node's free size.
    const int power = QStringList{"Bytes", "KB", "MB", "GB", "TB"}.indexOf(free.captured(2));
    EXPECT_LE(free.captured(1).toDouble() * std::pow(1024.0, power), double(Root->FreeDiskSize()));
    EXPECT_EQ(Style(Root.get(), tgcName, ttStatic).Color, QColor(0x80, 0x80, 0x80));
    EXPECT_FALSE(Style(Root.get(), tgcName, ttStatic).Italic);

    // A folder root has no free-space text.
    Root = MakeRoot("/data");
    // Show is called again after Root is replaced, so the grid reads the folder root.
    Show();
    EXPECT_EQ(Text(Root.get(), tgcName, ttStatic), "");
}

// A root of size zero gets no bar, yet its percentage cell is still filled with the background
// shape. With the shape turned off, the cell's centre is some other colour.
TEST_F(GridTest, RootOfSizeZeroDrawsOnlyBackgroundShapes)
{
    AddFile(Root.get(), "empty", 0);
    Show();
    const QImage image = RenderGrid(*Window);
    EXPECT_TRUE(Calls.empty());
    // The background shape's fill in the middle of the percentage cell.
    TTreeGridRow* row = Grid->Model().RootRow();
    const QRect cell = Grid->visualRect(Grid->Model().IndexOf(row, tgcPercent));
    EXPECT_EQ(QColor(image.pixel(cell.center())), QColor(0xF7, 0xF7, 0xF7));

    Window->TreeContent().SetPaintBackgroundShape(false);
    const QImage plain = RenderGrid(*Window);
    EXPECT_NE(QColor(plain.pixel(cell.center())), QColor(0xF7, 0xF7, 0xF7));
}

TEST_F(GridTest, RatioAboveOneDrawsTheBarAndWritesOneLine)
{
    Root->SetSize(100);
    AddDir(Root.get(), "big", 250, 3);
    Show();
    // The capture starts just before the render, so only this paint's debug lines are inspected.
    DebugCapture capture;
    RenderGrid(*Window);
    std::vector<std::string> ratioLines;
    for (const std::string& line : capture.Lines())
        if (line.rfind("ratio = ", 0) == 0)
            ratioLines.push_back(line);
    ASSERT_EQ(ratioLines.size(), 1u);
    // 250 of a root of 100 gives ratio 2.5. Exactly one line names the ratio and the folder's
    // path, and the bar is still drawn, with text 250% and percent 2.5.
    EXPECT_EQ(ratioLines[0], "ratio = 2.5, /data/big");
    bool drawn = false;
    for (const auto& call : Calls)
        if (call.Text == "250%") {
            drawn = true;
            EXPECT_DOUBLE_EQ(call.Percent, 2.5);
        }
    EXPECT_TRUE(drawn);
}

// The flat painter fills a selected bar with the brush its caller leaves:
// the row's selection colour, the same as the rest of the selected cell.
TEST_F(GridTest, ASelectedFlatBarIsFilledWithTheRowsSelectionColour)
{
    // The real flat painter replaces the recording one and shapes are off, so the cell holds only
    // the bar, the selection fill and the text.
    Window->TreeContent().SetPercentBarPainter(std::make_unique<TQuorvexBarChartPainter>());
    Window->TreeContent().SetPaintBackgroundShape(false);
    Root->SetSize(100);
    TDirNode* half = AddDir(Root.get(), "half", 50, 1);
    Show();
    const QModelIndex index = Grid->Model().IndexOf(RowOf(*Window, half), tgcPercent);
    Grid->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QImage image = RenderGrid(*Window);
    // Shrinking by one pixel on each side keeps the samples off the cell's edges. The width check
    // leaves room for distinct quarter and three-quarter points.
    const QRect cell = Grid->visualRect(index).adjusted(1, 1, -1, -1);
    ASSERT_GT(cell.width(), 40);
    const int y = cell.top() + 2; // inside the bar's border, above the text
    // At 50 of 100, the bar covers the left half: the quarter point lies inside it and the
    // three-quarter point beside it. Equal colours show the bar used the selection brush, and a
    // colour other than white shows the selection was painted.
    const QColor insideBar(image.pixel(cell.left() + cell.width() / 4, y));
    const QColor besideBar(image.pixel(cell.left() + cell.width() * 3 / 4, y));
    EXPECT_EQ(insideBar, besideBar);
    EXPECT_NE(insideBar, QColor(Qt::white));
}

// Each bar is the row's size over the shown root's: the root is 100%, sub 400/800 = 50%, x 100/800
// = 12.5% and y 300/800 = 37.5%. Only the selected row x reports Selected.
TEST_F(GridTest, BarsAreRelativeToTheShownRootAndSelectedRowsUseTheSelectedBar)
{
    Root->SetSize(800);
    TDirNode* sub = AddDir(Root.get(), "sub", 400, 2);
    AddFile(sub, "x", 100);
    AddFile(sub, "y", 300);
    sub->SetExpanded(true);
    Show();
    Grid->selectionModel()->select(Grid->Model().IndexOf(RowOf(*Window, sub->FindChildNode("x"))),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Calls.clear();
    RenderGrid(*Window);
    // Keyed by bar text, so each share must occur once; a second draw of the same text would
    // overwrite its flag.
    std::map<QString, bool> seen;
    for (const auto& call : Calls)
        seen[call.Text] = call.Selected;
    ASSERT_EQ(seen.count("100%"), 1u);
    ASSERT_EQ(seen.count("50%"), 1u);
    ASSERT_EQ(seen.count("12.5%"), 1u); // x: 100 of the root's 800, not of its folder's 400
    ASSERT_EQ(seen.count("37.5%"), 1u);
    EXPECT_TRUE(seen["12.5%"]);
    EXPECT_FALSE(seen["37.5%"]);
}

// The ratio is shown times 100 with at most one decimal, ties going to the even digit, and no
// trailing .0. For example, 0.1875 gives 18.75 → 18.8 and 0.0625 gives 6.25 → 6.2. The decimal
// separator follows the default locale.
TEST(GridPercentText, OneDecimalTiesToEvenShortestForm)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct
    {
        double Ratio;
        const char* Text;
    } cases[] = {
        {0.125, "12.5%"},  {1.0, "100%"},      {0.0, "0%"},   {0.0625, "6.2%"}, // 6.25 -> 6.2
        {0.1875, "18.8%"}, {1.0 / 3, "33.3%"}, {2.5, "250%"}, {0.5, "50%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TTreeGridContent::PercentText(c.Ratio), c.Text) << c.Ratio;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TTreeGridContent::PercentText(0.125), "12,5%");
    // The default locale is process-wide, so it is set back for the tests that follow.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// A header click sorts by that column, and a second click on the same column flips the direction;
// the view's sort indicator follows the model. Size first sorts descending (a 300, c 200, b 100),
// while date starts ascending (c, a, b).
TEST_F(GridTest, HeaderClicksFollowTheSortRules)
{
    // Distinct orders per column: size, count and date each rank differently.
    TDirNode* a = AddDir(Root.get(), "a", 300, 1, 1600000000);
    TDirNode* b = AddDir(Root.get(), "b", 100, 3, 1700000000);
    TDirNode* c = AddDir(Root.get(), "c", 200, 2, 1500000000);
    Root->SetSize(600);
    Show();
    // From the window's first sort on (the stored sort replaces it at start).
    Window->TreeContent().SetDefaultSort();
    TTreeGridModel& model = Grid->Model();
    ASSERT_EQ(model.SortColumn(), tgcFileCount);
    ASSERT_EQ(model.SortDirection(), sdDescending);
    using Nodes = std::vector<const TFileSystemNode*>;
    EXPECT_EQ(ChildNodes(model.RootRow()), (Nodes{b, c, a}));

    // Clicks the middle of the column's header section through its viewport, as a user would,
    // rather than calling the content's click hook.
    auto click = [&](int column) {
        QHeaderView* header = Grid->header();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    click(tgcSize);
    EXPECT_EQ(model.SortColumn(), tgcSize);
    EXPECT_EQ(model.SortDirection(), sdDescending);
    EXPECT_EQ(ChildNodes(model.RootRow()), (Nodes{a, c, b}));
    click(tgcSize);
    EXPECT_EQ(model.SortDirection(), sdAscending);
    EXPECT_EQ(ChildNodes(model.RootRow()), (Nodes{b, c, a}));
    click(tgcDate);
    EXPECT_EQ(model.SortColumn(), tgcDate);
    EXPECT_EQ(model.SortDirection(), sdAscending);
    EXPECT_EQ(ChildNodes(model.RootRow()), (Nodes{c, a, b}));
    EXPECT_EQ(Grid->header()->sortIndicatorSection(), tgcDate);
    EXPECT_EQ(Grid->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    click(tgcName);
    EXPECT_EQ(ChildNodes(model.RootRow()), (Nodes{a, b, c}));

    // The order survives a rebuild, and new rows are sorted when made.
    Window->TreeContent().RefreshTree();
    EXPECT_EQ(ChildNodes(Grid->Model().RootRow()), (Nodes{a, b, c}));
}

// With size descending, expanding sub puts big (20) before small (1). After small grows to 50
// while closed, expanding again puts small first, so children are sorted again on each expand. The
// node's Expanded flag follows expand and collapse.
TEST_F(GridTest, ChildrenAreSortedBeforeARowOpens)
{
    TDirNode* sub = AddDir(Root.get(), "sub", 30, 3);
    TFileNode* small = AddFile(sub, "small", 1);
    TFileNode* big = AddFile(sub, "big", 20);
    Show();
    Window->TreeContent().SetDefaultSort();
    // The click hook is called directly here and turns the default count sort into size
    // descending.
    Window->TreeContent().VirtualFileTreeHeaderClick(tgcSize); // size, descending
    const QModelIndex index = Grid->Model().IndexOf(RowOf(*Window, sub));
    Grid->expand(index);
    // The row pointer taken after the first expand is read again after the second one, so the same
    // row object is re-sorted.
    TTreeGridRow* row = RowOf(*Window, sub);
    using Nodes = std::vector<const TFileSystemNode*>;
    EXPECT_EQ(ChildNodes(row), (Nodes{big, small}));
    EXPECT_TRUE(sub->Expanded());
    Grid->collapse(index);
    EXPECT_FALSE(sub->Expanded());
    // Sizes changed while the row was closed: opening sorts again.
    small->SetSize(50);
    Grid->expand(index);
    EXPECT_EQ(ChildNodes(row), (Nodes{small, big}));
}

// Making a row current writes its path to the first status panel and its size in bytes, with group
// separators, to the second. Clearing the current index leaves both texts as they were.
TEST_F(GridTest, FocusChangeWritesPathAndSizeToTheStatusBar)
{
    TFileNode* file = AddFile(Root.get(), "file.bin", 1234567);
    Show();
    Grid->setCurrentIndex(Grid->Model().IndexOf(RowOf(*Window, file)));
    EXPECT_EQ(Window->StatusPanelText(0), "/data/file.bin");
    EXPECT_EQ(Window->StatusPanelText(1), "1,234,567 Bytes");
    Grid->selectionModel()->clearCurrentIndex();
    EXPECT_EQ(Window->StatusPanelText(0), "/data/file.bin");
    EXPECT_EQ(Window->StatusPanelText(1), "1,234,567 Bytes");
}

// Counts use group separators and the percent column's text is a single space. A folder whose
// timestamp is default-constructed shows '-' for its date, while a dated one does not.
TEST_F(GridTest, TextsOfAFolderRow)
{
    TDirNode* dir = AddDir(Root.get(), "docs", 1408, 1234, 1700000000); // 1.375 KB
    TDirNode* undated = AddDir(Root.get(), "undated", 1, 1);
    undated->SetTimestamp(TTimestamp());
    Show();
    EXPECT_EQ(Text(dir, tgcSize), "1.37 KB"); // digits cut by default
    EXPECT_EQ(Text(dir, tgcFileCount), "1,234");
    EXPECT_EQ(Text(dir, tgcPercent), " ");
    EXPECT_NE(Text(dir, tgcDate), "-");
    EXPECT_EQ(Text(undated, tgcDate), "-");
}

// 1700000000 is 2023-11-14 22:13:20 UTC: the column shows the local time in
// the locale's short formats.
TEST_F(GridTest, DateColumnIsTheLocalTimeInTheLocalesShortFormat)
{
    // Each case pairs a TZ value with a default locale. The expected text is the same instant in
    // that zone, in that locale's short date and time formats.
    struct TCase
    {
        const char* TimeZone;
        QLocale Locale;
        const char* Expected;
    } cases[] = {
        {"Asia/Tokyo", QLocale(QLocale::English, QLocale::UnitedStates), "11/15/23 7:13 AM"},
        {"America/New_York", QLocale(QLocale::German, QLocale::Germany), "14.11.23 17:13"},
        {"UTC", QLocale(QLocale::German, QLocale::Germany), "14.11.23 22:13"},
    };
    TFileNode* file = AddFile(Root.get(), "file", 1, 1700000000);
    Show();
    // TZ is saved before the loop and written back after it, with tzset after each change so the C
    // library rereads the zone. Later tests therefore see the zone they started with.
    const QByteArray savedZone = qgetenv("TZ");
    for (const TCase& c : cases) {
        qputenv("TZ", c.TimeZone);
        tzset();
        QLocale::setDefault(c.Locale);
        EXPECT_EQ(Text(file, tgcDate), c.Expected) << c.TimeZone;
    }
    qputenv("TZ", savedZone);
    tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// The window applies the saved settings to the grid: size texts, the bar
// painter and the background shapes behind the bars.
TEST_F(GridTest, TheSettingsReachTheGrid)
{
    // The singleton's rounding, painter class and paint options are saved here and written back at
    // the end, since each window built below reads the stored settings.
    TSettings* settings = TSettings::GetInstance();
    const TRoundingStyle savedRounding = settings->FileSizeRounding();
    const TQxBarChartPainterClass savedPainter = settings->BarChartPainterClass();
    const TQxPaintOptions savedOptions = settings->PaintOptions();
    TDirNode* dir = AddDir(Root.get(), "docs", 1408, 1); // 1.375 KB
    AddDir(Root.get(), "rest", 1408, 1);
    Root->SetSize(2 * 1408); // each bar half full
    // Stores the three settings, builds a fresh window from them and brings its grid to the front.
    // It replaces Window and Grid so the helpers read the new window, then returns a render of the
    // grid.
    auto windowWith = [&](TRoundingStyle Rounding, const char* PainterClass, bool Shapes) {
        settings->SetFileSizeRounding(Rounding);
        settings->SetBarChartPainterClass(
            TQxBarChartPainterRegistry::GetInstance().FindClassByClassName(PainterClass));
        settings->SetPaintOption(poPaintBackgroundShape, Shapes);
        settings->Save();
        Window = MakeWindow();
        Window->show();
        BringGridToFront(*Window);
        Grid = Window->VirtualFileTree();
        Show();
        return RenderGrid(*Window);
    };

    // Whole images are compared: another painter or no shapes must change the picture, and the
    // first settings again must reproduce it exactly.
    const QImage plain = windowWith(rsTruncate, "TQuorvexBarChartPainter", true);
    EXPECT_EQ(Text(dir, tgcSize), "1.37 KB");
    EXPECT_TRUE(Window->TreeContent().PaintBackgroundShape());
    windowWith(rsBankers, "TQuorvexBarChartPainter", true);
    EXPECT_EQ(Text(dir, tgcSize), "1.38 KB"); // half to even: 1.375 -> 1.38
    const QImage skin = windowWith(rsTruncate, "TSkinBluePlastic", true);
    EXPECT_NE(skin, plain);
    const QImage noShapes = windowWith(rsTruncate, "TQuorvexBarChartPainter", false);
    EXPECT_FALSE(Window->TreeContent().PaintBackgroundShape());
    EXPECT_NE(noShapes, plain);
    EXPECT_EQ(windowWith(rsTruncate, "TQuorvexBarChartPainter", true), plain);

    settings->SetFileSizeRounding(savedRounding);
    settings->SetBarChartPainterClass(savedPainter);
    settings->SetPaintOptions(savedOptions);
    settings->Save();
}

// The search hook returns 0 when the typed text is a case-insensitive prefix of the row's name,
// and nonzero otherwise, including for text longer than the name. The view's keyboard search moves
// focus from the root row to the file.
TEST_F(GridTest, IncrementalSearchComparesThePrefixWithoutCase)
{
    TFileNode* file = AddFile(Root.get(), "Report.txt", 1);
    Show();
    TTreeGridRow* row = RowOf(*Window, file);
    EXPECT_EQ(Window->TreeContent().VirtualFileTreeIncrementalSearch(*row, "rep"), 0);
    EXPECT_EQ(Window->TreeContent().VirtualFileTreeIncrementalSearch(*row, "REPORT.TXT"), 0);
    EXPECT_NE(Window->TreeContent().VirtualFileTreeIncrementalSearch(*row, "rex"), 0);
    EXPECT_NE(Window->TreeContent().VirtualFileTreeIncrementalSearch(*row, "Report.txt.bak"), 0);

    Grid->setFocus();
    Grid->setCurrentIndex(Grid->Model().IndexOf(Grid->Model().RootRow()));
    Grid->keyboardSearch("r");
    EXPECT_EQ(Grid->FocusedRow()->Node, file);
}

// A right mouse-up on a small-files group row opens the popup tree. Its path item shows the
// group's folder path with a trailing slash and is disabled; a left mouse-up on the same row opens
// nothing.
TEST_F(GridTest, RightClickOnSmallFilesGroupShowsItsPopup)
{
    Root = MakeRoot("/data/projects/very/deep/folder");
    TDirNode* dir = AddDir(Root.get(), "sub");
    TFileGroupNode* group = dir->GetSmallFilesGroup();
    AddFile(group, "x", 1);
    AddFile(group, "y", 1);
    dir->SetExpanded(true);
    Show();
    TTreeGridRow* row = RowOf(*Window, group);
    ASSERT_NE(row, nullptr);
    Grid->setCurrentIndex(Grid->Model().IndexOf(row));
    Window->TreeContent().VirtualFileTreeMouseUp(Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(Window->PopupTree()->isVisible());
    EXPECT_EQ(Window->PopupMenuItemSelectedPath()->text(), "/data/projects/very/deep/folder/sub/");
    EXPECT_FALSE(Window->PopupMenuItemSelectedPath()->isEnabled());
    // Hidden so that the left-click check starts with the popup closed.
    Window->PopupTree()->hide();

    // A left click on the same row opens nothing.
    Window->TreeContent().VirtualFileTreeMouseUp(Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(Window->PopupTree()->isVisible());
}

// The fixed-drives root offers no popup on a right mouse-up, even while it is the focused row.
TEST_F(GridTest, RightClickOnTheFixedDrivesRootShowsNoPopup)
{
    // Owned here with the tree deleter. The content's paint node is cleared at the end, before
    // this pointer frees the node.
    std::unique_ptr<TFixedDrivesNode, TNodeTreeDeleter> computer(new TFixedDrivesNode({"/"}));
    Window->TreeContent().SetPaintNode(computer.get());
    Window->TreeContent().RefreshTree();
    TTreeGridRow* row = RowOf(*Window, computer.get());
    ASSERT_NE(row, nullptr);
    Grid->setCurrentIndex(Grid->Model().IndexOf(row));
    ASSERT_EQ(Grid->FocusedRow(), row);
    Window->TreeContent().VirtualFileTreeMouseUp(Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(Window->PopupTree()->isVisible());
    Window->TreeContent().SetPaintNode(nullptr);
}

// UpdateNodeRow scrolls vertically until the node's row is in view, leaving the horizontal
// position alone. A node without a row, such as a file added under a closed folder after Show,
// scrolls nothing.
TEST_F(GridTest, UpdateNodeRowScrollsTheRowIntoView)
{
    std::vector<TDirNode*> dirs;
    for (int i = 0; i < 100; ++i)
        dirs.push_back(AddDir(Root.get(), "d" + std::to_string(i), 100 - i, 100 - i));
    Show();
    Grid->horizontalScrollBar()->setValue(Grid->horizontalScrollBar()->maximum());
    const int horizontal = Grid->horizontalScrollBar()->value();
    const QModelIndex last = Grid->Model().IndexOf(RowOf(*Window, dirs.back()));
    // d99 has the smallest size and count; this check confirms its row starts outside the
    // viewport.
    ASSERT_FALSE(Grid->viewport()->rect().contains(Grid->visualRect(last)));
    Window->TreeContent().UpdateNodeRow(dirs.back());
    EXPECT_TRUE(Grid->viewport()->rect().contains(Grid->visualRect(last).center()));
    EXPECT_EQ(Grid->horizontalScrollBar()->value(), horizontal);
    // A node without a visible row changes nothing.
    const int vertical = Grid->verticalScrollBar()->value();
    TFileNode* hidden = AddFile(dirs[0], "inside", 1);
    Window->TreeContent().UpdateNodeRow(hidden);
    EXPECT_EQ(Grid->verticalScrollBar()->value(), vertical);
}

// Shortening keeps the leading separator and the last parts and puts "..." in place of the middle.
// A path that fits comes back whole; a width exactly that of "/.../build/tests/" keeps two parts;
// even a width of 1 keeps the last part.
TEST(GridShortenPath, FirstAndLastPartsStay)
{
    // One font's metrics serve both for the limits and for the widths being measured, so the
    // expected texts do not depend on the system font.
    QFont font("DejaVu Sans", 9);
    const QFontMetrics metrics(font);
    const QString path = "/home/user/projects/quorvex/build/tests/";
    EXPECT_EQ(ShortenPath(path, metrics, 1000), path);
    const QString shortened = ShortenPath(path, metrics, metrics.horizontalAdvance("/.../build/tests/"));
    EXPECT_EQ(shortened, "/.../build/tests/");
    EXPECT_EQ(ShortenPath(path, metrics, 1), "/.../tests/");
}

// A row's child count is fixed when the rows are built. A child added later is neither shown nor
// counted by the model until RefreshTree rebuilds the rows.
TEST_F(GridTest, RowsReadNoNodeBehindTheFrozenCount)
{
    TDirNode* sub = AddDir(Root.get(), "sub", 0, 0);
    AddFile(sub, "one", 1);
    sub->SetExpanded(true);
    Show();
    TTreeGridRow* row = RowOf(*Window, sub);
    ASSERT_EQ(row->ChildCount(), 1);
    AddFile(sub, "two", 1);
    EXPECT_EQ(Grid->Model().rowCount(Grid->Model().IndexOf(row)), 1) << "count frozen until the next rebuild";
    Window->TreeContent().RefreshTree();
    EXPECT_EQ(RowOf(*Window, sub)->ChildCount(), 2);
}

} // namespace

namespace {

// Walks the rows the grid shows and keeps the greatest Level, returning -1 when none is visible.
// Returning true from the callback keeps the walk going.
int DeepestVisibleLevel(TTreeGrid& Grid)
{
    int deepest = -1;
    Grid.ForEachVisibleRow([&](TTreeGridRow* row) {
        deepest = std::max(deepest, row->Level());
        return true;
    });
    return deepest;
}

// Where a cell's text goes is kept per cell geometry: after cells of one
// size and font, the grid's delegate paints cells of another as a new
// delegate does.
TEST_F(GridTest, TextPlacesKeptPerCellGeometryPaintAsNewOnes)
{
    // Folder and file names grow with i, and every folder is open, so rows differ in text width
    // and the cells are clipped differently at each size.
    for (int i = 0; i < 3; ++i) {
        TDirNode* dir = AddDir(Root.get(), std::string(i * 12 + 1, 'n') + " folder", 1000 * i + 7, i * 3);
        AddFile(dir, "a file with a long name " + std::string(i * 25, 'x'), 12345 * i + 1);
        dir->SetExpanded(true);
    }
    Show();
    QAbstractItemDelegate& used = *Grid->itemDelegate();
    // A delegate built fresh on the same content and model. After use at several geometries, the
    // window's delegate must paint exactly as this one does.
    TTreeGridDelegate fresh(Window->TreeContent(), Grid->Model());
    // Every cell of the shown rows, each painted alone into an image.
    const auto paintCells = [&](QAbstractItemDelegate& Delegate, QSize CellSize, const QFont& Font) {
        std::vector<QImage> images;
        Grid->ForEachVisibleRow([&](TTreeGridRow* Row) {
            for (int column = 0; column < tgcColumnCount; ++column) {
                QImage image(CellSize, QImage::Format_ARGB32);
                image.fill(Qt::white);
                QPainter painter(&image);
                QStyleOptionViewItem option;
                option.rect = image.rect();
                option.state = QStyle::State_Enabled;
                option.widget = Grid;
                option.font = Font;
                option.palette = Grid->palette();
                Delegate.paint(&painter, option, Grid->Model().IndexOf(Row, column));
                painter.end();
                images.push_back(image);
            }
            return true;
        });
        return images;
    };
    QFont larger = Grid->font();
    larger.setPointSize(larger.pointSize() + 3);
    // Warm-up: the window's delegate paints at three sizes in the grid font, then at a fourth size
    // in the larger font, so it already holds text places for other geometries before the
    // comparison.
    const QSize sizes[] = {QSize(300, 26), QSize(90, 18), QSize(40, 26)};
    for (const QSize size : sizes)
        paintCells(used, size, Grid->font());
    paintCells(used, QSize(300, 18), larger);
    // Something other than the white ground was painted.
    const auto hasInk = [](const QImage& Image) {
        for (int y = 0; y < Image.height(); ++y)
            for (int x = 0; x < Image.width(); ++x)
                if (Image.pixel(x, y) != QColor(Qt::white).rgb())
                    return true;
        return false;
    };
    for (const QSize size : sizes) {
        // Both runs cover the same rows in the same order, so cell i from each must match pixel
        // for pixel.
        const std::vector<QImage> kept = paintCells(used, size, larger);
        const std::vector<QImage> made = paintCells(fresh, size, larger);
        ASSERT_EQ(kept.size(), made.size());
        ASSERT_GE(kept.size(), size_t(7 * tgcColumnCount)); // the root, three folders, three files
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_TRUE(kept[i] == made[i]) << "cell " << i << " of " << size.width() << "x" << size.height();
            // Every row names its item and its size.
            const int column = static_cast<int>(i % tgcColumnCount);
            if (column == tgcName || column == tgcSize) {
                EXPECT_TRUE(hasInk(kept[i])) << "cell " << i << " of " << size.width() << "x" << size.height();
            }
        }
    }
}

} // namespace

// Pressing * expands everything below the current row. On the small branch it opens every folder
// and leaves the status panel as it was. From the root, the 200000-deep chain opens only until
// rows reach TreeGridMaxOpenLevel, and a status message reports the limit.
TEST_F(GridTest, ExpandAllOpensEverythingBelowTheRowDownToTheLevelLimit)
{
    // A shallow branch opens completely and reports nothing.
    TDirNode* wide = AddDir(Root.get(), "wide", 10, 2);
    TDirNode* inner = AddDir(AddDir(wide, "a", 5, 1), "b", 5, 1);
    AddFile(inner, "f", 5);
    // A chain far deeper than any layout can take.
    constexpr int ChainLength = 200000;
    std::vector<TDirNode*> chain;
    TGroupNode* parent = Root.get();
    for (int i = 0; i < ChainLength; ++i) {
        chain.push_back(AddDir(parent, "d", 1, 1));
        parent = chain.back();
    }
    AddFile(chain.back(), "leaf", 1);
    Show();
    Grid->setFocus();

    // With wide current, * must leave the chain beside it closed.
    Grid->setCurrentIndex(Grid->Model().IndexOf(RowOf(*Window, wide)));
    const QString status = Window->StatusPanelText(0);
    QTest::keyClick(Grid, Qt::Key_Asterisk);
    EXPECT_TRUE(wide->Expanded());
    EXPECT_TRUE(inner->Expanded());
    EXPECT_NE(RowOf(*Window, inner->GetUnlockedChildNode(0)), nullptr);
    EXPECT_FALSE(chain.front()->Expanded());
    EXPECT_EQ(Window->StatusPanelText(0), status);

    Grid->setCurrentIndex(Grid->Model().IndexOf(Grid->Model().RootRow()));
    QTest::keyClick(Grid, Qt::Key_Asterisk);
    Grid->viewport()->repaint();
    // chain[i] sits at level i + 1. So chain[TreeGridMaxOpenLevel - 2] is the last open folder,
    // and its child at the limit is the deepest visible row.
    EXPECT_EQ(DeepestVisibleLevel(*Grid), TreeGridMaxOpenLevel);
    EXPECT_TRUE(chain[TreeGridMaxOpenLevel - 2]->Expanded());
    EXPECT_FALSE(chain[TreeGridMaxOpenLevel - 1]->Expanded());
    EXPECT_EQ(Window->StatusPanelText(0), QStringLiteral("Folders deeper than 1,000 levels stay closed"));
    // The row at the limit offers no button; a rebuild reopens the same rows.
    TTreeGridRow* last = RowOf(*Window, chain[TreeGridMaxOpenLevel - 1]);
    ASSERT_NE(last, nullptr);
    // The model reports no children for the limit row, so the view shows no expand button, and
    // expanding it leaves the node closed.
    EXPECT_FALSE(Grid->Model().hasChildren(Grid->Model().IndexOf(last)));
    Grid->expand(Grid->Model().IndexOf(last));
    EXPECT_FALSE(chain[TreeGridMaxOpenLevel - 1]->Expanded());
    // Rebuilding from the nodes' flags reopens the same rows and stops at the same level.
    Window->TreeContent().RefreshTree();
    Grid->viewport()->repaint();
    EXPECT_EQ(DeepestVisibleLevel(*Grid), TreeGridMaxOpenLevel);
}
