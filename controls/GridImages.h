#pragma once

// The tree grid's own pictures: fallback folder icons, the computer and link
// images, the two overlays and the frames of the scan animation. Drawn with
// QPainter in flat shapes and colours that sit beside the Adwaita theme.
//
// Threads: GUI thread (pixmaps).

#include <QColor>
#include <QIcon>
#include <QPixmap>

enum class TGridImage
{
    ClosedFolder,  // fallback when the theme gives no folder icon
    OpenFolder,    // the same, for an expanded row
    Computer,      // the root of all fixed drives
    Link,          // a symbolic link or a mount stub
    GroupOverlay,  // drawn over a group of small files
    StoppedOverlay // drawn over a folder whose scan was stopped
};

// AImage at ASize x ASize device-independent pixels for the given device-pixel
// ratio, on a transparent background. Overlays cover only the lower right
// corner so the icon below stays recognisable.
QPixmap GridImagePixmap(TGridImage AImage, int ASize, qreal ADevicePixelRatio = 1.0);
// AImage at 16, 32 and 48 pixels (ratios 1 and 2).
QIcon GridImageIcon(TGridImage AImage);

// Frames of the scan animation shown in the size column while a folder is
// scanned: a ring with an arc that turns one frame further every step.
inline constexpr int AniSearchFrameCount = 15;
// Frame AFrame (taken modulo the count) drawn in AForeground (the accent
// blue by default; a selected row passes its highlighted-text colour) on
// ABackground (transparent by default).
QColor AniSearchDefaultColor();
QPixmap AniSearchFramePixmap(int AFrame, int ASize, qreal ADevicePixelRatio = 1.0,
                             const QColor& AForeground = AniSearchDefaultColor(),
                             const QColor& ABackground = Qt::transparent);
// The frame after AFrame, back to 0 after the last.
inline int NextAniSearchFrame(int AFrame)
{
    return AFrame < 0 || AFrame >= AniSearchFrameCount - 1 ? 0 : AFrame + 1;
}
