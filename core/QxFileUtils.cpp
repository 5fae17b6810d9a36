/*
 * Produces display text for numbers and file sizes and wraps POSIX calls for drives, volumes, disk
 * space, file dates, folder listings and the current folder. Size text runs through
 * PlainFileSizeText, which first tries AppendExactFileSizeNumber's integer arithmetic (built by
 * AppendNumber) and otherwise falls back to doubles formatted by GeneralFloatText or
 * TruncatedFloatText. The public wrappers then replace the "." with a decimal separator. The drive
 * functions read the mount table anew on each call, so no state is shared between calls.
 * RemoveNestedPaths sorts views of the paths with PathOrderLess and keeps the outermost entry of
 * each run.
 */
#include "core/QxFileUtils.h"

#include "core/GnuGettext.h"
#include "core/MountTable.h"
#include "core/QxLogger.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "core/WinUtils.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Indexed by the number of divisions by 1024, from 0 (bytes) to 4 (terabytes).
constexpr std::array<const char*, 5> UnitNames{"Byte", "KB", "MB", "GB", "TB"};

// value as plain decimal text rounded to 15 significant digits, without
// exponent and without trailing zeros; "." as separator. Sizes are formatted
// by the million in an export, so the text is put together without
// temporaries.
std::string GeneralFloatText(double value)
{
    // NaN, the infinities and zero get fixed text before to_chars, whose scientific output the
    // code below takes apart.
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    if (value == 0.0)
        return "0";
    // to_chars, unlike printf, ignores the C locale's decimal point.
    char buffer[64];
    // Precision 14 gives one digit before the point and 14 after it, 15 significant digits in all:
    // 1234.5 becomes "1.23450000000000e+03".
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    // [-]d.dddddddddddddde[+-]xx
    const char* p = buffer;
    std::string result;
    if (*p == '-') {
        result += '-';
        ++p;
    }
    // e ends the mantissa; the exponent after it is read without its sign, and the sign is applied
    // afterwards.
    const char* e = std::find(p, static_cast<const char*>(written.ptr), 'e');
    const char* exponentText = e + 1;
    const bool negativeExponent = *exponentText == '-';
    if (*exponentText == '+' || *exponentText == '-')
        ++exponentText;
    int exponent = 0;
    std::from_chars(exponentText, written.ptr, exponent);
    if (negativeExponent)
        exponent = -exponent;
    char digits[32];
    size_t count = 0;
    // The mantissa digits without the point and without trailing zeros: 1234.5 gives "12345" with
    // exponent 3.
    digits[count++] = *p;
    for (const char* d = p + 2; d < e; ++d)
        digits[count++] = *d;
    while (count > 1 && digits[count - 1] == '0')
        --count;
    // Examples: point 4 splits "12345" into "1234.5"; 0.00125 has exponent -3 and point -2, giving
    // "0." plus two zeros plus "125"; 1.5e20 pads zeros after "15".
    const int point = exponent + 1; // digits before the decimal point
    if (point <= 0) {
        result += "0.";
        result.append(static_cast<size_t>(-point), '0');
        result.append(digits, count);
    } else if (static_cast<size_t>(point) >= count) {
        result.append(digits, count);
        result.append(static_cast<size_t>(point) - count, '0');
    } else {
        result.append(digits, static_cast<size_t>(point));
        result += '.';
        result.append(digits + point, count - static_cast<size_t>(point));
    }
    return result;
}

// GeneralFloatText cut after decimals digits behind the point.
std::string TruncatedFloatText(int decimals, double value)
{
    // Cuts and never rounds: "1.375" with 2 decimals becomes "1.37", and decimals of 0 or less
    // drop the point and everything behind it; text without a point is unchanged.
    std::string text = GeneralFloatText(value);
    const size_t dot = text.find('.');
    if (dot != std::string::npos) {
        if (decimals <= 0)
            text.erase(dot);
        else if (text.size() - dot - 1 > static_cast<size_t>(decimals))
            text.erase(dot + 1 + static_cast<size_t>(decimals));
    }
    return text;
}

