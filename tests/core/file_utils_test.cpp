/*
 * Tests the file-size texts, file-name cleaning, nested-path removal, version texts, file dates,
 * folder listing, disk space and drive-type sets. The size formatter is checked three ways:
 * against a fixed table under the C locale, against the same table with a comma under a German
 * locale, and against a reference built from the standard library's digits for several hundred
 * thousand sizes. DefaultLocale swaps Qt's process-wide default locale for one scope, so it must
 * be created before the formatting calls it is meant to affect. RemoveNestedPaths is compared with
 * a slow pairwise version of the same rule, on a table and on random lists.
 */
#include "core/QxFileUtils.h"
#include "core/WinUtils.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <charconv>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One table row: a size with its expected truncated and rounded texts, written with "." so the
// comma test can substitute its own separator.
struct SizeCase
{
    int64_t size;
    const char* trunc;
    const char* round;
};

// The texts with "." as decimal separator.
const SizeCase SizeTable[] = {
    {0, "0 Byte", "0 Byte"},
    {1023, "1023 Byte", "1023 Byte"},
    {1024, "1 KB", "1 KB"},
    {1025, "1.00 KB", "1 KB"},
    {1152, "1.12 KB", "1.12 KB"},
    {1408, "1.37 KB", "1.38 KB"},
    {1536, "1.5 KB", "1.5 KB"},
    {10239, "9.99 KB", "10 KB"},
    {10240, "10 KB", "10 KB"},
    {10291, "10.0 KB", "10 KB"},
    {100 * 1024 - 1, "99.9 KB", "100 KB"},
    {100 * 1024, "100 KB", "100 KB"},
    {1048575, "1023 KB", "1024 KB"},
    {1048576, "1 MB", "1 MB"},
    {(int64_t(1) << 50) - 1, "1023 TB", "1024 TB"},
    {int64_t(1) << 50, "1024 TB", "1024 TB"},
    {(int64_t(1) << 50) + (int64_t(1) << 39), "1024 TB", "1024 TB"},
    {int64_t(1) << 60, "1048576 TB", "1048576 TB"},
    // Beyond the table: ties go to the even neighbour, the sign of a negative
    // size stays, and the largest size.
    {1047040, "1022 KB", "1022 KB"},
    {1048064, "1023 KB", "1024 KB"},
    {108134, "105 KB", "106 KB"},
    {-5, "-5 Byte", "-5 Byte"},
    {INT64_MAX, "8388608 TB", "8388608 TB"},
};

// Sets Qt's default locale for one scope and restores the previous default in the destructor, so a
// test's locale never leaks into the next test.
class DefaultLocale
{
public:
    explicit DefaultLocale(const QLocale& locale) : FPrevious(QLocale()) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(FPrevious); }

private:
    QLocale FPrevious;
};

QString WithSeparator(const char* text, const QString& separator)
{
    // Replaces every "." in the text, e.g. "1.12 KB" becomes "1,12 KB"; this works because the
    // table texts hold no other dots.
    return QString(text).replace(".", separator);
}

// The size text worked out the straightforward way, from the double's digits
// rounded to 15 significant digits by the standard library: the reference for
// the formatter, which works most sizes out in integers.
std::string ReferenceGeneralText(double Value)
{
    // Negative zero also compares equal, so it gives "0" and never "-0".
    if (Value == 0.0)
        return "0";
    char buffer[64];
    // Scientific form with 14 decimals gives 15 significant digits, e.g. 1.375 becomes
    // "1.37500000000000e+00".
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::scientific, 14);
    std::string text(buffer, written.ptr);
    std::string sign;
    if (text.front() == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    const size_t e = text.find('e');
    // The number of digits before the decimal point is the exponent plus one: for
    // "1.37500000000000e+00" point is 1 and the trimmed digits "1375" give "1.375".
    const int point = std::stoi(text.substr(e + 1)) + 1;
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    // A value below 1 gets leading zeros, e.g. 0.0001 has exponent -4, so point is -3 and the text
    // is "0." + "000" + "1".
    if (point <= 0)
        return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    // A whole number: for 1000 the digits trim to "1" with point 4, so three zeros are added back.
    if (static_cast<size_t>(point) >= digits.size())
        return sign + digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    return sign + digits.substr(0, static_cast<size_t>(point)) + "." +
           digits.substr(static_cast<size_t>(point));
}

