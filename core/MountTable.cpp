#include "core/MountTable.h"

#include "core/StringUtils.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

std::mutex& SourcesMutex()
{
    // Never destroyed, like the sources below.
    static auto* mutex = new std::mutex;
    return *mutex;
}

TMountSources& CurrentSources()
{
    // Never destroyed: a scan thread left behind in a file system that never
    // answered may ask for mounts while the process ends.
    static auto* sources = new TMountSources;
    return *sources;
}

// mountinfo writes blank, tab, line feed and backslash as \ooo.
std::string DecodeOctalEscapes(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && isOctal(text[i + 1]) && isOctal(text[i + 2]) &&
            isOctal(text[i + 3])) {
            const int value = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
            if (value <= 0xFF) {
                result.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        result.push_back(text[i]);
    }
    return result;
}

template <typename T> bool ParseNumber(std::string_view text, T& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Fields are separated by one blank each; an empty field (the kernel writes
// an empty mount source as two blanks in a row) stays an empty field.
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t end = line.find(' ', start);
        if (end == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
}

bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names)
        if (value == name)
            return true;
    return false;
}

bool IsRemoteFileSystem(std::string_view type)
{
    return IsOneOf(type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ncpfs", "afs", "ceph", "glusterfs",
                          "lustre", "davfs", "fuse.sshfs", "fuse.rclone", "fuse.davfs2", "fuse.s3fs",
                          "fuse.glusterfs", "fuse.gvfsd-fuse"});
}

bool IsBlockFileSystem(std::string_view type)
{
    return IsOneOf(type,
                   {"ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "msdos", "exfat", "ntfs", "ntfs3", "f2fs",
                    "fuseblk", "zfs", "jfs", "reiserfs", "hfs", "hfsplus", "nilfs2", "bcachefs"});
}

// Mount points of the system's own file systems: never drives.
bool IsSystemLocation(const std::string& mountPoint)
{
    if (IsPathInside(mountPoint, "/run"))
        return !IsPathInside(mountPoint, "/run/media") || mountPoint == "/run/media";
    for (const char* folder : {"/proc", "/sys", "/dev", "/snap"})
        if (IsPathInside(mountPoint, folder))
            return true;
    return false;
}

// The block device behind an entry, for the sysfs and label lookups.
struct TBlockDevice
{
    unsigned Major = 0;
    unsigned Minor = 0;
    std::string Name; // the kernel's name ("sdb1"), may be empty
};

std::string DeviceKey(unsigned major, unsigned minor)
{
    return std::to_string(major) + ":" + std::to_string(minor);
}

// The kernel's name of a /dev/ source node: the name its links end at.
std::string SourceNodeName(const std::string& source)
{
    std::error_code error;
    const fs::path device = fs::canonical(source, error);
    return (error ? fs::path(source) : device).filename().string();
}

// The entry's block device, or nullopt when it has none. btrfs and other
// file systems on an anonymous device (major 0) name their device only in
// the source: its kernel name gives the numbers through sysfs.
std::optional<TBlockDevice> BlockDeviceOf(const TMountEntry& entry, const TMountSources& sources)
{
    const bool sourceIsNode = StartsStr(entry.Source, "/dev/");
    if (!IsBlockFileSystem(entry.FileSystemType) && !sourceIsNode)
        return std::nullopt;
    TBlockDevice device;
    if (entry.Major != 0) {
        device.Major = entry.Major;
        device.Minor = entry.Minor;
        std::error_code error;
        const fs::path target =
            fs::read_symlink(fs::path(sources.SysDevBlockDir) / DeviceKey(entry.Major, entry.Minor), error);
        if (!error && !target.filename().empty())
            device.Name = target.filename().string();
        else if (sourceIsNode)
            device.Name = SourceNodeName(entry.Source);
        return device;
    }
    if (!sourceIsNode)
        return std::nullopt;
    device.Name = SourceNodeName(entry.Source);
    std::ifstream dev(fs::path(sources.SysClassBlockDir) / device.Name / "dev");
    std::string numbers;
    if (!device.Name.empty() && dev && (dev >> numbers)) {
        const size_t colon = numbers.find(':');
        if (colon != std::string::npos &&
            ParseNumber(std::string_view(numbers).substr(0, colon), device.Major) &&
            ParseNumber(std::string_view(numbers).substr(colon + 1), device.Minor) && device.Major != 0)
            return device;
    }
    return std::nullopt;
}