QString LocalizedNumber(const std::string& plain)
{
    // The plain text holds at most one ".", which becomes the user's separator.
    QString text = QString::fromLatin1(plain);
    const qsizetype dot = text.indexOf(u'.');
    if (dot >= 0)
        text.replace(dot, 1, UserDecimalSeparator());
    return text;
}

// 10^0 to 10^15, indexed by keep (0 to 2) or by fractionDigits (13 or 14).
constexpr uint64_t PowersOfTen[16] = {1,
                                      10,
                                      100,
                                      1000,
                                      10000,
                                      100000,
                                      1000000,
                                      10000000,
                                      100000000,
                                      1000000000,
                                      10000000000,
                                      100000000000,
                                      1000000000000,
                                      10000000000000,
                                      100000000000000,
                                      1000000000000000};

// Appends whole, then the fraction (fractionDigits digits, leading zeros
// included) without trailing zeros and cut after keep digits, as
// TruncatedFloatText shows a number.
void AppendNumber(std::string& out, uint64_t whole, uint64_t fraction, int fractionDigits, int keep)
{
    // The buffer first holds the whole digits and, once those are appended, the fraction written
    // from its last digit backward so its leading zeros stay: fraction 5 with 2 digits is "05".
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, whole).ptr);
    for (int i = fractionDigits - 1; i >= 0; --i) {
        buffer[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    int length = fractionDigits;
    // Trailing zeros go before the cut to keep, so 1.50 shows as "1.5" and 2.00 as "2".
    while (length > 0 && buffer[length - 1] == '0')
        --length;
    length = std::min(length, keep);
    if (length > 0) {
        out += '.';
        out.append(buffer, static_cast<size_t>(length));
    }
}

// The number of PlainFileSizeText below a terabyte and 2^53 bytes, where the
// size in its unit, size / 1024^steps, is exact: its decimal digits are worked
// out in integers, as GeneralFloatText would show them (15 significant digits,
// ties to even). False for other sizes.
bool AppendExactFileSizeNumber(std::string& out, int64_t size, bool rounding, size_t& steps)
{
    // Below 2^53 a byte count and its division by a power of two are exact in a double; negative
    // and larger sizes take the double path.
    if (size < 0 || size >= (int64_t{1} << 53))
        return false;
    const auto bytes = static_cast<uint64_t>(size);
    steps = 0;
    // steps becomes the unit index, the largest power of 1024 not above bytes, capped at 4 (TB).
    while (steps < 4 && (bytes >> (10 * steps)) >= 1024)
        ++steps;
    const int shift = static_cast<int>(10 * steps);
    const uint64_t whole = bytes >> shift;
    // Only at steps 4 can whole reach 1024; those sizes take the double path, which shows them as
    // whole terabytes.
    if (whole >= 1024)
        return false; // terabytes
    // Decimals shown: two below 10, one below 100, none from 100 on.
    const int keep = whole < 10 ? 2 : whole < 100 ? 1 : 0;
    if (rounding) {
        // Rounded as the general path rounds; n * 0.01 shows as n / 100 in 15 digits.
        const double v = std::ldexp(static_cast<double>(bytes), -shift);
        const auto n = static_cast<uint64_t>(std::nearbyint(v * static_cast<double>(PowersOfTen[keep])));
        AppendNumber(out, n / PowersOfTen[keep], n % PowersOfTen[keep], keep, keep);
        return true;
    }
    // Three-digit values show no decimals, and plain bytes have no fraction.
    if (keep == 0 || shift == 0) {
        AppendNumber(out, whole, 0, 0, 0);
        return true;
    }
    // The fraction rounded to the digits that 15 significant digits leave it.
    const int wholeDigits = whole >= 10 ? 2 : 1;
    const int fractionDigits = 15 - wholeDigits;
    // The remainder below one unit is worked as fraction / 2^shift times 10^fractionDigits. The
    // product needs 128 bits because fraction can come near 2^40 and 10^14 exceeds 2^46. For 1400
    // bytes, fraction 376 gives digits 36718750000000 with no rest, cut to "1.36".
    const uint64_t fraction = bytes & ((uint64_t{1} << shift) - 1);
    const unsigned __int128 scaled = static_cast<unsigned __int128>(fraction) * PowersOfTen[fractionDigits];
    auto digits = static_cast<uint64_t>(scaled >> shift);
    const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << shift) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    // rest is compared with half the divisor: above rounds up, and exactly half rounds to the even
    // digit.
    if (rest > half || (rest == half && (digits & 1) != 0))
        ++digits;
    uint64_t shownWhole = whole;
    // Rounding up a run of nines carries into the whole part: digits of 10^fractionDigits become
    // whole + 1 with fraction 0.
    if (digits == PowersOfTen[fractionDigits]) {
        ++shownWhole;
        digits = 0;
    }
    AppendNumber(out, shownWhole, digits, fractionDigits, keep);
    return true;
}

