/*
 * These tests cover the path bar's layout arithmetic without any widget. CalcPathOffset gives how
 * many leading parts to hide for a row width. WalkPathSegments turns text widths into text and
 * arrow segments with pixel bounds, mirrored for right-to-left rows, and FindPathSegment hit-tests
 * them. PathKeyPointOfPart and PathFarEndOfPart pick points in those segments.
 * PathBarPartsOfFolder splits a folder into parts behind a home label, and PathBarFolderOfPart
 * joins them back.
 */
#include "controls/PathBarFolders.h"
#include "controls/PathBarLayout.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Only the width and the arrow after the last part are set; every other option keeps its default.
TPathRowOptions Row(int AWidth, bool AHasSubItems = false)
{
    TPathRowOptions options;
    options.ClientWidth = AWidth;
    options.HasSubItems = AHasSubItems;
    return options;
}

// Expected is the number of leading parts hidden.
struct TOffsetCase
{
    const char* Name;
    std::vector<int> Widths;
    TPathRowOptions Options;
    int Expected;
};

} // namespace

// Two parts of widths 10 and 20 need 36 + 33 + 43 - 14 = 98 pixels without an
// arrow after the last part; the row keeps 8 pixels free at the far end.
TEST(PathBarLayout, CalcPathOffsetFromTextWidths)
{
    // With Button and DropDown on, the row needs 149 pixels instead of 106, so the end buttons
    // take 43.
    TPathRowOptions buttons = Row(149);
    buttons.Button = buttons.DropDown = true;
    TPathRowOptions buttonsShort = buttons;
    buttonsShort.ClientWidth = 148;
    TPathRowOptions hideFirst = Row(400);
    hideFirst.HideFirstLevel = true;
    // With 98 needed and 8 kept free, 106 is the least width that shows both parts: 105 hides one,
    // and even 98 hides one. With INT_MAX widths both parts are hidden, so the sum must not wrap.
    const std::vector<TOffsetCase> cases = {
        {"no parts", {}, Row(10), 0},
        {"room to spare", {10, 20}, Row(107), 0},
        {"exactly full still shows all", {10, 20}, Row(106), 0},
        {"one pixel short hides the first", {10, 20}, Row(105), 1},
        {"fits without the back arrow allowance, still hides", {10, 20}, Row(98), 1},
        {"not even the last part fits", {10, 20}, Row(40), 2},
        {"arrow after the last part counts", {10, 20}, Row(121, true), 0},
        {"arrow after the last part makes it too long", {10, 20}, Row(119, true), 1},
        {"end buttons take their room", {10, 20}, buttons, 0},
        {"end buttons, one pixel short", {10, 20}, buttonsShort, 1},
        {"hide first level with two parts", {10, 20}, hideFirst, 1},
        {"hide first level with one part", {10}, hideFirst, 0},
        {"walk stops at the first part that frees enough", {10, 10, 10, 10}, Row(120), 2},
        {"huge widths do not overflow", {INT_MAX, INT_MAX}, Row(INT_MAX), 2},
        {"negative client width", {5}, Row(-100), 1},
    };
    // The case name is streamed so a failure names its row.
    for (const TOffsetCase& c : cases)
        EXPECT_EQ(CalcPathOffset(c.Widths, c.Options), c.Expected) << c.Name;
}

TEST(PathBarLayout, SegmentWalkLeftToRight)
{
    const std::vector<int> widths{10, 20};
    // Starting at 22 pixels, part 0's text spans 22 to 41 and its arrow 41 to 55. Part 1's text
    // spans 55 to 84 and its arrow 84 to 98, so each text segment is 9 pixels wider than its width
    // and each arrow 14 wide.
    const auto all = WalkPathSegments(widths, 0, pvaNone, Row(200, true));
    const std::vector<TPathSegment> expected{{22, 41, 0, false, false},
                                             {41, 55, 0, true, false},
                                             {55, 84, 1, false, false},
                                             {84, 98, 1, true, false}};
    ASSERT_EQ(all.size(), expected.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].Left, expected[i].Left) << i;
        EXPECT_EQ(all[i].Right, expected[i].Right) << i;
        EXPECT_EQ(all[i].PartIndex, expected[i].PartIndex) << i;
        EXPECT_EQ(all[i].IsArrow, expected[i].IsArrow) << i;
        EXPECT_FALSE(all[i].IsFirstArrow) << i;
    }
    // Without sub-items the last part has no arrow.
    EXPECT_EQ(WalkPathSegments(widths, 0, pvaNone, Row(200)).size(), 3u);

    // One part hidden: the back arrow stands for part 0.
    const auto hidden = WalkPathSegments(widths, 1, pvaBack, Row(200, true));
    // The back arrow takes a 14-pixel segment (22 to 36) and carries the index of the last hidden
    // part, offset minus 1. Part 1's text then starts at 36.
    ASSERT_EQ(hidden.size(), 3u);
    EXPECT_TRUE(hidden[0].IsFirstArrow && hidden[0].IsArrow);
    EXPECT_EQ(hidden[0].PartIndex, 0);
    EXPECT_EQ(hidden[0].Left, 22);
    EXPECT_EQ(hidden[0].Right, 36);
    EXPECT_EQ(hidden[1].Left, 36);
    EXPECT_EQ(hidden[1].Right, 65);
    EXPECT_EQ(hidden[1].PartIndex, 1);

    // Nothing but the back arrow.
    const auto onlyBack = WalkPathSegments(widths, 2, pvaBack, Row(200));
    ASSERT_EQ(onlyBack.size(), 1u);
    // With both parts hidden the back arrow carries index 1, again offset minus 1.
    EXPECT_EQ(onlyBack[0].PartIndex, 1);

    // A shared pixel belongs to the later segment.
    EXPECT_EQ(FindPathSegment(all, 21), -1);
    EXPECT_EQ(FindPathSegment(all, 22), 0);
    EXPECT_EQ(FindPathSegment(all, 40), 0);
    EXPECT_EQ(FindPathSegment(all, 41), 1);
    EXPECT_EQ(FindPathSegment(all, 55), 2);
    EXPECT_EQ(FindPathSegment(all, 98), 3);
    EXPECT_EQ(FindPathSegment(all, 99), -1);
}

