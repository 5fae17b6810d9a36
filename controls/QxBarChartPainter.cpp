/*
 * Computes bar geometry, draws percentage bars on a TQxCanvas and keeps the ordered list of
 * painter kinds. GetBarRect turns a fraction into a rectangle through ClampRatio. DrawBar and
 * DrawSelectedBar fill or outline that rectangle, then DrawCenteredText writes the label over the
 * whole cell, not just the bar. The registry is filled once by GetInstance, and every lookup walks
 * its vector in registration order, so indexes and the unsorted name list share that order.
 * Painter kinds are compared as the metaclass pointers ClassOf returns, one per painter class.
 */
#include "controls/QxBarChartPainter.h"

#include "controls/SkinPainters.h"
#include "core/WinUtils.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace {

int ClampToInt(int64_t AValue)
{
    // Keeps a centred text position within int when the cell's 64-bit midpoint arithmetic leaves
    // the int range.
    return int(std::clamp<int64_t>(AValue, INT32_MIN, INT32_MAX));
}

} // namespace

double TQxBarChartPainter::ClampRatio(double APercent)
{
    // NaN reaches the painters (a drive of size 0); a bar of a negative
    // fraction is no bar. A ratio above 1 (a total that grew past its
    // reference during a scan) stays: its bar is wider than the rectangle.
    if (std::isnan(APercent) || APercent <= 0.0)
        return 0.0;
    return APercent;
}

TRect TQxBarChartPainter::GetBarRect(const TRect& APaintRect, double APercent)
{
    // 64-bit so that Right - Left cannot overflow for cells spanning most of the int range.
    const int64_t width = int64_t(APaintRect.Right) - APaintRect.Left;
    // Half to even; the product is exact in a
    // double. It is bounded so that the right edge stays an int (converting
    // a larger double would be undefined).
    const double lowest = double(int64_t(INT32_MIN) - APaintRect.Left);
    // lowest and highest are the widths that put the bar's right edge exactly at INT32_MIN or
    // INT32_MAX, given this Left.
    const double highest = double(int64_t(INT32_MAX) - APaintRect.Left);
    const double ratio = ClampRatio(APercent);
    const double product =
        width == 0 || ratio == 0.0 ? 0.0 : std::clamp(double(width) * ratio, lowest, highest);
    // nearbyint rounds in the current floating-point mode, which is half-to-even by default. The
    // clamp above keeps the value within int64 and within the int range once Left is added.
    const auto barWidth = int64_t(std::nearbyint(product));
    TRect bar = APaintRect;
    bar.Right = int(APaintRect.Left + barWidth);
    return bar;
}

TColor TQxBarChartPainter::GetSelectedTextColor()
{
    return IsWindowsVistaOrLater() ? clWindowText : clHighlightText;
}

void TQxBarChartPainter::DrawCenteredText(TQxCanvas& ACanvas, const TRect& ARect, bool ASelected,
                                          const QString& AText)
{
    const QSize extent = ACanvas.TextExtent(AText);
    const int cx = extent.width();
    int cy = extent.height();
    // An odd text height is rounded up to even. For example, a cell from Top 0 to Bottom 20 with
    // text 15 high uses 16, so Y = 10 - 8 = 2.
    if (cy % 2 != 0)
        ++cy;
    const int X = ClampToInt((int64_t(ARect.Right) - ARect.Left) / 2 + ARect.Left - cx / 2);
    const int Y = ClampToInt((int64_t(ARect.Bottom) - ARect.Top) / 2 + ARect.Top - cy / 2);
    // The brush is made clear so TextRect fills nothing and the bar already drawn stays visible
    // behind the text.
    ACanvas.SetFontColor(ASelected ? GetSelectedTextColor() : clBlack);
    ACanvas.SetBrushStyle(bsClear);
    ACanvas.TextRect(ARect, X, Y, AText);
}

TQuorvexBarChartPainter::TQuorvexBarChartPainter() : FBorderColor(0xE07603), FFillColor(0xFE9234) {}

std::unique_ptr<TQuorvexBarChartPainter> TQuorvexBarChartPainter::CreateWithParams(TColor ABorderColor,
                                                                                   TColor AFillColor)
{
    auto painter = std::make_unique<TQuorvexBarChartPainter>();
    painter->FBorderColor = ABorderColor;
    painter->FFillColor = AFillColor;
    return painter;
}

void TQuorvexBarChartPainter::DrawBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText,
                                      double APercent)
{
    const TRect bar = GetBarRect(APaintRect, APercent);
    ACanvas.SetBrushColor(FFillColor);
    // The pen width is set here because an earlier painter may have left a wider pen on the
    // canvas. A bar of two or more columns is a bordered, filled rectangle.
    if (bar.Width() >= 2) {
        ACanvas.SetPenColor(FBorderColor);
        ACanvas.SetPenWidth(1);
        ACanvas.Rectangle(bar);
    } else if (bar.Width() == 1) {
        ACanvas.SetPenColor(FBorderColor);
        ACanvas.SetPenWidth(1);
        ACanvas.MoveTo(bar.Left, bar.Top);
        // LineTo leaves out its end point, so this covers rows Top to Bottom-1, the same rows the
        // rectangle would. A bar of zero width draws nothing.
        ACanvas.LineTo(bar.Left, bar.Bottom);
    }
    if (!AText.isEmpty())
        DrawCenteredText(ACanvas, APaintRect, false, AText);
}