// The size text with "." as the decimal separator (ASCII only).
std::string PlainFileSizeText(int64_t size, bool rounding)
{
    std::string text;
    size_t unit = 0;
    if (AppendExactFileSizeNumber(text, size, rounding, unit)) {
        text += ' ';
        text += UnitNames[unit];
        return text;
    }
    // Reached for negative sizes and sizes from 1024 TB on. Negative sizes never enter the loop
    // and show in bytes, such as "-5 Byte".
    double v = static_cast<double>(size);
    size_t steps = 0;
    while (v >= 1024.0) {
        v /= 1024.0;
        ++steps;
        // A fifth division means 1024 TB or more; the value is multiplied back and shown as whole
        // terabytes, so 2^60 bytes gives "1048576 TB".
        if (steps == 5) {
            const double terabytes = v * 1024.0;
            const double whole = rounding ? std::nearbyint(terabytes) : std::trunc(terabytes);
            return GeneralFloatText(whole) + " TB";
        }
    }
    std::string number;
    if (v < 10.0)
        number = rounding ? GeneralFloatText(std::nearbyint(v * 100.0) * 0.01) : TruncatedFloatText(2, v);
    else if (v < 100.0)
        number = rounding ? GeneralFloatText(std::nearbyint(v * 10.0) * 0.1) : TruncatedFloatText(1, v);
    else
        number = GeneralFloatText(rounding ? std::nearbyint(v) : std::trunc(v));
    number += ' ';
    number += UnitNames[steps];
    return number;
}

QString FileSizeToStr(int64_t size, bool rounding)
{
    return LocalizedNumber(PlainFileSizeText(size, rounding));
}

// Seconds since the epoch as a local date-time: days since 1899-12-30.
double UnixTimeToLocalDateTime(const timespec& time)
{
    // tm_gmtoff is the local offset east of UTC in seconds, daylight saving included; if
    // localtime_r fails the offset stays 0 and the result is UTC.
    tm local{};
    const time_t seconds = time.tv_sec;
    long offset = 0;
    if (localtime_r(&seconds, &local) != nullptr)
        offset = local.tm_gmtoff;
    const double localSeconds = static_cast<double>(time.tv_sec) + static_cast<double>(offset) +
                                static_cast<double>(time.tv_nsec) / 1e9;
    // 25569 is the day number of 1970-01-01 counted from 1899-12-30: tv_sec 0 at offset 3600 gives
    // 25569.041666….
    return 25569.0 + localSeconds / 86400.0;
}

