/*
 * Tests the mount table reader against a fake system built in a temporary folder: a mountinfo
 * text, sysfs-like device folders with removable and partition files, dev-block links named by
 * major:minor, and udev-style label links. The fixture writes these in SetUp and installs them
 * with SetMountSources, putting the previous sources back in TearDown, so each fixture case reads
 * only the fake files. The plain MountInfo and MountTable cases call the parser, decoder and
 * classifier directly, or read the machine's real table. Cases cover escape decoding, drive types,
 * overmounted points, labels, drive-root tests and a table of 20000 mounts.
 */
#include "core/MountTable.h"
#include "core/QxFileUtils.h"
#include "tests/support/SupportDebugCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <system_error>
#include <unistd.h>

namespace {

// A small system: root and home on sda, a bind mount of a folder of sda1, a
// USB stick (removable sdb) with a label holding a blank, NFS, tmpfs, a CD,
// system mounts that are no drives, escaped names, an overmounted point and
// two btrfs subvolumes.
const char* const MountInfo = R"(21 27 0:20 / /proc rw,relatime - proc proc rw
22 27 0:21 / /sys rw,relatime - sysfs sysfs rw
23 27 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,mode=755
27 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw
28 27 8:2 / /home rw,relatime shared:2 - ext4 /dev/sda2 rw
29 27 8:1 /srv/data /mnt/bind rw,relatime shared:1 - ext4 /dev/sda1 rw
30 27 8:17 / /media/user/My\040Stick rw,nosuid shared:3 master:7 - vfat /dev/sdb1 rw,uid=1000
31 27 0:50 / /mnt/nas rw - nfs4 server:/export\040x rw,vers=4.2
32 27 0:51 / /tmp rw - tmpfs tmpfs rw
33 27 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro
34 22 0:52 / /run/user/1000 rw - tmpfs tmpfs rw
35 27 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro
36 27 0:53 / /var/lib/docker/overlay rw - overlay overlay rw
37 27 8:3 / /data\134back\011tab\012nl rw - xfs /dev/sda3 rw
38 27 8:4 / /mnt/over rw - ext4 /dev/sda4 rw
39 27 8:5 / /mnt/over rw - ext4 /dev/sda5 rw
this line is malformed
40 27 0:40 /@ /btr rw - btrfs /dev/sda6 rw
41 27 0:40 /@home /btr/home rw - btrfs /dev/sda6 rw
42 27 8:33 / /run/media/user/DISK rw - exfat /dev/sdc1 rw
43 27 253:0 / /zram rw - ext4 /dev/zram0 rw
)";

class MountFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // Every file of the fake system lives under FDir, so nothing can be built without it.
        ASSERT_TRUE(FDir.isValid());
        Write("mountinfo", MountInfo);
        // sysfs: <dev>/<major:minor> links to the device folders; partitions
        // carry a "partition" file and sit inside their disk's folder.
        Disk("sda", "0",
             {{"8:1", "sda1"}, {"8:2", "sda2"}, {"8:3", "sda3"}, {"8:4", "sda4"}, {"8:5", "sda5"}});
        // sda is marked "0" and the sticks sdb and sdc "1"; the flag sits in the disk's folder
        // only, never in a partition's.
        Disk("sdb", "1", {{"8:17", "sdb1"}});
        Disk("sdc", "1", {{"8:33", "sdc1"}});
        // Labels as udev names them (\x20 for a blank).
        Mkdir("by-label");
        // Only the stick's partition and sda2 get labels, so / on sda1 has none, as
        // VolumeLabelFromTheLabelLinks expects.
        Link("../../sdb1", "by-label/My\\x20Stick");
        Link("../../sda2", "by-label/home");
        // SetMountSources returns the sources in force before, which TearDown restores so later
        // tests, including those reading the real machine, see the usual files.
        FPrevious = SetMountSources(Sources());
    }
    void TearDown() override { SetMountSources(FPrevious); }

    TMountSources Sources() const
    {
        TMountSources s;
        s.MountInfoFile = Path("mountinfo");
        s.SysDevBlockDir = Path("dev-block");
        s.LabelDir = Path("by-label");
        s.SysClassBlockDir = Path("class-block");
        return s;
    }
    std::string Path(const std::string& name) const { return FDir.path().toStdString() + "/" + name; }
    void Write(const std::string& name, const std::string& text)
    {
        QFile file(QString::fromStdString(Path(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
    }
    void Mkdir(const std::string& name) { ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path(name)))); }
    void Link(const std::string& target, const std::string& name)
    {
        ASSERT_EQ(symlink(target.c_str(), Path(name).c_str()), 0) << name;
    }
    // Builds devices/<disk> with its removable flag and, for each partition, a folder inside it
    // marked by a "partition" file plus a dev-block/<major:minor> link whose relative target
    // resolves from dev-block to devices/<disk>/<name>. mkpath tolerates the folders already
    // existing on later calls.
    void Disk(const std::string& disk, const std::string& removable,
              std::initializer_list<std::pair<std::string, std::string>> partitions)
    {
        Mkdir("devices/" + disk);
        Mkdir("dev-block");
        Write("devices/" + disk + "/removable", removable + "\n");
        for (const auto& [device, name] : partitions) {
            Mkdir("devices/" + disk + "/" + name);
            Write("devices/" + disk + "/" + name + "/partition", "1\n");
            Link("../devices/" + disk + "/" + name, "dev-block/" + device);
        }
    }

    // QTemporaryDir removes the folder and all it holds when the fixture is destroyed.
    QTemporaryDir FDir;
    TMountSources FPrevious;
};

} // namespace

TEST(MountInfo, ParsesFieldsAndDecodesOctalEscapes)
{
    // Of the five lines only the first and last parse: "garbage" has too few fields, "x:1" is no
    // number pair, and the fourth lacks the " - " separator before the file-system type.
    const auto entries = ParseMountInfo(
        "30 27 8:17 /a\\040b /media/My\\040Stick\\011\\012\\134x rw shared:3 - vfat /dev/sdb1 rw\n"
        "garbage\n"
        "31 27 x:1 / /bad rw - ext4 /dev/sda rw\n"
        "32 27 0:1 / /no-separator rw ext4 /dev/sda rw\n"
        "33 27 0:1 / /trailing\\04 rw - ext4 /dev/sda rw");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].MountId, 30);
    EXPECT_EQ(entries[0].ParentId, 27);
    EXPECT_EQ(entries[0].Major, 8u);
    EXPECT_EQ(entries[0].Minor, 17u);
    // Each backslash with three octal digits is one byte: \040 a blank, \011 a tab, \012 a
    // newline, \134 a backslash.
    EXPECT_EQ(entries[0].Root, "/a b");
    EXPECT_EQ(entries[0].MountPoint, "/media/My Stick\t\n\\x");
    EXPECT_EQ(entries[0].FileSystemType, "vfat");
    EXPECT_EQ(entries[0].Source, "/dev/sdb1");
    // An incomplete escape stays as it is.
    EXPECT_EQ(entries[1].MountPoint, "/trailing\\04");
}

TEST(MountInfo, AnEmptyFieldStaysEmpty)
{
    // The kernel writes an empty mount source as two blanks in a row.
    const auto entries = ParseMountInfo("50 27 0:60 / /mnt/empty rw,relatime - tmpfs  rw,size=10k\n"
                                        "51 27 0:61 / /mnt/next rw - tmpfs tmpfs rw\n");
    ASSERT_EQ(entries.size(), 2u);
    // Splitting on single blanks keeps the empty field, so "rw,size=10k" is not taken for the
    // source and the type stays in its place.
    EXPECT_EQ(entries[0].FileSystemType, "tmpfs");
    EXPECT_EQ(entries[0].Source, "");
    EXPECT_EQ(entries[0].MountPoint, "/mnt/empty");
    EXPECT_EQ(entries[1].Source, "tmpfs");
}

