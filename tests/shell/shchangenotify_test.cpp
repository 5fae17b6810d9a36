/*
 * Tests the drive notifier that watches the mount table. A fixture writes mountinfo text and
 * describes disks; Execute takes the table as it is as the baseline, and each CheckMountTable
 * compares a reread with it, reports removals and then additions through OnDriveAdd and
 * OnDriveRemoved, and keeps the new table as the next baseline. An injected clock drives the
 * settle logic: MountTableSignalled delays the reread by the settle interval, but never past the
 * maximum delay after the first change of a burst. Notify hands single events to their handlers,
 * drops an immediate repeat and applies TextCase. The kernel tests mount a real tmpfs and are
 * skipped where that is not possible.
 */
#include "shell/SHChangeNotify.h"
#include "tests/support/SupportMountFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <vector>

namespace {

using TEvents = std::vector<std::pair<uint32_t, std::string>>;

// Lines in the kernel's mountinfo layout: mount id, parent id, major:minor, root in the file
// system, mount point and options, then after "-" the type and the source.
const char* const Before = R"(21 27 0:20 / /proc rw - proc proc rw
27 1 8:1 / / rw - ext4 /dev/sda1 rw
31 27 0:50 / /mnt/nas rw - nfs4 server:/export rw
32 27 0:51 / /tmp rw - tmpfs tmpfs rw
)";

// The NAS is gone; a USB stick, a pseudo file system, a bind repeat of the
// root and a system tmpfs came.
const char* const After = R"(21 27 0:20 / /proc rw - proc proc rw
27 1 8:1 / / rw - ext4 /dev/sda1 rw
32 27 0:51 / /tmp rw - tmpfs tmpfs rw
40 27 8:17 / /media/user/USB rw - vfat /dev/sdb1 rw
41 27 0:60 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw
42 27 8:1 /srv /mnt/bind rw - ext4 /dev/sda1 rw
43 27 0:61 / /run/lock rw - tmpfs tmpfs rw
)";

// Each test starts from the Before table, with a disk sdb whose partition sdb1 has the device
// number 8:17, the number that After's vfat line carries.
class NotifierTest : public testing::Test
{
protected:
    void SetUp() override
    {
        FFiles.Disk("sdb", true, {{"8:17", "sdb1"}});
        FFiles.WriteMountInfo(Before);
    }
    // Sends both drive handlers into FEvents; the flags argument tells the two kinds apart, so one
    // list keeps the order of adds and removals.
    void Record(TSHChangeNotify& notify)
    {
        notify.OnDriveAdd = [this](TSHChangeNotify*, uint32_t flags, const std::string& path) {
            FEvents.emplace_back(flags, path);
        };
        notify.OnDriveRemoved = notify.OnDriveAdd;
    }
    TMountFixtureFiles FFiles;
    TEvents FEvents;
};

// Of the five lines that After changes, only the NFS mount and the vfat partition give events; the
// cgroup2, bind-repeat and tmpfs lines give none, and the removal comes before the add.
TEST_F(NotifierTest, DiffReportsDrivesAddedAndRemovedOnly)
{
    TSHChangeNotify notify;
    Record(notify);
    notify.Execute();
    ASSERT_TRUE(notify.IsWatching());
    // Execute has taken Before as the baseline, so rereading the same file compares equal.
    notify.CheckMountTable();
    EXPECT_TRUE(FEvents.empty()) << "an unchanged table reports nothing";

    FFiles.WriteMountInfo(After);
    notify.CheckMountTable();
    const TEvents expected = {{TSHChangeNotify::SHCNE_DRIVEREMOVED, "/mnt/nas"},
                              {TSHChangeNotify::SHCNE_DRIVEADD, "/media/user/USB"}};
    EXPECT_EQ(FEvents, expected);

    // The new table is the next baseline; going back reverses the events.
    FEvents.clear();
    FFiles.WriteMountInfo(Before);
    notify.CheckMountTable();
    const TEvents back = {{TSHChangeNotify::SHCNE_DRIVEREMOVED, "/media/user/USB"},
                          {TSHChangeNotify::SHCNE_DRIVEADD, "/mnt/nas"}};
    EXPECT_EQ(FEvents, back);
}

