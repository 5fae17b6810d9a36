#pragma once

#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QRgb>
#include <QSize>
#include <cstdint>
#include <vector>

// How a pixel of a disabled image is recoloured.
enum TGrayImageListStyle : uint8_t
{
    gisGray,
    gisSystemDeactive,
    gisBlue
};

// Disabled copies of icons: each pixel of the enabled image is grayed, tinted
// blue, or mapped onto four palette colours; pure black and the alpha
// channel (the mask) stay. The copies become the icons' QIcon::Disabled
// pixmaps, so every widget that shows a disabled command shows them. GUI
// thread only.
class TQxGrayImageList
{
public:
    int GrayPortion() const { return FGrayPortion; }
    // Brightness of the copies in per cent of the source; 1..255, other
    // values are ignored.
    void SetGrayPortion(int Value);
    TGrayImageListStyle Style() const { return FStyle; }
    void SetStyle(TGrayImageListStyle Value) { FStyle = Value; }

    // The recoloured pixel; Palette gives the colours of gisSystemDeactive.
    QRgb RecolourPixel(QRgb Pixel, const QPalette& Palette) const;
    QImage RecolourImage(const QImage& Image, const QPalette& Palette) const;
    // Icon with its Disabled mode replaced by recoloured copies of its normal
    // pixmaps at Sizes.
    QIcon WithDisabledCopies(const QIcon& Icon, const std::vector<QSize>& Sizes,
                             const QPalette& Palette) const;

private:
    int FGrayPortion = 100;
    TGrayImageListStyle FStyle = gisGray;
};