std::string ReferenceSizeText(int64_t Size, bool Rounding)
{
    const char* units[] = {"Byte", "KB", "MB", "GB", "TB"};
    // Drops the digits beyond Decimals after the dot without rounding or padding, e.g. ("1.375",
    // 2) gives "1.37" and ("1.5", 2) stays "1.5".
    const auto cut = [](std::string Text, size_t Decimals) {
        const size_t dot = Text.find('.');
        if (dot != std::string::npos && Text.size() - dot - 1 > Decimals)
            Text.erase(dot + 1 + Decimals);
        return Text;
    };
    double v = static_cast<double>(Size);
    int steps = 0;
    // Divides by 1024 until the value is below 1024; on the fifth division the value is multiplied
    // back by 1024 and written in TB, so 2^50 gives "1024 TB".
    while (v >= 1024.0) {
        v /= 1024.0;
        if (++steps == 5)
            return ReferenceGeneralText(Rounding ? std::nearbyint(v * 1024.0) : std::trunc(v * 1024.0)) +
                   " TB";
    }
    std::string number;
    // Below 10 two decimals are kept. For 1408 bytes v is 1.375: rounding takes nearbyint(137.5),
    // which under the default rounding mode goes to the even 138, giving "1.38", while cutting
    // gives "1.37".
    if (v < 10.0)
        number = Rounding ? ReferenceGeneralText(std::nearbyint(v * 100.0) * 0.01)
                          : cut(ReferenceGeneralText(v), 2);
    else if (v < 100.0)
        number =
            Rounding ? ReferenceGeneralText(std::nearbyint(v * 10.0) * 0.1) : cut(ReferenceGeneralText(v), 1);
    else
        number = ReferenceGeneralText(Rounding ? std::nearbyint(v) : std::trunc(v));
    // Here steps is at most 4, because the fifth step has already returned.
    return number + " " + units[steps];
}

// Sizes where mistakes would show: every size up to 300 KB, both sides of
// each unit's powers and of the decimal boundaries, digits that round up to
// the next whole number, ties of the 15th digit (a fraction that is an odd
// multiple of 32 bytes in MB), and random sizes spread over every magnitude.
std::vector<int64_t> DifferentialSizes()
{
    std::vector<int64_t> sizes;
    // Every size from -100 bytes up to 300 KB, one by one.
    for (int64_t size = -100; size <= 300 * 1024; ++size)
        sizes.push_back(size);
    for (int unit = 1; unit <= 5; ++unit) {
        // The units KB through PB; base is 1024 to the power of the unit.
        const int64_t base = int64_t{1} << (10 * unit);
        for (const int64_t whole : {1, 9, 10, 99, 100, 1023, 8000})
            for (int64_t delta = -40; delta <= 40; ++delta) {
                sizes.push_back(whole * base + delta);
                // Just below the next whole number, where rounding carries over, e.g. for KB with
                // whole 9 this is 10239 bytes, which is "9.99 KB" cut and "10 KB" rounded.
                sizes.push_back((whole + 1) * base - base / 1000 + delta);
            }
    }
    for (int64_t k = 0; k < 2000; ++k)
        sizes.push_back((int64_t{1} << 20) * (1 + k % 9) + 32 + 64 * k);
    // The fixed seed and the standard-specified engine give the same sizes on every run.
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 300000; ++i)
        sizes.push_back(static_cast<int64_t>(random() >> (1 + random() % 63)));
    // Around 2^53, above which a double no longer holds every integer, and the extreme int64
    // values.
    for (const int64_t edge : {(int64_t{1} << 53) - 1, int64_t{1} << 53, (int64_t{1} << 53) + 1, INT64_MAX,
                               INT64_MIN, int64_t{-1} << 40})
        sizes.push_back(edge);
    return sizes;
}

} // namespace

