#pragma once

// The drawing pieces of the path bar: the glass gradient of hot and pressed
// segments and the small arrow glyphs, drawn on the bar painters' canvas.
// GUI thread only.

#include "controls/QxCanvas.h"

// A vertical gradient from AColor1 almost to AColor2 over the upper half, a
// step to between a middle colour beyond AColor2 and AColor2, and back to
// nearly AColor2 at the bottom. A rectangle lower than 2 pixels gets nothing.
void DrawPathGradient(TQxCanvas& ACanvas, const TRect& ARect, TColor AColor1, TColor AColor2);

// The 1-pixel-wide column image the gradient stretches over its rectangle
// (AHeight rows; null for AHeight < 1).
QImage PathGradientColumn(int AHeight, TColor AColor1, TColor AColor2);

// A small filled triangle in the pen colour with its origin at (X, Y):
// pointing down, or along the row (right, or left when AFromRight).
void DrawPathArrow(TQxCanvas& ACanvas, int X, int Y, bool ADown, bool AFromRight);

// Two chevrons pointing back toward the start edge of the row.
void DrawPathBackArrow(TQxCanvas& ACanvas, int X, int Y, bool AFromRight);
