/*
 * These tests cover the bar chart painters and their registry. GetBarRect turns a ratio into the
 * bar's right edge, with half-to-even rounding and saturation to the int range. The flat painter
 * is checked pixel by pixel for border, fill, text and the selected bar. The registry is one
 * shared instance for all tests: its order, its lookups, its refusal of a second display name and
 * the objects its class references create are checked. The refusal tests must leave it at ten
 * entries for the tests that count them.
 */
#include "controls/QxBarChartPainter.h"

#include "controls/SkinPainters.h"

#include "PaintTestHelpers.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The flat painter's default border and fill colours, as the pixel tests expect them.
const QRgb Border = Rgb(0x0376E0);
const QRgb Fill = Rgb(0x3492FE);

QImage DrawFlat(const TRect& R, double ARatio, const QString& AText = QString())
{
    TQuorvexBarChartPainter painter;
    // The image is 2 pixels wider and taller than the rectangle's right and bottom, so pixels past
    // the bar are visible as white.
    return Render(R.Right + 2, R.Bottom + 2, [&](TQxCanvas& c) { painter.DrawBar(c, R, AText, ARatio); });
}

} // namespace

// Only what cannot be a bar is clamped: NaN and negatives give none, and the
// edge stays an int. A ratio above 1 is a bar wider than the rectangle.
TEST(BarRect, RoundsHalfToEvenAndClampsOnlyWhatIsNoBar)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The right edge is Left + width * Ratio, rounded half to even: 5 * 0.5 = 2.5 gives 2, and 7 *
    // 0.5 = 3.5 gives 4. Results beyond int saturate, so the full int range at 1.0 gives INT_MAX.
    const struct
    {
        int Left, Right;
        double Ratio;
        int ExpectedRight;
    } cases[] = {
        {0, 5, 0.5, 2},
        {0, 7, 0.5, 4},
        {10, 13, 0.5, 12},
        {0, 1, 0.5, 0},
        {0, 100, 0.25, 25},
        {3, 103, 1.0, 103},
        {0, 10, 0.0, 0},
        {0, 10, nan, 0},
        {0, 10, -0.5, 0},
        {0, 10, -inf, 0},
        {0, 10, 1.5, 15},
        {0, 10, 2.5, 25},
        {3, 5, 1.25, 5}, // 2.5 rounds to 2
        {0, 10, 1e12, INT_MAX},
        {0, 10, inf, INT_MAX},
        {0, 0, inf, 0},
        {100, 90, 1e12, INT_MIN}, // an inverted rectangle, bounded the other way
        {INT_MIN, INT_MAX, 1.0, INT_MAX},
        {INT_MIN, INT_MAX, 1e12, INT_MAX},
        {INT_MIN, INT_MAX, 0.0, INT_MIN},
    };
    for (const auto& c : cases) {
        // Top and bottom pass through unchanged, as 4 and 20.
        const TRect bar = TQxBarChartPainter::GetBarRect({c.Left, 4, c.Right, 20}, c.Ratio);
        EXPECT_EQ(bar, (TRect{c.Left, 4, c.ExpectedRight, 20}))
            << c.Left << ".." << c.Right << " at " << c.Ratio;
    }
}

TEST(QuorvexBarChartPainter, BarHasBorderAndFill)
{
    // The outermost ring of the bar is border-coloured and the inside is fill.
    const QImage image = DrawFlat({1, 1, 11, 7}, 0.5); // 5 pixels: columns 1..5
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb expected = White;
            if (x >= 1 && x < 6 && y >= 1 && y < 7)
                expected = (x == 1 || x == 5 || y == 1 || y == 6) ? Border : Fill;
            ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
        }
}