TEST_F(NotifierTest, WatchesOnlyWithADriveHandlerAndAReadableTable)
{
    TSHChangeNotify notify;
    notify.OnCreate = [](TSHChangeNotify*, uint32_t, const std::string&) {};
    // OnCreate alone is no drive handler, so Execute does not start watching.
    notify.Execute();
    EXPECT_FALSE(notify.IsWatching());

    Record(notify);
    notify.Execute();
    EXPECT_TRUE(notify.IsWatching());
    notify.Stop();
    EXPECT_FALSE(notify.IsWatching());
    FFiles.WriteMountInfo(After);
    notify.CheckMountTable();
    EXPECT_TRUE(FEvents.empty()) << "a stopped notifier reports nothing";

    // With the mount sources pointing at a file that does not exist, Execute does not watch; the
    // previous sources are put back, so the change does not outlive this test.
    TMountSources missing = FFiles.Sources();
    missing.MountInfoFile = FFiles.Path("no-such-file");
    const TMountSources previous = SetMountSources(missing);
    notify.Execute();
    EXPECT_FALSE(notify.IsWatching());
    SetMountSources(previous);
}

// QueryEndSession passes canEnd in as true and returns what the handler leaves in it; either
// answer leaves the watcher running, and with no handler assigned it returns true.
TEST_F(NotifierTest, LogOffQueryNeverStopsTheWatcher)
{
    for (const bool veto : {true, false}) {
        SCOPED_TRACE(veto);
        FFiles.WriteMountInfo(Before);
        FEvents.clear();
        TSHChangeNotify notify;
        Record(notify);
        int asked = 0;
        notify.OnEndSessionQuery = [&](TSHChangeNotify* sender, bool& canEnd) {
            EXPECT_EQ(sender, &notify);
            EXPECT_TRUE(canEnd);
            ++asked;
            canEnd = !veto;
        };
        notify.Execute();
        EXPECT_EQ(notify.QueryEndSession(), !veto);
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(notify.IsWatching());
        FFiles.WriteMountInfo(After);
        notify.CheckMountTable();
        EXPECT_EQ(FEvents.size(), 2u) << "drive events continue after the query";
    }
    TSHChangeNotify unassigned;
    EXPECT_TRUE(unassigned.QueryEndSession());
}

// Two drives whose mount points differ only in letter case are two drives:
// the second is reported although it follows the first at once.
TEST_F(NotifierTest, AMountPointDifferingOnlyInCaseIsANewDrive)
{
    TSHChangeNotify notify;
    Record(notify);
    notify.Execute();
    // Each line's device number has a disk in the fixture: 8:17 from SetUp and 8:33 from the next
    // line.
    const std::string lower = "40 27 8:17 / /media/user/data rw - vfat /dev/sdb1 rw\n";
    const std::string upper = "44 27 8:33 / /media/user/DATA rw - vfat /dev/sdc1 rw\n";
    FFiles.Disk("sdc", true, {{"8:33", "sdc1"}});
    FFiles.WriteMountInfo(Before + lower);
    // Two rereads: the first reports data, the second only DATA, since data is already in the
    // baseline.
    notify.CheckMountTable();
    FFiles.WriteMountInfo(Before + lower + upper);
    notify.CheckMountTable();
    const TEvents expected = {{TSHChangeNotify::SHCNE_DRIVEADD, "/media/user/data"},
                              {TSHChangeNotify::SHCNE_DRIVEADD, "/media/user/DATA"}};
    EXPECT_EQ(FEvents, expected);
}

// A table that keeps changing is reread at the latest the maximum delay after
// the first change of the burst; a quiet one after the settle interval.
TEST_F(NotifierTest, ABurstWithoutPauseIsRereadByItsDeadline)
{
    TSHChangeNotify notify;
    Record(notify);
    // The clock is the variable now, so each step of the burst is set by hand instead of waited
    // for.
    int64_t now = 5000;
    notify.SetClock([&now] { return now; });
    notify.SetSettleInterval(150);
    notify.SetMaxSettleDelay(1000);
    notify.Execute();
    ASSERT_TRUE(notify.IsWatching());
    FFiles.WriteMountInfo(After);

    // A change every 50 ms: the reread keeps waiting, but never past the
    // deadline of the first change (5000 + 1000).
    for (now = 5000; now < 6000; now += 50) {
        notify.MountTableSignalled();
        ASSERT_TRUE(notify.ChangePending()) << now;
        // For example, at now 5900 the wait is min(150, 100) = 100, cut short by the deadline
        // 6000; up to 5850 it is the full 150.
        EXPECT_EQ(notify.PendingRereadWait(), std::min<int64_t>(150, 6000 - now)) << now;
        EXPECT_TRUE(FEvents.empty()) << now;
    }
    // The change at the deadline rereads at once.
    notify.MountTableSignalled();
    EXPECT_FALSE(notify.ChangePending());
    EXPECT_EQ(FEvents.size(), 2u);

    // The next burst has a deadline of its own.
    FEvents.clear();
    FFiles.WriteMountInfo(Before);
    // The second burst starts at 6010, so its deadline is 7010: a signal at 7009 still waits, and
    // one at 7010 rereads and reports the two reverse events.
    now += 10;
    notify.MountTableSignalled();
    EXPECT_TRUE(notify.ChangePending());
    EXPECT_EQ(notify.PendingRereadWait(), 150);
    EXPECT_TRUE(FEvents.empty());
    now += 999;
    notify.MountTableSignalled();
    EXPECT_TRUE(FEvents.empty());
    now += 1;
    notify.MountTableSignalled();
    EXPECT_EQ(FEvents.size(), 2u);
}

