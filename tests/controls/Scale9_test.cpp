#include "controls/Scale9.h"

#include "PaintTestHelpers.h"

#include <gtest/gtest.h>

namespace {

// A picture whose every pixel tells where it came from.
QImage CoordinatePicture(int W, int H)
{
    QImage image(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            image.setPixel(x, y, qRgb(x * 2, y * 8, 77));
    return image;
}

// The source coordinate that nine-slicing maps destination offset D (of a
// span of Size pixels with margins A and B) to, for a picture side of N.
int SourceOf(int D, int Size, int A, int B, int N)
{
    if (D < A)
        return D;
    if (D >= Size - B)
        return N - (Size - D);
    return A + (D - A) * (N - A - B) / (Size - A - B);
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

TEST_F(Scale9Test, CornersKeepTheirSizeEdgesAndCentreStretch)
{
    const QImage image = Draw(104, 18, {2, 1, 102, 17});
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 104; ++x) {
            QRgb expected = White;
            if (x >= 2 && x < 102 && y >= 1 && y < 17)
                expected = FPicture.pixel(SourceOf(x - 2, 100, 2, 2, 32), SourceOf(y - 1, 16, 2, 2, 16));
            ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
        }
    // The corners are the picture's own.
    EXPECT_EQ(image.pixel(2, 1), FPicture.pixel(0, 0));
    EXPECT_EQ(image.pixel(101, 16), FPicture.pixel(31, 15));
}

TEST_F(Scale9Test, HeightIsStretchedInTheMiddleRowOnly)
{
    const QImage image = Draw(40, 30, {0, 0, 40, 30});
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(image.pixel(x, y), FPicture.pixel(SourceOf(x, 40, 2, 2, 32), SourceOf(y, 30, 2, 2, 16)))
                << x << "," << y;
}

TEST_F(Scale9Test, TargetAsWideAsBothMarginsShowsCornersAndSidesOnly)
{
    const QImage image = Draw(4, 16, {0, 0, 4, 16});
    const int sourceColumn[] = {0, 1, 30, 31};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(image.pixel(x, y), FPicture.pixel(sourceColumn[x], y)) << x << "," << y;
}

TEST_F(Scale9Test, NarrowerTargetSqueezesTheMiddleColumn)
{
    const QImage image = Draw(3, 16, {0, 0, 3, 16});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 3; ++x)
            ASSERT_EQ(image.pixel(x, y), FPicture.pixel(2 + x * 28 / 3, y)) << x << "," << y;
}

TEST_F(Scale9Test, ZeroWidthDrawsNothing)
{
    const QImage image = Draw(8, 16, {4, 0, 4, 16});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(image.pixel(x, y), White);
}

TEST_F(Scale9Test, SlicesFollowTheCopyMode)
{
    const QImage normal = Draw(50, 16, {0, 0, 50, 16});
    const QImage inverted = Draw(50, 16, {0, 0, 50, 16}, cmSrcInvert);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ(inverted.pixel(x, y), Inverted(normal.pixel(x, y))) << x << "," << y;
}

TEST_F(Scale9Test, NewPictureShowsAtTheNextDraw)
{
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
    TScale9Image image;
    const QImage result = Render(10, 10, [&](TQxCanvas& c) { image.Draw(c, {0, 0, 10, 10}); });
    EXPECT_EQ(result.pixel(0, 0), White);
    EXPECT_EQ(result.pixel(5, 5), White);
}

TEST(ScaleGrid, ChangeIsReportedOnlyForNewValuesThroughProperties)
{
    TScaleGrid grid;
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
    Draw(104, 18, {2, 1, 102, 17});
    FImage.Resource().ScaleGrid().SetGrid(4, 4, 4, 4);
    const QImage image = Draw(104, 18, {2, 1, 102, 17});
    // Inside the 4-pixel corner: the picture's own pixel, not a stretched one.
    EXPECT_EQ(image.pixel(2 + 3, 1 + 3), FPicture.pixel(3, 3));
    EXPECT_EQ(image.pixel(101 - 3, 16 - 3), FPicture.pixel(28, 12));
}