TEST(FileSizeText, TableUnderTheCLocale)
{
    DefaultLocale locale(QLocale::c());
    for (const SizeCase& c : SizeTable) {
        EXPECT_EQ(FileSizeToStrTrunc(c.size), c.trunc) << c.size;
        EXPECT_EQ(FileSizeToStrRound(c.size), c.round) << c.size;
    }
}

TEST(FileSizeText, TableUnderACommaLocaleWithoutGroupSeparators)
{
    // The table texts contain no thousands grouping, so this also checks that none is inserted,
    // e.g. "1048576 TB".
    DefaultLocale locale(QLocale(QLocale::German, QLocale::Germany));
    for (const SizeCase& c : SizeTable) {
        EXPECT_EQ(FileSizeToStrTrunc(c.size), WithSeparator(c.trunc, ",")) << c.size;
        EXPECT_EQ(FileSizeToStrRound(c.size), WithSeparator(c.round, ",")) << c.size;
    }
}

TEST(FileSizeText, AgreesWithTheDigitsOfTheStandardLibraryForManySizes)
{
    // Counts every mismatch but reports only the first ten, so one formatter fault cannot flood
    // the output.
    int failures = 0;
    for (const int64_t size : DifferentialSizes())
        for (const bool rounding : {false, true}) {
            const std::string expected = ReferenceSizeText(size, rounding);
            // The UTF-8 formatter with a "." separator, which is the form the reference produces.
            const std::string actual = FileSizeText(size, rounding, ".");
            if (actual != expected && ++failures <= 10)
                ADD_FAILURE() << size << (rounding ? " rounded: " : " cut: ") << actual << " != " << expected;
        }
    EXPECT_EQ(failures, 0);
}

TEST(FileSizeText, UtfEightTextWithTheSeparatorGivenMatchesTheLocalisedText)
{
    // The Arabic decimal separator is two bytes in UTF-8.
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::Arabic, QLocale::Egypt)}) {
        DefaultLocale scope(locale);
        // The formatter must match the Qt-localised functions when given the locale's own decimal
        // point.
        const std::string separator = locale.decimalPoint().toStdString();
        for (const int64_t size : {int64_t{1152}, int64_t{1408}, int64_t{10291}, int64_t{5} << 30,
                                   int64_t{-5}, int64_t{1} << 60, INT64_MAX}) {
            EXPECT_EQ(QString::fromStdString(FileSizeText(size, false, separator)), FileSizeToStrTrunc(size))
                << size;
            EXPECT_EQ(QString::fromStdString(FileSizeText(size, true, separator)), FileSizeToStrRound(size))
                << size;
        }
    }
    // The literal is split so that the hex escape cannot take the following '3' and '7' as further
    // hex digits.
    EXPECT_EQ(FileSizeText(1408, false, "\xD9\xAB"), "1\xD9\xAB"
                                                     "37 KB");
}

TEST(FileSizeText, FloatToStrTruncCutsDigitsNeverRounds)
{
    DefaultLocale locale(QLocale::c());
    // The value is 1 + 1/1024; cutting keeps "1.00" and does not round, while 1.5 and 42 show no
    // padding zeros.
    EXPECT_EQ(FloatToStrTrunc(2, 1.0009765625), "1.00");
    EXPECT_EQ(FloatToStrTrunc(2, 1.999), "1.99");
    EXPECT_EQ(FloatToStrTrunc(2, 1.5), "1.5");
    EXPECT_EQ(FloatToStrTrunc(0, 7.9), "7");
    EXPECT_EQ(FloatToStrTrunc(3, 42), "42");
    EXPECT_EQ(FloatToStrTrunc(2, 0.0001), "0.00");
    // 15 significant digits first: a double just below 2 is written as 2.
    EXPECT_EQ(FloatToStrTrunc(2, std::nextafter(2.0, 0.0)), "2");
}

