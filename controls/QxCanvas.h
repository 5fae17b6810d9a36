#pragma once

#include "controls/QxColors.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

// A rectangle whose Right and Bottom are exclusive: it covers the columns
// Left..Right-1 and the rows Top..Bottom-1 (QRect's right() is inclusive, so
// the drawing code keeps to this type and converts at its edges).
struct TRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    // 64-bit: the difference of two coordinates may exceed the int range.
    constexpr int64_t Width() const { return int64_t(Right) - Left; }
    constexpr int64_t Height() const { return int64_t(Bottom) - Top; }
    constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    constexpr bool operator==(const TRect&) const = default;

    static TRect FromQRect(const QRect& R)
    {
        return {R.left(), R.top(), R.left() + R.width(), R.top() + R.height()};
    }
    QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
};

enum TBrushStyle : uint8_t
{
    bsSolid,
    bsClear
};
enum TPenStyle : uint8_t
{
    psSolid,
    psClear
};

// How image copies combine with the canvas: replace it, or XOR onto it.
enum TCopyMode : uint32_t
{
    cmSrcCopy = 0x00CC0020,
    cmSrcInvert = 0x00660046
};

// Flags of TQxCanvas::DrawText.
inline constexpr unsigned DT_CENTER = 0x1;
inline constexpr unsigned DT_VCENTER = 0x4;
inline constexpr unsigned DT_SINGLELINE = 0x20;

// The drawing surface of the bar painters: a QImage with the canvas state the
// painters rely on (brush, pen, font colour, copy mode, saved states) and the
// pixel rules they were written for. Drawing always goes into an image so the
// XOR copy mode works whatever device the result ends up on.
class TQxCanvas
{
public:
    // Draws into AImage (kept alive by the caller); the canvas point AOrigin is
    // the image's top-left pixel. The state starts as a white solid brush, a
    // black 1-pixel solid pen, the application font in black and source copy.
    explicit TQxCanvas(QImage& AImage, QPoint AOrigin = QPoint(0, 0));
    ~TQxCanvas();
    TQxCanvas(const TQxCanvas&) = delete;
    TQxCanvas& operator=(const TQxCanvas&) = delete;

    QImage& Image() { return FImage; }
    QPoint Origin() const { return FOrigin; }
    // The image's area in canvas coordinates: nothing outside it is visible.
    // An image with a device-pixel ratio covers its logical size.
    TRect Bounds() const
    {
        const QSize size = FImage.deviceIndependentSize().toSize();
        return {FOrigin.x(), FOrigin.y(), FOrigin.x() + size.width(), FOrigin.y() + size.height()};
    }

    // Setting a brush colour also makes a clear brush solid.
    TColor BrushColor() const { return FState.BrushColor; }
    void SetBrushColor(TColor AColor);
    TBrushStyle BrushStyle() const { return FState.BrushStyle; }
    void SetBrushStyle(TBrushStyle AStyle) { FState.BrushStyle = AStyle; }

    TColor PenColor() const { return FState.PenColor; }
    void SetPenColor(TColor AColor) { FState.PenColor = AColor; }
    int PenWidth() const { return FState.PenWidth; }
    void SetPenWidth(int AWidth) { FState.PenWidth = AWidth < 1 ? 1 : AWidth; }
    TPenStyle PenStyle() const { return FState.PenStyle; }
    void SetPenStyle(TPenStyle AStyle) { FState.PenStyle = AStyle; }

    const QFont& Font() const { return FState.Font; }
    void SetFont(const QFont& AFont) { FState.Font = AFont; }
    TColor FontColor() const { return FState.FontColor; }
    void SetFontColor(TColor AColor) { FState.FontColor = AColor; }

    // Applies to Draw, StretchDraw and CopyRect only.
    TCopyMode CopyMode() const { return FState.CopyMode; }
    void SetCopyMode(TCopyMode AMode) { FState.CopyMode = AMode; }

    // Saves the whole state (brush, pen, font, copy mode, pen position);
    // RestoreState returns to the last saved one (nothing when none is saved).
    void SaveState();
    void RestoreState();

    // Outline with the pen on the outermost pixels of R (a wider pen grows
    // inwards), the inside filled with the brush unless it is clear.
    void Rectangle(const TRect& R);
    // R filled with the brush (nothing with a clear brush).
    void FillRect(const TRect& R);
    // A 1-pixel frame on the outermost pixels of R in the brush colour.
    void FrameRect(const TRect& R);
    // A line from the pen position that excludes its end point.
    void MoveTo(int X, int Y);
    void LineTo(int X, int Y);

    // Width and height of the text in the current font.
    QSize TextExtent(const QString& AText) const;
    // Text with its top-left corner at (X, Y); a solid brush fills the text box first.
    void TextOut(int X, int Y, const QString& AText);
    // As TextOut, clipped to R.
    void TextRect(const TRect& R, int X, int Y, const QString& AText);
    // One line of text, centred in R (DT_CENTER, DT_VCENTER) or at its top-left, clipped to R.
    void DrawText(const TRect& R, const QString& AText, unsigned AFlags);

    // Image copies honouring the copy mode: at natural size (an image with a
    // device-pixel ratio at its logical size, with all its pixels), and scaled
    // to the destination by pixel replication.
    void Draw(int X, int Y, const QImage& AImage);
    void StretchDraw(const TRect& ADest, const QImage& AImage);
    void CopyRect(const TRect& ADest, const QImage& ASource, const TRect& ASourceRect);
    void CopyRect(const TRect& ADest, const TQxCanvas& ASource, const TRect& ASourceRect);
    // Smooth (filtered) scaling of a part of an image, always replacing the
    // destination whatever the copy mode.
    void SmoothStretch(const TRect& ADest, const QImage& ASource, const TRect& ASourceRect);

private:
    struct TState
    {
        TColor BrushColor = clWhite;
        TBrushStyle BrushStyle = bsSolid;
        TColor PenColor = clBlack;
        int PenWidth = 1;
        TPenStyle PenStyle = psSolid;
        QFont Font;
        TColor FontColor = clBlack;
        TCopyMode CopyMode = cmSrcCopy;
        QPoint PenPos;
    };

    void FillPixels(const TRect& R, const QColor& AColor);
    void DrawTextBox(int X, int Y, const QString& AText, const TRect* AClip);
    void CopyImage(const TRect& ADest, const QImage& AScaled, TCopyMode AMode);

    QImage& FImage;
    QPoint FOrigin;
    QPainter FPainter;
    TState FState;
    std::vector<TState> FSaved;
};

// Composes bars off-screen: a canvas over an image of AArea (in the target's
// coordinates) filled with ABackground, copied onto the target painter when
// the composer is destroyed. Callers draw with the target's coordinates.
class TQxCanvasComposer
{
public:
    TQxCanvasComposer(QPainter& ATarget, const TRect& AArea, const QColor& ABackground);
    ~TQxCanvasComposer();
    TQxCanvasComposer(const TQxCanvasComposer&) = delete;
    TQxCanvasComposer& operator=(const TQxCanvasComposer&) = delete;

    TQxCanvas& Canvas() { return *FCanvas; }

private:
    QPainter& FTarget;
    TRect FArea;
    QImage FImage;
    std::unique_ptr<TQxCanvas> FCanvas;
};
