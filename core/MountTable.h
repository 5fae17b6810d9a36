#pragma once

#include "core/QxFileUtils.h"

#include <string>
#include <string_view>
#include <vector>

// The mount table: the one parser of /proc/self/mountinfo and the drive
// classification every caller shares (drive list, volume facts, drive-root
// test, the drive-change watcher, the scanner's mount-point test).

// Where the mount table and the facts about its devices come from. Tests
// point these at fixture files.
struct TMountSources
{
    std::string MountInfoFile = "/proc/self/mountinfo";
    // <dir>/<major>:<minor> is the sysfs folder of a block device; its (or,
    // for a partition, its disk's) "removable" file says 1 for removable media.
    // A device-mapper volume lists the devices it is built on in "slaves".
    std::string SysDevBlockDir = "/sys/dev/block";
    // <dir>/<name>/dev holds "major:minor" of the block device of that kernel
    // name: the device of a file system on an anonymous device (btrfs), whose
    // mountinfo line names the device only as its source node.
    std::string SysClassBlockDir = "/sys/class/block";
    // Links named after volume labels (udev's \xHH escapes) to device nodes.
    std::string LabelDir = "/dev/disk/by-label";
};

// Replaces the sources used by ReadMountTable(); returns the previous ones.
TMountSources SetMountSources(TMountSources sources);
TMountSources MountSources();

struct TMountEntry
{
    int MountId = 0;
    int ParentId = 0;
    unsigned Major = 0;
    unsigned Minor = 0;
    std::string Root;       // the mounted folder of its file system ("/" unless a bind mount or subvolume)
    std::string MountPoint; // decoded
    std::string FileSystemType;
    std::string Source;               // decoded ("/dev/sda1", "server:/export", "tmpfs")
    TDriveType DriveType = dtUnknown; // dtUnknown: not a drive, never listed
    std::string Label;                // volume label, empty when none is known
};

// Parses mountinfo text: one entry per well-formed line, in order; malformed
// lines are skipped. Fields are separated by single blanks: an empty field
// (such as an empty mount source) reads as empty. Decodes the octal escapes
// \040 \011 \012 \134 (any \ooo).
// Leaves DriveType and Label unset.
std::vector<TMountEntry> ParseMountInfo(std::string_view text);

// The drive type of one parsed entry by its file-system type, source and
// mount point; removable is whether its disk reports removable media.
TDriveType ClassifyMount(const TMountEntry& entry, bool removable);

// Reads, parses and classifies the mount table from sources: every entry, with
// DriveType (bind-mount repeats and entries hidden by a later mount on the same
// point are dtUnknown) and Label filled. An unreadable table gives an empty list.
// Linear in the number of mounts (apart from the sorted lookups).
std::vector<TMountEntry> ReadMountTable(const TMountSources& sources);
std::vector<TMountEntry> ReadMountTable();

// The entry whose mount point is path (trailing "/" ignored) and that is
// visible (the last mount on that point); nullptr when none.
const TMountEntry* FindMountPoint(const std::vector<TMountEntry>& table, const std::string& path);

// The visible entry of the file system holding path: the one with the
// longest mount point that path is inside; nullptr when none.
const TMountEntry* FindMountOf(const std::vector<TMountEntry>& table, const std::string& path);

// Decodes udev's \xHH escapes of a /dev/disk/by-label link name.
std::string DecodeUdevLabel(std::string_view name);