TEST(FileUtils, MakeValidFileNameTable)
{
    // Only the space counts as blank in these cases.
    const TCharSet blank(" ");
    const struct
    {
        QString text;
        QChar replacement;
        QString expected;
    } cases[] = {
        {"a: b?", u'_', "a_b_"},
        {" name. ", u'_', "name"},
        {"a_:b", u'_', "a_b"},
        {"a__b", u'_', "a__b"},
        {"file..", u'_', "file."},
        {"a<>|*\"b", u'_', "a_b"},
        {"a/b\\c", QChar(), "abc"},
        {"\t\x01x\x02y\n", u'-', "x-y"},
        {QString::fromUtf8("Größe: ☃"), u'_', QString::fromUtf8("Größe_☃")},
        {"", u'_', ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeValidFileName(c.text, c.replacement, blank), c.expected) << c.text.toStdString();
}

TEST(FileUtils, RemoveNestedPathsComparesExactlyAtSeparators)
{
    // Eight entries give four: matching is case-sensitive ("/data/Sub" stays), the second "/Data"
    // and the empty entry go, "/Data2" is not inside "/Data", and "/srv/" is inside "/srv".
    std::vector<std::string> paths{"/Data", "/data/Sub", "/Data/Sub", "/srv", "/Data", "/Data2", "", "/srv/"};
    EXPECT_EQ(RemoveNestedPaths(paths), 4);
    EXPECT_EQ(paths, (std::vector<std::string>{"/Data", "/data/Sub", "/srv", "/Data2"}));

    std::vector<std::string> withRoot{"/a", "/", "/b/c"};
    // The root holds every absolute path, so both others go.
    EXPECT_EQ(RemoveNestedPaths(withRoot), 2);
    EXPECT_EQ(withRoot, (std::vector<std::string>{"/"}));

    QStringList texts{QString::fromUtf8("/home/ä"), QString::fromUtf8("/home/ä/x"), "/home/a"};
    // The QString overload: "/home/a" is not inside "/home/ä".
    EXPECT_EQ(RemoveNestedPaths(texts), 1);
    EXPECT_EQ(texts, (QStringList{QString::fromUtf8("/home/ä"), "/home/a"}));
}

// The pairwise rule RemoveNestedPaths must keep: an entry goes when another
// entry still in the list holds it (IsPathInside), checked in list order.
int RemoveNestedPathsPairwise(std::vector<std::string>& paths)
{
    const size_t count = paths.size();
    // An entry that has been cleared no longer removes others, so of equal entries the first in
    // list order stays, e.g. {"/a", "/a"}: i = 0 clears index 1, and then i = 1 is skipped.
    for (size_t i = 0; i < count; ++i)
        for (size_t j = 0; j < count; ++j)
            if (i != j && !paths[i].empty() && !paths[j].empty() && IsPathInside(paths[j], paths[i]))
                paths[j].clear();
    const auto before = paths.size();
    // Removes the cleared entries and the ones that were empty from the start, so empty entries
    // always count as removed.
    std::erase(paths, std::string());
    return static_cast<int>(before - paths.size());
}

TEST(FileUtils, RemoveNestedPathsKeepsThePairwiseResult)
{
    const std::vector<std::vector<std::string>> table{
        {"/"},
        {"/a", "/", "/b"},
        {"/a/b", "/a/bc", "/a/b-c", "/a/b/c", "/a/b.c/d"},
        {"/a/bc", "/a/b"},
        {"/a/b/c", "/a/b"},
        {"/a/b", "/a/b/c"},
        {"/a", "/a", "/a/x", "/a"},
        {"/a/", "/a", "/a//"},
        {"/a", "/a/"},
        {"/a//b", "/a/", "/a/b/"},
        {"//", "/x", "relative"},
        {"rel", "rel/x", "rel2", "/rel"},
        {"", "/a", "", "/a/b"},
        {"/a\xff", "/a\xff/b", "/a", "/a\x01", "/a/\x01"},
        {"/x/y", "/x/y z", "/x/y/z", "/x/y\x2e", "/x"},
        {},
    };
    for (const auto& paths : table) {
        std::vector<std::string> expected = paths;
        const int expectedRemoved = RemoveNestedPathsPairwise(expected);
        std::vector<std::string> actual = paths;
        EXPECT_EQ(RemoveNestedPaths(actual), expectedRemoved);
        EXPECT_EQ(actual, expected);
    }
    // Random lists over a small alphabet, so that prefixes, repeats and
    // separators meet often.
    std::mt19937 random(25);
    const char alphabet[] = {'/', 'a', 'b', '-', '.', '0'};
    for (int round = 0; round < 3000; ++round) {
        // Lists of 0 to 8 paths.
        std::vector<std::string> paths(random() % 9);
        for (std::string& path : paths) {
            // One path in five starts empty; the others start with "/" followed by 0 to 5
            // characters from the alphabet.
            path = random() % 5 == 0 ? "" : "/";
            for (int n = static_cast<int>(random() % 6); n > 0; --n)
                path.push_back(alphabet[random() % sizeof(alphabet)]);
            if (random() % 7 == 0)
                path.erase(0, 1); // relative, or empty
        }
        std::vector<std::string> expected = paths;
        const int expectedRemoved = RemoveNestedPathsPairwise(expected);
        std::vector<std::string> actual = paths;
        // ASSERT stops at the first mismatching round instead of repeating the failure thousands
        // of times.
        ASSERT_EQ(RemoveNestedPaths(actual), expectedRemoved);
        ASSERT_EQ(actual, expected) << round;
    }
}

TEST(FileUtils, VersionTextTable)
{
    const struct
    {
        const char* version;
        const char* text;
    } cases[] = {
        {"2.0.3.1", "Version 2.0.3"},
        {"2.1.0.5", "Version 2.1"},
        {"7", "Version 7"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileVersionToText(c.version), c.text) << c.version;
}

TEST(FileUtils, OwnExecutableCarriesTheBuildVersion)
{
    const QString self = GetExecutablePath();
    ASSERT_FALSE(self.isEmpty());
    // Depends on this test binary being built with version 0.1.0.1.
    EXPECT_EQ(GetFileVersion(self), "0.1.0.1");
    EXPECT_EQ(GetFileVersionText(self), "Version 0.1"); // the build is 0.1.0.1

    QTemporaryDir dir;
    const QString other = dir.filePath("other");
    ASSERT_TRUE(QFile::copy(self, other));
    EXPECT_EQ(GetFileVersion(other), "");
    EXPECT_EQ(GetFileVersionText(dir.filePath("missing")), "");
}

TEST(FileUtils, GetFileDateGivesLocalTimeOrMinusOne)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("f").toStdString();
    ASSERT_TRUE(QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly));
    // 2001-02-03 04:05:06 UTC; TZ set so the local time is known.
    const timespec times[2] = {{981173106, 0}, {981173106, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const QByteArray previousTz = qgetenv("TZ");
    // In POSIX TZ the sign is inverted, so "UTC-2" is two hours east and 04:05:06 UTC is 06:05:06
    // local; tzset makes the C library read TZ again.
    qputenv("TZ", "UTC-2");
    tzset();
    const double date = GetFileDate(file);
    qputenv("TZ", previousTz);
    tzset();
    // Days since 1899-12-30 for 2001-02-03 is 36925; 06:05:06 local.
    EXPECT_NEAR(date, 36925.0 + (6 * 3600 + 5 * 60 + 6) / 86400.0, 1e-9);
    // A missing path and an empty path both give -1.
    EXPECT_EQ(GetFileDate(dir.filePath("missing").toStdString()), -1.0);
    EXPECT_EQ(GetFileDate(""), -1.0);
}

TEST(FileUtils, ForEachDirEntryListsEverythingButDotEntries)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir(root).mkdir("sub"));
    ASSERT_TRUE(QDir(root).mkdir(".hidden"));
    QFile file(root + "/file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    ASSERT_EQ(symlink("sub", (root + "/link").toLocal8Bit().constData()), 0);
    // The name is not valid UTF-8 and contains a newline, so entries must be passed through as raw
    // bytes.
    const std::string odd = root.toStdString() + "/bad\xff\nname";
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);

    std::map<std::string, TDirEntry> seen;
    ForEachDirEntry(root.toStdString(), [&](const TDirEntry& e) { seen.emplace(e.Name, e); });
    // Five entries: sub, .hidden, file, link and the odd name; "." and ".." are not listed.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen["sub"].Attributes & (faDirectory | faSymLink), faDirectory);
    EXPECT_EQ(seen[".hidden"].Attributes & (faDirectory | faHidden), faDirectory | faHidden);
    EXPECT_EQ(seen["file"].Attributes & faDirectory, 0);
    EXPECT_EQ(seen["file"].Size, 5);
    // The link reports the directory type of its target as well as faSymLink, whereas the real
    // folder has no faSymLink.
    EXPECT_EQ(seen["link"].Attributes & (faDirectory | faSymLink), faDirectory | faSymLink);
    EXPECT_TRUE(seen.count("bad\xff\nname"));

    // The folder is released also when the procedure throws.
    EXPECT_THROW(
        ForEachDirEntry(root.toStdString(), [](const TDirEntry&) { throw std::runtime_error("stop"); }),
        std::runtime_error);
    int calls = 0;
    // A missing folder or an empty path calls the procedure zero times and does not throw.
    ForEachDirEntry(root.toStdString() + "/missing", [&](const TDirEntry&) { ++calls; });
    ForEachDirEntry("", [&](const TDirEntry&) { ++calls; });
    EXPECT_EQ(calls, 0);
    // Qt cannot delete a name that is not UTF-8; remove it by its bytes.
    EXPECT_EQ(rmdir(odd.c_str()), 0);
}

