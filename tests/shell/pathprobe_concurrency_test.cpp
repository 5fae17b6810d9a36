#include "core/GuiThreadQueue.h"
#include "shell/PathProbe.h"
#include "tests/support/SupportGate.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <thread>

namespace {

bool WaitFor(const std::function<bool()>& APredicate)
{
    // A bound against a hang, not a timing goal.
    QDeadlineTimer deadline(20000);
    while (!APredicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Reads of "/mnt/nas" hang at the gate like a dead server; "/" answers.
struct TFakeDisks
{
    TTestGate Gate;
    std::atomic<int> NasReads{0};
    std::atomic<bool> ReadOnGuiThread{false};
    std::thread::id GuiThread = std::this_thread::get_id();

    TPathProbe::TSpaceReader Reader()
    {
        return [this](const std::string& path) -> std::optional<TDiskSpace> {
            if (std::this_thread::get_id() == GuiThread)
                ReadOnGuiThread = true;
            if (path == "/mnt/nas") {
                ++NasReads;
                Gate.Wait();
                return TDiskSpace{300, 1000, 300};
            }
            if (path == "/broken")
                return std::nullopt;
            return TDiskSpace{25, 100, 25};
        };
    }
};

TEST(PathProbe, AHangingReadLeavesTheGuiThreadAndOtherDrivesFree)
{
    TGuiThreadQueue queue;
    TFakeDisks disks;
    TPathProbe probe(queue, disks.Reader());
    std::vector<std::string> answers;
    probe.OnAnswer = [&](TPathProbe::TKind kind, const std::string& path) {
        EXPECT_EQ(kind, TPathProbe::pkDiskSpace);
        answers.push_back(path);
    };

    probe.RequestDiskSpace("/mnt/nas", "/mnt/nas");
    disks.Gate.WaitUntilWaiting(1);
    probe.RequestDiskSpace("/mnt/nas", "/mnt/nas"); // already asked: not queued again
    probe.RequestDiskSpace("/", "/");
    probe.RequestDiskSpace("/", "/broken");

    // The GUI thread keeps running events while the read hangs.
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    ASSERT_TRUE(WaitFor([&] { return timerRan && answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"/", "/broken"}));
    EXPECT_FALSE(probe.KnownDiskSpace("/mnt/nas").Known);
    EXPECT_EQ(probe.PendingCount(), 1);
    const TPathProbe::TSpace root = probe.KnownDiskSpace("/");
    EXPECT_TRUE(root.Known);
    EXPECT_EQ(root.FreeBytes, 25);
    EXPECT_EQ(root.TotalBytes, 100);
    const TPathProbe::TSpace broken = probe.KnownDiskSpace("/broken");
    EXPECT_TRUE(broken.Known) << "a failed read is an answer";
    EXPECT_EQ(broken.FreeBytes, -1);
    EXPECT_EQ(broken.TotalBytes, -1);

    disks.Gate.Open();
    ASSERT_TRUE(WaitFor([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers.back(), "/mnt/nas");
    EXPECT_EQ(probe.KnownDiskSpace("/mnt/nas").TotalBytes, 1000);
    EXPECT_EQ(probe.PendingCount(), 0);
    EXPECT_EQ(disks.NasReads.load(), 1);
    EXPECT_FALSE(disks.ReadOnGuiThread.load());
}

TEST(PathProbe, AnAnswerReplacesTheLastOneAndFoldersAreTested)
{
    TGuiThreadQueue queue;
    std::atomic<int64_t> free{10};
    std::map<std::string, bool> folders{{"/home/a", true}, {"/gone", false}};
    TPathProbe probe(
        queue,
        [&](const std::string&) {
            return std::optional<TDiskSpace>(TDiskSpace{free.load(), 100, 0});
        },
        [&](const std::string& path) { return folders.at(path); });
    int answers = 0;
    probe.OnAnswer = [&](TPathProbe::TKind, const std::string&) { ++answers; };

    EXPECT_EQ(probe.KnownFolderState("/home/a"), TPathProbe::fsUnknown);
    probe.RequestFolderExists("/home", "/home/a");
    probe.RequestFolderExists("/", "/gone");
    probe.RequestDiskSpace("/", "/");
    ASSERT_TRUE(WaitFor([&] { return answers == 3; }));
    EXPECT_EQ(probe.KnownFolderState("/home/a"), TPathProbe::fsExists);
    EXPECT_EQ(probe.KnownFolderState("/gone"), TPathProbe::fsMissing);
    EXPECT_EQ(probe.KnownDiskSpace("/").FreeBytes, 10);

    // A new request reads again; until it answers, the last answer is shown.
    free = 40;
    probe.RequestDiskSpace("/", "/");
    EXPECT_EQ(probe.KnownDiskSpace("/").FreeBytes, 10);
    ASSERT_TRUE(WaitFor([&] { return answers == 4; }));
    EXPECT_EQ(probe.KnownDiskSpace("/").FreeBytes, 40);
}

TEST(PathProbe, AProbeDestroyedDuringAHangingReadReportsNothing)
{
    TGuiThreadQueue queue;
    TFakeDisks disks;
    std::atomic<bool> readerReturned{false};
    auto reader = disks.Reader();
    int answers = 0;
    {
        TPathProbe probe(queue, [&](const std::string& path) {
            auto result = reader(path);
            readerReturned = true;
            return result;
        });
        probe.OnAnswer = [&](TPathProbe::TKind, const std::string&) { ++answers; };
        probe.RequestDiskSpace("/mnt/nas", "/mnt/nas");
        disks.Gate.WaitUntilWaiting(1);
    } // must not wait for the hanging read
    disks.Gate.Open();
    ASSERT_TRUE(WaitFor([&] { return readerReturned.load(); }));
    queue.Drain();
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(queue.PendingCount(), 0u);
}

TEST(PathProbe, LaneIsTheMountHoldingThePath)
{
    const std::vector<TMountEntry> table = ParseMountInfo("27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                          "31 27 0:50 / /mnt/nas rw - nfs4 server:/x rw\n");
    EXPECT_EQ(TPathProbe::LaneFor(table, "/mnt/nas/projects/a"), "/mnt/nas");
    EXPECT_EQ(TPathProbe::LaneFor(table, "/mnt/nasty"), "/");
    EXPECT_EQ(TPathProbe::LaneFor({}, "/home/a"), "/home/a");
}

} // namespace
