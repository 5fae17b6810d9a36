/*
 * Pixel tests for the skinned bar-chart painters and the skin bitmaps they draw from. Each test
 * draws a bar into an image and compares its pixels with the skin bitmap, with the same bar drawn
 * without text, or with fixed colours. Tiled skins repeat the bitmap from the bar's left edge.
 * Nine-slice skins keep two-pixel corners and stretch the middle. The spectrum skin copies part of
 * its bitmap and frames the bar. The last tests run every registered painter through odd ratios
 * and an oversized rectangle.
 */
#include "controls/SkinPainters.h"

#include "controls/SkinImages.h"

#include "PaintTestHelpers.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A text whose glyphs fill their whole box, so every column of it is inked.
const QString Blocks = QString(8, QChar(0x2588));

// Draws one bar into a W by H image, through DrawSelectedBar or DrawBar as ASelected says; the
// tests expect pixels the painter leaves alone to read White, and use that to tell bar from
// background.
QImage DrawWith(TQxBarChartPainter& APainter, const TRect& R, const QString& AText, double ARatio,
                bool ASelected, int W, int H)
{
    return Render(W, H, [&](TQxCanvas& c) {
        if (ASelected)
            APainter.DrawSelectedBar(c, R, AText, ARatio);
        else
            APainter.DrawBar(c, R, AText, ARatio);
    });
}

} // namespace

// Each skin must load with its width and a height of 16 and have no alpha channel; the mixed-case
// names and the upper-cased reload check that lookup ignores case.
TEST(SkinImages, EverySkinHasItsSizeAndIsFoundIgnoringCase)
{
    const struct
    {
        const char* Name;
        int Width;
    } skins[] = {
        {"RES_CHARTBAR_SKIN_CAIRO", 32}, {"RES_SKIN_Crystal", 128},   {"RES_SKIN_BluePlastic", 32},
        {"RES_SKIN_RedGlass", 32},       {"RES_SKIN_GreenGlass", 32}, {"RES_SKIN_BlackIce", 32},
        {"RES_SKIN_BlueChip", 32},       {"RES_SKIN_BrownBrick", 32}, {"res_skin_spectrum", 320},
    };
    for (const auto& s : skins) {
        const QImage skin = LoadSkinBitmap(QString::fromLatin1(s.Name));
        ASSERT_FALSE(skin.isNull()) << s.Name;
        EXPECT_EQ(skin.size(), QSize(s.Width, 16)) << s.Name;
        EXPECT_EQ(skin, LoadSkinBitmap(QString::fromLatin1(s.Name).toUpper())) << s.Name;
        EXPECT_FALSE(skin.hasAlphaChannel()) << s.Name;
    }
    // The name list holds exactly the nine skins above, and a name outside it loads as a null
    // image.
    EXPECT_EQ(SkinResourceNames().size(), 9);
    EXPECT_TRUE(LoadSkinBitmap("RES_CHARTBAR_ONE").isNull());
    EXPECT_TRUE(LoadSkinBitmap("").isNull());
}

