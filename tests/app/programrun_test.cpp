// The program's run of the main window: a window that cannot be built is
// reported in a box that the user sees before the program ends.
#include "app/ProgramRun.h"
#include "app/QxDialogs.h"
#include "app/QxSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct TBox
{
    TMessageBoxKind Kind;
    QString Caption;
    QString Msg;
};

// XDG_CONFIG_HOME names a file: the settings folder cannot be created below it.
TEST(ProgramRun, ASettingsFolderThatCannotBeCreatedIsShownInAnErrorBox)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("a-file");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TSettings::FreeInstance();
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(file));
    std::vector<TBox> boxes;
    const TMessageBoxHandler previous =
        SetMessageBoxHandler([&](TMessageBoxKind Kind, const QString& Caption, const QString& Msg) {
            boxes.push_back({Kind, Caption, Msg});
            return true;
        });

    const int result = RunMainWindow({"quorvex"});

    SetMessageBoxHandler(previous);
    qputenv("XDG_CONFIG_HOME", previousConfig);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Kind, mbkError);
    EXPECT_EQ(boxes[0].Caption, "Error");
    EXPECT_TRUE(boxes[0].Msg.contains("could not be created")) << boxes[0].Msg.toStdString();
    EXPECT_TRUE(boxes[0].Msg.contains(file + "/Quorvex/")) << boxes[0].Msg.toStdString();
}

} // namespace
