/*
 * TScaleGrid holds four non-negative margins and reports a changed one through OnChange, which
 * TScale9Image hooks to its own Changed. Draw first calls UpdateSlices, which cuts the picture
 * into nine slices only when its cache key or the margins differ from the last cut. It then
 * stretches the edge and centre slices into the target and draws the corners at their own size.
 * Coordinates are summed in 64 bits, and a slice whose place leaves the int range is skipped.
 */
#include "controls/Scale9.h"

#include <algorithm>

#include <QPainter>
#include <cstdint>

void TScaleGrid::SetMargin(int& AField, int AValue)
{
    if (AValue < 0)
        throw EScaleGridRangeError(QStringLiteral("Range check error: margin %1").arg(AValue));
    if (AField == AValue)
        return;
    AField = AValue;
    Changed();
}

void TScaleGrid::SetGrid(int ALeft, int ATop, int ARight, int ABottom)
{
    if (ALeft < 0 || ATop < 0 || ARight < 0 || ABottom < 0)
        throw EScaleGridRangeError(QStringLiteral("Range check error: margins %1, %2, %3, %4")
                                       .arg(ALeft)
                                       .arg(ATop)
                                       .arg(ARight)
                                       .arg(ABottom));
    FLeft = ALeft;
    FTop = ATop;
    FRight = ARight;
    FBottom = ABottom;
}

void TScaleGrid::Assign(const TScaleGrid& ASource)
{
    SetGrid(ASource.FLeft, ASource.FTop, ASource.FRight, ASource.FBottom);
}

void TScaleGrid::Changed()
{
    if (FOnChange)
        FOnChange(this);
}

void TScale9Resource::Assign(const TScale9Resource& ASource)
{
    FPicture = ASource.FPicture;
    // Going through the setters means each margin that differs fires the grid's OnChange, so for a
    // TScale9Image's resource Changed can run up to four times here before SetResource reports
    // once more.
    FGrid.SetLeft(ASource.FGrid.Left());
    FGrid.SetTop(ASource.FGrid.Top());
    FGrid.SetRight(ASource.FGrid.Right());
    FGrid.SetBottom(ASource.FGrid.Bottom());
}

TScale9Image::TScale9Image()
{
    // The lambda keeps this; copying, and with it moving, is deleted, so the captured pointer
    // always names the image that owns the grid.
    FResource.ScaleGrid().SetOnChange([this](TScaleGrid*) { Changed(); });
}

void TScale9Image::SetResource(const TScale9Resource& ASource)
{
    FResource.Assign(ASource);
    Changed();
}

void TScale9Image::Changed()
{
    if (FOnChange)
        FOnChange();
}

namespace {

// One slice: the source rectangle copied pixel for pixel; a slice of no
// area (a picture smaller than its margins) stays empty.
QImage CutSlice(const QImage& ASource, int ALeft, int ATop, int ARight, int ABottom)
{
    if (ARight <= ALeft || ABottom <= ATop)
        return QImage();
    return ASource.copy(ALeft, ATop, ARight - ALeft, ABottom - ATop);
}

} // namespace

