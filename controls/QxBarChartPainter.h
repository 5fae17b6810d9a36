#pragma once

#include "controls/QxCanvas.h"
#include "controls/QxColors.h"
#include "core/SysUtils.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TQxBarChartPainter;

// The kind of a painter: its class name (stored in the ini file), its display
// name and a constructor, so that painters can be chosen and created by kind.
class TQxBarChartPainterMetaClass
{
public:
    virtual ~TQxBarChartPainterMetaClass() = default;
    virtual QString ClassName() const = 0;
    virtual QString PainterName() const = 0;
    virtual std::unique_ptr<TQxBarChartPainter> Create() const = 0;
};

// A class reference: one static metaclass object per painter class; nullptr
// means "no class".
using TQxBarChartPainterClass = const TQxBarChartPainterMetaClass*;

template <class T> class TQxBarChartPainterClassOf final : public TQxBarChartPainterMetaClass
{
public:
    QString ClassName() const override { return QString::fromLatin1(T::ClassName()); }
    QString PainterName() const override { return T::PainterName(); }
    std::unique_ptr<TQxBarChartPainter> Create() const override { return std::make_unique<T>(); }
};

// The class reference of painter class T (which provides the static
// functions ClassName() and PainterName()).
template <class T> TQxBarChartPainterClass ClassOf()
{
    static const TQxBarChartPainterClassOf<T> Meta;
    return &Meta;
}

// Draws one percentage bar: a fraction of a rectangle's width plus a centred
// text, normal or selected. The painters change the canvas state (brush, pen,
// font colour, copy mode) and do not restore it.
class TQxBarChartPainter
{
public:
    virtual ~TQxBarChartPainter() = default;

    // APaintRect: the cell; AText: drawn centred, may be empty; APercent: the
    // bar's fraction of the width (NaN and negative count as 0, above 1 as 1).
    virtual void DrawBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText, double APercent) = 0;
    virtual void DrawSelectedBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText,
                                 double APercent) = 0;

    // The bar's rectangle: APaintRect cut to Left + round-half-even(width * ratio).
    static TRect GetBarRect(const TRect& APaintRect, double APercent);

    // The ratio the geometry uses: NaN and negative give 0; above 1 stays
    // (GetBarRect bounds the bar so that its edge fits an int).
    static double ClampRatio(double APercent);

protected:
    // The text colour over a selected row.
    static TColor GetSelectedTextColor();
    // AText centred over ARect, black or in the selected-text colour.
    static void DrawCenteredText(TQxCanvas& ACanvas, const TRect& ARect, bool ASelected,
                                 const QString& AText);
};

// The flat painter: a filled rectangle with a 1-pixel border; also the grey
// background shape drawn behind the bars.
class TQuorvexBarChartPainter : public TQxBarChartPainter
{
public:
    TQuorvexBarChartPainter();
    static std::unique_ptr<TQuorvexBarChartPainter> CreateWithParams(TColor ABorderColor, TColor AFillColor);

    static const char* ClassName() { return "TQuorvexBarChartPainter"; }
    static QString PainterName() { return QStringLiteral("Quorvex"); }

    TColor BorderColor() const { return FBorderColor; }
    TColor FillColor() const { return FFillColor; }

    void DrawBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText, double APercent) override;
    // Outlines the bar in the highlight-text colour, filled with the brush the
    // caller left on the canvas (the row's selection background).
    void DrawSelectedBar(TQxCanvas& ACanvas, TRect APaintRect, const QString& AText,
                         double APercent) override;

private:
    TColor FBorderColor;
    TColor FFillColor;
};

// Registering a display name twice.
class EBarChartPainterRegistryError : public Exception
{
public:
    using Exception::Exception;
};

// An index outside the registry.
class EBarChartPainterIndexError : public Exception
{
public:
    using Exception::Exception;
};

// The painter classes in registration order. The one instance is created and
// filled with the ten painters at its first use.
class TQxBarChartPainterRegistry
{
public:
    static TQxBarChartPainterRegistry& GetInstance();

    // Throws EBarChartPainterRegistryError ("<name> ist bereits registriert!")
    // when the display name is taken; the registry is then unchanged.
    void AddToRegistry(TQxBarChartPainterClass APainterClass);
    int Count() const { return int(FPainterClasses.size()); }
    // Throws EBarChartPainterIndexError outside 0..Count()-1.
    TQxBarChartPainterClass GetItem(int Index) const;
    TQxBarChartPainterClass Items(int Index) const { return GetItem(Index); }
    // Index of the first class whose display name equals S exactly, else -1.
    int IndexOf(const QString& S) const;
    // nullptr when absent.
    TQxBarChartPainterClass FindClassByName(const QString& APainterName) const;
    // Class name compared with the ASCII letters folded to upper case; an
    // empty name never matches; nullptr when absent.
    TQxBarChartPainterClass FindClassByClassName(const QString& AClassName) const;
    // Replaces AItems by the display names, in registration order or sorted
    // (case-insensitive, by the current locale).
    void GetStrings(QStringList& AItems, bool ASorted) const;

private:
    TQxBarChartPainterRegistry() = default;
    std::vector<TQxBarChartPainterClass> FPainterClasses;
};

// The default painter's class (TDefaultBarChartPainter: draws as "Cairo
// Helix", is not registered, class name "TDefaultBarChartPainter"): the
// settings' default and fallback.
TQxBarChartPainterClass DefaultBarChartPainterClass();
