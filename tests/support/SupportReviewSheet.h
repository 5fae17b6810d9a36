#pragma once

// Start-up shared by the review-picture programs (not tests): the fixed look
// of the widget tests and the folder the pictures go to.

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QStyle>
#include <QStyleFactory>

#include <cstdio>

// Fusion with its standard palette, so that pictures do not depend on the
// desktop they were made on.
inline void ApplyReviewLook()
{
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());
}

// The widget pictures' look: the fixed look above, DejaVu Sans 9 and the
// Adwaita icons.
inline void ApplyReviewWidgetLook()
{
    ApplyReviewLook();
    QApplication::setFont(QFont("DejaVu Sans", 9));
    QIcon::setThemeName(QStringLiteral("Adwaita"));
}

// The folder named by the first argument ("review" without one), created
// when missing; empty, with a message, when it cannot be.
inline QString MakeReviewFolder(int argc, char** argv)
{
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("review");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return QString();
    }
    return folder;
}