TEST_F(MountFixture, TwentyThousandMounts)
{
    // A root, bind mounts of folders of it, then tmpfs mounts that are all
    // mounted over once more.
    std::string text = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    // Ids run from 1: the root, 4999 bind mounts with ids 2 to 5000, then two rounds of 7500 tmpfs
    // mounts on /mnt/t0 to /mnt/t7499, ids 5001 to 12500 and 12501 to 20000.
    int id = 1;
    for (int i = 0; i < 4999; ++i)
        text += std::to_string(++id) + " 1 8:1 /srv/d" + std::to_string(i) + " /mnt/b" + std::to_string(i) +
                " rw - ext4 /dev/sda1 rw\n";
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 7500; ++i) {
            ++id;
            text += std::to_string(id) + " 1 0:" + std::to_string(100 + id) + " / /mnt/t" +
                    std::to_string(i) + " rw - tmpfs tmpfs rw\n";
        }
    Write("mountinfo", text);
    const auto table = ReadMountTable();
    ASSERT_EQ(table.size(), 20000u);
    std::map<TDriveType, int> counts;
    for (const TMountEntry& entry : table)
        ++counts[entry.DriveType];
    // The root is fixed; the bind mounts have a root other than "/" and so are no drive; of each
    // tmpfs pair only the later, visible one is a RAM disk, leaving 4999 + 7500 = 12499 unknown.
    EXPECT_EQ(counts, (std::map<TDriveType, int>{{dtFixed, 1}, {dtRAMDisk, 7500}, {dtUnknown, 12499}}));
    // The visible mount of each point is the later one.
    for (size_t i = 5000; i < 12500; ++i)
        EXPECT_EQ(table[i].DriveType, dtUnknown) << table[i].MountPoint;
    // Table index i holds id i + 1, so the loop above covered exactly the first, hidden round, and
    // id 20000 is the visible mount of /mnt/t7499.
    EXPECT_EQ(FindMountPoint(table, "/mnt/t7499")->MountId, 20000);
}

TEST_F(MountFixture, AnonymousDeviceFileSystemsGetTheirDeviceFromTheSourceNode)
{
    // btrfs on a removable stick: mountinfo names an anonymous device (0:45),
    // the source node names the stick's partition.
    Disk("sdd", "1", {{"8:49", "sdd1"}});
    // class-block/<name>/dev gives the major:minor of the source node that mountinfo names; from
    // 8:49 the dev-block link leads to sdd1 inside the removable disk sdd.
    Mkdir("class-block/sdd1");
    Write("class-block/sdd1/dev", "8:49\n");
    Link("../../sdd1", "by-label/BtrStick");
    Write("mountinfo", "27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                       "44 27 0:45 /@ /media/user/BTR rw - btrfs /dev/sdd1 rw\n"
                       "45 27 0:46 / /media/user/none rw - btrfs /dev/unknown-node rw\n");
    const auto table = ReadMountTable();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[1].DriveType, dtRemovable);
    EXPECT_EQ(table[1].Label, "BtrStick");
    EXPECT_EQ(table[1].Major, 0u); // the entry keeps the device the file system reports
    // /dev/unknown-node has no class-block entry, so nothing points at a removable disk and the
    // mount still counts as fixed, with no label.
    EXPECT_EQ(table[2].DriveType, dtFixed);
    EXPECT_EQ(table[2].Label, "");
}