TEST(PathBarLayout, SegmentWalkRightToLeftIsMirrored)
{
    TPathRowOptions options = Row(200, true);
    options.RightToLeft = true;
    // Mirrored in width 200, x maps to 200 - x: part 0's text at 22 to 41 becomes 159 to 178, and
    // the walk order stays part 0 first.
    const auto all = WalkPathSegments(std::vector<int>{10, 20}, 0, pvaNone, options);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].Left, 159);
    EXPECT_EQ(all[0].Right, 178);
    EXPECT_EQ(all[1].Left, 145);
    EXPECT_EQ(all[1].Right, 159);
    EXPECT_EQ(all[2].Left, 116);
    EXPECT_EQ(all[2].Right, 145);
    EXPECT_EQ(all[3].Left, 102);
    EXPECT_EQ(all[3].Right, 116);
    // Pixel 159 is shared by part 0's text and its arrow; the arrow comes later in the walk and
    // wins.
    EXPECT_EQ(FindPathSegment(all, 159), 1); // later in the walk: the arrow
    EXPECT_EQ(FindPathSegment(all, 178), 0);
}

// The keyboard's point for a part lies in that part's text segment however
// narrow its text, in both directions; the far end lies on its arrow.
TEST(PathBarLayout, KeyPointsStayInsideNarrowParts)
{
    // Text widths from 0 to 30 are checked, with and without a hidden first part.
    for (bool rtl : {false, true})
        for (int narrow : {0, 1, 4, 5, 6, 30}) {
            TPathRowOptions options = Row(400, true);
            options.RightToLeft = rtl;
            const std::vector<int> widths{12, narrow, 12};
            for (int offset : {0, 1}) {
                const auto row = WalkPathSegments(widths, offset, offset ? pvaBack : pvaNone, options);
                for (int part = offset; part < 3; ++part) {
                    const int x = PathKeyPointOfPart(row, part, rtl);
                    const int hit = FindPathSegment(row, x);
                    ASSERT_GE(hit, 0);
                    EXPECT_FALSE(row[size_t(hit)].IsArrow) << rtl << " " << narrow << " " << part;
                    EXPECT_EQ(row[size_t(hit)].PartIndex, part) << rtl << " " << narrow << " " << part;
                    const int far = FindPathSegment(row, PathFarEndOfPart(row, part, rtl));
                    ASSERT_GE(far, 0);
                    EXPECT_TRUE(row[size_t(far)].IsArrow);
                    EXPECT_EQ(row[size_t(far)].PartIndex, part);
                }
                if (offset == 1) {
                    // A hidden part has no key point and gives -1.
                    EXPECT_EQ(PathKeyPointOfPart(row, 0, rtl), -1); // hidden
                }
            }
        }
}

TEST(PathBarFolders, PartsOfLinuxFolders)
{
    using TParts = std::vector<std::string>;
    // The home label comes first, then "/" for the root, then each name. Empty names from "//" or
    // a trailing "/" are dropped, spaces inside names are kept, and bytes are passed through as
    // given.
    EXPECT_EQ(PathBarPartsOfFolder("/usr/share/doc", "Home"), (TParts{"Home", "/", "usr", "share", "doc"}));
    EXPECT_EQ(PathBarPartsOfFolder("/", "Home"), (TParts{"Home", "/"}));
    EXPECT_EQ(PathBarPartsOfFolder("", "Home"), (TParts{"Home"}));
    EXPECT_EQ(PathBarPartsOfFolder("/a b /x/", "Start"), (TParts{"Start", "/", "a b ", "x"}));
    EXPECT_EQ(PathBarPartsOfFolder("/srv//data", "Home"), (TParts{"Home", "/", "srv", "data"}));
    EXPECT_EQ(PathBarPartsOfFolder("/bad\xff\xfe/x", "Home"), (TParts{"Home", "/", "bad\xff\xfe", "x"}));

    const TParts parts{"Startseite", "/", "usr", "bad\xff name ", "doc"};
    // Part 0, the label, and indexes out of range give an empty folder. Part 1 gives "/", and
    // later parts are joined with no doubled slash after the root.
    EXPECT_EQ(PathBarFolderOfPart(parts, 0), "");
    EXPECT_EQ(PathBarFolderOfPart(parts, 1), "/");
    EXPECT_EQ(PathBarFolderOfPart(parts, 2), "/usr");
    EXPECT_EQ(PathBarFolderOfPart(parts, 3), "/usr/bad\xff name ");
    EXPECT_EQ(PathBarFolderOfPart(parts, 4), "/usr/bad\xff name /doc");
    EXPECT_EQ(PathBarFolderOfPart(parts, 5), "");
    EXPECT_EQ(PathBarFolderOfPart(parts, -1), "");
}
