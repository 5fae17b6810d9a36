// The window with a scan stuck inside a mount that stops answering (the FUSE
// test file system, opened as the scan's root): Stop and F5 keep the GUI
// thread free, the stuck scan is left behind and its folder shown stopped,
// and closing the window ends the program with its settings written. A scan
// of the folder that holds the mount never asks the mount anything: the
// mount is another file system, a stub that is not entered.
#include "tests/support/SupportGuiTurn.h"
#include "tests/support/SupportHungMountWindow.h"
#include "tests/support/SupportScanWindow.h"
#include "tests/support/SupportStuckScan.h"
#include "tests/support/SupportTestChild.h"
#include "tests/support/SupportWait.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const bool HomeReady = UseTemporaryHome();

// The server answers by itself after this long, only so that a GUI thread
// that waits on the mount fails its test instead of hanging it: the tests
// let the server answer themselves, long before.
constexpr auto HangLimit = 20s;

// The program's scan, noting the threads it runs on.
class TScanThreads
{
public:
    TDirScanFunction Function()
    {
        return [this](TDirScanner& Scanner, const std::string& Path, const TDirScanOptions& Options) {
            {
                std::lock_guard lock(FLock);
                FThreads.push_back(::gettid());
            }
            Scanner.StartScan(Path, Options);
        };
    }
    // How many of the scans have a request held among ARequests.
    int WaitingIn(const std::vector<THeldRequest>& ARequests) const
    {
        std::lock_guard lock(FLock);
        int waiting = 0;
        for (const pid_t thread : FThreads)
            waiting += std::any_of(ARequests.begin(), ARequests.end(),
                                   [&](const THeldRequest& ARequest) { return ARequest.Thread == thread; });
        return waiting;
    }

private:
    mutable std::mutex FLock;
    std::vector<pid_t> FThreads;
};

std::string Describe(const std::vector<THeldRequest>& ARequests)
{
    std::string text = "held requests:";
    for (const THeldRequest& request : ARequests)
        text += " [" + request.Operation + " " + request.Path + " " + std::to_string(request.Thread) + "]";
    return text;
}

class HungMountScan : public THungMountWindowTest
{
protected:
    void WindowMade() override { Window->ScanControl().SetScanFunction(Scans.Function()); }
    // The server answered: every thread left behind returns.
    void AfterWindowWent() override { EXPECT_TRUE(WaitForLeftBehindThreads()); }

    void Trigger(const char* AAction)
    {
        RunUntilIdle();
        ASSERT_TRUE(Window->Action(AAction)->isEnabled()) << AAction;
        Window->Action(AAction)->trigger();
    }
    bool WaitForScansInTheMount(int ACount)
    {
        return ProcessEventsUntil([&] { return Scans.WaitingIn(FFuse.HeldRequests()) == ACount; });
    }
    // The mount hangs and is opened as the root of a scan, which waits in it.
    void ScanTheHungMount()
    {
        FFuse.Hang(HangLimit);
        Window->ScanControl().ShowPath(FFuse.MountPoint(), false);
        ASSERT_TRUE(WaitForScansInTheMount(1)) << Describe(FFuse.HeldRequests());
        ASSERT_TRUE(Window->ScanControl().IsMainScanRunning());
    }

    TScanThreads Scans;
};

TEST_F(HungMountScan, TheFolderHoldingTheMountIsScannedWithoutAskingTheMount)
{
    FFuse.Hang(HangLimit);
    Window->ScanControl().ShowPath(FFuse.Folder(), false);
    ASSERT_TRUE(WaitForScansEnded(*Window));
    // Ended, on the GUI thread's event loop, while the server still held
    // every request.
    EXPECT_TRUE(FFuse.Hanging());

    auto* mount = dynamic_cast<TDirNode*>(NodeAt(*Window, FFuse.MountPoint()));
    ASSERT_NE(mount, nullptr);
    const uint16_t stub = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    EXPECT_EQ(mount->Attributes() & stub, stub);
    EXPECT_FALSE(mount->HasChildren());
    EXPECT_EQ(mount->Size(), 0);
    EXPECT_EQ(Scans.WaitingIn(FFuse.HeldRequests()), 0) << Describe(FFuse.HeldRequests());
}