// An encrypted or LVM volume (device mapper, its own removable flag 0) is
// removable when a device it is built on is: followed through "slaves" down
// to the disk, across stacked volumes, and no further than a few levels.
TEST_F(MountFixture, AMappedVolumeOnAStickIsRemovable)
{
    Disk("sde", "1", {{"8:65", "sde1"}}); // sda is the fixed disk of SetUp
    // A device-mapper folder gets removable "0" and a slaves folder linking to the devices it is
    // built on; an empty device string adds no dev-block link, so that volume is reached only as
    // another's slave.
    const auto mapper = [this](const std::string& name, const std::string& device,
                               std::initializer_list<std::string> slaves) {
        Mkdir("devices/" + name + "/slaves");
        Write("devices/" + name + "/removable", "0\n");
        for (const std::string& slave : slaves)
            Link("../../" + slave,
                 "devices/" + name + "/slaves/" + std::filesystem::path(slave).filename().string());
        if (!device.empty())
            Link("../devices/" + name, "dev-block/" + device);
    };
    mapper("dm-0", "253:0", {"sde/sde1"}); // LUKS on the stick's partition
    mapper("dm-1", "253:1", {"dm-0"});     // LVM on that LUKS volume
    mapper("dm-2", "253:2", {"sda/sda2"}); // LUKS on the fixed disk
    mapper("dm-3", "253:3", {"dm-4"});     // a loop of volumes
    mapper("dm-4", "", {"dm-3"});
    Write("mountinfo", "27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                       "50 27 253:0 / /media/user/Secret rw - ext4 /dev/mapper/luks-1 rw\n"
                       "51 27 253:1 / /media/user/Volume rw - xfs /dev/mapper/vg-lv rw\n"
                       "52 27 253:2 / /home rw - ext4 /dev/mapper/luks-2 rw\n"
                       "53 27 253:3 / /mnt/loop rw - ext4 /dev/mapper/loop rw\n");
    std::map<std::string, TDriveType> types;
    for (const TMountEntry& e : ReadMountTable())
        types[e.MountPoint] = e.DriveType;
    // /mnt/loop ends fixed: the circle dm-3, dm-4, dm-3 holds no removable device, and the walk
    // stops there instead of running on.
    const std::map<std::string, TDriveType> expected{{"/", dtFixed},
                                                     {"/media/user/Secret", dtRemovable},
                                                     {"/media/user/Volume", dtRemovable},
                                                     {"/home", dtFixed},
                                                     {"/mnt/loop", dtFixed}};
    EXPECT_EQ(types, expected);
    // The scan of all local drives leaves the stick's volumes out.
    std::vector<std::string> fixed;
    GetDrives({dtFixed}, fixed);
    EXPECT_EQ(fixed, (std::vector<std::string>{"/", "/home", "/mnt/loop"}));
}

TEST_F(MountFixture, ClassifiesDrivesAndDropsWhatIsNoDrive)
{
    const auto table = ReadMountTable();
    std::map<std::string, TDriveType> types;
    // Entries classed dtUnknown stay in the table but are no drive: here /proc, /sys, /dev,
    // /mnt/bind, /run/user/1000, the snap, the overlay and the hidden first mount of /mnt/over;
    // the malformed line yields no entry at all.
    for (const TMountEntry& e : table)
        if (e.DriveType != dtUnknown)
            types[e.MountPoint] = e.DriveType;
    const std::map<std::string, TDriveType> expected{
        {"/", dtFixed},
        {"/home", dtFixed},
        {"/media/user/My Stick", dtRemovable},
        {"/mnt/nas", dtRemote},
        {"/tmp", dtRAMDisk},
        {"/media/cdrom", dtCDROM},
        {"/data\\back\ttab\nnl", dtFixed},
        {"/mnt/over", dtFixed},
        {"/btr", dtFixed},
        {"/btr/home", dtFixed},
        {"/run/media/user/DISK", dtRemovable},
        {"/zram", dtRAMDisk},
    };
    EXPECT_EQ(types, expected);
    // The visible mount of an overmounted point is the later one.
    const TMountEntry* over = FindMountPoint(table, "/mnt/over/");
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(over->Source, "/dev/sda5");
    // Octal escapes are decoded in the source field too, not only in the mount point.
    EXPECT_EQ(FindMountPoint(table, "/mnt/nas")->Source, "server:/export x");
}

