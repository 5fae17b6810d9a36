/*
 * Draws the tree grid's own pictures and the frames of the scan animation as vector shapes on a
 * 16-unit grid. Each public function gets its pixmap from NewPixmap, which sizes it in device
 * pixels and records the device-pixel ratio. Prepare then turns on antialiasing and scales the
 * painter so that the grid fills ASize logical pixels. A Draw function paints in grid units, and
 * GridImageIcon gathers several sizes and ratios of one picture into an icon. The Draw functions
 * leave the painter's pen and brush changed; each gets a painter of its own through the switch in
 * GridImagePixmap.
 */
#include "controls/GridImages.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Every picture is drawn on a 16 x 16 grid and scaled.
constexpr qreal Grid = 16.0;

// Adwaita's palette.
const QColor FolderBack(0x1c, 0x71, 0xd8);
const QColor FolderFrontTop(0xa4, 0xca, 0xf4);
const QColor FolderFrontBottom(0x78, 0xae, 0xed);
const QColor Paper(0xf6, 0xf5, 0xf4);
const QColor PaperEdge(0x9a, 0x99, 0x96);
const QColor Dark(0x5e, 0x5c, 0x64);
const QColor DarkBorder(0x3d, 0x38, 0x46);
const QColor ScreenTop(0x62, 0xa0, 0xea);
const QColor ScreenBottom(0x1c, 0x71, 0xd8);
const QColor Red(0xe0, 0x1b, 0x24);
const QColor Amber(0xe5, 0xa5, 0x0a);
const QColor Blue(0x35, 0x84, 0xe4);

// The gradient runs down the y axis in grid units, so it scales with the shape it fills. The
// painter's scale applies to the brush too.
QLinearGradient Vertical(qreal ATop, qreal ABottom, const QColor& AFrom, const QColor& ATo)
{
    QLinearGradient gradient(0, ATop, 0, ABottom);
    gradient.setColorAt(0, AFrom);
    gradient.setColorAt(1, ATo);
    return gradient;
}

void DrawFolderBack(QPainter& APainter)
{
    QPainterPath back;
    back.addRoundedRect(QRectF(1, 2.5, 6, 3), 1, 1);
    back.addRoundedRect(QRectF(1, 3.5, 14, 10.5), 1.3, 1.3);
    // The tab and the body overlap, and a path's default odd-even fill would leave that overlap
    // empty. simplified() merges them into one outline first.
    APainter.fillPath(back.simplified(), FolderBack);
}

void DrawClosedFolder(QPainter& APainter)
{
    DrawFolderBack(APainter);
    QPainterPath front;
    // The front starts at y 5.5, so the back shows above it only as the tab and a thin rim between
    // 3.5 and 5.5.
    front.addRoundedRect(QRectF(1, 5.5, 14, 8.5), 1.3, 1.3);
    APainter.fillPath(front, Vertical(5.5, 14, FolderFrontTop, FolderFrontBottom));
    // A half-transparent white hairline near the front's top edge gives it a lit edge.
    APainter.setPen(QPen(QColor(255, 255, 255, 110), 0.6));
    APainter.drawLine(QPointF(2.2, 6.1), QPointF(13.8, 6.1));
}

void DrawOpenFolder(QPainter& APainter)
{
    DrawFolderBack(APainter);
    // The sheet of paper is drawn after the back and before the front, so only its strip from y
    // 4.5 to 7.5 stays visible.
    APainter.fillRect(QRectF(2.5, 4.5, 11, 6), Paper);
    QPainterPath front;
    // The front is a slanted quadrilateral with rounded corners. Its top edge (x 3.2 to 15.4) is
    // shifted right of its bottom edge (x 1.6 to 13.4), so the folder looks tipped open.
    front.moveTo(3.2, 7.5);
    front.lineTo(15.4, 7.5);
    front.quadTo(15.8, 7.5, 15.7, 8.0);
    front.lineTo(14.4, 13.2);
    front.quadTo(14.2, 14, 13.4, 14);
    front.lineTo(1.6, 14);
    front.quadTo(0.9, 14, 1.0, 13.3);
    front.lineTo(2.3, 8.1);
    front.quadTo(2.5, 7.5, 3.2, 7.5);
    APainter.fillPath(front, Vertical(7.5, 14, FolderFrontTop, FolderFrontBottom));
}

