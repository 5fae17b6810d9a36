#pragma once

#include "controls/QxCanvas.h"
#include "core/SysUtils.h"

#include <QImage>
#include <QWidget>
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
// both. As a widget it shows its picture over its whole area.
class TScale9Image : public QWidget
{
public:
    explicit TScale9Image(QWidget* AParent = nullptr);

    TScale9Resource& Resource() { return FResource; }
    // Copies ASource into the image's own resource and repaints.
    void SetResource(const TScale9Resource& ASource);

    // Draws the picture nine-sliced into R; every slice follows the canvas's
    // copy mode. A target narrower than the left and right margins gets only
    // the middle column over its whole width.
    void Draw(TQxCanvas& ACanvas, const TRect& R);

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    void UpdateSlices();
    void GridChanged(TScaleGrid* ASender);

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
