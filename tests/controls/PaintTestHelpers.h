#pragma once

// Small helpers of the painter tests: images to draw into and pixel checks.
#include "controls/QxCanvas.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <functional>

inline constexpr QRgb White = 0xFFFFFFFF;
inline constexpr QRgb Black = 0xFF000000;

// A W x H image filled with AFill, handed to ADraw through a canvas.
inline QImage Render(int W, int H, const std::function<void(TQxCanvas&)>& ADraw, QRgb AFill = White)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(AFill);
    {
        TQxCanvas canvas(image);
        ADraw(canvas);
    }
    return image;
}

inline QRgb Rgb(uint32_t ARrggbb)
{
    return 0xFF000000u | ARrggbb;
}

// The pixel with its colour bits inverted (what an XOR with white gives).
inline QRgb Inverted(QRgb APixel)
{
    return APixel ^ 0x00FFFFFFu;
}

// Replaces the application palette for the lifetime of the object.
class TPaletteOverride
{
public:
    TPaletteOverride(QPalette::ColorRole ARole, const QColor& AColor) : FSaved(QGuiApplication::palette())
    {
        QPalette palette = FSaved;
        palette.setColor(ARole, AColor);
        QGuiApplication::setPalette(palette);
    }
    ~TPaletteOverride() { QGuiApplication::setPalette(FSaved); }

private:
    QPalette FSaved;
};