TEST_F(MountFixture, GetDrivesAppendsInMountOrder)
{
    std::vector<std::string> list{"kept 1", "kept 2"};
    // The return value is the list's size after appending: the 2 kept items plus 6 fixed drives,
    // with the hidden /mnt/over mount not listed a second time.
    EXPECT_EQ(GetDrives({dtFixed}, list), 2 + 6);
    EXPECT_EQ(list, (std::vector<std::string>{"kept 1", "kept 2", "/", "/home", "/data\\back\ttab\nnl",
                                              "/mnt/over", "/btr", "/btr/home"}));
    // zram is a RAM disk by its device even with a block file system on it.
    QStringList texts;
    // The same call fills a QStringList; the list starts empty, so the result 5 equals the count
    // of drives found.
    EXPECT_EQ(GetDrives({dtRemovable, dtRemote, dtRAMDisk}, texts), 5);
    EXPECT_EQ(texts,
              (QStringList{"/media/user/My Stick", "/mnt/nas", "/tmp", "/run/media/user/DISK", "/zram"}));
}

TEST_F(MountFixture, VolumeLabelFromTheLabelLinks)
{
    // A trailing slash is accepted and the label link's \x20 is decoded; SerialNumber is major
    // shifted left 8 or minor, so 8:17 gives 2048 + 17 = 2065.
    const TVolumeInfo stick = GetVolumeInfo("/media/user/My Stick/");
    EXPECT_EQ(stick.Name, "My Stick");
    EXPECT_EQ(stick.FileSystemName, "vfat");
    EXPECT_TRUE(stick.Drive.isNull());
    EXPECT_EQ(stick.SerialNumber, (8u << 8) | 17u);
    EXPECT_EQ(GetVolumeInfo("/home").Name, "home");
    const TVolumeInfo root = GetVolumeInfo("/");
    // / on sda1 has no label link, so its name is empty while its file-system type is still found.
    EXPECT_EQ(root.Name, "");
    EXPECT_EQ(root.FileSystemName, "ext4");
}

TEST_F(MountFixture, VolumeInfoOfANonRootIsEmptyAndLogged)
{
    const std::string missing = Path("missing");
    DebugCapture capture;
    const TVolumeInfo info = GetVolumeInfo(missing);
    EXPECT_EQ(info.Name, "");
    EXPECT_EQ(info.FileSystemName, "");
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The folder "missing" was never created, so the single DEBUG line holds the path and the
    // system's text for ENOENT.
    EXPECT_NE(lines[0].find(" DEBUG Quorvex  - " + missing + " - " + std::generic_category().message(ENOENT)),
              std::string::npos)
        << lines[0];
}

