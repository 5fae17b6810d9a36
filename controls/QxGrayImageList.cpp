/*
 * Keeps recoloured copies of another image list's pictures in step with it. Each setter checks its
 * value, stores it and calls Update, which empties this list and adds back, in order, every
 * picture of the linked list after RecolourImage has passed each of its pixels through
 * RecolourPixel, with one palette read for the whole rebuild. DisabledIcon then pairs a command's
 * normal pictures with the stored copy as its disabled picture.
 */
#include "controls/QxGrayImageList.h"

#include <QGuiApplication>
#include <QPixmap>
#include <algorithm>
#include <cmath>

void TQxGrayImageList::SetLinkedImageList(TQxImageList* AList)
{
    // Linking this list to itself would make Update clear the very list it then reads, leaving it
    // empty.
    if (AList == FLinkedImageList || AList == this)
        return;
    FLinkedImageList = AList;
    Update();
}

void TQxGrayImageList::SetGrayPortion(int Value)
{
    if (Value == FGrayPortion || Value < 1 || Value > 255)
        return;
    FGrayPortion = Value;
    Update();
}

void TQxGrayImageList::SetStyle(TGrayImageListStyle Value)
{
    if (Value == FStyle)
        return;
    FStyle = Value;
    Update();
}

void TQxGrayImageList::Update()
{
    if (!FLinkedImageList)
        return;
    Clear();
    const QPalette palette = QGuiApplication::palette();
    for (int i = 0; i < FLinkedImageList->Count(); ++i)
        Add(RecolourImage(FLinkedImageList->Image(i), palette));
}

QRgb TQxGrayImageList::RecolourPixel(QRgb Pixel, const QPalette& Palette) const
{
    const int r = qRed(Pixel), g = qGreen(Pixel), b = qBlue(Pixel), a = qAlpha(Pixel);
    if (r == 0 && g == 0 && b == 0)
        return Pixel;
    // Worked number: r=200, g=100, b=0 gives avg 100; at portion 100, v is 100, so gisBlue gives
    // (91, 91, 100) and gisSystemDeactive picks Button, since 100 lies in 81..180. At portion 255
    // a white pixel would reach 650, so v is capped at 255.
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
    // Reached only by a style value outside the three named ones; the pixel then stays as it was.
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

QIcon TQxGrayImageList::DisabledIcon(const QIcon& ANormal, int AIndex) const
{
    // A new icon: a theme icon takes no pictures of its own.
    QIcon result;
    for (const QSize& size : {ImageSize(), ImageSize() * 2}) {
        const QPixmap normal = ANormal.pixmap(size, 1.0, QIcon::Normal);
        if (!normal.isNull())
            result.addPixmap(normal, QIcon::Normal);
    }
    const QImage disabled = Image(AIndex);
    if (!disabled.isNull())
        result.addPixmap(QPixmap::fromImage(disabled), QIcon::Disabled);
    return result;
}
