/*
 * Stores pictures of one fixed size as straight-alpha ARGB32: each added picture is converted and,
 * if its size differs, smoothly scaled, so every Image(i) has the list's pixel size.
 */
#include "controls/QxImageList.h"

#include <QPainter>

TQxImageList::TQxImageList(QSize AImageSize, QObject* AOwner) : QObject(AOwner), FImageSize(AImageSize) {}

QImage TQxImageList::Image(int AIndex) const
{
    return AIndex >= 0 && AIndex < Count() ? FImages[size_t(AIndex)] : QImage();
}

int TQxImageList::Add(const QImage& AImage)
{
    QImage image = AImage.convertToFormat(QImage::Format_ARGB32);
    if (image.size() != FImageSize)
        image = image.scaled(FImageSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32);
    image.setDevicePixelRatio(1.0);
    FImages.push_back(image);
    return Count() - 1;
}

int TQxImageList::AddIcon(const QIcon& AIcon)
{
    // Drawn at one device pixel per pixel, whatever screen the icon knows.
    QImage image(FImageSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        AIcon.paint(&painter, QRect(QPoint(0, 0), FImageSize));
    }
    return Add(image);
}
