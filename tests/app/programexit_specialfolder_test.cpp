// The program's end while the desktop's documents folder lies on a mount
// whose server has stopped: the special-folder lookup of the home view waits
// in the file system, the window is closed, and the program ends while the
// server still holds that lookup's request; only then does the test let the
// server answer. A program that waits for the lookup never ends by itself.
#include "tests/support/SupportFuseServer.h"
#include "tests/support/SupportScanWindow.h"
#include "tests/support/SupportTestChild.h"

#include "app/MainUnit.h"
#include "app/ProgramRun.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace {

constexpr const char* ChildMode = "QUORVEX_TEST_SPECIAL_FOLDER_EXIT_CHILD";
constexpr const char* ChildHeldLog = "QUORVEX_TEST_SPECIAL_FOLDER_HELD_LOG";
constexpr const char* ClosingAt = "closing the window at ";

// The child keeps the home and settings folder that the test gave it.
const bool HomeReady = qEnvironmentVariableIsSet(ChildMode) || UseTemporaryHome();

long long MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

// The child: the window as main runs it, closed once a request of the
// process waits on the hung mount.
TEST(SpecialFolderExitChild, RunsTheWindowUntilItIsClosed)
{
    if (qgetenv(ChildMode).isEmpty())
        GTEST_SKIP() << "run in a child process by the SpecialFolderExit test";
    const std::string heldLog = qgetenv(ChildHeldLog).toStdString();
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<TFormMain*>(widget);
            if (window == nullptr || !window->isVisible() || ReadHeldRequests(heldLog).empty())
                continue;
            closer.stop();
            std::printf("%s%lld\n", ClosingAt, MonotonicNs());
            std::fflush(stdout);
            window->close();
            return;
        }
    });
    closer.start();
    EXPECT_EQ(RunMainWindow({"quorvex"}), 0);
}

// Waits until the child's program has ended: it has exited, or its main
// thread has (the kernel keeps a thread that waits on a request the FUSE
// server has taken until the server answers: the process then stays a
// zombie, its program over). False when neither happens within a generous
// bound (that only a program that waits for good reaches).
bool WaitUntilProgramEnded(QProcess& AChild)
{
    const std::string stat = "/proc/" + std::to_string(AChild.processId()) + "/stat";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(80);
    while (std::chrono::steady_clock::now() < limit) {
        if (AChild.waitForFinished(1))
            return true;
        std::ifstream file(stat);
        std::string line;
        std::getline(file, line);
        const size_t name = line.rfind(')');
        if (name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'Z')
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
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(config));
    {
        std::ofstream dirs(QFile::encodeName(config + QStringLiteral("/user-dirs.dirs")).toStdString());
        dirs << "XDG_DOCUMENTS_DIR=\"" << FFuse.Path("folder") << "\"\n";
        ASSERT_TRUE(dirs.good());
    }
    FFuse.Hang();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/quorvex-test-bus"));
    environment.insert(ChildMode, QStringLiteral("1"));
    environment.insert(ChildHeldLog, QString::fromStdString(FFuse.HeldLog()));
    // A leak check at exit stops every thread first, and one held in the
    // mount never stops: in a sanitizer build the child would wait there.
    QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    sanitizer += sanitizer.isEmpty() ? QStringLiteral("detect_leaks=0") : QStringLiteral(":detect_leaks=0");
    environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer);
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    StartTestChild(child, environment, QStringLiteral("SpecialFolderExitChild.RunsTheWindowUntilItIsClosed"));
    ASSERT_TRUE(child.waitForStarted());
    // The order of events: the program ends while the request is held; only
    // then may the mount answer, and the kernel let go of the thread it
    // holds, so that the process can be reaped.
    const bool ended = WaitUntilProgramEnded(child);
    const long long endedAt = MonotonicNs();
    FFuse.Answer();
    const bool finished = child.waitForFinished(100000);
    if (!finished) {
        child.kill();
        child.waitForFinished();
    }
    const QByteArray output = child.readAllStandardOutput();

    ASSERT_TRUE(ended) << "the program did not end while the mount held its request";
    ASSERT_TRUE(finished) << "the child was not reaped once the mount answered";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    bool documentsLookupHeld = false;
    for (const THeldRequest& request : FFuse.HeldRequests())
        documentsLookupHeld = documentsLookupHeld || request.Path == "/folder";
    EXPECT_TRUE(documentsLookupHeld) << "the documents folder was not looked up on the mount";
    EXPECT_TRUE(QFile::exists(config + QStringLiteral("/Quorvex/Quorvex.ini")));
    const qsizetype at = output.indexOf(ClosingAt);
    if (at >= 0) {
        const qsizetype begin = at + qsizetype(std::strlen(ClosingAt));
        const long long closed = output.mid(begin, output.indexOf('\n', begin) - begin).toLongLong();
        std::printf("window closed -> process ended: %lld ms\n", (endedAt - closed) / 1000000);
    }
}