bool ReadsOne(const fs::path& file)
{
    std::ifstream stream(file);
    std::string value;
    return stream && (stream >> value) && value == "1";
}

// Device-mapper volumes stacked on one another (LVM on LUKS) are followed
// this deep; a loop in a broken sysfs ends there.
constexpr int MaxSlaveDepth = 8;

// A partition is removable when its disk is. A volume built on other devices
// (LUKS, LVM, RAID: its own "removable" says 0) is removable when one of the
// devices under it, listed in its "slaves" folder, is: it goes when the stick
// is pulled.
bool IsRemovableSysDir(const fs::path& sysDir, int depth)
{
    std::error_code error;
    if (fs::exists(sysDir / "partition", error))
        return ReadsOne(sysDir / ".." / "removable");
    if (ReadsOne(sysDir / "removable"))
        return true;
    if (depth >= MaxSlaveDepth)
        return false;
    fs::directory_iterator it(sysDir / "slaves", error);
    if (error)
        return false;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        if (IsRemovableSysDir(it->path(), depth + 1))
            return true;
    }
    return false;
}

bool IsRemovableDevice(const TBlockDevice& device, const TMountSources& sources)
{
    return IsRemovableSysDir(fs::path(sources.SysDevBlockDir) / DeviceKey(device.Major, device.Minor), 0);
}

// Kernel device name -> label, from the links of the label folder.
std::map<std::string, std::string> ReadLabels(const TMountSources& sources)
{
    std::map<std::string, std::string> labels;
    std::error_code error;
    fs::directory_iterator it(sources.LabelDir, error);
    if (error)
        return labels;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        std::error_code linkError;
        const fs::path target = fs::read_symlink(it->path(), linkError);
        if (linkError)
            continue;
        labels.emplace(target.filename().string(), DecodeUdevLabel(it->path().filename().string()));
    }
    return labels;
}

} // namespace

TMountSources SetMountSources(TMountSources sources)
{
    std::lock_guard lock(SourcesMutex());
    TMountSources previous = std::move(CurrentSources());
    CurrentSources() = std::move(sources);
    return previous;
}

TMountSources MountSources()
{
    std::lock_guard lock(SourcesMutex());
    return CurrentSources();
}

std::vector<TMountEntry> ParseMountInfo(std::string_view text)
{
    std::vector<TMountEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::vector<std::string_view> fields = SplitFields(text.substr(start, end - start));
        start = end + 1;

        // id parent major:minor root mount-point options [optional...] - type source super-options
        if (fields.size() < 9)
            continue;
        size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-")
            ++separator;
        if (separator + 2 >= fields.size())
            continue;
        TMountEntry entry;
        const std::string_view device = fields[2];
        const size_t colon = device.find(':');
        if (!ParseNumber(fields[0], entry.MountId) || !ParseNumber(fields[1], entry.ParentId) ||
            colon == std::string_view::npos || !ParseNumber(device.substr(0, colon), entry.Major) ||
            !ParseNumber(device.substr(colon + 1), entry.Minor))
            continue;
        entry.Root = DecodeOctalEscapes(fields[3]);
        entry.MountPoint = DecodeOctalEscapes(fields[4]);
        entry.FileSystemType = DecodeOctalEscapes(fields[separator + 1]);
        entry.Source = DecodeOctalEscapes(fields[separator + 2]);
        if (entry.MountPoint.empty() || entry.MountPoint.front() != '/')
            continue;
        entries.push_back(std::move(entry));
    }
    return entries;
}