// Read-only means no write bit for anyone, hidden means a leading dot, and devices, FIFOs and
// sockets count as system files.
uint16_t AttributesOf(const std::string& name, const struct stat& info)
{
    uint16_t attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= faDirectory;
    if (S_ISLNK(info.st_mode))
        attributes |= faSymLink;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))
        attributes |= faSysFile;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attributes |= faReadOnly;
    if (!name.empty() && name.front() == '.')
        attributes |= faHidden;
    return attributes;
}

// closedir also closes the descriptor that was given to fdopendir.
struct DirCloser
{
    void operator()(DIR* dir) const { closedir(dir); }
};

} // namespace

QString FloatToStrTrunc(int decimals, double value)
{
    return LocalizedNumber(TruncatedFloatText(decimals, value));
}

std::string FileSizeText(int64_t size, bool rounding, std::string_view decimalSeparator)
{
    std::string text = PlainFileSizeText(size, rounding);
    const size_t dot = text.find('.');
    if (dot != std::string::npos)
        text.replace(dot, 1, decimalSeparator);
    return text;
}

QString FileSizeToStrTrunc(int64_t size)
{
    return FileSizeToStr(size, false);
}

QString FileSizeToStrRound(int64_t size)
{
    return FileSizeToStr(size, true);
}

// Mount points of type dtUnknown are skipped whatever types holds.
int GetDrives(TDriveTypes types, std::vector<std::string>& list)
{
    for (const TMountEntry& entry : ReadMountTable())
        if (entry.DriveType != dtUnknown && types.Contains(entry.DriveType))
            list.push_back(entry.MountPoint);
    return static_cast<int>(list.size());
}

// The returned count includes entries the list held before the call.
int GetDrives(TDriveTypes types, QStringList& list)
{
    std::vector<std::string> roots;
    GetDrives(types, roots);
    for (const std::string& root : roots)
        list.append(QFile::decodeName(root.c_str()));
    return static_cast<int>(list.size());
}

TVolumeInfo GetVolumeInfo(const std::string& path)
{
    TVolumeInfo info;
    const std::vector<TMountEntry> table = ReadMountTable();
    const TMountEntry* entry = path.empty() ? nullptr : FindMountPoint(table, path);
    // An empty path reports ENOENT, an existing path that is no mount point reports EINVAL, and
    // anything else reports stat's own errno.
    if (entry == nullptr) {
        // Not a mount point: the error of the path itself, else "not a volume root".
        int code = ENOENT;
        struct stat status
        {
        };
        if (!path.empty())
            code = ::stat(path.c_str(), &status) == 0 ? EINVAL : errno;
        Logger().Debug(QFile::decodeName(path.c_str()) + QStringLiteral(" - ") + SystemErrorText(code));
        return info;
    }
    info.Name = QFile::decodeName(entry->Label.c_str());
    info.FileSystemName = QString::fromStdString(entry->FileSystemType);
    // The device number as stat reports it (st_dev) identifies the volume.
    info.SerialNumber =
        (entry->Minor & 0xFFu) | ((entry->Major & 0xFFFu) << 8) | ((entry->Minor & ~0xFFu) << 12);
    return info;
}

std::optional<TDiskSpace> GetDiskSpace(const std::string& path)
{
    if (path.empty())
        return std::nullopt;
    struct statvfs figures
    {
    };
    if (::statvfs(path.c_str(), &figures) != 0)
        return std::nullopt;
    // Multiplies a block count by the fragment size f_frsize. It fails when the product overflows
    // 64 bits or exceeds the int64 maximum, and then the whole result is empty.
    const auto bytes = [&](unsigned long long blocks, int64_t& out) {
        unsigned long long product = 0;
        if (__builtin_mul_overflow(blocks, static_cast<unsigned long long>(figures.f_frsize), &product) ||
            product > static_cast<unsigned long long>(std::numeric_limits<int64_t>::max()))
            return false;
        out = static_cast<int64_t>(product);
        return true;
    };
    TDiskSpace space;
    if (!bytes(figures.f_bavail, space.FreeBytesAvailable) || !bytes(figures.f_blocks, space.TotalBytes) ||
        !bytes(figures.f_bfree, space.TotalFreeBytes))
        return std::nullopt;
    return space;
}

