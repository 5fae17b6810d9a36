#pragma once

#include <QColor>
#include <cstdint>

// A colour as the drawing code stores it: $00BBGGRR (red in the low byte) for
// an ordinary colour; a value whose high byte is $FF names a system colour by
// the index in its low byte and is resolved to the application's palette only
// when it is drawn, so a palette change shows at the next paint.
using TColor = uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

inline constexpr TColor clScrollBar = 0xFF000000;
inline constexpr TColor clBackground = 0xFF000001;
inline constexpr TColor clActiveCaption = 0xFF000002;
inline constexpr TColor clInactiveCaption = 0xFF000003;
inline constexpr TColor clMenu = 0xFF000004;
inline constexpr TColor clWindow = 0xFF000005;
inline constexpr TColor clWindowFrame = 0xFF000006;
inline constexpr TColor clMenuText = 0xFF000007;
inline constexpr TColor clWindowText = 0xFF000008;
inline constexpr TColor clCaptionText = 0xFF000009;
inline constexpr TColor clActiveBorder = 0xFF00000A;
inline constexpr TColor clInactiveBorder = 0xFF00000B;
inline constexpr TColor clAppWorkSpace = 0xFF00000C;
inline constexpr TColor clHighlight = 0xFF00000D;
inline constexpr TColor clHighlightText = 0xFF00000E;
inline constexpr TColor clBtnFace = 0xFF00000F;
inline constexpr TColor clBtnShadow = 0xFF000010;
inline constexpr TColor clGrayText = 0xFF000011;
inline constexpr TColor clBtnText = 0xFF000012;
inline constexpr TColor clInactiveCaptionText = 0xFF000013;
inline constexpr TColor clBtnHighlight = 0xFF000014;
inline constexpr TColor cl3DDkShadow = 0xFF000015;
inline constexpr TColor cl3DLight = 0xFF000016;
inline constexpr TColor clInfoText = 0xFF000017;
inline constexpr TColor clInfoBk = 0xFF000018;
inline constexpr TColor clHotLight = 0xFF00001A;
inline constexpr TColor clGradientActiveCaption = 0xFF00001B;
inline constexpr TColor clGradientInactiveCaption = 0xFF00001C;
inline constexpr TColor clMenuHighlight = 0xFF00001D;
inline constexpr TColor clMenuBar = 0xFF00001E;

// An ordinary colour from its three components.
constexpr TColor RGBToColor(uint8_t ARed, uint8_t AGreen, uint8_t ABlue)
{
    return TColor(ARed) | (TColor(AGreen) << 8) | (TColor(ABlue) << 16);
}

// The one way from a TColor to a QColor: ordinary colours by their bytes,
// system colours through the application's current QPalette (window, window
// text, highlight, highlight text, button face, gray text, ...). An unknown
// system colour index gives black.
QColor ColorToQColor(TColor AColor);

// The ordinary colour ($00BBGGRR) a TColor stands for now: system colours are
// resolved through the palette, ordinary colours are returned unchanged.
TColor ColorToRGB(TColor AColor);

// The ordinary TColor of a QColor (alpha is dropped).
TColor QColorToColor(const QColor& AColor);
