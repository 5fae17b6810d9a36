// Column widths and positions of the tree grid as text, and the view states.
#include "app/TreeViewStates.h"
#include "app/VirtualTreeUtils.h"
#include "core/SysUtils.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace {

// A bare horizontal header over a four-column model, set to the widths 250, 80, 120 and 100; a
// minimum section size of 0 lets widths as small as 0 be set.
class ColumnTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Model.setColumnCount(4);
        Header.setModel(&Model);
        Header.setMinimumSectionSize(0);
        const int widths[] = {250, 80, 120, 100};
        for (int i = 0; i < 4; ++i)
            Header.resizeSection(i, widths[i]);
    }
    QStandardItemModel Model;
    // Declared after the model, so it is destroyed first and never outlives the model it shows.
    QHeaderView Header{Qt::Horizontal};
};

TEST_F(ColumnTextTest, HiddenColumnsWriteTheirWidthNegative)
{
    EXPECT_EQ(GetColumnWidths(Header), "250,80,120,100");
    // A negative token hides its column and keeps the magnitude as its width, so 120 is written
    // back as "-120".
    SetColumnWidths("250,80,-120,100", Header);
    EXPECT_TRUE(Header.isSectionHidden(2));
    EXPECT_FALSE(Header.isSectionHidden(3));
    EXPECT_EQ(GetColumnWidths(Header), "250,80,-120,100");
}

TEST_F(ColumnTextTest, ShortOrBadTextKeepsTheRest)
{
    // A text with fewer tokens than columns leaves the rest alone: column 3 keeps its width 100
    // and stays shown.
    SetColumnWidths("300,80,-120", Header);
    EXPECT_EQ(Header.sectionSize(0), 300);
    EXPECT_TRUE(Header.isSectionHidden(2));
    EXPECT_FALSE(Header.isSectionHidden(3));
    EXPECT_EQ(Header.sectionSize(3), 100);
    EXPECT_EQ(GetColumnWidths(Header), "300,80,-120,100");

    // Bad tokens keep their column as it is, also the hidden one.
    SetColumnWidths("x,90,,0", Header);
    EXPECT_EQ(Header.sectionSize(0), 300);
    EXPECT_EQ(Header.sectionSize(1), 90);
    EXPECT_TRUE(Header.isSectionHidden(2)) << "a missing token keeps the column hidden";
    EXPECT_TRUE(Header.isSectionHidden(3)) << "a width of 0 hides its column";
    // A zero width hides its column but is written back as "0", with no minus sign.
    EXPECT_EQ(GetColumnWidths(Header), "300,90,-120,0");

    // An empty stored state changes nothing.
    SetColumnWidths(QString(), Header);
    EXPECT_EQ(GetColumnWidths(Header), "300,90,-120,0");

    // The magnitude of the smallest int does not fit in an int, so the plain function throws
    // EIntOverflow.
    EXPECT_THROW(SetColumnWidths("-2147483648", Header), EIntOverflow);
}

TEST_F(ColumnTextTest, PositionsMoveEachColumnInIndexOrder)
{
    EXPECT_EQ(GetColumnPositions(Header), "0,1,2,3");
    // Each token moves its column, in index order, to that position, and the text read back
    // matches.
    SetColumnPositions("3,0,1,2", Header);
    EXPECT_EQ(GetColumnPositions(Header), "3,0,1,2");
    // An out-of-range position is clamped, so "-5" puts column 0 at position 0; after "3,0,1,2"
    // this brings every column back to its index.
    SetColumnPositions("-5,1", Header);
    EXPECT_EQ(Header.visualIndex(0), 0);
    EXPECT_EQ(Header.visualIndex(1), 1);
    // 99 is clamped to the last position, 3, and "abc" changes nothing.
    SetColumnPositions("0,1,2,99,abc", Header);
    EXPECT_EQ(Header.visualIndex(3), 3);
    SetColumnPositions("", Header);
    EXPECT_EQ(GetColumnPositions(Header), "0,1,2,3");
}

TEST(TreeViewStatesTest, TheTwoViewsOfTheProgram)
{
    TQuorvexTreeviewStates states;
    // The program has exactly two views; GetItem past them throws std::out_of_range.
    ASSERT_EQ(states.Count(), 2);
    EXPECT_EQ(states.GetItem(0), states.DirScanView());
    EXPECT_EQ(states.GetItem(1), states.LargeFilesView());
    EXPECT_EQ(states.DirScanView()->KeySuffix(), "TreeView");
    EXPECT_EQ(states.LargeFilesView()->KeySuffix(), "LargeFiles");
    EXPECT_EQ(states.DirScanView()->Caption(), "Folders && Files");
    EXPECT_EQ(states.DirScanView()->SortColumn(), 0);
    EXPECT_THROW(states.GetItem(2), std::out_of_range);

    TTreeViewStateList list;
    // A key suffix built from a caption: "ö" becomes "oe", "ß" becomes "ss", and the blank becomes
    // "_".
    list.Add("View", "Größe 2");
    EXPECT_EQ(list.GetItem(0)->KeySuffix(), "Groesse_2");
}

} // namespace
