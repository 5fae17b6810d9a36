#pragma once

#include "controls/QxCanvas.h"
#include "core/SysUtils.h"

#include <QImage>
#include <functional>

// A margin below zero.
class EScaleGridRangeError : public Exception
{
public:
    using Exception::Exception;
};

// The four margins that cut a picture into nine slices.
class TScaleGrid
{
public:
    using TNotifyEvent = std::function<void(TScaleGrid* ASender)>;

    TScaleGrid() = default;
    virtual ~TScaleGrid() = default;

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Right() const { return FRight; }
    int Bottom() const { return FBottom; }
    // A new value is stored and reported through OnChange; the same value
    // does nothing. Negative values throw EScaleGridRangeError.
    void SetLeft(int AValue) { SetMargin(FLeft, AValue); }
    void SetTop(int AValue) { SetMargin(FTop, AValue); }
    void SetRight(int AValue) { SetMargin(FRight, AValue); }
    void SetBottom(int AValue) { SetMargin(FBottom, AValue); }

    // All four at once, without OnChange.
    void SetGrid(int ALeft, int ATop, int ARight, int ABottom);
    // Copies the margins, without OnChange.
    void Assign(const TScaleGrid& ASource);

    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent AEvent) { FOnChange = std::move(AEvent); }

protected:
    virtual void Changed();

private:
    void SetMargin(int& AField, int AValue);

    int FRight = 3;
    int FBottom = 3;
    int FTop = 3;
    int FLeft = 3;
    TNotifyEvent FOnChange;
};

// A picture with the margins to slice it by.
class TScale9Resource
{
public:
    const QImage& Picture() const { return FPicture; }
    void SetPicture(const QImage& APicture) { FPicture = APicture; }
    TScaleGrid& ScaleGrid() { return FGrid; }
    const TScaleGrid& ScaleGrid() const { return FGrid; }
    // Copies the picture, then the margins through the grid's setters.
    void Assign(const TScale9Resource& ASource);

private:
    QImage FPicture;
    TScaleGrid FGrid;
};

// Draws a picture scaled to any rectangle without distorting its border: the
// corners keep their size, the edges stretch along one axis, the centre along
// both. A plain drawer: whoever shows it repaints when told of a change.
// Slices are cut once per picture and margins, not per drawing.
class TScale9Image
{
public:
    using TChangeEvent = std::function<void()>;

    TScale9Image();
    TScale9Image(const TScale9Image&) = delete;
    TScale9Image& operator=(const TScale9Image&) = delete;

    TScale9Resource& Resource() { return FResource; }
    // Copies ASource into the image's own resource and reports the change.
    void SetResource(const TScale9Resource& ASource);
    // Runs when the resource is replaced or a margin changes through its
    // setter (not through SetGrid or Assign).
    void SetOnChange(TChangeEvent AEvent) { FOnChange = std::move(AEvent); }

    // Draws the picture nine-sliced into R; every slice follows the canvas's
    // copy mode. A target narrower than the left and right margins gets only
    // the middle column over its whole width.
    void Draw(TQxCanvas& ACanvas, const TRect& R);

private:
    void UpdateSlices();
    void Changed();

    TChangeEvent FOnChange;
    // What the slices were cut from.
    qint64 FSlicedPicture = 0;
    int FSlicedMargins[4] = {-1, -1, -1, -1};

    QImage FTopLeftBitmap;
    QImage FTopBitmap;
    QImage FTopRightBitmap;
    QImage FLeftBitmap;
    QImage FCentralBitmap;
    QImage FRightBitmap;
    QImage FBottomLeftBitmap;
    QImage FBottomBitmap;
    QImage FBottomRightBitmap;
    TScale9Resource FResource;
};