TEST(FileUtils, DiskSpaceOfAnExistingPath)
{
    QTemporaryDir dir;
    const auto space = GetDiskSpace(dir.path().toStdString());
    ASSERT_TRUE(space.has_value());
    EXPECT_GT(space->TotalBytes, 0);
    // What the caller may use is no more than the total free space, which is no more than the
    // volume size.
    EXPECT_LE(space->FreeBytesAvailable, space->TotalFreeBytes);
    EXPECT_LE(space->TotalFreeBytes, space->TotalBytes);
    EXPECT_FALSE(GetDiskSpace(dir.filePath("missing").toStdString()).has_value());
    EXPECT_FALSE(GetDiskSpace("").has_value());
}

TEST(FileUtils, DriveTypeSet)
{
    TDriveTypes types{dtFixed, dtRAMDisk};
    // Each drive type sets one bit at its value: dtFixed is bit 2 and dtRAMDisk is bit 5 here.
    EXPECT_EQ(types.Bits(), (1 << 2) | (1 << 5));
    EXPECT_TRUE(types.Contains(dtFixed));
    EXPECT_FALSE(types.Contains(dtUnknown));
    // AllDriveTypes leaves out dtUnknown.
    EXPECT_FALSE(AllDriveTypes.Contains(dtUnknown));
    EXPECT_TRUE(AllDriveTypes.Contains(dtCDROM));
}
