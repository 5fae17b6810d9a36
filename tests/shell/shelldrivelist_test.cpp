/*
 * Checks that the drive list turns a mount table into drives. The fixture lays out two disks,
 * their labels and a mountinfo text. Each test refreshes a TShellDriveList from them and reads the
 * drives back by index or by mount point. Together the tests pin which mounts count as drives, the
 * order the drives keep, how mount kinds reduce to fewer kinds, how display names are built or
 * replaced, and what a refresh leaves behind after a name lookup fails.
 */
#include "shell/ShellDriveList.h"
#include "tests/support/SupportMountFixture.h"
#include "tests/support/SupportQStringPrinter.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Root and home on a fixed disk (home labelled), a labelled USB stick, NFS,
// tmpfs, a CD, and mounts that are no drives: pseudo file systems, a
// bind-mount repeat, system tmpfs under /run, a snap and an overlay.
const char* const MachineMounts = R"(21 27 0:20 / /proc rw - proc proc rw
22 27 0:21 / /sys rw - sysfs sysfs rw
27 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw
28 27 8:2 / /home rw shared:2 - ext4 /dev/sda2 rw
29 27 8:1 /srv /mnt/bind rw shared:1 - ext4 /dev/sda1 rw
30 27 8:17 / /media/user/My\040Stick rw - vfat /dev/sdb1 rw
31 27 0:50 / /mnt/nas rw - nfs4 server:/export rw
32 27 0:51 / /tmp rw - tmpfs tmpfs rw
33 27 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro
34 22 0:52 / /run/user/1000 rw - tmpfs tmpfs rw
35 27 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro
36 27 0:53 / /var/lib/docker/overlay rw - overlay overlay rw
)";

class DriveListTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The boolean marks the disk removable, so sdb1 becomes the removable stick while sda's
        // partitions stay fixed; each pair ties a major:minor number in the mount table to a
        // partition name.
        FFiles.Disk("sda", false, {{"8:1", "sda1"}, {"8:2", "sda2"}});
        FFiles.Disk("sdb", true, {{"8:17", "sdb1"}});
        // The label is given with a space escaped as \x20; the expected display name reads "My
        // Stick", so the list decodes it.
        FFiles.Label("My\\x20Stick", "sdb1");
        FFiles.Label("home", "sda2");
        FFiles.WriteMountInfo(MachineMounts);
    }
    TMountFixtureFiles FFiles;
};

struct TExpectedDrive
{
    std::string Path;
    TDriveType Type;
    TDriveType MountType;
    QString DisplayName;
};