// Spot-checks fixed colours in three skins and checks that the cairo stripes are diagonal, so its
// tile repeats without a seam.
TEST(SkinImages, SkinsMatchTheirDescription)
{
    const QImage crystal = LoadSkinBitmap("RES_SKIN_CRYSTAL");
    EXPECT_EQ(crystal.pixel(0, 0), Rgb(0x1D8ED2));
    EXPECT_EQ(crystal.pixel(5, 0), Rgb(0x0080CD));
    EXPECT_EQ(crystal.pixel(40, 1), Rgb(0xEDFBFF));
    // The spectrum's bottom row is checked at column 0, middle column 160 and last column 319; the
    // spectrum bar test below relies on this left-to-right order.
    const QImage spectrum = LoadSkinBitmap("RES_SKIN_SPECTRUM");
    EXPECT_EQ(spectrum.pixel(0, 15), Rgb(0x00FF00));
    EXPECT_EQ(spectrum.pixel(160, 15), Rgb(0xFFFF00));
    EXPECT_EQ(spectrum.pixel(319, 15), Rgb(0xFF0000));
    const QImage cairo = LoadSkinBitmap("RES_CHARTBAR_SKIN_CAIRO");
    // Stripes move one pixel left per row, so tiles join: a pixel is in the
    // band exactly when its upper-right neighbour (wrapping round) is.
    const auto inBand = [&](int x, int y) { return cairo.pixel(x, y) == cairo.pixel((32 - y) % 32, y); };
    // The reference column (32 - y) % 32 is 0 on row 0, 31 on row 1 and 17 on row 15, so it moves
    // one column left with each row.
    for (int y = 1; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(inBand(x, y), inBand((x + 1) % 32, y - 1)) << x << "," << y;
    // Columns 0 and 16 of the bottom row differ, so the band does not fill the row and the stripe
    // check above can fail.
    EXPECT_NE(cairo.pixel(0, 15), cairo.pixel(16, 15));
    EXPECT_EQ(cairo.pixel(20, 5), Rgb(0xABC5EC));
    EXPECT_EQ(cairo.pixel(0, 5), Rgb(0x7FA0D3));
    EXPECT_EQ(cairo.pixel(20, 15), Rgb(0x1B3574));
}

// The cell is 100 wide from x = 3, so ratio 0.7 gives 70 bar columns, 3 to 72; its height equals
// the skin's, so row y reads skin row y - 1, and column x reads (x - 3) % 32, e.g. x = 40 reads
// column 5.
TEST(TiledSkin, RepeatsTheSkinFromTheBarsLeftEdge)
{
    TSkinCairoHelix painter;
    const QImage skin = painter.Bitmap();
    const QImage image = DrawWith(painter, {3, 1, 103, 17}, QString(), 0.7, false, 106, 18);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 106; ++x) {
            const bool bar = x >= 3 && x < 73 && y >= 1 && y < 17;
            ASSERT_EQ(image.pixel(x, y), bar ? skin.pixel((x - 3) % 32, y - 1) : White) << x << "," << y;
        }
}

// A 32-pixel bar doubles the 16-pixel skin vertically, so rows 30 and 31 both read row 15; columns
// are not scaled and repeat every 32, so x = 35 reads column 3.
TEST(TiledSkin, PatternIsScaledToTheBarsHeight)
{
    TSkinCairoHelix painter;
    const QImage skin = painter.Bitmap();
    const QImage image = DrawWith(painter, {0, 0, 40, 32}, QString(), 1.0, false, 40, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(image.pixel(x, y), skin.pixel(x % 32, y / 2)) << x << "," << y;
}

TEST(NineSliceSkin, BarKeepsCornersAndStretchesEdges)
{
    // Half of a 20-pixel cell: a 10-pixel bar from the 32-pixel skin keeps
    // its 2-pixel corners and squeezes the 28 middle columns into 6.
    TSkinBluePlastic painter;
    const QImage skin = painter.Bitmap();
    const QImage image = DrawWith(painter, {0, 0, 20, 16}, QString(), 0.5, false, 20, 16);
    // The six middle entries fit 2 + floor(i * 28 / 6) for i = 0 to 5: i = 1 gives 6.67, so column
    // 6, and i = 4 gives 20.67, so column 20.
    const int sourceColumn[10] = {0, 1, 2, 6, 11, 16, 20, 25, 30, 31};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(image.pixel(x, y), x < 10 ? skin.pixel(sourceColumn[x], y) : White) << x << "," << y;
}

// Text columns up to the split take the on-bar colour, the rest the window
// text: a tiled skin splits at the bar's last column and writes white on it;
// green glass splits two columns past the bar and writes black on it.
TEST(SplitText, OnBarColourUpToTheSplitAndWindowTextBeyond)
{
    // Red window text sets text beside the bar apart from both on-bar colours, White and Black.
    TPaletteOverride redText(QPalette::Text, QColor(255, 0, 0));
    TSkinCairoHelix tiled;
    TSkinGreenGlass greenGlass;
    const struct
    {
        const char* Name;
        TQxBarChartPainter& Painter;
        int Split;
        QRgb OnBar;
    } cases[] = {
        {"tiled", tiled, 100, White},
        {"green glass", greenGlass, 102, Black},
    };
    // Ratio 0.5 of the 200-pixel cell gives a bar over columns 0 to 99, so the tiled split at 100
    // is the first column past the bar.
    const TRect cell{0, 0, 200, 16};
    for (const auto& c : cases) {
        const QImage plain = DrawWith(c.Painter, cell, QString(), 0.5, false, 200, 16);
        const QImage text = DrawWith(c.Painter, cell, Blocks, 0.5, false, 200, 16);
        int onBar = 0, beside = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 200; ++x) {
                // Comparing with the same bar drawn without text leaves only the text's own ink to
                // check.
                if (text.pixel(x, y) == plain.pixel(x, y))
                    continue;
                ASSERT_EQ(text.pixel(x, y), x < c.Split ? c.OnBar : Rgb(0xFF0000))
                    << c.Name << " " << x << "," << y;
                // Both counts must be positive, so the test fails if either side of the split gets
                // no text.
                ++(x < c.Split ? onBar : beside);
            }
        EXPECT_GT(onBar, 0) << c.Name;
        EXPECT_GT(beside, 0) << c.Name;
    }
}