bool IsDriveRoot(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return false;
    // A path that reduces to "/" is a root without reading the mount table.
    if (ExcludeTrailingPathDelimiter(path) == "/")
        return true;
    const std::vector<TMountEntry> table = ReadMountTable();
    const TMountEntry* entry = FindMountPoint(table, path);
    // A mount point of type dtUnknown is not a root, which matches GetDrives never listing one.
    return entry != nullptr && entry->DriveType != dtUnknown;
}

bool IsDriveRoot(const QString& path)
{
    return IsDriveRoot(QFile::encodeName(path).toStdString());
}

QString FileVersionToText(const QString& version)
{
    QStringList parts;
    if (SplitString(version, TCharSet("."), &parts) == 0)
        return QString();
    QString text = _("Version") + u' ' + parts[0];
    if (parts.size() >= 2)
        text += u'.' + parts[1];
    if (parts.size() >= 3 && parts[2] != QStringLiteral("0"))
        text += u'.' + parts[2];
    return text;
}

QString GetFileVersionText(const QString& fileName)
{
    return FileVersionToText(GetFileVersion(fileName));
}

QString MakeValidFileName(const QString& text, QChar replacement, const TCharSet& extraInvalid)
{
    // Built on the first call: the listed characters plus the codes 0 to 31.
    static const TCharSet invalidChars = TCharSet("\"*/:<>?\\|").IncludeRange(0, 31);
    const TCharSet invalid = invalidChars + extraInvalid;

    QString source = TrimControlAndBlanks(text);
    // One final "." goes, after trimming, so "name.." keeps "name.".
    if (source.endsWith(u'.'))
        source.chop(1);

    QString result;
    result.reserve(source.size());
    for (QChar c : source) {
        if (!invalid.Contains(c))
            result.append(c);
        else if (!replacement.isNull() && !result.endsWith(replacement))
            result.append(replacement);
    }
    return result;
}

namespace {

// Byte order with "/" before every other byte, so that a folder's
// descendants ("folder/...") follow it directly, before any sibling that
// merely shares its name as a prefix ("folder-2", "folder2").
bool PathOrderLess(std::string_view a, std::string_view b)
{
    // At the first differing byte a "/" sorts first, so "a/b" precedes "a-2" although '-' is the
    // lower byte.
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] == b[i])
            continue;
        if (a[i] == '/')
            return true;
        if (b[i] == '/')
            return false;
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    // A path sorts before every longer path that it begins.
    return a.size() < b.size();
}

} // namespace

int RemoveNestedPaths(std::vector<std::string>& paths)
{
    // Sorted in path order (ties in list order), every entry inside another
    // follows the outermost one of its run; one pass keeps the first entry of
    // each run. No entry is copied.
    struct TKey
    {
        std::string_view Path; // without its trailing "/"
        size_t Index;
    };
    // The keys are views into paths, and no entry is moved until the pass over keys is done.
    std::vector<TKey> keys;
    keys.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        if (!paths[i].empty())
            keys.push_back({PathWithoutTrailingDelimiter(paths[i]), i});
    // stable_sort keeps list order among equal keys, so the earliest of equal paths comes first in
    // the run.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const TKey& a, const TKey& b) { return PathOrderLess(a.Path, b.Path); });
    std::vector<char> keep(paths.size(), 0);
    std::string_view outer;
    // Descendants follow their folder directly, so comparing with the last kept entry is enough:
    // ["/a-2", "/a/b", "/a"] sorts to "/a", "/a/b", "/a-2", and only "/a/b" is dropped.
    for (const TKey& key : keys) {
        if (!outer.empty() && IsPathInside(key.Path, outer))
            continue;
        outer = key.Path;
        keep[key.Index] = 1;
    }
    size_t kept = 0;
    // Compacts in place and keeps the original order: the example ends as ["/a-2", "/a"] and
    // returns 1.
    for (size_t i = 0; i < paths.size(); ++i) {
        if (!keep[i])
            continue;
        if (kept != i)
            paths[kept] = std::move(paths[i]);
        ++kept;
    }
    const int removed = static_cast<int>(paths.size() - kept);
    paths.resize(kept);
    return removed;
}

