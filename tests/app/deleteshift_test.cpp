// Shift counts as it was with the input that ran the delete, not as the
// keyboard is when the command gets to run: on a busy window, Shift+Del
// whose Shift is let go before the window reads the keys still deletes for
// good, and Del followed by a Shift pressed meanwhile still moves to the
// trash; the same for a click on the tool-bar button and on the menu entry.
// The window runs on the X platform under a virtual X server (offscreen has
// no live keyboard to ask) in a child process, busy (its GUI thread reads
// nothing) while xdotool types; the delete layer is replaced, so nothing is
// deleted.
// Skipped where xvfb-run or xdotool is missing.
#include "tests/support/SupportScanThreads.h"
#include "tests/support/SupportScanWindow.h"
#include "tests/support/SupportWait.h"

#include "app/FileCommands.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

constexpr const char* ChildFolder = "QUORVEX_TEST_SHIFT_FOLDER";
// "menu": the entry of the open menu is clicked, else the tool-bar button.
constexpr const char* ChildTarget = "QUORVEX_TEST_SHIFT_TARGET";

// In the child's folder: "ready" (written by the child once the window has
// the focus: the tool-bar button's centre on the screen, "X Y") and "go"
// (written by the script once the input is in).
bool Exists(const std::string& APath)
{
    return ::access(APath.c_str(), F_OK) == 0;
}

// The child: the main window on a scanned fixture tree with its file
// selected; once ready it is busy until "go", then runs the input that came
// and prints what the delete layer was asked.
TEST(DeleteShiftChild, RunsTheInputThatCameWhileBusy)
{
    const std::string folder = qgetenv(ChildFolder).toStdString();
    if (folder.empty())
        GTEST_SKIP() << "run in a child process by DeleteShift";
    ASSERT_TRUE(UseTemporaryHome());
    TTempTree tree;
    tree.File("a/f", 5);
    std::unique_ptr<TFormMain> window = MakeMainWindow();
    window->ScanControl().ShowPath(tree.Path("a"), false);
    ASSERT_TRUE(WaitForScansEnded(*window));
    TFileSystemNode* file = NodeAt(*window, tree.Path("a/f"));
    ASSERT_NE(file, nullptr);
    ASSERT_NE(SelectNode(*window, file), nullptr);
    std::vector<bool> allowUndo;
    TFileCommands::TLayers layers;
    layers.DeleteFiles = [&allowUndo](const std::vector<TDeleteItem>&, bool AAllowUndo, bool& AAborted,
                                     std::vector<TDeleteOutcome>&) {
        allowUndo.push_back(AAllowUndo);
        AAborted = true;
        return 0;
    };
    window->FileCommands().SetLayers(layers);
    TTreeGrid* grid = window->VirtualFileTree();
    window->activateWindow();
    grid->setFocus();
    ASSERT_TRUE(ProcessEventsUntil([&] { return window->isActiveWindow() && grid->hasFocus(); }));
    RunUntilIdle();
    QAction* action = window->Action("ActDelete");
    ASSERT_TRUE(action->isEnabled());
    QPoint centre;
    if (qgetenv(ChildTarget) == "menu") {
        // The menu that holds the entry, open; the entry's centre.
        QMenu* menu = nullptr;
        for (QMenu* candidate : window->menuBar()->findChildren<QMenu*>())
            if (candidate->actions().contains(action))
                menu = candidate;
        ASSERT_NE(menu, nullptr);
        menu->popup(window->mapToGlobal(QPoint(40, 40)));
        ASSERT_TRUE(
            ProcessEventsUntil([&] { return menu->isVisible() && !menu->actionGeometry(action).isEmpty(); }));
        centre = menu->mapToGlobal(menu->actionGeometry(action).center());
    } else {
        QToolButton* button = nullptr;
        for (QToolButton* candidate : window->findChildren<QToolButton*>())
            if (candidate->defaultAction() == action && candidate->isVisible())
                button = candidate;
        ASSERT_NE(button, nullptr);
        centre = button->mapToGlobal(button->rect().center());
    }
    RunUntilIdle();
    std::ofstream(folder + "/ready.tmp") << centre.x() << " " << centre.y() << "\n";
    ASSERT_EQ(::rename((folder + "/ready.tmp").c_str(), (folder + "/ready").c_str()), 0);
    // Busy: the input queues up unread meanwhile.
    ASSERT_TRUE(SleepUntil([&] { return Exists(folder + "/go"); }) || Exists(folder + "/go"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !allowUndo.empty(); }));
    RunUntilIdle();
    ASSERT_EQ(allowUndo.size(), 1u);
    std::printf("allow undo: %d\n", allowUndo[0] ? 1 : 0);
    std::fflush(stdout);
}

// Starts the child under a virtual X server, types AInput once it is ready
// and busy, lets it go, then AAfter; prints the child's output.
const char* const TypeScript = R"(
dir="$1"; input="$2"; after="$3"
QUORVEX_TEST_SHIFT_FOLDER="$dir" QUORVEX_TEST_SHIFT_TARGET="$4" "$0" -platform xcb --gtest_filter=DeleteShiftChild.RunsTheInputThatCameWhileBusy &
pid=$!
i=0
while [ ! -e "$dir/ready" ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done
read x y < "$dir/ready"
eval "xdotool $input"
touch "$dir/go"
wait "$pid"
status=$?
eval "xdotool $after"
exit $status
)";

struct TShiftCase
{
    const char* Name;
    const char* Input; // xdotool commands; $x $y: the tool-bar button or the menu entry
    const char* After; // once the command ran
    bool AllowUndo;
    const char* Target = "tool bar"; // "menu": the menu is open, $x $y its entry
};

TEST(DeleteShift, ShiftCountsAsItWasWithTheInputThatRanTheCommand)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const TShiftCase cases[] = {
        {"Shift+Del, Shift let go before the window reads it", "keydown shift key Delete keyup shift",
         "keyup shift", false},
        {"Del, then Shift held before the window reads it", "key Delete keydown shift", "keyup shift", true},
        {"Shift+click on the tool-bar button, Shift let go before the window reads it",
         "mousemove $x $y keydown shift click 1 keyup shift", "keyup shift", false},
        {"click on the tool-bar button, then Shift held before the window reads it",
         "mousemove $x $y click 1 keydown shift", "keyup shift", true},
        {"Shift+click on the menu entry, Shift let go before the window reads it",
         "mousemove $x $y keydown shift click 1 keyup shift", "keyup shift", false, "menu"},
        {"click on the menu entry, then Shift held before the window reads it",
         "mousemove $x $y click 1 keydown shift", "keyup shift", true, "menu"},
    };
    for (const TShiftCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* unset :
             {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME", "QT_IM_MODULE"})
            environment.remove(QString::fromLatin1(unset));
        run.setProcessEnvironment(environment);
        run.start(QStringLiteral("xvfb-run"),
                  {QStringLiteral("-a"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QString::fromLatin1(TypeScript), QCoreApplication::applicationFilePath(), folder.path(),
                   QString::fromLatin1(c.Input), QString::fromLatin1(c.After),
                   QString::fromLatin1(c.Target)});
        ASSERT_TRUE(run.waitForFinished(100000));
        const std::string output = run.readAllStandardOutput().toStdString();
        const std::string errors = run.readAllStandardError().toStdString();
        EXPECT_EQ(run.exitCode(), 0) << output << errors;
        EXPECT_NE(output.find(std::string("allow undo: ") + (c.AllowUndo ? "1" : "0")), std::string::npos)
            << output << errors;
    }
}

} // namespace
