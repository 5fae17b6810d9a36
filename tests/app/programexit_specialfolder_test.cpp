// The program's end while the desktop's documents folder lies on a mount
// whose server has stopped: the special-folder lookup of the home view waits
// in the file system, the window is closed, and the program ends while the
// server still holds that lookup's request; only then does the test let the
// server answer. A program that waits for the lookup never ends by itself.
#include "tests/support/SupportFuseServer.h"
#include "tests/support/SupportScanWindow.h"
#include "tests/support/SupportTestChild.h"
#include "tests/support/SupportWindowCloser.h"

#include "app/MainUnit.h"
#include "app/ProgramRun.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* ChildMode = "QUORVEX_TEST_SPECIAL_FOLDER_EXIT_CHILD";
constexpr const char* ChildHeldLog = "QUORVEX_TEST_SPECIAL_FOLDER_HELD_LOG";

// The child keeps the home and settings folder that the test gave it.
const bool HomeReady = qEnvironmentVariableIsSet(ChildMode) || UseTemporaryHome();

// The documents folder on the mount, as the server names it.
constexpr const char* DocumentsFolder = "folder";

// Whether the server holds the documents folder's own lookup. Other requests
// of the program (the drive's free space) may reach the mount first.
bool DocumentsLookupHeld(const std::vector<THeldRequest>& ARequests)
{
    return std::any_of(ARequests.begin(), ARequests.end(), [](const THeldRequest& ARequest) {
        return ARequest.Path == std::string("/") + DocumentsFolder;
    });
}

// The child: the window as main runs it, closed once the documents folder's
// lookup waits on the hung mount.
TEST(SpecialFolderExitChild, RunsTheWindowUntilItIsClosed)
{
    if (qgetenv(ChildMode).isEmpty())
        GTEST_SKIP() << "run in a child process by the SpecialFolderExit test";
    const std::string heldLog = qgetenv(ChildHeldLog).toStdString();
    const TMainWindowCloser closer([&] { return DocumentsLookupHeld(ReadHeldRequests(heldLog)); });
    EXPECT_EQ(RunMainWindow({"quorvex"}), 0);
}

// Waits until the child's program has ended (ProgramEnded). False when it
// has not within a generous bound (that only a program that waits for good
// reaches).
bool WaitUntilProgramEnded(QProcess& AChild)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(80);
    while (std::chrono::steady_clock::now() < limit) {
        if (AChild.waitForFinished(1) || ProgramEnded(AChild))
            return true;
    }
    return false;
}

class SpecialFolderExit : public TFuseTest
{
};

} // namespace

TEST_F(SpecialFolderExit, TheProcessEndsWhileTheDocumentsFolderLookupStillWaits)
{
    TChildHome home(ChildMode);
    ASSERT_TRUE(home.Valid());
    const QString config = home.ConfigFolder();
    ASSERT_TRUE(QDir().mkpath(config));
    {
        std::ofstream dirs(QFile::encodeName(config + QStringLiteral("/user-dirs.dirs")).toStdString());
        dirs << "XDG_DOCUMENTS_DIR=\"" << FFuse.Path(DocumentsFolder) << "\"\n";
        ASSERT_TRUE(dirs.good());
    }
    FFuse.Hang();

    QProcessEnvironment environment = home.Environment();
    environment.insert(ChildHeldLog, QString::fromStdString(FFuse.HeldLog()));
    WithoutLeakCheck(environment);
    QProcess child;
    StartTestChild(child, environment, QStringLiteral("SpecialFolderExitChild.RunsTheWindowUntilItIsClosed"));
    ASSERT_TRUE(child.waitForStarted());
    // The order of events: the program ends while the request is held; only
    // then may the mount answer, and the kernel let go of the thread it
    // holds, so that the process can be reaped.
    const bool ended = WaitUntilProgramEnded(child);
    const long long endedAt = MonotonicNs();
    FFuse.Answer();
    const bool finished = FinishOrKill(child);
    const QByteArray output = child.readAllStandardOutput();

    // The window closes only once the documents folder's lookup is held: a
    // program that never asks for it never ends here.
    EXPECT_TRUE(DocumentsLookupHeld(FFuse.HeldRequests()))
        << "the documents folder was not looked up on the mount";
    ASSERT_TRUE(ended) << "the program did not end while the mount held the documents folder's lookup";
    ASSERT_TRUE(finished) << "the child was not reaped once the mount answered";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_TRUE(QFile::exists(home.IniFile()));
    if (output.contains(ClosingAt))
        std::printf("window closed -> process ended: %lld ms\n", MsSinceClosing(output, endedAt));
}
