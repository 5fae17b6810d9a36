/*
 * These pixel-exact tests cover path bar drawing: the arrow glyphs, the gradient column and the
 * gradient fill of a rectangle. Each picture is drawn by Render into a small white image through a
 * canvas and compared pixel by pixel. Black and white are the only accepted colours, so
 * antialiasing or a stray colour fails the comparison.
 */
#include "controls/PathBarPainting.h"

#include "PaintTestHelpers.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The black pixels of a 12 x 9 picture drawn with the glyph's origin at
// (2, 2), as rows of '#' and '.'.
std::vector<std::string> Picture(const std::function<void(TQxCanvas&)>& ADraw)
{
    // The pen is set to black before the glyph is drawn. Any pixel that is neither black nor white
    // shows as '?' and breaks the match.
    const QImage image = Render(12, 9, [&](TQxCanvas& c) {
        c.SetPenColor(clBlack);
        ADraw(c);
    });
    std::vector<std::string> rows;
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x)
            row += image.pixel(x, y) == Black ? '#' : image.pixel(x, y) == White ? '.' : '?';
        rows.push_back(row);
    }
    return rows;
}

struct TGlyphCase
{
    const char* Name;
    std::function<void(TQxCanvas&)> Draw;
    std::vector<std::string> Expected;
};

} // namespace

TEST(PathBarPainting, ArrowGlyphsPixelExact)
{
    // Down gives rows of 7, 5, 3 and 1 pixels. Right and left are mirrored triangles of 4 columns.
    // The back arrow's two chevrons point left when the row runs right, and right when it runs
    // left.
    const std::vector<TGlyphCase> cases = {
        {"down",
         [](TQxCanvas& c) { DrawPathArrow(c, 2, 2, true, false); },
         {"............", "............", "............", "............", "....#######.", ".....#####..",
          "......###...", ".......#....", "............"}},
        {"right",
         [](TQxCanvas& c) { DrawPathArrow(c, 2, 2, false, false); },
         {"............", ".....#......", ".....##.....", ".....###....", ".....####...", ".....###....",
          ".....##.....", ".....#......", "............"}},
        {"left",
         [](TQxCanvas& c) { DrawPathArrow(c, 2, 2, false, true); },
         {"............", ".......#....", "......##....", ".....###....", "....####....", ".....###....",
          "......##....", ".......#....", "............"}},
        {"back, row runs right",
         [](TQxCanvas& c) { DrawPathBackArrow(c, 2, 2, false); },
         {"............", "............", "....##..##..", "...##..##...", "..##..##....", "...##..##...",
          "....##..##..", "............", "............"}},
        {"back, row runs left",
         [](TQxCanvas& c) { DrawPathBackArrow(c, 2, 2, true); },
         {"............", "............", "...##..##...", "....##..##..", ".....##..##.", "....##..##..",
          "...##..##...", "............", "............"}},
    };
    for (const TGlyphCase& c : cases)
        EXPECT_EQ(Picture(c.Draw), c.Expected) << c.Name;
}

TEST(PathBarPainting, GradientColumnRunsUpThenStepsBack)
{
    // Red from 0 to 90: the middle colour lies beyond at 150; ten rows, half 5.
    const QImage column = PathGradientColumn(10, RGBToColor(0, 0, 0), RGBToColor(90, 0, 0));
    ASSERT_EQ(column.height(), 10);
    // The first four rows climb by 18 per row. Row 4 jumps to 126, and the rest fall by 6 per row
    // toward 90.
    const int expected[] = {0, 18, 36, 54, 126, 120, 114, 108, 102, 96};
    for (int y = 0; y < 10; ++y) {
        EXPECT_EQ(qRed(column.pixel(0, y)), expected[y]) << y;
        EXPECT_EQ(qGreen(column.pixel(0, y)), 0) << y;
    }
    // The middle colour is limited to 0..255.
    const QImage clamped = PathGradientColumn(4, RGBToColor(0, 255, 0), RGBToColor(0, 0, 0));
    EXPECT_EQ(qGreen(clamped.pixel(0, 0)), 255);
    EXPECT_EQ(qGreen(clamped.pixel(0, 1)), 0);
    EXPECT_EQ(qGreen(clamped.pixel(0, 3)), 0);
    // A height of 0 gives a null image rather than an empty one.
    EXPECT_TRUE(PathGradientColumn(0, clBlack, clWhite).isNull());
}

TEST(PathBarPainting, GradientFillsItsRectangleAndLowBarsGetNothing)
{
    // With equal colours the fill must cover left and top inclusive and right and bottom
    // exclusive, touching nothing outside.
    const QImage tall = Render(6, 12, [](TQxCanvas& c) {
        DrawPathGradient(c, {1, 1, 5, 11}, clBlack, clBlack);
    });
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x < 5 && y >= 1 && y < 11;
            ASSERT_EQ(tall.pixel(x, y), inside ? Black : White) << x << "," << y;
        }
    // Heights of -3, 0 and 1 must leave the image untouched.
    for (int height : {-3, 0, 1}) {
        const QImage low = Render(6, 6, [height](TQxCanvas& c) {
            DrawPathGradient(c, {1, 2, 5, 2 + height}, clBlack, clBlack);
        });
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(low.pixel(x, y), White) << height << ": " << x << "," << y;
    }
    // A height of 2 fills rows 2 and 3 only; row 4, the bottom edge, stays white.
    const QImage two = Render(6, 6, [](TQxCanvas& c) {
        DrawPathGradient(c, {1, 2, 5, 4}, clBlack, clBlack);
    });
    EXPECT_EQ(two.pixel(1, 2), Black);
    EXPECT_EQ(two.pixel(4, 3), Black);
    EXPECT_EQ(two.pixel(1, 4), White);
}
