// A session bus that takes the connection and never answers (a socket that
// listens while nobody accepts): its first connect holds only a worker, the
// GUI thread's users of the bus take it as absent meanwhile, and once the bus
// goes the waiting question is answered. The bus connection is the process's
// own, made once: this file holds one test, so that it runs in a process of
// its own also when the binary is run by hand.
#include "shell/SessionBus.h"
#include "shell/ShellBrowseForFolder.h"
#include "shell/ShellContextMenu.h"
#include "tests/support/SupportGuiTurn.h"
#include "tests/support/SupportWait.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

TEST(SessionBus, ASilentBusHoldsOnlyItsWorkerAndItsUsersFallBackMeanwhile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string socketPath = folder.filePath(QStringLiteral("bus")).toStdString();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString("unix:path=" + socketPath));
    // A GUI thread that waited for the bus would wait for good: the bus goes
    // away by itself after a while, only so that such a wait fails the test
    // instead of hanging it; the test takes it away itself, long before.
    std::mutex lock;
    std::condition_variable wake;
    bool busGone = false;
    const auto takeBusAway = [&] {
        std::lock_guard guard(lock);
        if (!busGone)
            ::close(listener);
        busGone = true;
        wake.notify_all();
    };
    std::thread watchdog([&] {
        std::unique_lock guard(lock);
        if (!wake.wait_for(guard, 20s, [&] { return busGone; })) {
            ::close(listener);
            busGone = true;
        }
    });

    std::vector<QStringList> started;
    auto previous = SetExploreStartDetachedProc([&](const QString& AProgram, const QStringList& AArguments) {
        started.push_back(QStringList{AProgram} + AArguments);
        return true;
    });
    const auto busSilent = [&] {
        std::lock_guard guard(lock);
        return !busGone;
    };
    bool answered = false;
    EXPECT_FALSE(FileManagerHasPropertiesCached([&] { answered = true; }));
    EXPECT_TRUE(GuiThreadTurnsWhile(busSilent));
    // Show in File Manager waits for the bus only briefly, and without
    // blocking: then the folder's opener shows it.
    const std::string shown = folder.filePath(QStringLiteral("shown")).toStdString();
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(shown)));
    ShowItemInFileManager(shown);
    EXPECT_TRUE(ProcessEventsUntil([&] { return !started.empty(); }));
    EXPECT_TRUE(busSilent());
    EXPECT_EQ(SessionBusState(), TSessionBusState::Connecting);
    EXPECT_FALSE(answered);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (QStringList{QStringLiteral("xdg-open"), LocalPathToFileUri(folder.path().toStdString())}));

    // The bus goes away: the connect ends and the question has its answer.
    takeBusAway();
    watchdog.join();
    EXPECT_TRUE(ProcessEventsUntil([&] { return answered; }));
    EXPECT_EQ(SessionBusState(), TSessionBusState::Absent);
    EXPECT_FALSE(FileManagerHasPropertiesCached());
    SetExploreStartDetachedProc(previous);
}
