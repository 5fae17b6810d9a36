// Test entry for the widget layers: offscreen, Fusion style, a fixed palette
// and a fixed non-antialiased font, so that rendered pixels do not depend on
// the desktop the tests run on.
#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());
    QFont font("DejaVu Sans", 9);
    font.setStyleStrategy(QFont::NoAntialias);
    QApplication::setFont(font);
    return RUN_ALL_TESTS();
}
