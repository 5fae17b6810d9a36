/*
 * Computes the geometry of the path bar's row. CalcPathOffset decides how many leading parts to
 * hide so the rest fits, and WalkPathSegments lays out arrow and text segments from that offset.
 * The lookup functions then find segments by pixel or by part. Widths are summed in 64 bits and
 * clamped to int only when stored in a segment.
 */
#include "controls/PathBarLayout.h"

#include <algorithm>
#include <climits>

namespace {

int ClampToInt(int64_t AValue)
{
    // Narrowing a 64-bit sum directly could wrap; clamping first keeps extreme widths at the int
    // limits.
    return int(std::clamp<int64_t>(AValue, INT_MIN, INT_MAX));
}

} // namespace

int CalcPathOffset(std::span<const int> ATextWidths, const TPathRowOptions& AOptions)
{
    const int count = int(ATextWidths.size());
    if (count == 0)
        return 0;
    // The back arrow is counted even when nothing ends up hidden.
    int64_t total = PathRowLeadIn + PathArrowWidth;
    for (int width : ATextWidths)
        total += int64_t(width) + PathTextPadding + PathArrowWidth;
    if (!AOptions.HasSubItems)
        total -= PathArrowWidth;
    // For example a client width of 300 with the extra button leaves 300 - 8 - 25 = 267.
    const int64_t available = int64_t(AOptions.ClientWidth) - 8 - (AOptions.Button ? PathBtnWidth : 0) -
                              (AOptions.DropDown ? PathDropBtnWidth : 0);
    int result = 0;
    if (available <= total) {
        int64_t over = total - available;
        int walked = 0;
        // Leading parts are hidden until the excess is covered. Widths [40, 40, 40] without
        // sub-items total 211; with 180 available, 31 is over, and hiding part 0 (63) gives offset
        // 1. If the excess is still left at the last part, every part is hidden.
        while (over > 0 && walked < count - 1) {
            over -= int64_t(ATextWidths[walked]) + PathTextPadding + PathArrowWidth;
            ++walked;
        }
        result = over > 0 ? count : walked;
    }
    // HideFirstLevel hides part 0 even when everything fits, provided at least two parts exist.
    if (result == 0 && count >= 2 && AOptions.HideFirstLevel)
        result = 1;
    return result;
}

std::vector<TPathSegment> WalkPathSegments(std::span<const int> ATextWidths, int AOffset,
                                           TpvArrow AArrowStyle, const TPathRowOptions& AOptions)
{
    std::vector<TPathSegment> segments;
    const int count = int(ATextWidths.size());
    const bool rtl = AOptions.RightToLeft;
    // Right to left, the walk starts at the right edge and moves left.
    int64_t edge = rtl ? int64_t(AOptions.ClientWidth) - PathRowLeadIn : PathRowLeadIn;
    auto add = [&](int64_t AWidth, int APart, bool AArrow, bool AFirst) {
        const int64_t next = rtl ? edge - AWidth : edge + AWidth;
        // Left <= Right in both directions, and the next segment starts on this one's end pixel.
        segments.push_back(
            {ClampToInt(std::min(edge, next)), ClampToInt(std::max(edge, next)), APart, AArrow, AFirst});
        edge = next;
    };
    if (AArrowStyle != pvaNone)
        add(PathArrowWidth, AOffset - 1, true, true);
    // A negative offset starts at part 0.
    for (int i = std::max(AOffset, 0); i < count; ++i) {
        add(int64_t(ATextWidths[i]) + PathTextPadding, i, false, false);
        // An arrow follows each part but the last, and the last too when it has sub-items.
        if (i < count - 1 || AOptions.HasSubItems || AOffset == count)
            add(PathArrowWidth, i, true, false);
    }
    return segments;
}

int FindPathSegment(std::span<const TPathSegment> ASegments, int X)
{
    int found = -1;
    for (int i = 0; i < int(ASegments.size()); ++i)
        if (ASegments[i].Left <= X && X <= ASegments[i].Right)
            found = i;
    return found;
}

namespace {

const TPathSegment* TextSegmentOf(std::span<const TPathSegment> ASegments, int APart)
{
    for (const TPathSegment& segment : ASegments)
        if (!segment.IsArrow && segment.PartIndex == APart)
            return &segment;
    return nullptr;
}

} // namespace

int PathFarEndOfPart(std::span<const TPathSegment> ASegments, int APart, bool ARightToLeft)
{
    const TPathSegment* segment = TextSegmentOf(ASegments, APart);
    if (!segment)
        return -1;
    return ARightToLeft ? segment->Left : segment->Right;
}

int PathKeyPointOfPart(std::span<const TPathSegment> ASegments, int APart, bool ARightToLeft)
{
    const TPathSegment* segment = TextSegmentOf(ASegments, APart);
    if (!segment)
        return -1;
    // The near end pixel belongs to this segment, the far one to the arrow
    // after it: stay strictly before the far end.
    if (ARightToLeft)
        return std::min(segment->Left + PathArrowWidth, segment->Right - 1);
    return std::max(segment->Right - PathArrowWidth, segment->Left + 1);
}
