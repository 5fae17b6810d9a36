/*
 * Tests for TScale9Image, which draws a TScale9Resource picture cut by TScaleGrid margins. Corners
 * keep their size, edges stretch along one axis and the centre stretches both ways. Pictures come
 * from CoordinatePicture, so each drawn pixel shows its source pixel. The fixture uses a 32 x 16
 * picture with 2-pixel margins and draws through Render with a chosen copy mode. Further tests
 * cover change reports from the grid and the image, and the range check on margins.
 */
#include "controls/Scale9.h"

#include "PaintTestHelpers.h"

#include <gtest/gtest.h>

namespace {

// A picture whose every pixel tells where it came from.
QImage CoordinatePicture(int W, int H)
{
    // Red is x * 2 and green y * 8, so every pixel of a picture up to 32 x 16 has its own colour.
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            image.setPixel(x, y, qRgb(x * 2, y * 8, 77));
    return image;
}

class Scale9Test : public testing::Test
{
protected:
    void SetUp() override
    {
        FPicture = CoordinatePicture(32, 16);
        TScale9Resource resource;
        resource.SetPicture(FPicture);
        resource.ScaleGrid().SetGrid(2, 2, 2, 2);
        FImage.SetResource(resource);
    }

    QImage Draw(int W, int H, const TRect& R, TCopyMode AMode = cmSrcCopy)
    {
        return Render(W, H, [&](TQxCanvas& c) {
            c.SetCopyMode(AMode);
            FImage.Draw(c, R);
        });
    }

    QImage FPicture;
    TScale9Image FImage;
};

} // namespace

TEST(Scale9, CornersKeepTheirSizeEdgesAndCentreStretch)
{
    // A 6 x 5 picture with 2-pixel margins drawn 11 x 7 at (1, 1): the two
    // centre columns and the one centre row are stretched, cut towards the
    // picture's start; outside the rectangle the canvas stays white.
    const QImage picture = CoordinatePicture(6, 5);
    TScale9Image image;
    TScale9Resource resource;
    resource.SetPicture(picture);
    resource.ScaleGrid().SetGrid(2, 2, 2, 2);
    image.SetResource(resource);
    const QImage result = Render(13, 9, [&](TQxCanvas& c) { image.Draw(c, {1, 1, 12, 8}); });
    // The 7 target centre columns share source columns 2 and 3, four and three. The 3 target
    // centre rows all take source row 2.
    const int sourceColumn[11] = {0, 1, 2, 2, 2, 2, 3, 3, 3, 4, 5};
    const int sourceRow[7] = {0, 1, 2, 2, 2, 3, 4};
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x) {
            const bool inside = x >= 1 && x < 12 && y >= 1 && y < 8;
            const QRgb expected = inside ? picture.pixel(sourceColumn[x - 1], sourceRow[y - 1]) : White;
            ASSERT_EQ(result.pixel(x, y), expected) << x << "," << y;
        }
}

TEST_F(Scale9Test, TargetAsWideAsBothMarginsShowsCornersAndSidesOnly)
{
    const QImage image = Draw(4, 16, {0, 0, 4, 16});
    // A width of 4 equals both margins, leaving no centre: columns 0, 1 and 30, 31. The height
    // matches, so rows map one to one.
    const int sourceColumn[] = {0, 1, 30, 31};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(image.pixel(x, y), FPicture.pixel(sourceColumn[x], y)) << x << "," << y;
}

TEST_F(Scale9Test, NarrowerTargetSqueezesTheMiddleColumn)
{
    const QImage image = Draw(3, 16, {0, 0, 3, 16});
    // With a width below both margins, the centre columns 2 to 29 fill the target: 2 + d * 28 / 3
    // gives 2, 11, 20.
    const int sourceColumn[] = {2, 11, 20}; // 28 centre columns in 3
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 3; ++x)
            ASSERT_EQ(image.pixel(x, y), FPicture.pixel(sourceColumn[x], y)) << x << "," << y;
}

TEST_F(Scale9Test, ZeroWidthDrawsNothing)
{
    // A zero-width rectangle at x = 4 leaves the whole canvas white.
    const QImage image = Draw(8, 16, {4, 0, 4, 16});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(image.pixel(x, y), White);
}

TEST_F(Scale9Test, SlicesFollowTheCopyMode)
{
    const QImage normal = Draw(50, 16, {0, 0, 50, 16});
    // Each slice drawn under cmSrcInvert must equal the Inverted helper's value of the same pixel
    // drawn with cmSrcCopy.
    const QImage inverted = Draw(50, 16, {0, 0, 50, 16}, cmSrcInvert);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(inverted.pixel(x, y), Inverted(normal.pixel(x, y))) << x << "," << y;
}