// Runs notifications through the repeat test: each row is the sequence and
// the number of handler calls it gives.
TEST(NotifierDispatch, OnlyTheImmediatelyPrecedingNotificationIsARepeat)
{
    using N = std::pair<uint32_t, std::string>;
    constexpr uint32_t Add = TSHChangeNotify::SHCNE_DRIVEADD;
    constexpr uint32_t Removed = TSHChangeNotify::SHCNE_DRIVEREMOVED;
    constexpr uint32_t Create = TSHChangeNotify::SHCNE_CREATE; // no handler assigned
    // A repeat is only the same id and path right after each other: a removal between, another
    // path between or a difference in case breaks it; a Create with no handler between does not,
    // nor does the interrupt bit on the second add.
    const struct
    {
        std::vector<N> Sequence;
        int Calls;
    } rows[] = {
        {{{Add, "/media/e"}, {Add, "/media/e"}}, 1},
        {{{Add, "/media/e"}, {Removed, "/media/e"}, {Add, "/media/e"}}, 3},
        {{{Add, "/a"}, {Add, "/b"}, {Add, "/a"}}, 3},
        {{{Add, "/media/e"}, {Add, "/MEDIA/E"}}, 2}, // paths compare exactly
        {{{Add, "/a"}, {Create, "/x"}, {Add, "/a"}}, 1},
        {{{Add, "/a"}, {Add | TSHChangeNotify::SHCNE_INTERRUPT, "/a"}}, 1},
    };
    for (size_t r = 0; r < std::size(rows); ++r) {
        SCOPED_TRACE(r);
        // A notifier of its own for each row, so no repeat carries over from the row before.
        TSHChangeNotify notify;
        int calls = 0;
        notify.OnDriveAdd = [&](TSHChangeNotify*, uint32_t flags, const std::string&) {
            EXPECT_EQ(flags, Add);
            ++calls;
        };
        notify.OnDriveRemoved = [&](TSHChangeNotify*, uint32_t, const std::string&) { ++calls; };
        for (const auto& [id, path] : rows[r].Sequence)
            notify.Notify(id, path);
        EXPECT_EQ(calls, rows[r].Calls);
    }
}

TEST(NotifierDispatch, TextCaseAndTwoPathEvents)
{
    TSHChangeNotify notify;
    std::vector<std::string> got;
    notify.OnRenameItem = [&](TSHChangeNotify*, uint32_t flags, const std::string& a, const std::string& b) {
        // The interrupt bit given to Notify is not in the flags that the handler receives.
        EXPECT_EQ(flags, TSHChangeNotify::SHCNE_RENAMEITEM);
        got = {a, b};
    };
    // TextCase is applied to both paths of a two-path event before the handler gets them.
    notify.TextCase = TSHChangeNotify::tcLowercase;
    EXPECT_TRUE(notify.Notify(TSHChangeNotify::SHCNE_RENAMEITEM | TSHChangeNotify::SHCNE_INTERRUPT,
                              "/A/X\xc3\x84", "/A/Y"));
    EXPECT_EQ(got, (std::vector<std::string>{"/a/x\xc3\x84", "/a/y"})) << "only ASCII letters change";
    notify.TextCase = TSHChangeNotify::tcUppercase;
    // Notify's result tells whether a handler took the event: true for both renames here, false
    // for the two calls below.
    EXPECT_TRUE(notify.Notify(TSHChangeNotify::SHCNE_RENAMEITEM, "/a/z", "/a/w"));
    EXPECT_EQ(got, (std::vector<std::string>{"/A/Z", "/A/W"}));
    EXPECT_FALSE(notify.Notify(TSHChangeNotify::SHCNE_UPDATEDIR, "/x")) << "unassigned";
    EXPECT_FALSE(notify.Notify(0x40000, "/x")) << "no event of that bit";
}

