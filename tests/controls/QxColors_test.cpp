/*
 * Tests the conversion between TColor and QColor. Ordinary values keep red in the low byte. System
 * colour constants are looked up in the application palette each time they are converted, and
 * values it cannot map become black.
 */
#include "controls/QxColors.h"

#include "PaintTestHelpers.h"

#include <gtest/gtest.h>

TEST(QxColors, OrdinaryColoursKeepRedInTheLowByte)
{
    // 0xE07603 splits into red 0x03, green 0x76, blue 0xE0; the byte order is the reverse of
    // QColor's arguments.
    EXPECT_EQ(ColorToQColor(0xE07603), QColor(0x03, 0x76, 0xE0));
    EXPECT_EQ(ColorToQColor(0xFE9234), QColor(0x34, 0x92, 0xFE));
    EXPECT_EQ(RGBToColor(0x03, 0x76, 0xE0), 0xE07603u);
    EXPECT_EQ(QColorToColor(QColor(0x03, 0x76, 0xE0)), 0xE07603u);
    EXPECT_EQ(ColorToRGB(0x555555), 0x555555u);
}

TEST(QxColors, SystemColoursFollowTheApplicationPalette)
{
    const QPalette palette = QGuiApplication::palette();
    const struct
    {
        TColor Color;
        QPalette::ColorGroup Group;
        QPalette::ColorRole Role;
    } cases[] = {
        {clWindow, QPalette::Active, QPalette::Base},
        {clWindowText, QPalette::Active, QPalette::Text},
        {clHighlight, QPalette::Active, QPalette::Highlight},
        {clHighlightText, QPalette::Active, QPalette::HighlightedText},
        {clBtnFace, QPalette::Active, QPalette::Button},
        {clGrayText, QPalette::Disabled, QPalette::Text},
        {clBtnText, QPalette::Active, QPalette::ButtonText},
        {clMenu, QPalette::Active, QPalette::Window},
    };
    for (const auto& c : cases) {
        // clGrayText reads the Disabled group and the rest read Active. toRgb makes both sides
        // compare in the same colour spec.
        EXPECT_EQ(ColorToQColor(c.Color), palette.color(c.Group, c.Role).toRgb()) << std::hex << c.Color;
        EXPECT_EQ(ColorToRGB(c.Color), QColorToColor(palette.color(c.Group, c.Role))) << std::hex << c.Color;
    }
}

TEST(QxColors, SystemColourIsResolvedWhenUsedNotWhenStored)
{
    const TColor stored = clHighlight;
    {
        // While the override lives, the stored constant converts to the override's colour; after
        // the block it follows the restored palette.
        TPaletteOverride red(QPalette::Highlight, QColor(200, 10, 20));
        EXPECT_EQ(ColorToQColor(stored), QColor(200, 10, 20));
        EXPECT_EQ(ColorToRGB(stored), RGBToColor(200, 10, 20));
    }
    EXPECT_EQ(ColorToQColor(stored), QGuiApplication::palette().color(QPalette::Highlight).toRgb());
}

TEST(QxColors, UnknownSystemColourIsBlack)
{
    // Neither value names a system colour the code maps, so both resolve to black.
    EXPECT_EQ(ColorToQColor(0xFF0000FF), QColor(0, 0, 0));
    EXPECT_EQ(ColorToQColor(0xFF000019), QColor(0, 0, 0));
}