TEST_F(Scale9Test, NewPictureShowsAtTheNextDraw)
{
    // A first draw comes before the picture changes, and the next draw must show the red picture
    // in a corner (0, 0) and the centre (5, 8).
    Draw(10, 16, {0, 0, 10, 16});
    QImage red(32, 16, QImage::Format_RGB32);
    red.fill(Rgb(0xFF0000));
    FImage.Resource().SetPicture(red);
    const QImage image = Draw(10, 16, {0, 0, 10, 16});
    EXPECT_EQ(image.pixel(0, 0), Rgb(0xFF0000));
    EXPECT_EQ(image.pixel(5, 8), Rgb(0xFF0000));
}

TEST(Scale9, PictureWithoutGraphicDrawsNothing)
{
    // No resource is set, so Draw leaves the canvas untouched.
    TScale9Image image;
    const QImage result = Render(10, 10, [&](TQxCanvas& c) { image.Draw(c, {0, 0, 10, 10}); });
    EXPECT_EQ(result.pixel(0, 0), White);
    EXPECT_EQ(result.pixel(5, 5), White);
}

TEST(ScaleGrid, ChangeIsReportedOnlyForNewValuesThroughProperties)
{
    TScaleGrid grid;
    // Margins start at 3. OnChange runs only when SetLeft stores a new value; SetGrid and Assign
    // change values without calling it.
    EXPECT_EQ(grid.Left(), 3);
    EXPECT_EQ(grid.Bottom(), 3);
    int calls = 0;
    grid.SetOnChange([&](TScaleGrid* ASender) {
        EXPECT_EQ(ASender, &grid);
        ++calls;
    });
    grid.SetLeft(3);
    EXPECT_EQ(calls, 0);
    grid.SetLeft(5);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(grid.Left(), 5);
    grid.SetGrid(1, 2, 3, 4);
    TScaleGrid other;
    grid.Assign(other);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(grid.Left(), 3);
    EXPECT_EQ(grid.Top(), 3);
}

TEST(ScaleGrid, NegativeMarginsAreRefused)
{
    TScaleGrid grid;
    // A negative margin throws EScaleGridRangeError and leaves the earlier margins of 3.
    EXPECT_THROW(grid.SetGrid(1, -1, 1, 1), EScaleGridRangeError);
    EXPECT_THROW(grid.SetRight(-2), EScaleGridRangeError);
    EXPECT_EQ(grid.Top(), 3);
    EXPECT_EQ(grid.Right(), 3);
}

// The drawer tells its owner of a change to repaint: a new resource or a margin
// set through its setter, not SetGrid; the next drawing uses the new margins.
TEST_F(Scale9Test, ChangedMarginIsReportedButSetGridIsNot)
{
    int changes = 0;
    // The image's OnChange fires when a setter on the resource's grid stores a new margin, or when
    // a new resource is set.
    FImage.SetOnChange([&] { ++changes; });
    FImage.Resource().ScaleGrid().SetGrid(4, 4, 4, 4);
    EXPECT_EQ(changes, 0);
    FImage.Resource().ScaleGrid().SetLeft(4);
    EXPECT_EQ(changes, 0) << "the same value is no change";
    FImage.Resource().ScaleGrid().SetLeft(2);
    EXPECT_EQ(changes, 1);
    changes = 0;
    TScale9Resource resource;
    resource.SetPicture(FImage.Resource().Picture());
    FImage.SetResource(resource);
    EXPECT_GE(changes, 1);
}

// Slices are cut again when the margins change, also without a report.
TEST_F(Scale9Test, MarginsSetWithoutReportStillTakeEffectAtTheNextDraw)
{
    // The first draw cuts slices with 2-pixel margins. The target is 100 x 16, so its bottom-right
    // corner pixel (98, 13) maps to source (28, 12) after SetGrid(4, 4, 4, 4).
    Draw(104, 18, {2, 1, 102, 17});
    FImage.Resource().ScaleGrid().SetGrid(4, 4, 4, 4);
    const QImage image = Draw(104, 18, {2, 1, 102, 17});
    // Inside the 4-pixel corner: the picture's own pixel, not a stretched one.
    EXPECT_EQ(image.pixel(2 + 3, 1 + 3), FPicture.pixel(3, 3));
    EXPECT_EQ(image.pixel(101 - 3, 16 - 3), FPicture.pixel(28, 12));
}
