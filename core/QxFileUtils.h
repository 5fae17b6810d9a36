#pragma once

#include "core/StringUtils.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// --- File-size text ---

// The chosen file-size formatter (setting FileSizeRounding).
using TFileSizeStrProc = QString (*)(int64_t size);

// "1.37 KB": two decimals below 10, one below 100, none above; digits cut.
QString FileSizeToStrTrunc(int64_t size);
// "1.38 KB": as above, rounded half to even; trailing zeros never show.
QString FileSizeToStrRound(int64_t size);
// value in the general format (15 significant digits, no exponent, no
// trailing zeros, the user's decimal separator) cut after decimals digits
// behind the separator.
QString FloatToStrTrunc(int decimals, double value);
// The text of FileSizeToStrTrunc (rounding false) or FileSizeToStrRound as
// UTF-8, with the decimal separator given: for callers that format many sizes
// and read the user's separator once.
std::string FileSizeText(int64_t size, bool rounding, std::string_view decimalSeparator);

// --- Folders ---

// Whether APath names an existing folder, links followed. Any thread; a
// stat that may block for as long as the file system does (a dead mount).
bool IsExistingFolder(const std::string& APath);

// --- Drives ---

// Kind of a drive (a mounted file system). dtUnknown is never listed.
enum TDriveType : uint8_t
{
    dtUnknown,
    dtRemovable,
    dtFixed,
    dtRemote,
    dtCDROM,
    dtRAMDisk
};

// A set of drive types: bit n for ordinal n.
class TDriveTypes
{
public:
    constexpr TDriveTypes() = default;
    constexpr TDriveTypes(std::initializer_list<TDriveType> types)
    {
        for (TDriveType t : types)
            FBits |= static_cast<uint8_t>(1u << t);
    }
    constexpr bool Contains(TDriveType t) const { return (FBits >> t) & 1u; }
    constexpr TDriveTypes& Include(TDriveType t)
    {
        FBits |= static_cast<uint8_t>(1u << t);
        return *this;
    }
    constexpr uint8_t Bits() const { return FBits; }
    constexpr bool operator==(const TDriveTypes&) const = default;

private:
    uint8_t FBits = 0;
};

// Every type but dtUnknown.
inline constexpr TDriveTypes AllDriveTypes{dtRemovable, dtFixed, dtRemote, dtCDROM, dtRAMDisk};

// Appends the mount point of every drive whose type is in types, in mount
// order ("/", "/home", "/media/usb"); the list is not cleared. Returns the
// list's count afterwards.
int GetDrives(TDriveTypes types, std::vector<std::string>& list);
int GetDrives(TDriveTypes types, QStringList& list);

// Volume facts of a drive root. Drive stays null (there are no drive letters).
struct TVolumeInfo
{
    QChar Drive;
    QString Name; // volume label, empty when it has none
    uint32_t SerialNumber = 0;
    QString FileSystemName; // "ext4", "vfat", ...
};

// The volume facts of the mount point path (a trailing "/" is ignored). A path
// that is not a mount point or cannot be read gives the empty record and one
// debug log line "<path> - <system error text>".
TVolumeInfo GetVolumeInfo(const std::string& path);

// Space of the file system holding path, in bytes.
struct TDiskSpace
{
    int64_t FreeBytesAvailable = 0; // free to the calling user (f_bavail)
    int64_t TotalBytes = 0;
    int64_t TotalFreeBytes = 0;
};
// Empty when statvfs fails or a figure does not fit.
std::optional<TDiskSpace> GetDiskSpace(const std::string& path);

// True for "/" and for the mount point of a listed drive (trailing "/"
// ignored); false for anything else, the empty text included.
bool IsDriveRoot(const std::string& path);
bool IsDriveRoot(const QString& path);

// --- Files ---

// "Version 2.0.3" for the file version 2.0.3.1, "Version 2.1" for 2.1.0.5;
// empty when the file has no version.
QString GetFileVersionText(const QString& fileName);
// The same text made from a four-part version "a.b.c.d".
QString FileVersionToText(const QString& version);

// text cleaned into a file name: trimmed, one final "." dropped, invalid
// characters (controls, " * / : < > ? \ | and those of extraInvalid) replaced
// by replacement, never two of it in a row; a null replacement drops them.
QString MakeValidFileName(const QString& text, QChar replacement, const TCharSet& extraInvalid);

// Removes the entries that lie inside another entry (IsPathInside) and later
// duplicates, then every empty entry. Returns the number of entries removed.
int RemoveNestedPaths(std::vector<std::string>& paths);
int RemoveNestedPaths(QStringList& paths);

// Last-modification time of fileName (of a link's target, or of the link
// itself when the target is missing) as local date-time, days since
// 1899-12-30; -1.0 when it does not exist.
double GetFileDate(const std::string& fileName);

// One entry of a folder listing. Attributes use the Windows bit values:
// 0x10 folder (a link to a folder too), 0x400 link, 0x2 hidden, 0x1 read-only.
struct TDirEntry
{
    std::string Name;
    uint16_t Attributes = 0;
    int64_t Size = 0;
    double Time = 0.0; // local date-time as GetFileDate
};
inline constexpr uint16_t faReadOnly = 0x1;
inline constexpr uint16_t faHidden = 0x2;
inline constexpr uint16_t faSysFile = 0x4;
inline constexpr uint16_t faDirectory = 0x10;
inline constexpr uint16_t faSymLink = 0x400;

// Calls proc for every entry of folder except "." and "..", in the order the
// file system lists them (every entry: there is no mask). The folder is closed
// at the end, also when proc throws. An unreadable folder lists nothing.
void ForEachDirEntry(const std::string& folder, const std::function<void(const TDirEntry&)>& proc);

// The process's current folder as the system gives it (bytes); empty when it
// cannot be read (removed, or deeper than any buffer we try).
std::string GetCurrentDir();
