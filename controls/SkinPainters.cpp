/*
 * Bar painters that draw a chart bar from a code-painted skin. The basic painter loads the skin by
 * name in its constructor and offers three ways to draw the text: centred, split into two colours
 * at a column, or XOR-inverted. Three families draw the bar itself and then the text: tiled from
 * the bar's left edge, nine-slice stretched, or the left part of the skin smoothly stretched. The
 * concrete skins only pick a resource name and text colours. A selected bar is drawn by filling
 * white and then running the virtual DrawBar in XOR copy mode.
 */
#include "controls/SkinPainters.h"

#include "controls/SkinImages.h"

#include <algorithm>
#include <cmath>

namespace {

int ClampToInt(int64_t AValue)
{
    // 64-bit sums are saturated rather than wrapped: INT32_MAX + 1 becomes INT32_MAX.
    return int(std::clamp<int64_t>(AValue, INT32_MIN, INT32_MAX));
}

// Restores the canvas state when the drawing step ends, also on an exception.
class TCanvasStateGuard
{
public:
    // The state is saved on construction and restored on destruction, so every exit from the
    // scope, an early return included, restores it exactly once; copying is deleted so that no
    // second restore can happen.
    explicit TCanvasStateGuard(TQxCanvas& ACanvas) : FCanvas(ACanvas) { FCanvas.SaveState(); }
    ~TCanvasStateGuard() { FCanvas.RestoreState(); }
    TCanvasStateGuard(const TCanvasStateGuard&) = delete;
    TCanvasStateGuard& operator=(const TCanvasStateGuard&) = delete;

private:
    TQxCanvas& FCanvas;
};

} // namespace

TBasicBarChartBitmapPainter::TBasicBarChartBitmapPainter(const char* AResourceName)
    : FBitmap(LoadSkinBitmap(QString::fromLatin1(AResourceName)))
{
}

void TBasicBarChartBitmapPainter::DrawSelectedBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText,
                                                  double APercent)
{
    // White under the bar makes the XOR copy give each skin pixel's complement, since white XOR c
    // flips every bit of c.
    ACanvas.SetBrushColor(clWhite);
    ACanvas.FillRect(GetBarRect(APaintRect, APercent));
    ACanvas.SetCopyMode(cmSrcInvert);
    // DrawBar is virtual, so what gets inverted is the subclass's own bar, together with its text
    // or frame.
    DrawBar(ACanvas, APaintRect, AText, APercent);
    // The copy mode is set to cmSrcCopy afterwards, not back to whatever it was before the call.
    ACanvas.SetCopyMode(cmSrcCopy);
}