TDriveType ClassifyMount(const TMountEntry& entry, bool removable)
{
    if (IsSystemLocation(entry.MountPoint))
        return dtUnknown;
    const std::string& type = entry.FileSystemType;
    if (IsRemoteFileSystem(type))
        return dtRemote;
    if (IsOneOf(type, {"iso9660", "udf"}) || StartsStr(entry.Source, "/dev/sr"))
        return dtCDROM;
    if (IsOneOf(type, {"tmpfs", "ramfs"}) || StartsStr(entry.Source, "/dev/zram"))
        return dtRAMDisk;
    if (IsBlockFileSystem(type))
        return removable ? dtRemovable : dtFixed;
    return dtUnknown;
}

std::vector<TMountEntry> ReadMountTable(const TMountSources& sources)
{
    std::ifstream stream(sources.MountInfoFile, std::ios::binary);
    if (!stream)
        return {};
    std::ostringstream content;
    content << stream.rdbuf();
    std::vector<TMountEntry> table = ParseMountInfo(content.str());

    const std::map<std::string, std::string> labels = ReadLabels(sources);
    // A later mount on the same point hides an earlier one.
    std::unordered_map<std::string_view, size_t> lastOnPoint;
    for (size_t i = 0; i < table.size(); ++i)
        lastOnPoint[table[i].MountPoint] = i;
    // Kept drives by device, with the folders of their file systems they mount.
    std::set<std::pair<std::string, std::string>> keptRoots;
    for (size_t i = 0; i < table.size(); ++i) {
        TMountEntry& entry = table[i];
        const bool hidden = lastOnPoint[entry.MountPoint] != i;
        const std::optional<TBlockDevice> device = BlockDeviceOf(entry, sources);
        if (device) {
            const auto label = labels.find(device->Name);
            if (label != labels.end() && !device->Name.empty())
                entry.Label = label->second;
        }
        if (hidden)
            continue;
        const bool removable = device && device->Major != 0 && IsRemovableDevice(*device, sources);
        entry.DriveType = ClassifyMount(entry, removable);
        if (entry.DriveType == dtUnknown)
            continue;
        // The same file system (or a folder of it) mounted once more: a bind
        // mount. Looked up by each folder above the root, so the check stays
        // linear in the number of mounts.
        const std::string key = DeviceKey(entry.Major, entry.Minor);
        const std::string root = ExcludeTrailingPathDelimiter(entry.Root);
        if (root.empty())
            continue;
        for (std::string folder = root;;) {
            if (keptRoots.count({key, folder}) != 0) {
                entry.DriveType = dtUnknown;
                break;
            }
            const size_t slash = folder.rfind('/');
            if (slash == std::string::npos || folder == "/")
                break;
            folder = slash == 0 ? std::string("/") : folder.substr(0, slash);
        }
        if (entry.DriveType != dtUnknown)
            keptRoots.emplace(key, root);
    }
    return table;
}

std::vector<TMountEntry> ReadMountTable()
{
    return ReadMountTable(MountSources());
}

const TMountEntry* FindMountPoint(const std::vector<TMountEntry>& table, const std::string& path)
{
    if (path.empty())
        return nullptr;
    const std::string point = ExcludeTrailingPathDelimiter(path);
    for (auto it = table.rbegin(); it != table.rend(); ++it)
        if (it->MountPoint == point)
            return &*it;
    return nullptr;
}

const TMountEntry* FindMountOf(const std::vector<TMountEntry>& table, const std::string& path)
{
    const TMountEntry* best = nullptr;
    for (const TMountEntry& entry : table)
        if (IsPathInside(path, entry.MountPoint) &&
            (best == nullptr || entry.MountPoint.size() >= best->MountPoint.size()))
            best = &entry;
    return best;
}

std::string DecodeUdevLabel(std::string_view name)
{
    const auto hex = [](char c) { return HexDigitValue(static_cast<unsigned char>(c)); };
    std::string result;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(name[i + 2]) >= 0 &&
            hex(name[i + 3]) >= 0) {
            result.push_back(static_cast<char>(hex(name[i + 2]) * 16 + hex(name[i + 3])));
            i += 3;
            continue;
        }
        result.push_back(name[i]);
    }
    return result;
}
