// Show in File Manager's last way out, the desktop's default application for
// folders, starts on a worker: the GUI thread keeps running while the launch
// waits (on a session bus or a file system that does not answer), the error
// box comes once the launch has failed, and a launch that never returns does
// not keep the process from ending.
//
// The launch is asked for directly, not through ExploreFolder: that first
// connects to the session bus, whose connect is Qt's own work across its
// threads, which ThreadSanitizer cannot follow (the way through ExploreFolder
// is tested in shellbrowseforfolder_test).
#include "shell/ShellBrowseForFolder.h"
#include "tests/support/SupportGate.h"
#include "tests/support/SupportGuiTurn.h"
#include "tests/support/SupportTestChild.h"
#include "tests/support/SupportWait.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A launch that waits (sluggish bus, hung mount) until the test releases it.
// It gives up by itself after Hold, only so that a GUI thread that waits for
// it fails the test instead of hanging it: the test releases it long before.
class THeldLaunch
{
public:
    static constexpr auto Hold = 20s;

    // A test that ends early still lets a waiting launch go before it goes.
    ~THeldLaunch()
    {
        std::unique_lock lock(FLock);
        FReleased = true;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return !FArrived || FReturned; });
    }

    bool operator()(const std::string& AFolder)
    {
        std::unique_lock lock(FLock);
        FFolder = AFolder;
        FThread = std::this_thread::get_id();
        FArrived = true;
        FChanged.notify_all();
        FChanged.wait_for(lock, Hold, [this] { return FReleased; });
        FReturned = true;
        FChanged.notify_all();
        return false;
    }
    void Release()
    {
        std::lock_guard lock(FLock);
        FReleased = true;
        FChanged.notify_all();
    }
    bool Arrived()
    {
        std::lock_guard lock(FLock);
        return FArrived;
    }
    bool Returned()
    {
        std::lock_guard lock(FLock);
        return FReturned;
    }
    std::thread::id Thread()
    {
        std::lock_guard lock(FLock);
        return FThread;
    }
    std::string Folder()
    {
        std::lock_guard lock(FLock);
        return FFolder;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FArrived = false;
    bool FReleased = false;
    bool FReturned = false;
    std::thread::id FThread;
    std::string FFolder;
};

} // namespace

TEST(ExploreFolderApp, TheGuiThreadRunsWhileTheLaunchWaitsAndHearsOfItsFailureAfterwards)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    THeldLaunch launch;
    SetExploreFolderAppProc([&launch](const std::string& AFolder) { return launch(AFolder); });
    std::vector<QString> errors;
    bool toldBeforeTheLaunchFailed = false;
    SetExploreErrorProc([&](const QString& AMessage) {
        toldBeforeTheLaunchFailed = toldBeforeTheLaunchFailed || !launch.Returned();
        errors.push_back(AMessage);
    });

    OpenWithDefaultFolderApplication(folder);
    // Back at once, with the launch still to come or waiting.
    EXPECT_FALSE(launch.Returned());
    ASSERT_TRUE(ProcessEventsUntil([&] { return launch.Arrived(); }));
    // The GUI thread runs on while the launch waits, and nothing is told yet.
    EXPECT_TRUE(GuiThreadTurnsWhile([&] { return !launch.Returned(); }));
    EXPECT_TRUE(errors.empty());

    EXPECT_FALSE(launch.Returned());
    launch.Release();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !errors.empty() && PendingFolderAppLaunches() == 0; }));
    EXPECT_NE(launch.Thread(), std::this_thread::get_id());
    EXPECT_EQ(launch.Folder(), folder);
    EXPECT_FALSE(toldBeforeTheLaunchFailed);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              QStringLiteral("No application could open the folder \"\u2066%1\u2069\".").arg(dir.path()));

    SetExploreFolderAppProc({});
    SetExploreErrorProc({});
}

// Two folders on the same mount: the second runs after the first on the
// mount's worker and gets its own answer; a launch that starts its
// application tells nothing.
TEST(ExploreFolderApp, EachLaunchAnswersForItsOwnFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string failing = QFile::encodeName(dir.path()).toStdString() + "/failing";
    const std::string opening = QFile::encodeName(dir.path()).toStdString() + "/opening";
    std::mutex lock;
    std::vector<std::string> launched; // under lock
    SetExploreFolderAppProc([&](const std::string& AFolder) {
        std::lock_guard guard(lock);
        launched.push_back(AFolder);
        return AFolder == opening;
    });
    std::vector<QString> errors;
    SetExploreErrorProc([&](const QString& AMessage) { errors.push_back(AMessage); });

    OpenWithDefaultFolderApplication(failing);
    OpenWithDefaultFolderApplication(opening);
    // Answered only on the GUI thread, which has not run since.
    EXPECT_EQ(PendingFolderAppLaunches(), 2);
    ASSERT_TRUE(ProcessEventsUntil([] { return PendingFolderAppLaunches() == 0; }));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(launched, (std::vector<std::string>{failing, opening}));
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], QStringLiteral("No application could open the folder \"\u2066%1\u2069\".")
                             .arg(QFile::decodeName(QByteArray::fromStdString(failing))));

    SetExploreFolderAppProc({});
    SetExploreErrorProc({});
}

// The child: a launch that never returns is still waiting when the program
// ends.
TEST(ExploreFolderStuckLaunch, Child)
{
    if (qEnvironmentVariableIsEmpty("QUORVEX_STUCK_FOLDER_APP_CHILD"))
        GTEST_SKIP() << "runs in the child process of TheProcessEndsWithALaunchStillWaiting";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    static auto* never = new TTestGate; // never opened, never freed
    SetExploreFolderAppProc([](const std::string&) {
        never->Wait();
        return false;
    });
    SetExploreErrorProc([](const QString&) { ADD_FAILURE() << "a launch that never returned was told"; });
    OpenWithDefaultFolderApplication(QFile::encodeName(dir.path()).toStdString());
    never->WaitUntilWaiting(1);
    EXPECT_EQ(PendingFolderAppLaunches(), 1);
    std::cout << "QUORVEX-LEAVING" << std::endl;
}

TEST(ExploreFolderStuckLaunch, TheProcessEndsWithALaunchStillWaiting)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEX_STUCK_FOLDER_APP_CHILD"), QStringLiteral("1"));
    StartTestChild(child, environment, QStringLiteral("ExploreFolderStuckLaunch.Child"));
    ASSERT_TRUE(child.waitForStarted());
    // Generous bounds: a child that hangs fails the test instead of hanging it.
    const bool finished = child.waitForFinished(30000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    const QByteArray output = child.readAllStandardOutput();
    ASSERT_TRUE(finished) << "the process did not end with the launch waiting\n" << output.toStdString();
    EXPECT_TRUE(output.contains("QUORVEX-LEAVING\n")) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