// In the default palette the text past the split is Black, so rows inked in Black at column 110
// are the rows the text reaches; in those rows on-bar column 95 must be White where the plain bar
// is not.
TEST(SplitText, NineSliceSkinSplitsTwoColumnsPastTheBar)
{
    TSkinBluePlastic painter;
    const TRect cell{0, 0, 200, 16};
    const QImage text = DrawWith(painter, cell, Blocks, 0.5, false, 200, 16);
    const QImage plain = DrawWith(painter, cell, QString(), 0.5, false, 200, 16);
    int inkedRows = 0;
    for (int y = 0; y < 16; ++y) {
        if (text.pixel(110, y) != Black)
            continue;
        ++inkedRows;
        // Columns 100 and 101 lie beside the bar but take the on-bitmap white.
        EXPECT_EQ(text.pixel(100, y), White) << y;
        EXPECT_EQ(text.pixel(101, y), White) << y;
        EXPECT_EQ(text.pixel(102, y), Black) << y;
        EXPECT_EQ(text.pixel(95, y), White) << y;
        EXPECT_NE(plain.pixel(95, y), White) << y;
    }
    EXPECT_GT(inkedRows, 0);
}

// Cell {2, 1, 102, 19} is 100 by 18, so ratio 0.63 gives 63 bar columns, 2 to 64; inside them the
// selected image must be the inverse of the normal one, and outside them White, for a tiled and a
// nine-slice skin alike.
TEST(SelectedSkin, SelectedBarIsTheNormalBarXorWhite)
{
    TSkinCairoHelix tiled;
    TSkinTrueBlue nineSlice;
    for (TQxBarChartPainter* painter :
         {static_cast<TQxBarChartPainter*>(&tiled), static_cast<TQxBarChartPainter*>(&nineSlice)}) {
        const QImage normal = DrawWith(*painter, {2, 1, 102, 19}, QString(), 0.63, false, 104, 20);
        const QImage selected = DrawWith(*painter, {2, 1, 102, 19}, QString(), 0.63, true, 104, 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 104; ++x) {
                const bool bar = x >= 2 && x < 65 && y >= 1 && y < 19;
                ASSERT_EQ(selected.pixel(x, y), bar ? Inverted(normal.pixel(x, y)) : White) << x << "," << y;
            }
    }
}

// The bar fills the whole cell, yet column 100 in the middle of the text shows the overridden
// blue, so the text is drawn once more on top of the selected bar.
TEST(SelectedSkin, NineSliceDrawsTheTextAgainInTheSelectedColour)
{
    TPaletteOverride blueText(QPalette::Text, QColor(0, 0, 255));
    TSkinBluePlastic painter;
    const QImage selected = DrawWith(painter, {0, 0, 200, 16}, Blocks, 1.0, true, 200, 16);
    EXPECT_EQ(selected.pixel(100, 8), Rgb(0x0000FF));
}

