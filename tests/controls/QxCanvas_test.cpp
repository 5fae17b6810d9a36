/*
 * Tests for TQxCanvas that draw through the Render helper into a small image and compare pixels
 * with what each drawing call should cover. Rectangles are half-open: Left and Top are covered,
 * Right and Bottom are not. Colours are given as TColor values with red in the low byte, so a pen
 * of 0x0000FF reads back as Rgb(0xFF0000). The two final tests paint through TQxCanvasComposer
 * onto a QPainter target instead of a plain canvas.
 */
#include "controls/QxCanvas.h"

#include "PaintTestHelpers.h"

#include <gtest/gtest.h>

namespace {

// Every pixel of the image: AInside where R covers it, else AOutside.
void ExpectFilled(const QImage& AImage, const TRect& R, QRgb AInside, QRgb AOutside)
{
    // ASSERT_EQ stops only this helper at the first wrong pixel and prints its x,y; an empty R
    // expects every pixel to be AOutside.
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x) {
            const bool inside = x >= R.Left && x < R.Right && y >= R.Top && y < R.Bottom;
            ASSERT_EQ(AImage.pixel(x, y), inside ? AInside : AOutside) << x << "," << y;
        }
}

} // namespace

TEST(QxCanvas, RectangleOutlinesTheOuterPixelsAndFillsTheInside)
{
    // Rectangle {2, 1, 7, 6} puts the pen on columns 2 and 6 and rows 1 and 5; the brush covers
    // only columns 3 to 5 of rows 2 to 4.
    const QImage image = Render(10, 8, [](TQxCanvas& c) {
        c.SetBrushColor(0x00FF00);
        c.SetPenColor(0x0000FF);
        c.Rectangle({2, 1, 7, 6});
    });
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            QRgb expected = White;
            if (x >= 2 && x < 7 && y >= 1 && y < 6)
                expected = (x == 2 || x == 6 || y == 1 || y == 5) ? Rgb(0xFF0000) : Rgb(0x00FF00);
            ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
        }
}

TEST(QxCanvas, NarrowRectangleIsAllPen)
{
    // Widths 1 and 2 leave no column between the two pen edges, so no brush pixel may appear.
    for (int width : {1, 2}) {
        const QImage image = Render(6, 6, [width](TQxCanvas& c) {
            c.SetBrushColor(0x00FF00);
            c.SetPenColor(0x0000FF);
            c.Rectangle({1, 1, 1 + width, 5});
        });
        ExpectFilled(image, {1, 1, 1 + width, 5}, Rgb(0xFF0000), White);
    }
}

TEST(QxCanvas, ClearBrushFillsNothingUntilAColourIsSet)
{
    // The style is set after the colour, so the brush stays clear: FillRect leaves (1, 1) white
    // while the pen outline still draws.
    const QImage clear = Render(4, 4, [](TQxCanvas& c) {
        c.SetBrushColor(0x000000);
        c.SetBrushStyle(bsClear);
        c.FillRect({0, 0, 4, 4});
        c.SetPenColor(0x0000FF);
        c.Rectangle({0, 0, 4, 4});
    });
    EXPECT_EQ(clear.pixel(1, 1), White);
    EXPECT_EQ(clear.pixel(0, 0), Rgb(0xFF0000));

    // Here the colour is set after bsClear, which makes the brush fill again, so all 16 pixels
    // turn black.
    const QImage solid = Render(4, 4, [](TQxCanvas& c) {
        c.SetBrushStyle(bsClear);
        c.SetBrushColor(0x000000);
        c.FillRect({0, 0, 4, 4});
    });
    ExpectFilled(solid, {0, 0, 4, 4}, Black, White);
}

TEST(QxCanvas, FrameRectDrawsOnePixelFrameInBrushColour)
{
    const QImage image = Render(6, 6, [](TQxCanvas& c) {
        c.SetBrushColor(0x555555);
        c.FrameRect({1, 1, 5, 5});
    });
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            // FrameRect {1, 1, 5, 5} colours only the outer ring of columns and rows 1 to 4, in
            // the brush colour; pixels 2 to 3 inside stay white.
            const bool frame = x >= 1 && x <= 4 && y >= 1 && y <= 4 && (x == 1 || x == 4 || y == 1 || y == 4);
            ASSERT_EQ(image.pixel(x, y), frame ? Rgb(0x555555) : White) << x << "," << y;
        }
}

TEST(QxCanvas, LineExcludesItsEndPoint)
{
    // With the default black pen, (2,1) to (2,5) colours rows 1 to 4; the end point row 5 stays
    // white.
    const QImage vertical = Render(5, 7, [](TQxCanvas& c) {
        c.MoveTo(2, 1);
        c.LineTo(2, 5);
    });
    ExpectFilled(vertical, {2, 1, 3, 5}, Black, White);

    const QImage diagonal = Render(5, 5, [](TQxCanvas& c) {
        c.MoveTo(0, 0);
        c.LineTo(3, 3);
    });
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(diagonal.pixel(i, i), i < 3 ? Black : White) << i;

    // A line ending where it starts draws nothing, hence the empty rectangle.
    const QImage point = Render(3, 3, [](TQxCanvas& c) {
        c.MoveTo(1, 1);
        c.LineTo(1, 1);
    });
    ExpectFilled(point, {}, Black, White);
}

