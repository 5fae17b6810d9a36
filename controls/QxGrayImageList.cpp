#include "controls/QxGrayImageList.h"

#include <QPixmap>
#include <algorithm>
#include <cmath>

void TQxGrayImageList::SetGrayPortion(int Value)
{
    if (Value >= 1 && Value <= 255)
        FGrayPortion = Value;
}

QRgb TQxGrayImageList::RecolourPixel(QRgb Pixel, const QPalette& Palette) const
{
    const int r = qRed(Pixel), g = qGreen(Pixel), b = qBlue(Pixel), a = qAlpha(Pixel);
    if (r == 0 && g == 0 && b == 0)
        return Pixel;
    const int avg = (r + g + b) / 3;
    const int v = std::min(255, int(std::nearbyint(FGrayPortion * avg * 0.01)));
    switch (FStyle) {
    case gisGray:
        return qRgba(v, v, v, a);
    case gisBlue: {
        const int w = int(std::nearbyint(v / 1.1));
        return qRgba(w, w, v, a);
    }
    case gisSystemDeactive: {
        const QPalette::ColorRole role = v > 180  ? QPalette::Light
                                         : v > 80 ? QPalette::Button
                                         : v > 30 ? QPalette::Dark
                                                  : QPalette::ButtonText;
        const QColor c = Palette.color(QPalette::Active, role);
        return qRgba(c.red(), c.green(), c.blue(), a);
    }
    }
    return Pixel;
}

QImage TQxGrayImageList::RecolourImage(const QImage& Image, const QPalette& Palette) const
{
    // Straight alpha, so that the colour values are the source's own.
    QImage result = Image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x)
            line[x] = RecolourPixel(line[x], Palette);
    }
    return result;
}

QIcon TQxGrayImageList::WithDisabledCopies(const QIcon& Icon, const std::vector<QSize>& Sizes,
                                           const QPalette& Palette) const
{
    QIcon result;
    for (const QSize& size : Sizes) {
        const QPixmap normal = Icon.pixmap(size, QIcon::Normal);
        if (normal.isNull())
            continue;
        result.addPixmap(normal, QIcon::Normal);
        result.addPixmap(QPixmap::fromImage(RecolourImage(normal.toImage(), Palette)), QIcon::Disabled);
    }
    return result;
}
