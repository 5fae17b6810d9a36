/*
 * Implements a raster canvas over a caller-owned QImage, and an off-screen composer that copies
 * the finished image onto a target painter. The canvas's QPainter is translated by the origin, so
 * callers draw in canvas coordinates. Shapes end in FillPixels, text ends in DrawTextBox and image
 * copies end in CopyImage; each of these first cuts its work down to Bounds() or returns when the
 * painter is inactive. The brush, pen, font and copy mode live in one TState value, which
 * SaveState and RestoreState push onto and pop from a stack. The composer must destroy its canvas,
 * ending the painter, before it draws the image.
 */
#include "controls/QxCanvas.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

TRect Intersect(const TRect& A, const TRect& B)
{
    return {std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
            std::min(A.Bottom, B.Bottom)};
}

int ClampToInt(int64_t AValue)
{
    return int(std::clamp<int64_t>(AValue, INT32_MIN, INT32_MAX));
}

} // namespace

TQxCanvas::TQxCanvas(QImage& AImage, QPoint AOrigin) : FImage(AImage), FOrigin(AOrigin)
{
    FState.Font = QGuiApplication::font();
    // When the image is null or begin fails, the painter stays inactive and every drawing call
    // returns without effect. The translation makes canvas point AOrigin land on image pixel (0,
    // 0).
    if (!FImage.isNull() && FPainter.begin(&FImage))
        FPainter.translate(-FOrigin.x(), -FOrigin.y());
}

TQxCanvas::~TQxCanvas()
{
    if (FPainter.isActive())
        FPainter.end();
}

void TQxCanvas::SetBrushColor(TColor AColor)
{
    FState.BrushColor = AColor;
    FState.BrushStyle = bsSolid;
}

void TQxCanvas::SaveState()
{
    FSaved.push_back(FState);
}

void TQxCanvas::RestoreState()
{
    // A RestoreState without a matching SaveState is ignored, so the state stays as it is.
    if (FSaved.empty())
        return;
    FState = FSaved.back();
    FSaved.pop_back();
}

void TQxCanvas::FillPixels(const TRect& R, const QColor& AColor)
{
    // Only the visible part: a huge rectangle must not overflow QRect.
    const TRect visible = Intersect(R, Bounds());
    if (visible.IsEmpty() || !FPainter.isActive())
        return;
    // After the intersection the rectangle lies inside the image, so its width and height fit a
    // QRect.
    FPainter.fillRect(visible.ToQRect(), AColor);
}

void TQxCanvas::Rectangle(const TRect& R)
{
    if (R.IsEmpty())
        return;
    if (FState.PenStyle == psClear) {
        // Without a pen the platform fills one column and one row less.
        if (FState.BrushStyle == bsSolid)
            FillPixels({R.Left, R.Top, R.Right - 1, R.Bottom - 1}, ColorToQColor(FState.BrushColor));
        return;
    }
    const int w = FState.PenWidth;
    // For example, R {0,0,10,6} with pen width 2 gives inside {2,2,8,4}. The four bands below then
    // cover rows 0-1 and 4-5 across the full width, plus columns 0-1 and 8-9 in rows 2-3.
    const TRect inside{R.Left + w, R.Top + w, R.Right - w, R.Bottom - w};
    if (FState.BrushStyle == bsSolid)
        FillPixels(inside, ColorToQColor(FState.BrushColor));
    const QColor pen = ColorToQColor(FState.PenColor);
    // When the pen is as wide as half the rectangle or more, inside is empty and all of R takes
    // the pen colour.
    if (inside.IsEmpty()) {
        FillPixels(R, pen);
        return;
    }
    FillPixels({R.Left, R.Top, R.Right, inside.Top}, pen);
    FillPixels({R.Left, inside.Bottom, R.Right, R.Bottom}, pen);
    FillPixels({R.Left, inside.Top, inside.Left, inside.Bottom}, pen);
    FillPixels({inside.Right, inside.Top, R.Right, inside.Bottom}, pen);
}