void TBasicBarChartBitmapPainter::DrawBarText(TQxCanvas& ACanvas, const TRect& ARect, const QString& AText,
                                              TColor AColor)
{
    ACanvas.SetFontColor(AColor);
    // bsClear leaves the text's background unfilled, so the bar shows between the glyphs.
    ACanvas.SetBrushStyle(bsClear);
    ACanvas.DrawText(ARect, AText, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void TBasicBarChartBitmapPainter::DrawSplitColorText(TQxCanvas& ACanvas, const TRect& ARect,
                                                     const QString& AText, int ASplitX, TColor AColorOnBitmap,
                                                     TColor AColorOnBackground)
{
    const QSize extent = ACanvas.TextExtent(AText);
    // The extents are widened to 64 bits so that the centring sums cannot overflow before
    // clamping.
    const int64_t cx = extent.width(), cy = extent.height();
    // Example: ARect with Left 10 and width 100 and a text 40 wide gives X = (100 - 40) / 2 + 10 =
    // 40.
    const int X = ClampToInt((ARect.Width() - cx) / 2 + ARect.Left);
    const int Y = ClampToInt((ARect.Height() - cy) / 2 + ARect.Top);
    // With X = 40 and a width of 40, a split at 59 draws the whole text in the background colour
    // (80 > 59); a split at 100 skips this pass.
    if (X + cx > ASplitX) {
        ACanvas.SetBrushStyle(bsClear);
        ACanvas.SetFontColor(AColorOnBackground);
        ACanvas.TextOut(X, Y, AText);
    }
    // The columns left of the split are drawn again in the on-bitmap colour.
    const int64_t S = int64_t(ASplitX) + 1;
    // With a split at 59, S = 60 and columns 40..59 are drawn again; with a split at 20, S = 21 is
    // not past X = 40, so nothing is drawn again.
    if (S > X) {
        ACanvas.SetFontColor(AColorOnBitmap);
        ACanvas.SetBrushStyle(bsClear);
        ACanvas.DrawText({X, Y, ClampToInt(S), ClampToInt(Y + cy)}, AText, DT_SINGLELINE);
    }
}

void TBasicBarChartBitmapPainter::DrawInvertedText(TQxCanvas& ACanvas, const TRect& ARect,
                                                   const QString& AText, TColor AColor)
{
    TCanvasStateGuard guard(ACanvas);
    const QSize extent = ACanvas.TextExtent(AText);
    // Empty text has an empty extent and draws nothing; the guard still restores the canvas.
    if (extent.isEmpty())
        return;
    // The glyphs in the complement of the colour on black: XOR-ed onto the
    // canvas, black leaves it unchanged and the glyphs flip it.
    QImage glyphs(extent, QImage::Format_RGB32);
    if (glyphs.isNull())
        return;
    {
        // glyphCanvas is destroyed at the end of this block, before the image is copied, so the
        // image is no longer being drawn on when CopyRect reads it.
        TQxCanvas glyphCanvas(glyphs);
        glyphCanvas.SetFont(ACanvas.Font());
        glyphCanvas.SetBrushColor(clBlack);
        glyphCanvas.FillRect({0, 0, extent.width(), extent.height()});
        glyphCanvas.SetBrushStyle(bsClear);
        // XOR with 0xFFFFFF flips all three 8-bit channels of the RGB value.
        glyphCanvas.SetFontColor(ColorToRGB(AColor) ^ 0xFFFFFF);
        glyphCanvas.TextOut(0, 0, AText);
    }
    // The previous copy mode is kept here and put back explicitly after the XOR copy.
    const TCopyMode copyMode = ACanvas.CopyMode();
    ACanvas.SetCopyMode(cmSrcInvert);
    // The glyph image is copied whole at the centred position and is not clipped to ARect, so a
    // text wider than ARect starts left of ARect.Left.
    const int X = ClampToInt((ARect.Width() - extent.width()) / 2 + ARect.Left);
    const int Y = ClampToInt((ARect.Height() - extent.height()) / 2 + ARect.Top);
    ACanvas.CopyRect(
        {X, Y, ClampToInt(int64_t(X) + extent.width()), ClampToInt(int64_t(Y) + extent.height())}, glyphs,
        {0, 0, extent.width(), extent.height()});
    ACanvas.SetCopyMode(copyMode);
}

void TBarChartRepeatBitmapPainter::DrawBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText,
                                           double APercent)
{
    const TRect bar = GetBarRect(APaintRect, APercent);
    const int skinWidth = FBitmap.width(), skinHeight = FBitmap.height();
    // Only the visible columns are tiled; the pattern still starts at the
    // bar's left edge, and the last tile is cut at the bar's end.
    const TRect bounds = ACanvas.Bounds();
    // Example: a bar from -50 to 200 on a canvas from 0 to 150 gives from = 0 and to = 150, so
    // only 150 columns are built.
    const int from = std::max(bar.Left, bounds.Left), to = std::min(bar.Right, bounds.Right);
    // A null skin from an unknown name, or a bar wholly outside the canvas, skips the picture, but
    // the text is still drawn.
    if (skinWidth > 0 && skinHeight > 0 && to > from) {
        QImage tiles(to - from, skinHeight, QImage::Format_RGB32);
        if (!tiles.isNull()) {
            {
                TQxCanvas tileCanvas(tiles);
                // from is never left of bar.Left, so phase is 0..skinWidth-1. With bar.Left = -50
                // and a 32-wide skin, phase = 18: the first tile goes at -18 and skin column 18
                // lands on column 0, as in an unclipped tiling.
                const int phase = int((int64_t(from) - bar.Left) % skinWidth);
                // The tiles start at or before column 0 and step by the skin width, so every
                // column of the image is covered.
                for (int x = -phase; x < tiles.width(); x += skinWidth)
                    tileCanvas.Draw(x, 0, FBitmap);
            }
            // Scaled to the bar's height with the canvas's copy mode.
            ACanvas.CopyRect({from, bar.Top, to, bar.Bottom}, tiles, {0, 0, tiles.width(), tiles.height()});
        }
    }
    // A split at bar.Right - 1 gives S = bar.Right, so the on-bitmap colour covers the columns
    // left of the bar's right edge; the 64-bit subtraction cannot wrap at INT32_MIN.
    if (FTextColorOnBitmap != FTextColorOnBackground)
        DrawSplitColorText(ACanvas, APaintRect, AText, ClampToInt(int64_t(bar.Right) - 1), FTextColorOnBitmap,
                           FTextColorOnBackground);
    else
        DrawBarText(ACanvas, APaintRect, AText, FTextColorOnBitmap);
}

TBarChartStretchBitmapPainter::TBarChartStretchBitmapPainter(const char* AResourceName)
    : TBasicBarChartBitmapPainter(AResourceName), FScale9Image(std::make_unique<TScale9Image>())
{
    TScale9Resource resource;
    // The resource is built once, here, from the painted skin; every DrawBar reuses FScale9Image.
    resource.SetPicture(FBitmap);
    resource.ScaleGrid().SetGrid(2, 2, 2, 2);
    FScale9Image->SetResource(resource);
}

TBarChartStretchBitmapPainter::~TBarChartStretchBitmapPainter() = default;

void TBarChartStretchBitmapPainter::DrawBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText,
                                            double APercent)
{
    const TRect bar = GetBarRect(APaintRect, APercent);
    FScale9Image->Draw(ACanvas, bar);
    // The split sits two columns past the bar's last column in this family.
    if (FTextColorOnBitmap != FTextColorOnBackground)
        DrawSplitColorText(ACanvas, APaintRect, AText, ClampToInt(int64_t(bar.Right) + 1), FTextColorOnBitmap,
                           FTextColorOnBackground);
    else
        DrawBarText(ACanvas, APaintRect, AText, FTextColorOnBitmap);
}