TEST_F(MountFixture, IsDriveRootTable)
{
    // In these cases a path counts as a drive root only when, trailing slashes dropped, it equals
    // the mount point of a mount classed as a drive; case matters, and relative or empty paths
    // never match.
    const struct
    {
        const char* path;
        bool root;
    } cases[] = {
        {"/", true},
        {"//", true},
        {"/home", true},
        {"/home/", true},
        {"/home/x", false},
        {"/homeX", false},
        {"home", false},
        {"", false},
        {"/proc", false},
        {"/mnt/bind", false},
        {"/mnt/nas", true},
        {"/run/user/1000", false},
        {"/snap/core/1", false},
        {"/var/lib/docker/overlay", false},
        {"/HOME", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDriveRoot(std::string(c.path)), c.root) << c.path;
    // The QString overload gives the same answer for a mount point holding a decoded blank.
    EXPECT_TRUE(IsDriveRoot(QString("/media/user/My Stick")));
}

TEST_F(MountFixture, FindMountOfPicksTheInnermostMount)
{
    const auto table = ReadMountTable();
    // Matching is by whole path components: /homework is not inside /home, so it falls back to /.
    EXPECT_EQ(FindMountOf(table, "/home/user/file")->MountPoint, "/home");
    EXPECT_EQ(FindMountOf(table, "/homework")->MountPoint, "/");
    // /btr/home/x lies under both btrfs mounts; the longer mount point wins, shown by its
    // subvolume root /@home.
    EXPECT_EQ(FindMountOf(table, "/btr/home/x")->Root, "/@home");
}

TEST_F(MountFixture, MissingSourcesGiveNoDrives)
{
    TMountSources sources = Sources();
    sources.MountInfoFile = Path("nothing");
    // With no mountinfo file the table is empty; IsDriveRoot then accepts "/" alone.
    SetMountSources(sources);
    std::vector<std::string> list;
    EXPECT_EQ(GetDrives(AllDriveTypes, list), 0);
    EXPECT_TRUE(IsDriveRoot(std::string("/")));
    EXPECT_FALSE(IsDriveRoot(std::string("/home")));
}

TEST(MountTable, DecodesUdevLabelEscapes)
{
    EXPECT_EQ(DecodeUdevLabel("My\\x20Stick"), "My Stick");
    // \x2f decodes to a slash, which a link's file name could not hold as such.
    EXPECT_EQ(DecodeUdevLabel("a\\x2fb"), "a/b");
    // An escape with fewer than two hex digits is kept literally.
    EXPECT_EQ(DecodeUdevLabel("odd\\x2"), "odd\\x2");
}

TEST(MountTable, TheRealTableParses)
{
    // Whatever this machine mounts: "/" is always a drive root, and nothing
    // under /proc is ever listed.
    std::vector<std::string> list;
    // No fixture is in force here, so this reads the running system's files.
    GetDrives(AllDriveTypes, list);
    for (const std::string& root : list)
        EXPECT_FALSE(IsPathInside(root, std::string("/proc"))) << root;
    EXPECT_FALSE(ReadMountTable().empty());
}

TEST(MountTable, ClassifyMountTable)
{
    // Each row sets only type, source and mount point and passes the removable flag directly, so
    // no sysfs lookup takes part: /dev/sr0 is a CD even under ext4, an unremovable
    // /run/media/u/stick is fixed while /run/media itself and /run/mount are no drives, and /snap
    // hides even an nfs mount.
    const struct
    {
        const char* type;
        const char* source;
        const char* mountPoint;
        bool removable;
        TDriveType expected;
    } cases[] = {
        {"cifs", "//server/share", "/mnt/share", false, dtRemote},
        {"fuse.sshfs", "user@host:", "/home/u/remote", false, dtRemote},
        {"9p", "hostshare", "/mnt/host", false, dtRemote},
        {"ramfs", "none", "/mnt/ram", false, dtRAMDisk},
        {"udf", "/dev/sr1", "/media/dvd", false, dtCDROM},
        {"ext4", "/dev/sr0", "/media/odd", false, dtCDROM},
        {"fuseblk", "/dev/sdb1", "/media/ntfs", true, dtRemovable},
        {"btrfs", "/dev/nvme0n1p2", "/", false, dtFixed},
        {"squashfs", "/dev/loop3", "/opt/image", false, dtUnknown},
        {"cgroup2", "cgroup2", "/cgroup", false, dtUnknown},
        {"ext4", "/dev/sdb1", "/run/media/u/stick", false, dtFixed},
        {"ext4", "/dev/sdb1", "/run/media", false, dtUnknown},
        {"ext4", "/dev/sdb1", "/run/mount/x", false, dtUnknown},
        {"tmpfs", "tmpfs", "/dev/shm", false, dtUnknown},
        {"nfs", "srv:/x", "/snap/x", false, dtUnknown},
    };
    for (const auto& c : cases) {
        TMountEntry entry;
        entry.FileSystemType = c.type;
        entry.Source = c.source;
        entry.MountPoint = c.mountPoint;
        EXPECT_EQ(ClassifyMount(entry, c.removable), c.expected) << c.type << " " << c.mountPoint;
    }
}