// An id with a name gives that name, 0x7FFFFFFF gives the all-events name, and 0x3, which matches
// no single name, gives eight zero-padded hex digits.
TEST(NotifierDispatch, EventNames)
{
    EXPECT_EQ(TSHChangeNotify::EventIdToStr(TSHChangeNotify::SHCNE_DRIVEADD), "SHCNE_DRIVEADD");
    EXPECT_EQ(TSHChangeNotify::EventIdToStr(0x7FFFFFFF), "SHCNE_ALLEVENTS");
    EXPECT_EQ(TSHChangeNotify::EventIdToStr(0x40000), "SHCNE_FREESPACE");
    EXPECT_EQ(TSHChangeNotify::EventIdToStr(0x3), "00000003");
}

// Waits in the event loop until APredicate holds or the deadline passes.
bool WaitFor(const std::function<bool()>& APredicate, int AMilliseconds)
{
    // The predicate is checked before each wait, so one that already holds returns at once; each
    // round waits for events at most 50 ms before the predicate and the deadline are checked
    // again.
    QDeadlineTimer deadline(AMilliseconds);
    while (!APredicate()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// A real mount and unmount, seen through the kernel's POLLPRI on mountinfo.
TEST(NotifierKernel, TmpfsMountAndUnmountAreSeen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string point = dir.path().toStdString();
    TSHChangeNotify notify;
    TEvents events;
    notify.OnDriveAdd = [&](TSHChangeNotify*, uint32_t flags, const std::string& path) {
        events.emplace_back(flags, path);
    };
    notify.OnDriveRemoved = notify.OnDriveAdd;
    notify.Execute();
    // With no readable table, or where mounting is refused, as without the privilege for it, the
    // test is skipped and not failed.
    if (!notify.IsWatching())
        GTEST_SKIP() << "no mount table";
    if (::mount("quorvex-test", point.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mount not permitted: " << std::strerror(errno);
    // Never leave the mount behind when a check fails.
    struct TUnmount
    {
        std::string Point;
        bool Done = false;
        // Detaches the mount on any exit before the test's own unmount; Done is set once that
        // unmount succeeds, so it is not done twice.
        ~TUnmount()
        {
            if (!Done)
                ::umount2(Point.c_str(), MNT_DETACH);
        }
    } guard{point};

    // seen(id) builds a predicate that looks for that event at exactly the temporary folder's
    // path, so events of other mounts do not count.
    const auto seen = [&](uint32_t id) {
        return [&events, &point, id] {
            for (const auto& e : events)
                if (e == std::make_pair(id, point))
                    return true;
            return false;
        };
    };
    // The two delays are only printed; what is checked is that each event arrives within 5 seconds
    // under the notifier's default settle times.
    QElapsedTimer clock;
    clock.start();
    const bool added = WaitFor(seen(TSHChangeNotify::SHCNE_DRIVEADD), 5000);
    const qint64 addMs = clock.elapsed();
    clock.restart();
    // MNT_DETACH unmounts lazily, so a folder still in use does not make the unmount fail.
    const int unmounted = ::umount2(point.c_str(), MNT_DETACH);
    ASSERT_EQ(unmounted, 0) << std::strerror(errno);
    guard.Done = true;
    const bool removed = WaitFor(seen(TSHChangeNotify::SHCNE_DRIVEREMOVED), 5000);
    std::printf("tmpfs seen added after %lld ms, removed after %lld ms\n", static_cast<long long>(addMs),
                static_cast<long long>(clock.elapsed()));
    EXPECT_TRUE(added);
    EXPECT_TRUE(removed);
}

// A mount that comes and goes within the settle time gives no events: the
// reread after the burst sees the table as it was.
TEST(NotifierKernel, AMountGoneWithinTheSettleTimeIsNotReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string point = dir.path().toStdString();
    TSHChangeNotify notify;
    int events = 0;
    // Other programs (or tests run beside this one) may mount at the same time.
    notify.OnDriveAdd = [&](TSHChangeNotify*, uint32_t, const std::string& path) { events += path == point; };
    notify.OnDriveRemoved = notify.OnDriveAdd;
    notify.SetSettleInterval(3600 * 1000); // the test rereads itself
    notify.SetMaxSettleDelay(3600 * 1000);
    notify.Execute();
    if (!notify.IsWatching())
        GTEST_SKIP() << "no mount table";
    if (::mount("quorvex-test", point.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mount not permitted: " << std::strerror(errno);
    const bool unmounted = ::umount2(point.c_str(), MNT_DETACH) == 0;
    ASSERT_TRUE(unmounted) << std::strerror(errno);
    // ChangePending shows that the kernel's signal has come, while the hour-long settle keeps the
    // reread from running on its own.
    ASSERT_TRUE(WaitFor([&] { return notify.ChangePending(); }, 5000));
    EXPECT_EQ(events, 0);
    // The manual reread finds the table as it was at Execute, so the comparison reports nothing.
    notify.CheckMountTable();
    EXPECT_EQ(events, 0);
}

} // namespace