TEST(QxCanvas, OriginShiftsCanvasCoordinates)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(White);
    {
        // With origin (100, 50), canvas point (100, 50) is image pixel (0, 0), and Bounds is the
        // origin plus the 4 x 4 image size.
        TQxCanvas canvas(image, QPoint(100, 50));
        canvas.SetBrushColor(0x000000);
        canvas.FillRect({100, 50, 102, 51});
        EXPECT_EQ(canvas.Bounds(), (TRect{100, 50, 104, 54}));
    }
    // The canvas's block has ended, so its lifetime is over before the pixels are read.
    ExpectFilled(image, {0, 0, 2, 1}, Black, White);
}

TEST(QxCanvas, InvertCopyModeXorsImageCopiesOnly)
{
    QImage source(2, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, Rgb(0x0000FF));
    source.setPixel(1, 0, Rgb(0xFFFFFF));
    // The last argument is the background, 0x123456, so the XOR results can be checked.
    const QImage image = Render(
        4, 1,
        [&](TQxCanvas& c) {
            c.SetCopyMode(cmSrcInvert);
            c.Draw(0, 0, source);
            // Fills ignore the copy mode.
            c.SetBrushColor(0x00FF00);
            c.FillRect({2, 0, 3, 1});
        },
        Rgb(0x123456));
    // Draw under cmSrcInvert XORs each source pixel into the background; FillRect at pixel 2 is
    // plain green and pixel 3 keeps the background.
    EXPECT_EQ(image.pixel(0, 0), Rgb(0x123456 ^ 0x0000FF));
    EXPECT_EQ(image.pixel(1, 0), Rgb(0x123456 ^ 0xFFFFFF));
    EXPECT_EQ(image.pixel(2, 0), Rgb(0x00FF00));
    EXPECT_EQ(image.pixel(3, 0), Rgb(0x123456));
}

TEST(QxCanvas, StretchReplicatesPixels)
{
    QImage source(2, 2, QImage::Format_RGB32);
    source.setPixel(0, 0, Rgb(0xFF0000));
    source.setPixel(1, 0, Rgb(0x0000FF));
    source.setPixel(0, 1, Rgb(0x00FF00));
    source.setPixel(1, 1, Rgb(0x000000));
    // A 2 x 2 source stretched to 5 x 4 repeats pixels without blending; rows follow y / 2.
    const QImage wide = Render(5, 4, [&](TQxCanvas& c) { c.StretchDraw({0, 0, 5, 4}, source); });
    // Destination column d takes source column d * 2 / 5.
    const int column[] = {0, 0, 0, 1, 1};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(wide.pixel(x, y), source.pixel(column[x], y / 2)) << x << "," << y;

    // The one-pixel source rectangle {1, 0, 2, 1} is repeated across all three target pixels.
    const QImage part = Render(3, 1, [&](TQxCanvas& c) { c.CopyRect({0, 0, 3, 1}, source, {1, 0, 2, 1}); });
    ExpectFilled(part, {0, 0, 3, 1}, Rgb(0x0000FF), White);
}

TEST(QxCanvas, SmoothStretchFiltersAndIgnoresTheCopyMode)
{
    QImage source(2, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, Black);
    source.setPixel(1, 0, White);
    // Under cmSrcInvert the ends still come out black and white, not inverted, and the middle is a
    // blend strictly between 0 and 255.
    const QImage image = Render(8, 1, [&](TQxCanvas& c) {
        c.SetCopyMode(cmSrcInvert);
        c.SmoothStretch({0, 0, 8, 1}, source, {0, 0, 2, 1});
    });
    EXPECT_EQ(image.pixel(0, 0), Black);
    EXPECT_EQ(image.pixel(7, 0), White);
    const int middle = qRed(image.pixel(4, 0));
    EXPECT_GT(middle, 0);
    EXPECT_LT(middle, 255);
}

TEST(QxCanvas, TextIsClippedToItsRectangle)
{
    // Six full-block characters give solid ink. The box is half the text's width, so the rest must
    // be clipped. bsClear means no background is filled, so any non-white pixel must lie inside
    // the box.
    const QString text = QString(6, QChar(0x2588));
    TRect box;
    const QImage image = Render(80, 30, [&](TQxCanvas& c) {
        const QSize extent = c.TextExtent(text);
        ASSERT_GT(extent.width(), 10);
        box = {5, 5, 5 + extent.width() / 2, 5 + extent.height()};
        c.SetBrushStyle(bsClear);
        c.TextRect(box, 5, 5, text);
    });
    bool inked = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == White)
                continue;
            inked = true;
            ASSERT_TRUE(x >= box.Left && x < box.Right && y >= box.Top && y < box.Bottom) << x << "," << y;
        }
    EXPECT_TRUE(inked);
}

