#pragma once

#include "controls/QxBarChartPainter.h"
#include "controls/Scale9.h"

#include <QImage>
#include <memory>

// A painter that draws its bar from a skin picture, looked up by resource name
// when the painter is created.
class TBasicBarChartBitmapPainter : public TQxBarChartPainter
{
public:
    // A selected bar: white under the bar, then the normal bar XOR-ed onto it.
    void DrawSelectedBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText,
                         double APercent) override;

    const QImage& Bitmap() const { return FBitmap; }

protected:
    explicit TBasicBarChartBitmapPainter(const char* AResourceName);

    // AText centred in ARect on one line, in AColor, clipped to ARect.
    static void DrawBarText(TQxCanvas& ACanvas, const TRect& ARect, const QString& AText, TColor AColor);
    // AText centred in ARect: the columns left of ASplitX + 1 in AColorOnBitmap,
    // the rest in AColorOnBackground.
    static void DrawSplitColorText(TQxCanvas& ACanvas, const TRect& ARect, const QString& AText, int ASplitX,
                                   TColor AColorOnBitmap, TColor AColorOnBackground);
    // AText centred in ARect, XOR-ed onto whatever lies below it.
    static void DrawInvertedText(TQxCanvas& ACanvas, const TRect& ARect, const QString& AText, TColor AColor);

    QImage FBitmap;
};

// Tiled family: the skin repeated along the bar from its left edge.
class TBarChartRepeatBitmapPainter : public TBasicBarChartBitmapPainter
{
public:
    void DrawBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText, double APercent) override;

protected:
    using TBasicBarChartBitmapPainter::TBasicBarChartBitmapPainter;

    TColor FTextColorOnBitmap = clWindowText;
    TColor FTextColorOnBackground = clWindowText;
};

// Nine-slice family: the skin stretched with 2-pixel margins kept whole.
class TBarChartStretchBitmapPainter : public TBasicBarChartBitmapPainter
{
public:
    ~TBarChartStretchBitmapPainter() override;
    void DrawBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText, double APercent) override;
    void DrawSelectedBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText,
                         double APercent) override;

protected:
    explicit TBarChartStretchBitmapPainter(const char* AResourceName);

    std::unique_ptr<TScale9Image> FScale9Image;
    TColor FTextColorOnBitmap = clWindowText;
    TColor FTextColorOnBackground = clWindowText;
};

// Clipped family: the left part of a full-width gradient, smoothed over the
// bar, so the colour at the bar's end tells the value.
class TBarChartClippingBitmapPainter : public TBasicBarChartBitmapPainter
{
public:
    void DrawBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText, double APercent) override;

protected:
    using TBasicBarChartBitmapPainter::TBasicBarChartBitmapPainter;

    TColor FTextColorOnBitmap = clWhite;
    TColor FTextColorOnBackground = clWindowText;
};

class TSkinCairoHelix : public TBarChartRepeatBitmapPainter
{
public:
    TSkinCairoHelix();
    static const char* ClassName() { return "TSkinCairoHelix"; }
    static QString PainterName() { return QStringLiteral("Cairo Helix"); }
    static const char* ResourceName() { return "RES_CHARTBAR_SKIN_CAIRO"; }
};

class TSkinCrystal : public TBarChartStretchBitmapPainter
{
public:
    TSkinCrystal();
    static const char* ClassName() { return "TSkinCrystal"; }
    static QString PainterName() { return QStringLiteral("Crystal"); }
    static const char* ResourceName() { return "RES_SKIN_Crystal"; }
};

class TSkinBluePlastic : public TBarChartStretchBitmapPainter
{
public:
    TSkinBluePlastic();
    static const char* ClassName() { return "TSkinBluePlastic"; }
    static QString PainterName() { return QStringLiteral("Blue Plastic"); }
    static const char* ResourceName() { return "RES_SKIN_BluePlastic"; }
};

class TSkinChromeRed : public TBarChartStretchBitmapPainter
{
public:
    TSkinChromeRed();
    static const char* ClassName() { return "TSkinChromeRed"; }
    static QString PainterName() { return QStringLiteral("Chrome Red"); }
    static const char* ResourceName() { return "RES_SKIN_RedGlass"; }
};

class TSkinGreenGlass : public TBarChartStretchBitmapPainter
{
public:
    TSkinGreenGlass();
    static const char* ClassName() { return "TSkinGreenGlass"; }
    static QString PainterName() { return QStringLiteral("Green Glass"); }
    static const char* ResourceName() { return "RES_SKIN_GreenGlass"; }
};

class TSkinBlackIce : public TBarChartStretchBitmapPainter
{
public:
    TSkinBlackIce();
    static const char* ClassName() { return "TSkinBlackIce"; }
    static QString PainterName() { return QStringLiteral("Black Ice"); }
    static const char* ResourceName() { return "RES_SKIN_BlackIce"; }
};

class TSkinTrueBlue : public TBarChartStretchBitmapPainter
{
public:
    TSkinTrueBlue();
    static const char* ClassName() { return "TSkinTrueBlue"; }
    static QString PainterName() { return QStringLiteral("True Blue"); }
    static const char* ResourceName() { return "RES_SKIN_BlueChip"; }
};

// The class name keeps its historical spelling: ini files store it.
class TSkinBronceAge : public TBarChartStretchBitmapPainter
{
public:
    TSkinBronceAge();
    static const char* ClassName() { return "TSkinBronceAge"; }
    static QString PainterName() { return QStringLiteral("Bronze Age"); }
    static const char* ResourceName() { return "RES_SKIN_BrownBrick"; }
};

class TSkinSpectrum : public TBarChartClippingBitmapPainter
{
public:
    TSkinSpectrum();
    static const char* ClassName() { return "TSkinSpectrum"; }
    static QString PainterName() { return QStringLiteral("Spectrum"); }
    static const char* ResourceName() { return "RES_SKIN_Spectrum"; }

    // The clipped bar with a dark grey frame drawn last, over the text.
    void DrawBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText, double APercent) override;
    void DrawSelectedBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText,
                         double APercent) override;
};

// The settings' default painter: draws exactly as "Cairo Helix" and is not
// registered (its display name is taken).
class TDefaultBarChartPainter : public TSkinCairoHelix
{
public:
    static const char* ClassName() { return "TDefaultBarChartPainter"; }
};
