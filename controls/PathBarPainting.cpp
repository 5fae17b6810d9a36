/*
 * Draws the path bar's gradients and arrow glyphs on a TQxCanvas. The gradient is rendered as a
 * one-pixel-wide column image that StretchDraw widens across the rectangle. The arrows are short
 * polylines at fixed offsets from the given origin.
 */
#include "controls/PathBarPainting.h"

#include <algorithm>
#include <initializer_list>

namespace {

struct TChannels
{
    int R, G, B;
};

TChannels ChannelsOf(TColor AColor)
{
    const TColor rgb = ColorToRGB(AColor);
    // Red is the low byte of the RGB value, green the next and blue the third.
    return {int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF)};
}

// Connected lines through the points; each run starts at its first point.
void Polyline(TQxCanvas& ACanvas, int X, int Y, std::initializer_list<QPoint> APoints)
{
    bool first = true;
    // The first point of each call moves the pen; each later point draws to it.
    for (const QPoint& p : APoints) {
        if (first)
            ACanvas.MoveTo(X + p.x(), Y + p.y());
        else
            ACanvas.LineTo(X + p.x(), Y + p.y());
        first = false;
    }
}

} // namespace

QImage PathGradientColumn(int AHeight, TColor AColor1, TColor AColor2)
{
    if (AHeight < 1)
        return {};
    const TChannels c1 = ChannelsOf(AColor1), c2 = ChannelsOf(AColor2);
    // Extrapolates past b by 15/9 of the step: a = 100, b = 190 gives 100 + 90 * 15 / 9 = 250,
    // clamped to 0..255.
    auto beyond = [](int a, int b) { return std::clamp(a + (b - a) * 15 / 9, 0, 255); };
    const TChannels mid{beyond(c1.R, c2.R), beyond(c1.G, c2.G), beyond(c1.B, c2.B)};
    QImage column(1, AHeight, QImage::Format_RGB32);
    const int half = AHeight / 2;
    for (int y = 0; y < AHeight; ++y) {
        auto channel = [&](int a, int b, int m) {
            // half > 1 here whenever the first branch runs (y >= 0 > half - 1 otherwise).
            const int value = y < half - 1 ? a + (b - a) * y / half : m + (b - m) * y / AHeight;
            // Only the low byte is kept for the channel.
            return value & 0xFF;
        };
        column.setPixel(
            0, y, qRgb(channel(c1.R, c2.R, mid.R), channel(c1.G, c2.G, mid.G), channel(c1.B, c2.B, mid.B)));
    }
    return column;
}

void DrawPathGradient(TQxCanvas& ACanvas, const TRect& ARect, TColor AColor1, TColor AColor2)
{
    // The column has one row fewer than the rectangle, so a rectangle of height 1 draws nothing.
    const int64_t rows = ARect.Height() - 1;
    if (rows < 1 || ARect.Width() <= 0)
        return;
    // The column is capped at 32768 rows; StretchDraw scales it to the full rectangle.
    ACanvas.StretchDraw(ARect, PathGradientColumn(int(std::min<int64_t>(rows, 1 << 15)), AColor1, AColor2));
}

void DrawPathArrow(TQxCanvas& ACanvas, int X, int Y, bool ADown, bool AFromRight)
{
    if (ADown) {
        // Three points trace the triangle, two more strokes fill it, and a separate line is drawn
        // at row 2 above it.
        Polyline(ACanvas, X, Y, {{3, 3}, {7, 3}, {5, 5}, {3, 3}, {6, 5}});
        Polyline(ACanvas, X, Y, {{2, 2}, {9, 2}});
    } else if (!AFromRight)
        Polyline(ACanvas, X, Y, {{4, 0}, {4, 4}, {6, 2}, {4, 0}, {5, 3}, {3, -1}, {3, 6}});
    else
        Polyline(ACanvas, X, Y, {{4, 0}, {4, 4}, {2, 2}, {4, 0}, {3, 3}, {5, -1}, {5, 6}});
}

void DrawPathBackArrow(TQxCanvas& ACanvas, int X, int Y, bool AFromRight)
{
    if (!AFromRight) {
        // Each chevron is two adjacent strokes one pixel apart, and the right-to-left branch
        // mirrors them.
        Polyline(ACanvas, X, Y, {{2, 0}, {0, 2}, {3, 5}});
        Polyline(ACanvas, X, Y, {{3, 0}, {1, 2}, {4, 5}});
        Polyline(ACanvas, X, Y, {{6, 0}, {4, 2}, {7, 5}});
        Polyline(ACanvas, X, Y, {{7, 0}, {5, 2}, {8, 5}});
    } else {
        Polyline(ACanvas, X, Y, {{6, 0}, {8, 2}, {5, 5}});
        Polyline(ACanvas, X, Y, {{5, 0}, {7, 2}, {4, 5}});
        Polyline(ACanvas, X, Y, {{2, 0}, {4, 2}, {1, 5}});
        Polyline(ACanvas, X, Y, {{1, 0}, {3, 2}, {0, 5}});
    }
}
