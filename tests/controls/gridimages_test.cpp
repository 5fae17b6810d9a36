#include "controls/GridImages.h"

#include <QImage>

#include <gtest/gtest.h>

#include <set>

namespace {

int OpaquePixels(const QImage& AImage, const QRect& AArea)
{
    int count = 0;
    for (int y = AArea.top(); y <= AArea.bottom(); ++y)
        for (int x = AArea.left(); x <= AArea.right(); ++x)
            count += qAlpha(AImage.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

const TGridImage AllImages[] = {TGridImage::ClosedFolder, TGridImage::OpenFolder,
                                TGridImage::Computer,     TGridImage::Link,
                                TGridImage::GroupOverlay, TGridImage::StoppedOverlay};

} // namespace

// The animation has 15 frames, all different, drawn at the asked size and
// ratio; frame numbers wrap and the step goes back to 0 after the last.
TEST(GridImages, AnimationHasFifteenDistinctFrames)
{
    ASSERT_EQ(AniSearchFrameCount, 15);
    std::vector<QImage> frames;
    for (int i = 0; i < AniSearchFrameCount; ++i) {
        const QPixmap pixmap = AniSearchFramePixmap(i, 16, 2.0);
        EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(16, 16));
        EXPECT_EQ(pixmap.size(), QSize(32, 32));
        frames.push_back(pixmap.toImage());
        EXPECT_GT(OpaquePixels(frames.back(), frames.back().rect()), 0) << "frame " << i;
    }
    for (size_t a = 0; a < frames.size(); ++a)
        for (size_t b = a + 1; b < frames.size(); ++b)
            EXPECT_NE(frames[a], frames[b]) << "frames " << a << " and " << b;
    EXPECT_EQ(AniSearchFramePixmap(15, 16).toImage(), AniSearchFramePixmap(0, 16).toImage());
    EXPECT_EQ(AniSearchFramePixmap(-1, 16).toImage(), AniSearchFramePixmap(14, 16).toImage());

    int frame = 0;
    std::vector<int> steps;
    for (int i = 0; i < 16; ++i) {
        steps.push_back(frame);
        frame = NextAniSearchFrame(frame);
    }
    EXPECT_EQ(steps.back(), 0);
    EXPECT_EQ(steps[14], 14);
}

// Frames take the colours they are given: a selected row's frame differs
// from a normal one's, and a background fills the corners.
TEST(GridImages, AnimationFramesUseTheGivenColours)
{
    const QImage normal = AniSearchFramePixmap(3, 16).toImage();
    const QImage selected = AniSearchFramePixmap(3, 16, 1.0, Qt::white).toImage();
    EXPECT_NE(normal, selected);
    const QImage filled = AniSearchFramePixmap(3, 16, 1.0, Qt::white, QColor(0x11, 0x22, 0x33)).toImage();
    EXPECT_EQ(filled.pixel(0, 0), qRgb(0x11, 0x22, 0x33));
    EXPECT_EQ(qAlpha(normal.pixel(0, 0)), 0);
}

// Every picture is drawn at the asked size and ratio, and all differ.
TEST(GridImages, PicturesAreDistinctAtEverySize)
{
    for (int size : {16, 32, 48}) {
        std::vector<QImage> images;
        for (TGridImage image : AllImages) {
            const QPixmap pixmap = GridImagePixmap(image, size, 1.5);
            EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(size, size));
            images.push_back(pixmap.toImage());
            EXPECT_GT(OpaquePixels(images.back(), images.back().rect()), 0);
        }
        for (size_t a = 0; a < images.size(); ++a)
            for (size_t b = a + 1; b < images.size(); ++b)
                EXPECT_NE(images[a], images[b]) << size << " px: " << a << " / " << b;
    }
    const QIcon icon = GridImageIcon(TGridImage::Computer);
    for (int size : {16, 32, 48})
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
}

// Overlays leave the upper left of the icon below untouched.
TEST(GridImages, OverlaysCoverOnlyTheLowerRightCorner)
{
    for (TGridImage overlay : {TGridImage::GroupOverlay, TGridImage::StoppedOverlay}) {
        const QImage image = GridImagePixmap(overlay, 16).toImage();
        EXPECT_EQ(OpaquePixels(image, QRect(0, 0, 7, 16)), 0);
        EXPECT_EQ(OpaquePixels(image, QRect(0, 0, 16, 7)), 0);
        EXPECT_GT(OpaquePixels(image, QRect(8, 8, 8, 8)), 30);
    }
}