// Bars of 1 or 2 pixels have no inside, so they are all border; 10 at 0.1 rounds to 1 pixel.
TEST(QuorvexBarChartPainter, NarrowBars)
{
    // Width 5 at 0.5 gives 2 pixels (a border-coloured block), 3 at 0.5 gives
    // 2, 1 at 1.0 a single line over the height, 1 at 0.5 nothing.
    const struct
    {
        int Width;
        double Ratio;
        int Expected;
    } cases[] = {{5, 0.5, 2}, {3, 0.5, 2}, {1, 1.0, 1}, {10, 0.1, 1}, {1, 0.5, 0}, {10, 0.0, 0}};
    for (const auto& c : cases) {
        const QImage image = DrawFlat({2, 1, 2 + c.Width, 9}, c.Ratio);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const bool bar = x >= 2 && x < 2 + c.Expected && y >= 1 && y < 9;
                ASSERT_EQ(image.pixel(x, y), bar ? Border : White)
                    << c.Width << " at " << c.Ratio << ": " << x << "," << y;
            }
    }
}

TEST(QuorvexBarChartPainter, TextIsCentredOverTheWholeRectangleInBlack)
{
    // Two full-block characters give solid glyph pixels. The ratio of 0 draws no bar, so every
    // non-white pixel is text and must be black.
    const QString text = QString(2, QChar(0x2588));
    const TRect cell{0, 0, 80, 20};
    const QImage image = DrawFlat(cell, 0.0, text);
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) == White)
                continue;
            ASSERT_EQ(image.pixel(x, y), Black) << x << "," << y;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    ASSERT_GE(right, left);
    // Centred over the rectangle, not over the (empty) bar.
    EXPECT_LE(std::abs((left + right + 1) - cell.Right), 2);
    EXPECT_GE(top, 0);
    EXPECT_LT(bottom, cell.Bottom);
}

TEST(QuorvexBarChartPainter, CreateWithParamsSetsTheColours)
{
    auto painter = TQuorvexBarChartPainter::CreateWithParams(0xD7D7D7, 0xF7F7F7);
    EXPECT_EQ(painter->BorderColor(), 0xD7D7D7u);
    EXPECT_EQ(painter->FillColor(), 0xF7F7F7u);
    // Drawn at 1.0 over black: both corners must take the border colour and the middle the fill
    // colour.
    const QImage image = Render(
        10, 6,
        [&](TQxCanvas& c) {
            painter->DrawBar(c, {0, 0, 10, 6}, QString(), 1.0);
        },
        Black);
    EXPECT_EQ(image.pixel(0, 0), Rgb(0xD7D7D7));
    EXPECT_EQ(image.pixel(9, 5), Rgb(0xD7D7D7));
    EXPECT_EQ(image.pixel(4, 3), Rgb(0xF7F7F7));
}

TEST(QuorvexBarChartPainter, SelectedBarUsesTheCallersBrush)
{
    TQuorvexBarChartPainter painter;
    const QRgb highlightText = QGuiApplication::palette().color(QPalette::HighlightedText).rgb();
    // Half of 12 gives a 6-pixel bar. Its ring uses the palette's highlighted-text colour and its
    // inside the green brush set on the canvas.
    const QImage image = Render(12, 8, [&](TQxCanvas& c) {
        c.SetBrushColor(0x00AA00);
        painter.DrawSelectedBar(c, {0, 0, 12, 8}, QString(), 0.5);
    });
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) {
            QRgb expected = White;
            if (x < 6)
                expected = (x == 0 || x == 5 || y == 0 || y == 7) ? highlightText : Rgb(0x00AA00);
            ASSERT_EQ(image.pixel(x, y), expected) << x << "," << y;
        }
}

// The caller's clipping (the grid's cell) cuts such a bar, not the painter.
TEST(QuorvexBarChartPainter, ARatioAboveOneDrawsPastTheRectangle)
{
    TQuorvexBarChartPainter painter;
    const QImage image = Render(14, 8, [&](TQxCanvas& c) {
        // 4 * 2.5 gives a 10-pixel bar: the border is at columns 0 and 9, and column 10 stays
        // white.
        painter.DrawBar(c, {0, 0, 4, 6}, QString(), 2.5);
    }); // 10 wide
    EXPECT_EQ(image.pixel(0, 3), Border);
    EXPECT_EQ(image.pixel(5, 3), Fill);
    EXPECT_EQ(image.pixel(9, 3), Border);
    EXPECT_EQ(image.pixel(10, 3), White);
}