void DrawComputer(QPainter& APainter)
{
    // The neck is drawn first, so that the base (from y 12.8) and the frame (down to y 11.5) cover
    // its two ends.
    APainter.fillRect(QRectF(6.5, 11, 3, 2.2), PaperEdge);
    QPainterPath base;
    base.addRoundedRect(QRectF(4, 12.8, 8, 1.7), 0.8, 0.8);
    APainter.fillPath(base, Dark);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(1, 2, 14, 9.5), 1.3, 1.3);
    APainter.fillPath(frame, Dark);
    QPainterPath screen;
    screen.addRoundedRect(QRectF(2.2, 3.2, 11.6, 7.1), 0.5, 0.5);
    APainter.fillPath(screen, Vertical(3.2, 10.3, ScreenTop, ScreenBottom));
    APainter.setPen(QPen(QColor(255, 255, 255, 90), 0.6));
    // A faint highlight line along the screen's top edge.
    APainter.drawLine(QPointF(2.8, 3.8), QPointF(13.2, 3.8));
}

void DrawLink(QPainter& APainter)
{
    // A page with a folded corner ...
    QPainterPath page;
    page.moveTo(3, 1.5);
    page.lineTo(9.5, 1.5);
    page.lineTo(13, 5);
    page.lineTo(13, 14.5);
    page.lineTo(3, 14.5);
    page.closeSubpath();
    // The page and the fold share the gray outline pen; only the brush changes between them.
    APainter.setPen(QPen(PaperEdge, 0.8));
    APainter.setBrush(Paper);
    APainter.drawPath(page);
    APainter.setBrush(QColor(0xde, 0xdd, 0xda));
    QPainterPath fold;
    fold.moveTo(9.5, 1.5);
    fold.lineTo(9.5, 5);
    fold.lineTo(13, 5);
    fold.closeSubpath();
    APainter.drawPath(fold);
    // ... with the curved arrow of a link in a round badge at the lower left.
    APainter.setPen(QPen(Qt::white, 0.8));
    APainter.setBrush(Dark);
    // The badge's white outline sets it off from the page it overlaps.
    APainter.drawEllipse(QRectF(0.6, 7.6, 7.8, 7.8));
    QPainterPath arrow;
    arrow.moveTo(2.6, 13.2);
    arrow.quadTo(2.6, 9.9, 5.9, 9.9);
    APainter.setPen(QPen(Qt::white, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The arrow is a stroked curve only: with a brush, the curve's open path would be filled as
    // well.
    APainter.setBrush(Qt::NoBrush);
    APainter.drawPath(arrow);
    QPainterPath head;
    // The head's tip sits at x 6.9, one unit past the curve's end at 5.9, and points right along
    // the curve's final direction.
    head.moveTo(6.9, 9.9);
    head.lineTo(5.0, 8.5);
    head.lineTo(5.0, 11.3);
    head.closeSubpath();
    // The head is filled without a pen, so that it matches the stroke's width without growing.
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(Qt::white);
    APainter.drawPath(head);
}

void DrawBadge(QPainter& APainter, const QColor& AFill, bool ARound)
{
    APainter.setPen(QPen(Qt::white, 1.0));
    APainter.setBrush(AFill);
    // The badge spans 8.5 to 15.5 in both axes, so it stays in the lower right corner of the
    // 16-unit grid.
    const QRectF badge(8.5, 8.5, 7, 7);
    if (ARound)
        APainter.drawEllipse(badge);
    else
        APainter.drawRoundedRect(badge, 1.6, 1.6);
}

void DrawGroupOverlay(QPainter& APainter)
{
    // Many small items: four tiles on an amber badge.
    DrawBadge(APainter, Amber, false);
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(Qt::white);
    // Two columns times two rows of 1.9-unit squares, 0.7 units apart, fill the badge's middle.
    for (qreal x : {10.0, 12.6})
        for (qreal y : {10.0, 12.6})
            APainter.drawRoundedRect(QRectF(x, y, 1.9, 1.9), 0.35, 0.35);
}

void DrawStoppedOverlay(QPainter& APainter)
{
    // Stopped: a stop square on a red disc.
    DrawBadge(APainter, Red, true);
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(Qt::white);
    APainter.drawRoundedRect(QRectF(10.5, 10.5, 3, 3), 0.4, 0.4);
}

QPixmap NewPixmap(int ASize, qreal ADevicePixelRatio, const QColor& AFill)
{
    // A ratio of zero or below is treated as 1. The pixel count is rounded up: size 15 at ratio
    // 1.5 gives 22.5, so 23 pixels; size 48 at ratio 2 gives 96.
    const qreal ratio = ADevicePixelRatio > 0 ? ADevicePixelRatio : 1.0;
    const int pixels = std::max(1, static_cast<int>(std::ceil(std::max(ASize, 1) * ratio)));
    QPixmap pixmap(pixels, pixels);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(AFill);
    return pixmap;
}

void Prepare(QPainter& APainter, int ASize)
{
    APainter.setRenderHint(QPainter::Antialiasing);
    // Scaling by ASize / 16 maps the grid onto the logical size, for example a factor of 3 for 48
    // pixels. The recorded device-pixel ratio then covers the step to device pixels.
    APainter.scale(std::max(ASize, 1) / Grid, std::max(ASize, 1) / Grid);
}

} // namespace

QPixmap GridImagePixmap(TGridImage AImage, int ASize, qreal ADevicePixelRatio)
{
    QPixmap pixmap = NewPixmap(ASize, ADevicePixelRatio, Qt::transparent);
    QPainter painter(&pixmap);
    Prepare(painter, ASize);
    // A TGridImage value outside these cases leaves the pixmap transparent.
    switch (AImage) {
    case TGridImage::ClosedFolder:
        DrawClosedFolder(painter);
        break;
    case TGridImage::OpenFolder:
        DrawOpenFolder(painter);
        break;
    case TGridImage::Computer:
        DrawComputer(painter);
        break;
    case TGridImage::Link:
        DrawLink(painter);
        break;
    case TGridImage::GroupOverlay:
        DrawGroupOverlay(painter);
        break;
    case TGridImage::StoppedOverlay:
        DrawStoppedOverlay(painter);
        break;
    }
    return pixmap;
}

QIcon GridImageIcon(TGridImage AImage)
{
    QIcon icon;
    // Six pixmaps in all; QIcon picks the best one for the requested size and screen ratio.
    for (int size : {16, 32, 48})
        for (qreal ratio : {1.0, 2.0})
            icon.addPixmap(GridImagePixmap(AImage, size, ratio));
    return icon;
}

QColor AniSearchDefaultColor()
{
    return Blue;
}

QPixmap AniSearchFramePixmap(int AFrame, int ASize, qreal ADevicePixelRatio, const QColor& AForeground,
                             const QColor& ABackground)
{
    // The double modulo maps negative frames into range too: -1 gives ((-1 % 15) + 15) % 15 = 14.
    const int frame = ((AFrame % AniSearchFrameCount) + AniSearchFrameCount) % AniSearchFrameCount;
    QPixmap pixmap = NewPixmap(ASize, ADevicePixelRatio, ABackground);
    QPainter painter(&pixmap);
    Prepare(painter, ASize);
    const QRectF ring(2.5, 2.5, 11, 11);
    QColor track = AForeground;
    // The full ring is drawn faint as a track; the moving arc is drawn over it at full strength.
    track.setAlphaF(0.25f);
    painter.setPen(QPen(track, 2.0));
    painter.drawEllipse(ring);
    // Qt's angles run counter-clockwise in 1/16 degree: the arc turns clockwise
    // by a fifteenth of a circle per frame, starting at the top.
    const int step = 360 / AniSearchFrameCount;
    // Worked example: step is 24 degrees, so frame 2 starts at 90 - 48 = 42 degrees, that is 672
    // sixteenths.
    const int start = (90 - frame * step) * 16;
    QPen arc(AForeground, 2.0, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // A negative span draws clockwise: the arc covers 100 degrees from the start angle.
    painter.drawArc(ring, start, -100 * 16);
    return pixmap;
}