TEST_F(HungMountScan, StopLeavesTheStuckScanBehindAndShowsTheMountStopped)
{
    ScanTheHungMount();
    const TRootNode* scanned = Window->ScanControl().RootNode();

    Trigger("ActStopScan");
    // The GUI thread runs on while the scan waits in the mount, and leaves
    // the scan behind before the server answers.
    EXPECT_TRUE(GuiThreadTurnsWhile([&] { return FFuse.Hanging(); }));
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_TRUE(FFuse.Hanging());
    EXPECT_EQ(TDirScanThreadList::LeftBehindRunning(), 1);

    // A new root in place of the scanned one, marked as stopped, in the grid.
    TRootNode* root = Window->ScanControl().RootNode();
    EXPECT_NE(root, scanned);
    ExpectMarkedFolder(root, FFuse.MountPoint());
    EXPECT_EQ(Window->TreeContent().PaintNode(), root);
    ASSERT_NE(Window->VirtualFileTree()->Model().RootRow(), nullptr);
    EXPECT_EQ(Window->VirtualFileTree()->Model().RootRow()->Node, root);

    // Once the server answers, F5 shows what the mount holds.
    FFuse.Answer();
    Trigger("ActRefresh");
    ASSERT_TRUE(WaitForScansEnded(*Window));
    EXPECT_EQ(Window->ScanControl().RootNode()->Size(), 17);
    EXPECT_EQ(Window->ScanControl().RootNode()->ErrorCode(), 0);
    EXPECT_NE(NodeAt(*Window, FFuse.Path("folder/inner.txt")), nullptr);
    EXPECT_TRUE(WaitForLeftBehindThreads());
}

TEST_F(HungMountScan, F5LeavesTheStuckScanBehindAndScansTheMountAnew)
{
    ScanTheHungMount();

    Trigger("ActRefresh");
    EXPECT_TRUE(GuiThreadTurnsWhile([&] { return FFuse.Hanging(); }));
    // The stuck scan is left behind; the new scan waits in the mount in turn.
    ASSERT_TRUE(WaitForScansInTheMount(2)) << Describe(FFuse.HeldRequests());
    EXPECT_TRUE(FFuse.Hanging());
    EXPECT_EQ(TDirScanThreadList::LeftBehindRunning(), 1);
    EXPECT_TRUE(Window->ScanControl().IsMainScanRunning());
    EXPECT_EQ(Window->ScanControl().WaitingScan(), TScanControl::wsNone);

    // The server answers: the new scan shows what the mount holds, and the
    // thread left behind returns and frees its own subtree.
    FFuse.Answer();
    ASSERT_TRUE(WaitForScansEnded(*Window));
    TRootNode* root = Window->ScanControl().RootNode();
    EXPECT_EQ(root->GetFullPathName(), FFuse.MountPoint());
    EXPECT_EQ(root->Size(), 17);
    EXPECT_EQ(root->ErrorCode(), 0);
    EXPECT_FALSE(root->ScanCanceled());
    EXPECT_TRUE(WaitForLeftBehindThreads());
}

// Closing the window while a scan waits in the mount, in a child process
// (this test program again) whose scan uses the parent's server, which keeps
// hanging while the child closes.
//
// What "the program ends" means here: a thread blocked in a FUSE request that
// the server has already received cannot be ended by anything, not even by
// SIGKILL, until the server answers; the process stays a zombie till then.
// So the child's own work must end: its main thread has left main and called
// exit (the process leader is a zombie, 'Z' in /proc/PID/stat) and every
// thread still there is one the kernel holds in the mount ('D'). Once the
// server answers, the process is gone at once with the exit code of the
// child's test.
const char* const CloseMountVariable = "QUORVEX_FUSE_CLOSE_MOUNT";
const char* const CloseHeldLogVariable = "QUORVEX_FUSE_CLOSE_HELD_LOG";

TEST(HungMountScanClose, Child)
{
    if (qEnvironmentVariableIsEmpty(CloseMountVariable))
        GTEST_SKIP() << "runs in the child process of ClosingTheWindowEndsTheProgramWhileTheMountHangs";
    const std::string mount = qEnvironmentVariable(CloseMountVariable).toStdString();
    const std::string heldLog = qEnvironmentVariable(CloseHeldLogVariable).toStdString();
    auto* scans = new TScanThreads(); // kept by the thread left behind; never freed
    std::unique_ptr<TFormMain> window = MakeMainWindow();
    window->ScanControl().SetScanFunction(scans->Function());
    window->ScanControl().ShowPath(mount, false);
    ASSERT_TRUE(ProcessEventsUntil([&] { return scans->WaitingIn(ReadHeldRequests(heldLog)) == 1; }))
        << Describe(ReadHeldRequests(heldLog));
    const QString ini = QString::fromStdString(SettingsFileOfTest());
    QFile::remove(ini);
    std::cout << "QUORVEX-CLOSING" << std::endl;
    window->Action("ActionExitApplication")->trigger();
    window.reset();
    // The settings were written on the way; the scan was left behind, not waited for.
    EXPECT_TRUE(QFile::exists(ini));
    EXPECT_EQ(TDirScanThreadList::LeftBehindRunning(), 1);
}