void TQxCanvas::FillRect(const TRect& R)
{
    if (FState.BrushStyle == bsSolid)
        FillPixels(R, ColorToQColor(FState.BrushColor));
}

void TQxCanvas::FrameRect(const TRect& R)
{
    if (R.IsEmpty() || FState.BrushStyle == bsClear)
        return;
    const QColor color = ColorToQColor(FState.BrushColor);
    // The top and bottom rows span the full width. The side columns skip those rows, so the
    // corners are not painted twice.
    FillPixels({R.Left, R.Top, R.Right, R.Top + 1}, color);
    FillPixels({R.Left, R.Bottom - 1, R.Right, R.Bottom}, color);
    FillPixels({R.Left, R.Top + 1, R.Left + 1, R.Bottom - 1}, color);
    FillPixels({R.Right - 1, R.Top + 1, R.Right, R.Bottom - 1}, color);
}

void TQxCanvas::MoveTo(int X, int Y)
{
    FState.PenPos = QPoint(X, Y);
}

void TQxCanvas::LineTo(int X, int Y)
{
    const QPoint from = FState.PenPos;
    // The pen position advances even with a clear pen, so the next LineTo starts from here.
    FState.PenPos = QPoint(X, Y);
    if (FState.PenStyle == psClear)
        return;
    const QColor color = ColorToQColor(FState.PenColor);
    const int w = FState.PenWidth;
    // half centres wider pens on the line. Width 1 plots the pixel itself; width 3 plots from x-1
    // to x+1; width 2 plots from x to x+1.
    const int half = (w - 1) / 2;
    // Bresenham from the start point up to, not including, the end point.
    int64_t x = from.x(), y = from.y();
    // 64-bit arithmetic keeps dx, dy and the error term from overflowing for end points far apart.
    // For example, MoveTo(5,0) then LineTo(5,3) plots (5,0), (5,1) and (5,2).
    const int64_t dx = std::llabs(int64_t(X) - x), dy = -std::llabs(int64_t(Y) - y);
    const int sx = x < X ? 1 : -1, sy = y < Y ? 1 : -1;
    int64_t err = dx + dy;
    while (x != X || y != Y) {
        FillPixels({int(x) - half, int(y) - half, int(x) - half + w, int(y) - half + w}, color);
        const int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

QSize TQxCanvas::TextExtent(const QString& AText) const
{
    // The metrics are measured against the image as paint device, so they follow its resolution,
    // not the screen's.
    const QFontMetrics metrics(FState.Font, &FImage);
    return QSize(metrics.horizontalAdvance(AText), metrics.height());
}

void TQxCanvas::DrawTextBox(int X, int Y, const QString& AText, const TRect* AClip)
{
    if (AText.isEmpty() || !FPainter.isActive())
        return;
    const QSize extent = TextExtent(AText);
    // The box's far edges are clamped so a text near INT32_MAX still gives a valid rectangle.
    const TRect box{X, Y, ClampToInt(int64_t(X) + extent.width()), ClampToInt(int64_t(Y) + extent.height())};
    // Clipped to what can show, which also keeps every rectangle small.
    const TRect clip = Intersect(AClip ? Intersect(*AClip, Bounds()) : Bounds(), box);
    if (clip.IsEmpty())
        return;
    // save and restore keep the clip, font and pen set here from leaking into later drawing.
    FPainter.save();
    FPainter.setClipRect(clip.ToQRect());
    if (FState.BrushStyle == bsSolid)
        FPainter.fillRect(clip.ToQRect(), ColorToQColor(FState.BrushColor));
    FPainter.setFont(FState.Font);
    FPainter.setPen(ColorToQColor(FState.FontColor));
    // drawText takes the baseline point, so the font's ascent is added to place the text's top at
    // Y.
    FPainter.drawText(QPoint(X, Y + QFontMetrics(FState.Font, &FImage).ascent()), AText);
    FPainter.restore();
}

void TQxCanvas::TextOut(int X, int Y, const QString& AText)
{
    DrawTextBox(X, Y, AText, nullptr);
}

void TQxCanvas::TextRect(const TRect& R, int X, int Y, const QString& AText)
{
    // An opaque brush fills the whole clipping rectangle, as the platform did.
    FillRect(R);
    DrawTextBox(X, Y, AText, &R);
}

void TQxCanvas::DrawText(const TRect& R, const QString& AText, unsigned AFlags)
{
    const QSize extent = TextExtent(AText);
    int x = R.Left, y = R.Top;
    if (AFlags & DT_CENTER)
        x = R.Left + (R.Width() - extent.width()) / 2;
    if ((AFlags & DT_VCENTER) && (AFlags & DT_SINGLELINE))
        y = R.Top + (R.Height() - extent.height()) / 2;
    DrawTextBox(x, y, AText, &R);
}

void TQxCanvas::CopyImage(const TRect& ADest, const QImage& AScaled, TCopyMode AMode)
{
    if (ADest.IsEmpty() || AScaled.isNull() || !FPainter.isActive())
        return;
    FPainter.setCompositionMode(AMode == cmSrcInvert ? QPainter::RasterOp_SourceXorDestination
                                                     : QPainter::CompositionMode_Source);
    FPainter.drawImage(QPoint(ADest.Left, ADest.Top), AScaled);
    // The composition mode is reset because fillRect in FillPixels and DrawTextBox would otherwise
    // XOR or replace in the same way.
    FPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TQxCanvas::Draw(int X, int Y, const QImage& AImage)
{
    // A picture made for a dense screen covers its logical size with all its
    // pixels, so it stays as sharp as the canvas.
    if (AImage.devicePixelRatio() != 1.0) {
        // The image is copied without scaling. QPainter draws an image with a device-pixel ratio
        // at its logical size, so its extra pixels are kept.
        const QSize size = AImage.deviceIndependentSize().toSize();
        CopyImage({X, Y, X + size.width(), Y + size.height()}, AImage.convertToFormat(QImage::Format_RGB32),
                  FState.CopyMode);
        return;
    }
    StretchDraw({X, Y, X + AImage.width(), Y + AImage.height()}, AImage);
}

void TQxCanvas::StretchDraw(const TRect& ADest, const QImage& AImage)
{
    CopyRect(ADest, AImage, {0, 0, AImage.width(), AImage.height()});
}

void TQxCanvas::CopyRect(const TRect& ADest, const QImage& ASource, const TRect& ASourceRect)
{
    if (ADest.IsEmpty() || ASourceRect.IsEmpty() || ASource.isNull())
        return;
    // Only the visible part is built, so a huge destination costs nothing.
    const TRect visible = Intersect(ADest, Bounds());
    if (visible.IsEmpty())
        return;
    // Pixels outside the source read as black.
    const QImage part = ASource.copy(ASourceRect.ToQRect()).convertToFormat(QImage::Format_RGB32);
    const int64_t dw = int64_t(ADest.Right) - ADest.Left, dh = int64_t(ADest.Bottom) - ADest.Top;
    const int64_t sw = part.width(), sh = part.height();
    // Pixel replication: destination column d takes source column d * sw / dw.
    QImage scaled(int(visible.Width()), int(visible.Height()), QImage::Format_RGB32);
    if (scaled.isNull())
        return;
    std::vector<int> columns(size_t(visible.Width()));
    for (int i = 0; i < visible.Width(); ++i)
        columns[size_t(i)] = int((int64_t(visible.Left) - ADest.Left + i) * sw / dw);
    for (int row = 0; row < visible.Height(); ++row) {
        // The index stays below sh because the visible row offset is always less than dh.
        const int sourceRow = int((int64_t(visible.Top) - ADest.Top + row) * sh / dh);
        const auto* src = reinterpret_cast<const QRgb*>(part.constScanLine(sourceRow));
        auto* dst = reinterpret_cast<QRgb*>(scaled.scanLine(row));
        for (int i = 0; i < visible.Width(); ++i)
            dst[i] = src[columns[size_t(i)]];
    }
    CopyImage(visible, scaled, FState.CopyMode);
}

void TQxCanvas::CopyRect(const TRect& ADest, const TQxCanvas& ASource, const TRect& ASourceRect)
{
    // The source canvas's origin is subtracted, turning its canvas coordinates into pixel
    // positions in its image.
    const TRect inImage{ASourceRect.Left - ASource.FOrigin.x(), ASourceRect.Top - ASource.FOrigin.y(),
                        ASourceRect.Right - ASource.FOrigin.x(), ASourceRect.Bottom - ASource.FOrigin.y()};
    CopyRect(ADest, ASource.FImage, inImage);
}

void TQxCanvas::SmoothStretch(const TRect& ADest, const QImage& ASource, const TRect& ASourceRect)
{
    if (ADest.IsEmpty() || ASourceRect.IsEmpty() || ASource.isNull() || Intersect(ADest, Bounds()).IsEmpty())
        return;
    // A destination far larger than any cell is only replicated: filtering it
    // whole would need an image of its full size.
    constexpr int64_t MaxFilteredPixels = 16 * 1024 * 1024;
    // The width and height are tested on their own first, each up to 16777216, so their product
    // fits int64. That limit is, for example, 4096 by 4096.
    if (ADest.Width() > MaxFilteredPixels || ADest.Height() > MaxFilteredPixels ||
        ADest.Width() * ADest.Height() > MaxFilteredPixels) {
        // The caller's copy mode is saved and restored around the forced source copy.
        SaveState();
        SetCopyMode(cmSrcCopy);
        CopyRect(ADest, ASource, ASourceRect);
        RestoreState();
        return;
    }
    const QImage part = ASource.copy(ASourceRect.ToQRect()).convertToFormat(QImage::Format_RGB32);
    const QImage scaled =
        part.scaled(int(ADest.Width()), int(ADest.Height()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    // Always a source copy, regardless of the canvas's copy mode.
    CopyImage(ADest, scaled, cmSrcCopy);
}

TQxCanvasComposer::TQxCanvasComposer(QPainter& ATarget, const TRect& AArea, const QColor& ABackground)
    : FTarget(ATarget), FArea(AArea)
{
    // The image has the target's device pixels (text and scaled pictures stay
    // sharp on a high-density screen); the painters keep drawing in logical
    // coordinates, which the canvas's painter scales.
    const QPaintDevice* device = ATarget.device();
    const qreal ratio =
        device != nullptr && device->devicePixelRatio() > 0 ? device->devicePixelRatio() : 1.0;
    const auto devicePixels = [ratio](int64_t Logical) {
        // For example, a logical width of 101 at ratio 1.5 gives ceil(151.5) = 152 pixels. The
        // result is at least 1 and at most INT32_MAX.
        return int(std::clamp<double>(std::ceil(double(Logical) * ratio), 1.0, double(INT32_MAX)));
    };
    if (!AArea.IsEmpty())
        FImage = QImage(devicePixels(AArea.Width()), devicePixels(AArea.Height()), QImage::Format_RGB32);
    if (FImage.isNull()) {
        // Nothing to show; a one-pixel image keeps the canvas usable.
        FArea = TRect{};
        FImage = QImage(1, 1, QImage::Format_RGB32);
    } else {
        FImage.setDevicePixelRatio(ratio);
    }
    FImage.fill(ABackground);
    // The origin is AArea's top-left corner, so callers keep using the target's coordinates.
    FCanvas = std::make_unique<TQxCanvas>(FImage, QPoint(AArea.Left, AArea.Top));
    FCanvas->SetFont(ATarget.font());
}

TQxCanvasComposer::~TQxCanvasComposer()
{
    // Destroying the canvas first ends its QPainter, so every drawing is complete in FImage before
    // it is copied.
    FCanvas.reset();
    if (!FArea.IsEmpty())
        FTarget.drawImage(QPoint(FArea.Left, FArea.Top), FImage);
}