TEST_F(DriveListTest, ListsDrivesInMountOrderReducedToThreeKinds)
{
    TShellDriveList list;
    // Twelve mounts give six drives: proc, sysfs, the bind repeat of sda1 at /mnt/bind, the tmpfs
    // under /run, the snap and the overlay are left out, and the rest keep table order.
    ASSERT_EQ(list.RefreshDrives(), 6);
    // The \040 in the table's mount point comes out as a space; Type is the reduced kind, so nfs4
    // and tmpfs count as fixed and the CD as removable, while MountType keeps them apart.
    const TExpectedDrive expected[] = {
        {"/", dtFixed, dtFixed, "/"},
        {"/home", dtFixed, dtFixed, "home (/home)"},
        {"/media/user/My Stick", dtRemovable, dtRemovable, "My Stick (/media/user/My Stick)"},
        {"/mnt/nas", dtFixed, dtRemote, "/mnt/nas"},
        {"/tmp", dtFixed, dtRAMDisk, "/tmp"},
        {"/media/cdrom", dtRemovable, dtCDROM, "/media/cdrom"},
    };
    ASSERT_EQ(list.Count(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const TShellDrive& drive = list.GetItem(i);
        EXPECT_EQ(drive.Path(), expected[i].Path);
        EXPECT_EQ(drive.DriveType(), expected[i].Type);
        EXPECT_EQ(drive.MountType(), expected[i].MountType);
        EXPECT_EQ(drive.DisplayName(), expected[i].DisplayName);
        // The list gives no drive an icon.
        EXPECT_EQ(drive.IconIndex(), -1);
    }
}

TEST_F(DriveListTest, RefreshReplacesTheDrivesAndEmptyTableGivesNone)
{
    TShellDriveList list;
    ASSERT_EQ(list.RefreshDrives(), 6);
    FFiles.WriteMountInfo("27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                          "31 27 0:50 / /mnt/nas rw - nfs4 server:/export rw\n");
    // A refresh replaces the list rather than adding to it: two drives, not eight.
    ASSERT_EQ(list.RefreshDrives(), 2);
    EXPECT_EQ(list.GetItem(1).Path(), "/mnt/nas");
    FFiles.WriteMountInfo("21 27 0:20 / /proc rw - proc proc rw\n");
    // A table of pseudo file systems alone yields zero drives and an empty list.
    EXPECT_EQ(list.RefreshDrives(), 0);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(DriveListTest, IndexOfComparesMountPointsExactly)
{
    TShellDriveList list;
    list.RefreshDrives();
    EXPECT_EQ(list.IndexOf("/home"), 1);
    EXPECT_EQ(list.IndexOf("/media/user/My Stick"), 2);
    // Matching is case-sensitive, and a trailing slash finds nothing; GetItem checks its index, so
    // 6 with six drives and -1 both throw.
    EXPECT_EQ(list.IndexOf("/HOME"), -1);
    EXPECT_EQ(list.IndexOf("/home/"), -1);
    EXPECT_EQ(list.IndexOf(""), -1);
    EXPECT_THROW(list.GetItem(6), std::out_of_range);
    EXPECT_THROW(list.GetItem(-1), std::out_of_range);
}

TEST_F(DriveListTest, DisplayNamesComeFromTheInjectedFunction)
{
    TShellDriveList list;
    std::vector<std::string> asked;
    list.SetDisplayNameFunc([&](const TMountEntry& entry) {
        asked.push_back(entry.MountPoint);
        return QString::fromStdString("name of " + entry.MountPoint);
    });
    list.RefreshDrives();
    // The function is asked once per drive, six times, and not for the mounts that are left out.
    EXPECT_EQ(asked.size(), 6u);
    EXPECT_EQ(list.GetItem(3).DisplayName(), "name of /mnt/nas");
    // An empty function brings back the built-in naming, "label (mount point)" for the labelled
    // home.
    list.SetDisplayNameFunc({});
    list.RefreshDrives();
    EXPECT_EQ(list.GetItem(1).DisplayName(), "home (/home)");
}

TEST_F(DriveListTest, AFailingDisplayNameEndsTheRefreshKeepingEarlierDrives)
{
    TShellDriveList list;
    list.SetDisplayNameFunc([](const TMountEntry& entry) -> QString {
        if (entry.MountPoint == "/mnt/nas")
            throw std::runtime_error("no name");
        return QString();
    });
    // /mnt/nas is the fourth drive: the exception leaves the refresh, and the three drives named
    // before it stay in the list.
    EXPECT_THROW(list.RefreshDrives(), std::runtime_error);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetItem(2).Path(), "/media/user/My Stick");
}

TEST(DriveType, ReductionTable)
{
    const std::pair<TDriveType, TDriveType> table[] = {
        {dtUnknown, dtUnknown}, {dtRemovable, dtRemovable}, {dtFixed, dtFixed},
        {dtRemote, dtFixed},    {dtCDROM, dtRemovable},     {dtRAMDisk, dtFixed},
    };
    for (const auto& [mount, reduced] : table)
        EXPECT_EQ(ReduceDriveType(mount), reduced) << int(mount);
}

TEST(DriveDisplayName, LabelOnlyAtTheRootOfItsFileSystem)
{
    TMountEntry entry;
    entry.MountPoint = "/btr/home";
    // A root of "/" means the mount shows the top of its file system, the only case here where the
    // label is used.
    entry.Root = "/";
    EXPECT_EQ(DriveDisplayName(entry), "/btr/home");
    entry.Label = "data";
    EXPECT_EQ(DriveDisplayName(entry), "data (/btr/home)");
    // A subvolume shares its file system's label; it would name two drives alike.
    entry.Root = "/@home";
    EXPECT_EQ(DriveDisplayName(entry), "/btr/home");
    // A mount point that is not valid UTF-8 still gets a readable name.
    entry.Root = "/";
    entry.Label.clear();
    entry.MountPoint = "/media/\xff";
    EXPECT_FALSE(DriveDisplayName(entry).isEmpty());
    // Only the valid prefix is checked; how the bad byte is rendered is left open.
    EXPECT_TRUE(DriveDisplayName(entry).startsWith("/media/"));
}

} // namespace