void TScale9Image::UpdateSlices()
{
    const QImage& picture = FResource.Picture();
    if (picture.isNull())
        return;
    const TScaleGrid& margins = FResource.ScaleGrid();
    const int now[4] = {margins.Left(), margins.Top(), margins.Right(), margins.Bottom()};
    // FSlicedMargins starts at -1, which no valid margin equals, so the first call with a picture
    // always cuts; after that only a new picture (new cache key) or a changed margin recuts.
    if (picture.cacheKey() == FSlicedPicture && std::equal(now, now + 4, FSlicedMargins))
        return;
    FSlicedPicture = picture.cacheKey();
    std::copy(now, now + 4, FSlicedMargins);
    const int W = picture.width(), H = picture.height();
    // Render the picture onto an opaque bitmap, as any graphic would be.
    QImage source(W, H, QImage::Format_RGB32);
    // Transparent pixels of the picture come out black, since the source has no alpha to keep
    // them.
    source.fill(Qt::black);
    {
        QPainter painter(&source);
        painter.drawImage(0, 0, picture);
    }
    const TScaleGrid& grid = FResource.ScaleGrid();
    const int Lm = grid.Left(), Tm = grid.Top(), Rm = grid.Right(), Bm = grid.Bottom();
    // Worked number: a 20 by 10 picture with margins of 3 gives 3x3 corners, a 14x3 top edge (x
    // 3..17) and a 14x4 centre; a picture 5 wide gives a top edge from 3 to 2, which CutSlice
    // leaves empty.
    FTopLeftBitmap = CutSlice(source, 0, 0, Lm, Tm);
    FTopBitmap = CutSlice(source, Lm, 0, W - Rm, Tm);
    FTopRightBitmap = CutSlice(source, W - Rm, 0, W, Tm);
    FLeftBitmap = CutSlice(source, 0, Tm, Lm, H - Bm);
    FCentralBitmap = CutSlice(source, Lm, Tm, W - Rm, H - Bm);
    FRightBitmap = CutSlice(source, W - Rm, Tm, W, H - Bm);
    FBottomLeftBitmap = CutSlice(source, 0, H - Bm, Lm, H);
    FBottomBitmap = CutSlice(source, Lm, H - Bm, W - Rm, H);
    FBottomRightBitmap = CutSlice(source, W - Rm, H - Bm, W, H);
}

namespace {

bool FitsInt(int64_t AValue)
{
    return AValue >= INT32_MIN && AValue <= INT32_MAX;
}

// Slice placement in 64 bits: margins may be as large as the integer range;
// a place outside it is not drawn.
void StretchSlice(TQxCanvas& ACanvas, int64_t ALeft, int64_t ATop, int64_t ARight, int64_t ABottom,
                  const QImage& ASlice)
{
    if (FitsInt(ALeft) && FitsInt(ATop) && FitsInt(ARight) && FitsInt(ABottom))
        ACanvas.StretchDraw({int(ALeft), int(ATop), int(ARight), int(ABottom)}, ASlice);
}

void DrawSlice(TQxCanvas& ACanvas, int64_t ALeft, int64_t ATop, const QImage& ASlice)
{
    StretchSlice(ACanvas, ALeft, ATop, ALeft + ASlice.width(), ATop + ASlice.height(), ASlice);
}

} // namespace

void TScale9Image::Draw(TQxCanvas& ACanvas, const TRect& R)
{
    UpdateSlices();
    const TScaleGrid& grid = FResource.ScaleGrid();
    const int64_t Lm = grid.Left(), Tm = grid.Top(), Rm = grid.Right(), Bm = grid.Bottom();
    const int64_t L = R.Left, T = R.Top, Rt = R.Right, B = R.Bottom;
    // Worked number: R from 0 to 40 with left and right margins of 3 is 40 wide, at least 6, so
    // the top edge is stretched over x 3..37 and the corners stay 3 wide. Edges and centre go
    // first and corners last, so the corners lie on top where a short target makes rows meet.
    if (Rt - L >= Lm + Rm) {
        StretchSlice(ACanvas, L + Lm, T, Rt - Rm, T + Tm, FTopBitmap);
        StretchSlice(ACanvas, L + Lm, T + Tm, Rt - Rm, B - Bm, FCentralBitmap);
        StretchSlice(ACanvas, L + Lm, B - Bm, Rt - Rm, B, FBottomBitmap);
        DrawSlice(ACanvas, L, T, FTopLeftBitmap);
        StretchSlice(ACanvas, L, T + Tm, L + Lm, B - Bm, FLeftBitmap);
        DrawSlice(ACanvas, L, B - Bm, FBottomLeftBitmap);
        DrawSlice(ACanvas, Rt - Rm, T, FTopRightBitmap);
        StretchSlice(ACanvas, Rt - Rm, T + Tm, Rt, B - Bm, FRightBitmap);
        DrawSlice(ACanvas, Rt - Rm, B - Bm, FBottomRightBitmap);
    } else {
        // Narrower than both margins: only the middle column, over the full width.
        StretchSlice(ACanvas, L, T, Rt, T + Tm, FTopBitmap);
        StretchSlice(ACanvas, L, T + Tm, Rt, B - Bm, FCentralBitmap);
        StretchSlice(ACanvas, L, B - Bm, Rt, B, FBottomBitmap);
    }
}