TEST(QxCanvas, SavedStateIsRestored)
{
    QImage image(1, 1, QImage::Format_RGB32);
    // RestoreState brings back the brush colour and style, the pen, the font colour and the copy
    // mode as they were at SaveState. A second RestoreState with nothing saved changes nothing.
    TQxCanvas canvas(image);
    canvas.SetBrushColor(0x111111);
    canvas.SetPenColor(0x222222);
    canvas.SetFontColor(0x333333);
    canvas.SetCopyMode(cmSrcCopy);
    canvas.SaveState();
    canvas.SetBrushStyle(bsClear);
    canvas.SetPenColor(0x999999);
    canvas.SetFontColor(0x999999);
    canvas.SetCopyMode(cmSrcInvert);
    canvas.RestoreState();
    EXPECT_EQ(canvas.BrushColor(), 0x111111u);
    EXPECT_EQ(canvas.BrushStyle(), bsSolid);
    EXPECT_EQ(canvas.PenColor(), 0x222222u);
    EXPECT_EQ(canvas.FontColor(), 0x333333u);
    EXPECT_EQ(canvas.CopyMode(), cmSrcCopy);
    canvas.RestoreState(); // nothing saved: no change
    EXPECT_EQ(canvas.PenColor(), 0x222222u);
}

// On a screen with two device pixels per logical pixel the bar is drawn with
// device pixels: shapes cover their logical pixels exactly and text uses the
// finer grid (a picture drawn at one pixel per logical pixel and enlarged
// would consist of uniform 2x2 blocks).
TEST(QxCanvas, ComposerDrawsAtTheTargetsDevicePixelRatio)
{
    // 40 x 20 device pixels at ratio 2 are 20 x 10 logical pixels. The composer area {5, 2, 15, 8}
    // covers device columns 10 to 29 and rows 4 to 15.
    QImage target(40, 20, QImage::Format_RGB32);
    target.setDevicePixelRatio(2);
    target.fill(White);
    {
        QPainter painter(&target);
        TQxCanvasComposer composer(painter, {5, 2, 15, 8}, QColor(Qt::white));
        TQxCanvas& canvas = composer.Canvas();
        EXPECT_EQ(canvas.Bounds(), (TRect{5, 2, 15, 8}));
        canvas.SetBrushColor(0x0000FF);
        canvas.FillRect({5, 2, 7, 3});
        canvas.SetBrushColor(0xFFFFFF);
        QFont font = canvas.Font();
        font.setPixelSize(5);
        canvas.SetFont(font);
        canvas.DrawText({5, 3, 15, 8}, QStringLiteral("8%"), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            // FillRect {5, 2, 7, 3} becomes exactly device x 10 to 13, y 4 to 5. The rest of the
            // area holds the text and is checked only below.
            const bool red = x >= 10 && x < 14 && y >= 4 && y < 6;
            const bool area = x >= 10 && x < 30 && y >= 4 && y < 16;
            if (red || !area) {
                ASSERT_EQ(target.pixel(x, y), red ? Rgb(0xFF0000) : White) << x << "," << y;
            }
        }
    // Counts the 2 x 2 device blocks in the text rows 6 to 15 whose four pixels differ; at least
    // one shows the text was drawn at device resolution.
    int finerBlocks = 0;
    for (int y = 6; y < 16; y += 2)
        for (int x = 10; x < 30; x += 2) {
            const QRgb first = target.pixel(x, y);
            if (target.pixel(x + 1, y) != first || target.pixel(x, y + 1) != first ||
                target.pixel(x + 1, y + 1) != first)
                ++finerBlocks;
        }
    EXPECT_GT(finerBlocks, 0);
}

TEST(QxCanvas, ComposerCopiesItsAreaOntoTheTarget)
{
    QImage target(20, 10, QImage::Format_RGB32);
    target.fill(White);
    {
        QPainter painter(&target);
        // The composer's blue background fills the area. The TColor 0x0000FF fill makes (5, 2)
        // red, and the fill of {0, 0, 5, 2}, outside the area, never reaches the target.
        TQxCanvasComposer composer(painter, {5, 2, 15, 8}, QColor(0, 0, 255));
        composer.Canvas().SetBrushColor(0x0000FF);
        composer.Canvas().FillRect({5, 2, 6, 3});
        // Drawing outside the area is not shown.
        composer.Canvas().FillRect({0, 0, 5, 2});
    }
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            QRgb expected = White;
            if (x >= 5 && x < 15 && y >= 2 && y < 8)
                expected = (x == 5 && y == 2) ? Rgb(0xFF0000) : Rgb(0x0000FF);
            ASSERT_EQ(target.pixel(x, y), expected) << x << "," << y;
        }
}
