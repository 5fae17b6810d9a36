#include "controls/QxColors.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

struct TSystemColorRole
{
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
};

// The desktop colour scheme's entries by system colour index, mapped onto the
// palette roles that play the same part in Qt.
bool SystemColorRole(unsigned AIndex, TSystemColorRole& ARole)
{
    using P = QPalette;
    static const TSystemColorRole Roles[] = {
        {P::Active, P::Button},            // 0 scroll bar
        {P::Active, P::Window},            // 1 desktop background
        {P::Active, P::Highlight},         // 2 active caption
        {P::Inactive, P::Highlight},       // 3 inactive caption
        {P::Active, P::Window},            // 4 menu
        {P::Active, P::Base},              // 5 window
        {P::Active, P::Shadow},            // 6 window frame
        {P::Active, P::WindowText},        // 7 menu text
        {P::Active, P::Text},              // 8 window text
        {P::Active, P::HighlightedText},   // 9 caption text
        {P::Active, P::Window},            // 10 active border
        {P::Inactive, P::Window},          // 11 inactive border
        {P::Active, P::Mid},               // 12 application workspace
        {P::Active, P::Highlight},         // 13 highlight
        {P::Active, P::HighlightedText},   // 14 highlight text
        {P::Active, P::Button},            // 15 button face
        {P::Active, P::Dark},              // 16 button shadow
        {P::Disabled, P::Text},            // 17 gray text
        {P::Active, P::ButtonText},        // 18 button text
        {P::Inactive, P::HighlightedText}, // 19 inactive caption text
        {P::Active, P::Light},             // 20 button highlight
        {P::Active, P::Shadow},            // 21 3D dark shadow
        {P::Active, P::Midlight},          // 22 3D light
        {P::Active, P::ToolTipText},       // 23 info text
        {P::Active, P::ToolTipBase},       // 24 info background
        {P::Active, P::NoRole},            // 25 unused
        {P::Active, P::Link},              // 26 hot light
        {P::Active, P::Highlight},         // 27 gradient active caption
        {P::Inactive, P::Highlight},       // 28 gradient inactive caption
        {P::Active, P::Highlight},         // 29 menu highlight
        {P::Active, P::Window},            // 30 menu bar
    };
    if (AIndex >= std::size(Roles) || Roles[AIndex].Role == P::NoRole)
        return false;
    ARole = Roles[AIndex];
    return true;
}

bool IsSystemColor(TColor AColor)
{
    return (AColor & 0xFF000000u) == 0xFF000000u;
}

} // namespace

QColor ColorToQColor(TColor AColor)
{
    if (!IsSystemColor(AColor))
        return QColor(int(AColor & 0xFF), int((AColor >> 8) & 0xFF), int((AColor >> 16) & 0xFF));
    TSystemColorRole role;
    if (!SystemColorRole(AColor & 0xFF, role))
        return QColor(0, 0, 0);
    const QColor color = QGuiApplication::palette().color(role.Group, role.Role);
    // Drawing is opaque: a translucent palette entry counts at full strength.
    return QColor(color.red(), color.green(), color.blue());
}

TColor ColorToRGB(TColor AColor)
{
    return IsSystemColor(AColor) ? QColorToColor(ColorToQColor(AColor)) : AColor;
}

TColor QColorToColor(const QColor& AColor)
{
    const QColor rgb = AColor.toRgb();
    return RGBToColor(uint8_t(rgb.red()), uint8_t(rgb.green()), uint8_t(rgb.blue()));
}