// Over the bar's columns 0 to 99 the outline must read 0x555555 even where text crosses it. Every
// other pixel the text changes must be the inverse of the plain pixel, over the bar and beside it
// alike.
TEST(SpectrumSkin, TextIsInvertedAndTheBarFramed)
{
    TSkinSpectrum painter;
    const TRect cell{0, 0, 200, 16};
    const QImage plain = DrawWith(painter, cell, QString(), 0.5, false, 200, 16);
    const QImage text = DrawWith(painter, cell, Blocks, 0.5, false, 200, 16);
    int overBar = 0, overBackground = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool frame = x < 100 && (x == 0 || x == 99 || y == 0 || y == 15);
            if (frame) {
                ASSERT_EQ(text.pixel(x, y), Rgb(0x555555)) << x << "," << y;
                continue;
            }
            if (text.pixel(x, y) == plain.pixel(x, y))
                continue;
            ASSERT_EQ(text.pixel(x, y), Inverted(plain.pixel(x, y))) << x << "," << y;
            ++(x < 100 ? overBar : overBackground);
        }
    EXPECT_GT(overBar, 0);
    EXPECT_GT(overBackground, 0);
    // Green on the left, yellow towards the bar's end: the skin's left half.
    EXPECT_LT(qRed(plain.pixel(1, 14)), 10);
    EXPECT_EQ(qGreen(plain.pixel(1, 14)), 255);
    // Column 98 is the last column inside the frame; half of the 320-pixel skin, about 160
    // columns, is squeezed into the 100-pixel bar, so its end matches the skin's middle and not
    // its right end.
    EXPECT_GT(qRed(plain.pixel(98, 14)), 200);
    EXPECT_GT(qGreen(plain.pixel(98, 14)), 200);
}

// Without text a selected spectrum bar is pixel for pixel the normal one, so this skin does not
// invert its bar when selected.
TEST(SpectrumSkin, SelectedBarKeepsItsColoursAndTextIsDrawnAgain)
{
    TSkinSpectrum painter;
    const TRect cell{0, 0, 200, 16};
    const QImage normal = DrawWith(painter, cell, QString(), 0.5, false, 200, 16);
    const QImage selected = DrawWith(painter, cell, QString(), 0.5, true, 200, 16);
    EXPECT_EQ(selected, normal);
    const QImage selectedText = DrawWith(painter, cell, Blocks, 0.5, true, 200, 16);
    EXPECT_EQ(selectedText.pixel(100, 8), Black); // window text over the XOR-ed text
}

TEST(SpectrumSkin, TinyFractionCopiesNoSkinButKeepsTheFrame)
{
    // 1000 * 0.003 = 3 pixels of bar, but Trunc(320 * 0.003) = 0 skin columns.
    TSkinSpectrum painter;
    // The grey background, passed as Render's last argument, tells untouched pixels apart from the
    // White the selected bar paints.
    const QRgb grey = Rgb(0x808080);
    const QImage normal = Render(
        1000, 16,
        [&](TQxCanvas& c) {
            painter.DrawBar(c, {0, 0, 1000, 16}, QString(), 0.003);
        },
        grey);
    const QImage selected = Render(
        1000, 16,
        [&](TQxCanvas& c) {
            painter.DrawSelectedBar(c, {0, 0, 1000, 16}, QString(), 0.003);
        },
        grey);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 4; ++x) {
            // Only columns 0 to 2 are bar: columns 0 and 2 are frame on every row and column 1
            // only on rows 0 and 15; inside, column 1 stays grey normally and turns White when
            // selected, and column 3 stays grey in both.
            const bool frame = x < 3 && (x != 1 || y == 0 || y == 15);
            ASSERT_EQ(normal.pixel(x, y), frame ? Rgb(0x555555) : grey) << x << "," << y;
            ASSERT_EQ(selected.pixel(x, y), frame ? Rgb(0x555555) : x < 3 ? White : grey) << x << "," << y;
        }
}