int RemoveNestedPaths(QStringList& paths)
{
    // Nesting is judged on the file-name bytes, and the list is rebuilt from the entries that
    // remain.
    std::vector<std::string> bytes;
    bytes.reserve(static_cast<size_t>(paths.size()));
    for (const QString& path : paths)
        bytes.push_back(QFile::encodeName(path).toStdString());
    const int removed = RemoveNestedPaths(bytes);
    paths.clear();
    for (const std::string& path : bytes)
        paths.append(QFile::decodeName(path.c_str()));
    return removed;
}

double GetFileDate(const std::string& fileName)
{
    if (fileName.empty())
        return -1.0;
    struct stat info
    {
    };
    // stat follows links; when it fails, as for a dangling link, lstat gives the link's own time.
    if (::stat(fileName.c_str(), &info) != 0 && ::lstat(fileName.c_str(), &info) != 0)
        return -1.0;
    return UnixTimeToLocalDateTime(info.st_mtim);
}

void ForEachDirEntry(const std::string& folder, const std::function<void(const TDirEntry&)>& proc)
{
    if (folder.empty())
        return;
    // O_DIRECTORY makes a non-folder fail here, and O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    // fdopendir takes no ownership when it fails, so the descriptor is closed here; on success the
    // DIR owns it.
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* raw = ::readdir(dir.get())) {
        const std::string name(raw->d_name);
        if (name == "." || name == "..")
            continue;
        TDirEntry entry;
        entry.Name = name;
        struct stat info
        {
        };
        // Without following links, attributes and time are the link's own, and only regular files
        // report a size, so folders and links list with 0.
        if (::fstatat(::dirfd(dir.get()), raw->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.Attributes = AttributesOf(name, info);
            entry.Size = S_ISREG(info.st_mode) ? static_cast<int64_t>(info.st_size) : 0;
            entry.Time = UnixTimeToLocalDateTime(info.st_mtim);
            // A link to a folder lists as a folder that is a link.
            struct stat target
            {
            };
            // This second fstatat follows the link, so a dangling link gets no faDirectory.
            if (S_ISLNK(info.st_mode) && ::fstatat(::dirfd(dir.get()), raw->d_name, &target, 0) == 0 &&
                S_ISDIR(target.st_mode))
                entry.Attributes |= faDirectory;
        } else {
            // Vanished meanwhile: what the listing itself says.
            if (raw->d_type == DT_DIR)
                entry.Attributes |= faDirectory;
            // A file system that reports DT_UNKNOWN leaves both the folder bit and the link bit
            // unset.
            if (raw->d_type == DT_LNK)
                entry.Attributes |= faSymLink;
            // readdir never returns an empty name, so front() has a character to read.
            if (name.front() == '.')
                entry.Attributes |= faHidden;
        }
        proc(entry);
    }
}

std::string GetCurrentDir()
{
    // getcwd fails with ERANGE while the buffer is too small.
    for (size_t size = 4096; size <= 16 * 1024 * 1024; size *= 4) {
        // The sizes tried are 4 KiB, 16 KiB and so on up to 16 MiB, seven in all, each four times
        // the last.
        std::string buffer(size, '\0');
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            // Drops the NUL bytes that follow the path in the buffer.
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        // Any error other than ERANGE, such as a removed folder or a denied permission, ends the
        // attempts and gives empty text.
        if (errno != ERANGE)
            break;
    }
    return std::string();
}

bool IsExistingFolder(const std::string& APath)
{
    struct stat st;
    return !APath.empty() && ::stat(APath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
