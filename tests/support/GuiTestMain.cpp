// Test entry for the widget layers: the pinned test environment, offscreen,
// Fusion style, a fixed palette and a fixed non-antialiased font, so that
// texts and rendered pixels do not depend on the desktop the tests run on;
// a modal-dialog helper still waiting at the end of a test fails it.
#include "tests/support/SupportModalDialog.h"
#include "tests/support/SupportFixtureHome.h"
#include "tests/support/SupportTestEnvironment.h"

#include "core/WorkerThreads.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    PinTestEnvironment();
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(QApplication::style()->standardPalette());
        QFont font("DejaVu Sans", 9);
        font.setStyleStrategy(QFont::NoAntialias);
        QApplication::setFont(font);
        testing::UnitTest::GetInstance()->listeners().Append(new TModalDialogListener);
        result = RUN_ALL_TESTS();
    }
    // As the program ends; the fixture home goes also when a worker left
    // behind makes it end with _exit, which skips the exit handlers.
    EndWorkerThreads(result, RemoveFixtureHome);
    return result;
}