// The state letter of a task in /proc (R, S, D, Z, ...); 0 when it is gone.
char TaskState(const std::string& AStatFile)
{
    std::ifstream file(AStatFile);
    std::string line;
    if (!std::getline(file, line))
        return 0;
    const size_t end = line.rfind(')'); // the name in brackets may hold anything
    return end == std::string::npos || end + 2 >= line.size() ? 0 : line[end + 2];
}

// The child's own work has ended: its leader has called exit (zombie) and
// only threads the kernel holds in the mount are left; or it is gone.
bool OnlyHeldThreadsLeft(qint64 APid, std::string& AStates)
{
    const std::string process = "/proc/" + std::to_string(APid);
    const char leader = TaskState(process + "/stat");
    AStates = std::string("leader:") + (leader ? leader : '-') + " ";
    if (leader == 0)
        return true;
    if (leader != 'Z')
        return false;
    std::error_code error;
    bool onlyHeld = true;
    for (const auto& task : std::filesystem::directory_iterator(process + "/task", error)) {
        const char state = TaskState(task.path().string() + "/stat");
        AStates += task.path().filename().string() + ":" + std::string(1, state ? state : '-') + " ";
        if (task.path().filename() != std::to_string(APid) && state != 0 && state != 'D')
            onlyHeld = false;
    }
    return onlyHeld;
}

class HungMountClose : public TFuseTest
{
};

TEST_F(HungMountClose, ClosingTheWindowEndsTheProgramWhileTheMountHangs)
{
    // The server answers by itself only after this long, so that a child
    // that waits for it fails the test instead of hanging it; the test waits
    // for the child's end no longer than the server holds the scan.
    FFuse.Hang(60s);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(CloseMountVariable), QString::fromStdString(FFuse.MountPoint()));
    environment.insert(QString::fromLatin1(CloseHeldLogVariable), QString::fromStdString(FFuse.HeldLog()));
    // A leak check at exit stops every thread first, and one held in the
    // mount never stops: in a sanitizer build the child would wait there.
    QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    sanitizer += sanitizer.isEmpty() ? QStringLiteral("detect_leaks=0") : QStringLiteral(":detect_leaks=0");
    environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer);
    StartTestChild(child, environment, QStringLiteral("HungMountScanClose.Child"));
    ASSERT_TRUE(child.waitForStarted());
    const qint64 pid = child.processId();
    QByteArray output;
    const auto readOutput = [&] {
        child.waitForReadyRead(5);
        output += child.readAllStandardOutput();
    };
    const auto startLimit = std::chrono::steady_clock::now() + 20s;
    while (!output.contains("QUORVEX-CLOSING\n") && std::chrono::steady_clock::now() < startLimit &&
           child.state() == QProcess::Running)
        readOutput();
    ASSERT_TRUE(output.contains("QUORVEX-CLOSING\n")) << output.toStdString();
    ASSERT_TRUE(FFuse.Hanging());

    std::string states;
    bool ended = false;
    while (!(ended = OnlyHeldThreadsLeft(pid, states)) && FFuse.Hanging())
        readOutput();
    // The end was seen first: the server still held the scan then.
    EXPECT_TRUE(FFuse.Hanging());
    FFuse.Answer();
    // Seen to end already while the test watched it, or ending now.
    const bool finished = child.state() == QProcess::NotRunning || child.waitForFinished(60000);
    std::string statesAfter;
    if (!finished) {
        OnlyHeldThreadsLeft(pid, statesAfter);
        child.kill();
        child.waitForFinished();
    }
    output += child.readAllStandardOutput();
    EXPECT_TRUE(ended) << "the program still worked when the server answered; tasks: " << states;
    ASSERT_TRUE(finished) << "the process did not end once the server answered; tasks when it ended: "
                          << states << "; tasks a minute after the answer: " << statesAfter << "\n"
                          << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
