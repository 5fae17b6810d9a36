// The tool bar shows a disabled command with the gray copy of its picture.
#include "tests/app/GridTestSupport.h"

#include "controls/QxGrayImageList.h"

#include <QAction>
#include <QApplication>
#include <QStyle>
#include <QStyleOption>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Whether APicture appears in AShot at some place: every opaque pixel of the
// picture is there unchanged (transparent ones show the button beneath).
bool ShowsPicture(const QImage& AShot, const QImage& APicture)
{
    const QImage shot = AShot.convertToFormat(QImage::Format_RGB32);
    const QImage picture = APicture.convertToFormat(QImage::Format_ARGB32);
    for (int top = 0; top + picture.height() <= shot.height(); ++top)
        for (int left = 0; left + picture.width() <= shot.width(); ++left) {
            bool same = true;
            for (int y = 0; same && y < picture.height(); ++y)
                for (int x = 0; same && x < picture.width(); ++x) {
                    const QRgb p = picture.pixel(x, y);
                    if (qAlpha(p) == 255 && shot.pixel(left + x, top + y) != (p | 0xFF000000u))
                        same = false;
                }
            if (same)
                return true;
        }
    return false;
}

int OpaquePixels(const QImage& APicture)
{
    int count = 0;
    for (int y = 0; y < APicture.height(); ++y)
        for (int x = 0; x < APicture.width(); ++x)
            count += qAlpha(APicture.pixel(x, y)) == 255 ? 1 : 0;
    return count;
}

TEST(MainWindowToolBar, ADisabledCommandShowsTheGrayCopyOfItsPicture)
{
    auto window = MakeWindow();
    window->show();
    QToolBar* toolBar = window->findChild<QToolBar*>("ActionToolBar1");
    ASSERT_NE(toolBar, nullptr);
    for (const char* name : {"ActDirSelect", "ActSaveScanResult", "ActConfig"}) {
        QAction* action = window->Action(name);
        ASSERT_NE(action, nullptr) << name;
        action->setEnabled(false);
        auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(action));
        ASSERT_NE(button, nullptr) << name;
        QApplication::processEvents();

        // The gray copy of the command's picture, made here on its own.
        TQxImageList pictures;
        const int index = pictures.AddIcon(action->icon());
        TQxGrayImageList gray;
        gray.SetLinkedImageList(&pictures);
        const QImage expected = gray.Image(index);
        ASSERT_GT(OpaquePixels(expected), 16) << name;
        // Qt's own disabled look differs from it, so the check below can tell them apart.
        QStyleOption option;
        option.initFrom(button);
        const QImage qtsOwn =
            button->style()
                ->generatedIconPixmap(QIcon::Disabled, action->icon().pixmap(16, 16), &option)
                .toImage();
        ASSERT_FALSE(ShowsPicture(qtsOwn, expected)) << name;

        const QImage shot = button->grab().toImage();
        EXPECT_TRUE(ShowsPicture(shot, expected)) << name;
        EXPECT_FALSE(ShowsPicture(shot, pictures.Image(index))) << name << ": not the normal picture";
        action->setEnabled(true);
    }
}

} // namespace