TEST(QuorvexBarChartPainter, EmptyTextDrawsNoText)
{
    TQuorvexBarChartPainter painter;
    const QImage normal = DrawFlat({0, 0, 40, 16}, 0.0);
    // With empty text and ratio 0, neither the plain nor the selected bar may change a pixel.
    const QImage selected = Render(42, 18, [&](TQxCanvas& c) {
        painter.DrawSelectedBar(c, {0, 0, 40, 16}, QString(), 0.0);
    });
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 42; ++x) {
            ASSERT_EQ(normal.pixel(x, y), White);
            ASSERT_EQ(selected.pixel(x, y), White);
        }
}

TEST(QxBarChartPainterRegistry, TenPaintersInFixedOrder)
{
    const TQxBarChartPainterRegistry& registry = TQxBarChartPainterRegistry::GetInstance();
    // Each entry is the class name, then the display name. The class name TSkinBronceAge differs
    // from its display name "Bronze Age".
    const char* expected[][2] = {
        {"TQuorvexBarChartPainter", "Quorvex"},
        {"TSkinCairoHelix", "Cairo Helix"},
        {"TSkinCrystal", "Crystal"},
        {"TSkinBluePlastic", "Blue Plastic"},
        {"TSkinChromeRed", "Chrome Red"},
        {"TSkinGreenGlass", "Green Glass"},
        {"TSkinBlackIce", "Black Ice"},
        {"TSkinTrueBlue", "True Blue"},
        {"TSkinBronceAge", "Bronze Age"},
        {"TSkinSpectrum", "Spectrum"},
    };
    ASSERT_EQ(registry.Count(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(registry.GetItem(i)->ClassName(), QString::fromLatin1(expected[i][0])) << i;
        EXPECT_EQ(registry.Items(i)->PainterName(), QString::fromLatin1(expected[i][1])) << i;
        EXPECT_EQ(registry.IndexOf(QString::fromLatin1(expected[i][1])), i);
    }
    // Indexes outside 0 to 9 throw instead of returning null.
    EXPECT_THROW(registry.GetItem(-1), EBarChartPainterIndexError);
    EXPECT_THROW(registry.GetItem(10), EBarChartPainterIndexError);
}

TEST(QxBarChartPainterRegistry, GetStringsReplacesTheListInOrderOrSorted)
{
    const TQxBarChartPainterRegistry& registry = TQxBarChartPainterRegistry::GetInstance();
    QStringList items{"old", "entries"};
    // The old entries are dropped: the list ends up as only the ten display names, in registration
    // order here and sorted below.
    registry.GetStrings(items, false);
    EXPECT_EQ(items, (QStringList{"Quorvex", "Cairo Helix", "Crystal", "Blue Plastic", "Chrome Red",
                                  "Green Glass", "Black Ice", "True Blue", "Bronze Age", "Spectrum"}));
    items = QStringList{"zzz"};
    registry.GetStrings(items, true);
    EXPECT_EQ(items, (QStringList{"Black Ice", "Blue Plastic", "Bronze Age", "Cairo Helix", "Chrome Red",
                                  "Crystal", "Green Glass", "Quorvex", "Spectrum", "True Blue"}));
}

TEST(QxBarChartPainterRegistry, LookupByDisplayNameIsExact)
{
    const TQxBarChartPainterRegistry& registry = TQxBarChartPainterRegistry::GetInstance();
    // Display names are matched case-sensitively; the lowercase spelling and the empty name find
    // nothing.
    EXPECT_EQ(registry.FindClassByName("Bronze Age"), ClassOf<TSkinBronceAge>());
    EXPECT_EQ(registry.FindClassByName("bronze age"), nullptr);
    EXPECT_EQ(registry.IndexOf("quorvex"), -1);
    EXPECT_EQ(registry.FindClassByName(""), nullptr);
}

TEST(QxBarChartPainterRegistry, LookupByClassNameFoldsAsciiCaseOnly)
{
    const TQxBarChartPainterRegistry& registry = TQxBarChartPainterRegistry::GetInstance();
    // Class names fold only ASCII case. A trailing space, another spelling, or the default class's
    // name finds nothing.
    const struct
    {
        const char* Name;
        TQxBarChartPainterClass Expected;
    } cases[] = {
        {"TQuorvexBarChartPainter", ClassOf<TQuorvexBarChartPainter>()},
        {"tquorvexbarchartpainter", ClassOf<TQuorvexBarChartPainter>()},
        {"TSKINBRONCEAGE", ClassOf<TSkinBronceAge>()},
        {"tSkinSpectrum", ClassOf<TSkinSpectrum>()},
        {"TSkinBronzeAge", nullptr},
        {"TDefaultBarChartPainter", nullptr},
        {"", nullptr},
        {"TSkinSpectrum ", nullptr},
        {"TSK\xC4\xB0NSPECTRUM", nullptr}, // a dotted capital I is not an ASCII i
    };
    for (const auto& c : cases)
        EXPECT_EQ(registry.FindClassByClassName(QString::fromUtf8(c.Name)), c.Expected) << c.Name;
}

TEST(QxBarChartPainterRegistry, DuplicateDisplayNameIsRefused)
{
    TQxBarChartPainterRegistry& registry = TQxBarChartPainterRegistry::GetInstance();
    // The default class shares the display name "Cairo Helix", so adding it must throw, with a
    // message naming that display name.
    try {
        registry.AddToRegistry(DefaultBarChartPainterClass());
        FAIL() << "registered a second \"Cairo Helix\"";
    } catch (const EBarChartPainterRegistryError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cairo Helix ist bereits registriert!"));
    }
    // After both refusals the shared registry still has ten entries, and slot 1 still holds
    // TSkinCairoHelix.
    EXPECT_THROW(registry.AddToRegistry(ClassOf<TSkinSpectrum>()), EBarChartPainterRegistryError);
    EXPECT_EQ(registry.Count(), 10);
    EXPECT_EQ(registry.GetItem(1), ClassOf<TSkinCairoHelix>());
}

TEST(QxBarChartPainterRegistry, ClassReferencesCreateTheirKind)
{
    const TQxBarChartPainterRegistry& registry = TQxBarChartPainterRegistry::GetInstance();
    // Each class reference creates an object of its own type, so item 8 does not create a
    // TSkinSpectrum.
    EXPECT_NE(dynamic_cast<TQuorvexBarChartPainter*>(registry.GetItem(0)->Create().get()), nullptr);
    EXPECT_NE(dynamic_cast<TSkinSpectrum*>(registry.GetItem(9)->Create().get()), nullptr);
    EXPECT_EQ(dynamic_cast<TSkinSpectrum*>(registry.GetItem(8)->Create().get()), nullptr);

    const TQxBarChartPainterClass defaultClass = DefaultBarChartPainterClass();
    EXPECT_EQ(defaultClass->ClassName(), QStringLiteral("TDefaultBarChartPainter"));
    EXPECT_EQ(defaultClass->PainterName(), QStringLiteral("Cairo Helix"));
    auto fallback = defaultClass->Create();
    auto cairo = ClassOf<TSkinCairoHelix>()->Create();
    EXPECT_NE(dynamic_cast<TDefaultBarChartPainter*>(fallback.get()), nullptr);
    const auto draw = [](TQxBarChartPainter& APainter) {
        return Render(90, 18, [&](TQxCanvas& c) {
            APainter.DrawBar(c, {0, 1, 90, 17}, QStringLiteral("60 %"), 0.6);
        });
    };
    // The default class has its own class name but draws the same pixels as TSkinCairoHelix for
    // the same bar and text.
    EXPECT_EQ(draw(*fallback), draw(*cairo));
}
