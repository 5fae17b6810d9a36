#pragma once

// Geometry of the path bar's row as pure functions of the parts' text widths,
// shared by hit-testing, painting and keyboard walking. Positions are client
// pixels. A segment covers its start and its end pixel, so two neighbours
// share one pixel; a point on it belongs to the later segment of the walk.

#include <cstdint>
#include <span>
#include <vector>

// Kind of the first segment of the row: none, a plain arrow, or the back
// double arrow standing for the hidden leading parts.
enum TpvArrow : uint8_t
{
    pvaNone,
    pvaNormal,
    pvaBack
};

inline constexpr int PathRowLeadIn = 22;    // start edge to the first segment
inline constexpr int PathArrowWidth = 14;   // an arrow segment
inline constexpr int PathTextPadding = 9;   // a text segment is its text + 9
inline constexpr int PathBtnWidth = 25;     // the extra button
inline constexpr int PathDropBtnWidth = 18; // the drop button

// What the fit test needs to know of the bar besides the text widths.
struct TPathRowOptions
{
    int ClientWidth = 0;
    bool HasSubItems = false;
    bool Button = false;
    bool DropDown = false;
    bool HideFirstLevel = false;
    bool RightToLeft = false;
};

// The index of the first part shown: 0 when all fit, the number of parts when
// not even the last one fits (only the back arrow shows).
int CalcPathOffset(std::span<const int> ATextWidths, const TPathRowOptions& AOptions);

struct TPathSegment
{
    int Left = 0;
    int Right = 0;     // inclusive, shared with the next segment
    int PartIndex = 0; // the part the segment stands for (offset - 1 for the first arrow)
    bool IsArrow = false;
    bool IsFirstArrow = false; // the back (or plain first) arrow
};

// The segments of the row in walk order (from the start edge), for the parts
// from AOffset on.
std::vector<TPathSegment> WalkPathSegments(std::span<const int> ATextWidths, int AOffset,
                                           TpvArrow AArrowStyle, const TPathRowOptions& AOptions);

// Index into ASegments of the segment that holds X (the later one on a shared
// pixel), or -1.
int FindPathSegment(std::span<const TPathSegment> ASegments, int X);

// A point inside part APart's text segment for keyboard walking: 14 pixels
// back from its far end, but never outside the segment however narrow the
// text. -1 when the part has no text segment in the row.
int PathKeyPointOfPart(std::span<const TPathSegment> ASegments, int APart, bool ARightToLeft);

// The far end pixel of part APart's text segment (its right edge, its left one
// with RightToLeft), or -1 when the part has no text segment in the row.
int PathFarEndOfPart(std::span<const TPathSegment> ASegments, int APart, bool ARightToLeft);