void TBarChartStretchBitmapPainter::DrawSelectedBar(TQxCanvas& ACanvas, TRect APaintRect,
                                                    const QString& AText, double APercent)
{
    // The basic version draws this painter's bar and split text XOR-ed onto white; the text is
    // then drawn once more over it in the selected colour.
    TBasicBarChartBitmapPainter::DrawSelectedBar(ACanvas, APaintRect, AText, APercent);
    DrawBarText(ACanvas, APaintRect, AText, GetSelectedTextColor());
}

void TBarChartClippingBitmapPainter::DrawBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText,
                                             double APercent)
{
    const TRect bar = GetBarRect(APaintRect, APercent);
    // The skin's left part in proportion to the ratio, smoothed over the bar;
    // a bar wider than the rectangle shows the whole skin, never past its edge.
    const int sourceWidth = int(std::trunc(FBitmap.width() * std::min(ClampRatio(APercent), 1.0)));
    ACanvas.SmoothStretch(bar, FBitmap, {0, 0, sourceWidth, FBitmap.height()});
    // The text is XOR-inverted with the background text colour, whatever the on-bitmap colour is.
    DrawInvertedText(ACanvas, APaintRect, AText, FTextColorOnBackground);
}

TSkinCairoHelix::TSkinCairoHelix() : TBarChartRepeatBitmapPainter(ResourceName())
{
    // The two colours differ, so DrawBar splits the text at the bar's end.
    FTextColorOnBitmap = clWhite;
    FTextColorOnBackground = clWindowText;
}

// Both text colours keep their clWindowText default, so the text is drawn in one colour, without a
// split.
TSkinCrystal::TSkinCrystal() : TBarChartStretchBitmapPainter(ResourceName()) {}

TSkinBluePlastic::TSkinBluePlastic() : TBarChartStretchBitmapPainter(ResourceName())
{
    // White differs from the clWindowText background colour, so the text is split at the bar's
    // end; the same holds for the white skins below.
    FTextColorOnBitmap = clWhite;
}

TSkinChromeRed::TSkinChromeRed() : TBarChartStretchBitmapPainter(ResourceName())
{
    FTextColorOnBitmap = clWhite;
}

TSkinGreenGlass::TSkinGreenGlass() : TBarChartStretchBitmapPainter(ResourceName())
{
    // Plain black, not the window-text colour: the two differ, so the text
    // is split even where the window text is black.
    FTextColorOnBitmap = clBlack;
}

TSkinBlackIce::TSkinBlackIce() : TBarChartStretchBitmapPainter(ResourceName())
{
    FTextColorOnBitmap = clWhite;
}

TSkinTrueBlue::TSkinTrueBlue() : TBarChartStretchBitmapPainter(ResourceName())
{
    FTextColorOnBitmap = clWhite;
}

TSkinBronceAge::TSkinBronceAge() : TBarChartStretchBitmapPainter(ResourceName())
{
    FTextColorOnBitmap = clWhite;
}

TSkinSpectrum::TSkinSpectrum() : TBarChartClippingBitmapPainter(ResourceName())
{
    FTextColorOnBitmap = clBlack;
}

void TSkinSpectrum::DrawBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText, double APercent)
{
    TBarChartClippingBitmapPainter::DrawBar(ACanvas, APaintRect, AText, APercent);
    ACanvas.SetBrushColor(0x555555);
    ACanvas.FrameRect(GetBarRect(APaintRect, APercent));
}

void TSkinSpectrum::DrawSelectedBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText,
                                    double APercent)
{
    // The basic version calls the virtual DrawBar, so the frame this class draws is XOR-ed along
    // with the bar; the text then goes on top in the selected colour.
    TBasicBarChartBitmapPainter::DrawSelectedBar(ACanvas, APaintRect, AText, APercent);
    DrawBarText(ACanvas, APaintRect, AText, GetSelectedTextColor());
}