void TQuorvexBarChartPainter::DrawSelectedBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText,
                                              double APercent)
{
    // Only the pen colour is set. The pen width, the pen style and the brush are whatever the
    // caller or an earlier painter left on the canvas.
    ACanvas.SetPenColor(clHighlightText);
    ACanvas.Rectangle(GetBarRect(APaintRect, APercent));
    if (!AText.isEmpty())
        DrawCenteredText(ACanvas, APaintRect, true, AText);
}

TQxBarChartPainterRegistry& TQxBarChartPainterRegistry::GetInstance()
{
    // Filled once, in this fixed order: the settings dialog and stored
    // settings rely on it.
    static TQxBarChartPainterRegistry* const Instance = [] {
        // The function-local statics are initialised once, even when several threads call at the
        // same moment. An AddToRegistry throw here would make the first call fail.
        static TQxBarChartPainterRegistry registry;
        registry.AddToRegistry(ClassOf<TQuorvexBarChartPainter>());
        registry.AddToRegistry(ClassOf<TSkinCairoHelix>());
        registry.AddToRegistry(ClassOf<TSkinCrystal>());
        registry.AddToRegistry(ClassOf<TSkinBluePlastic>());
        registry.AddToRegistry(ClassOf<TSkinChromeRed>());
        registry.AddToRegistry(ClassOf<TSkinGreenGlass>());
        registry.AddToRegistry(ClassOf<TSkinBlackIce>());
        registry.AddToRegistry(ClassOf<TSkinTrueBlue>());
        registry.AddToRegistry(ClassOf<TSkinBronceAge>());
        registry.AddToRegistry(ClassOf<TSkinSpectrum>());
        return &registry;
    }();
    return *Instance;
}

void TQxBarChartPainterRegistry::AddToRegistry(TQxBarChartPainterClass APainterClass)
{
    // Both checks run before push_back, so a rejected class leaves the vector unchanged.
    if (APainterClass == nullptr)
        throw EBarChartPainterRegistryError(QStringLiteral("No painter class given"));
    const QString name = APainterClass->PainterName();
    // Only display names must be unique. Two classes with different class names but the same
    // display name are refused.
    if (IndexOf(name) >= 0)
        throw EBarChartPainterRegistryError(name + QStringLiteral(" ist bereits registriert!"));
    FPainterClasses.push_back(APainterClass);
}

TQxBarChartPainterClass TQxBarChartPainterRegistry::GetItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EBarChartPainterIndexError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return FPainterClasses[size_t(Index)];
}

int TQxBarChartPainterRegistry::IndexOf(const QString& S) const
{
    // A linear search with case-sensitive QString equality. Its cost grows with the number of
    // registered painters.
    for (int i = 0; i < Count(); ++i)
        if (FPainterClasses[size_t(i)]->PainterName() == S)
            return i;
    return -1;
}

TQxBarChartPainterClass TQxBarChartPainterRegistry::FindClassByName(const QString& APainterName) const
{
    const int index = IndexOf(APainterName);
    // A found index is always in range, so GetItem cannot throw here.
    return index < 0 ? nullptr : GetItem(index);
}

namespace {

// Equal after folding a-z to upper case, nothing else; empty never matches.
bool SameClassName(const QString& A, const QString& B)
{
    // Equal lengths are required first because folding never changes a string's length.
    if (A.isEmpty() || B.isEmpty() || A.size() != B.size())
        return false;
    auto fold = [](QChar c) {
        const char16_t u = c.unicode();
        // Only the ASCII letters a-z are folded, so "tquorvexbarchartpainter" matches
        // "TQuorvexBarChartPainter", while accented or other non-ASCII letters must match exactly.
        return u >= u'a' && u <= u'z' ? char16_t(u - u'a' + u'A') : u;
    };
    for (qsizetype i = 0; i < A.size(); ++i)
        if (fold(A[i]) != fold(B[i]))
            return false;
    return true;
}

} // namespace

TQxBarChartPainterClass TQxBarChartPainterRegistry::FindClassByClassName(const QString& AClassName) const
{
    // Returns the first match in registration order.
    for (TQxBarChartPainterClass painterClass : FPainterClasses)
        if (SameClassName(painterClass->ClassName(), AClassName))
            return painterClass;
    return nullptr;
}

void TQxBarChartPainterRegistry::GetStrings(QStringList& AItems, bool ASorted) const
{
    QStringList names;
    for (TQxBarChartPainterClass painterClass : FPainterClasses)
        names << painterClass->PainterName();
    if (ASorted) {
        QCollator collator{QLocale()};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // stable_sort keeps names the collator treats as equal in their registration order, so the
        // sorted list is the same from call to call.
        std::stable_sort(names.begin(), names.end(), [&collator](const QString& A, const QString& B) {
            return collator.compare(A, B) < 0;
        });
    }
    // Assigning at the end discards whatever AItems held before.
    AItems = names;
}

TQxBarChartPainterClass DefaultBarChartPainterClass()
{
    return ClassOf<TDefaultBarChartPainter>();
}
