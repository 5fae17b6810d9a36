#pragma once

// Icon theme of the widget tests: the offscreen platform has no theme and no
// search path, so tests that look at icons name Adwaita (installed by the
// project's scripts) and where it lives.
#include <QIcon>
#include <QStringList>

inline void UseAdwaitaIconTheme()
{
    QStringList paths = QIcon::themeSearchPaths();
    if (!paths.contains(QStringLiteral("/usr/share/icons")))
        paths.prepend(QStringLiteral("/usr/share/icons"));
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("Adwaita"));
}