// With white window text the text leaves no trace, and the whole image equals the plain one; set
// beside the inverted text above, this shows that the text's effect depends on the Text colour.
TEST(SpectrumSkin, WhiteWindowTextVanishes)
{
    TPaletteOverride whiteText(QPalette::Text, QColor(255, 255, 255));
    TSkinSpectrum painter;
    const QImage plain = DrawWith(painter, {0, 0, 200, 16}, QString(), 0.5, false, 200, 16);
    const QImage text = DrawWith(painter, {0, 0, 200, 16}, Blocks, 0.5, false, 200, 16);
    EXPECT_EQ(text, plain);
}

// NaN and negative ratios draw as no bar, inside the rectangle. A ratio above
// 1 draws a bar past the rectangle's right side (the caller's clip cuts it),
// never above or below it; a huge one stays defined.
TEST(AllPainters, OddRatiosDrawNoBarAndRatiosAboveOneAWiderBar)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const TQxBarChartPainterRegistry& registry = TQxBarChartPainterRegistry::GetInstance();
    const TRect cell{10, 5, 50, 23};
    const auto outsideRows = [&](int y) { return y < cell.Top || y >= cell.Bottom; };
    const auto outsideCell = [&](int x, int y) { return outsideRows(y) || x < cell.Left || x >= cell.Right; };
    for (int i = 0; i < registry.Count(); ++i) {
        auto painter = registry.GetItem(i)->Create();
        for (bool selected : {false, true}) {
            // Ratio 0 is the reference: NaN and the negative ratios must render exactly like it,
            // text included.
            const QImage none = DrawWith(*painter, cell, QStringLiteral("x"), 0.0, selected, 100, 28);
            for (double ratio : {nan, -0.5, -inf}) {
                const QImage odd = DrawWith(*painter, cell, QStringLiteral("x"), ratio, selected, 100, 28);
                EXPECT_EQ(odd, none) << i << " " << ratio << " " << selected;
            }
            for (double ratio : {1.5, 1e12, inf}) {
                const QImage wide = DrawWith(*painter, cell, QStringLiteral("x"), ratio, selected, 100, 28);
                bool past = false;
                for (int y = 0; y < 28; ++y)
                    for (int x = 0; x < 100; ++x) {
                        if (outsideRows(y)) {
                            ASSERT_EQ(wide.pixel(x, y), White) << i << " " << ratio << ": " << x << "," << y;
                        } else if (x >= cell.Right + 2 && x < cell.Right + 18) {
                            // For a ratio above 1, some pixel in columns 52 to 67, starting two
                            // columns past the cell's right edge, must be inked.
                            past = past || wide.pixel(x, y) != White;
                        }
                    }
                // (the flat painter's selected bar takes the caller's brush,
                // here the canvas's white)
                if (!selected) {
                    EXPECT_TRUE(past) << i << " " << ratio;
                }
            }
            // At ratio 0 nothing, text included, may reach outside the cell.
            for (int y = 0; y < 28; ++y)
                for (int x = 0; x < 100; ++x) {
                    if (outsideCell(x, y)) {
                        ASSERT_EQ(none.pixel(x, y), White) << i << ": " << x << "," << y;
                    }
                }
        }
    }
}

TEST(AllPainters, HugeRectanglesDoNotOverflow)
{
    // A rectangle over the whole integer range: the full bar covers the
    // visible pixels, half a bar ends left of them (its centre is near 0).
    const QString text = QStringLiteral("5");
    const TQxBarChartPainterRegistry& registry = TQxBarChartPainterRegistry::GetInstance();
    for (int i = 0; i < registry.Count(); ++i) {
        auto painter = registry.GetItem(i)->Create();
        // Right minus Left here is 2^32 - 1, beyond the int range. Column 35 on row 8 lies inside
        // the full bar, but right of the half bar, which ends near x = 0.
        const QImage full = DrawWith(*painter, {INT_MIN, 0, INT_MAX, 16}, text, 1.0, false, 40, 16);
        const QImage half = DrawWith(*painter, {INT_MIN, 0, INT_MAX, 16}, text, 0.5, false, 40, 16);
        EXPECT_NE(full.pixel(35, 8), White) << i;
        EXPECT_EQ(half.pixel(35, 8), White) << i;
    }
}
