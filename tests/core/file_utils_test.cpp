#include "core/QxFileUtils.h"
#include "core/WinUtils.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    return QString(text).replace(".", separator);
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
    DefaultLocale locale(QLocale(QLocale::German, QLocale::Germany));
    for (const SizeCase& c : SizeTable) {
        EXPECT_EQ(FileSizeToStrTrunc(c.size), WithSeparator(c.trunc, ",")) << c.size;
        EXPECT_EQ(FileSizeToStrRound(c.size), WithSeparator(c.round, ",")) << c.size;
    }
}

TEST(FileSizeText, FloatToStrTruncCutsDigitsNeverRounds)
{
    DefaultLocale locale(QLocale::c());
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
    std::vector<std::string> paths{"/Data", "/data/Sub", "/Data/Sub", "/srv", "/Data", "/Data2", "", "/srv/"};
    EXPECT_EQ(RemoveNestedPaths(paths), 4);
    EXPECT_EQ(paths, (std::vector<std::string>{"/Data", "/data/Sub", "/srv", "/Data2"}));

    std::vector<std::string> withRoot{"/a", "/", "/b/c"};
    EXPECT_EQ(RemoveNestedPaths(withRoot), 2);
    EXPECT_EQ(withRoot, (std::vector<std::string>{"/"}));

    QStringList texts{QString::fromUtf8("/home/ä"), QString::fromUtf8("/home/ä/x"), "/home/a"};
    EXPECT_EQ(RemoveNestedPaths(texts), 1);
    EXPECT_EQ(texts, (QStringList{QString::fromUtf8("/home/ä"), "/home/a"}));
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
    qputenv("TZ", "UTC-2");
    tzset();
    const double date = GetFileDate(file);
    qputenv("TZ", previousTz);
    tzset();
    // Days since 1899-12-30 for 2001-02-03 is 36925; 06:05:06 local.
    EXPECT_NEAR(date, 36925.0 + (6 * 3600 + 5 * 60 + 6) / 86400.0, 1e-9);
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
    const std::string odd = root.toStdString() + "/bad\xff\nname";
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);

    std::map<std::string, TDirEntry> seen;
    ForEachDirEntry(root.toStdString(), [&](const TDirEntry& e) { seen.emplace(e.Name, e); });
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen["sub"].Attributes & (faDirectory | faSymLink), faDirectory);
    EXPECT_EQ(seen[".hidden"].Attributes & (faDirectory | faHidden), faDirectory | faHidden);
    EXPECT_EQ(seen["file"].Attributes & faDirectory, 0);
    EXPECT_EQ(seen["file"].Size, 5);
    EXPECT_EQ(seen["link"].Attributes & (faDirectory | faSymLink), faDirectory | faSymLink);
    EXPECT_TRUE(seen.count("bad\xff\nname"));

    // The folder is released also when the procedure throws.
    EXPECT_THROW(
        ForEachDirEntry(root.toStdString(), [](const TDirEntry&) { throw std::runtime_error("stop"); }),
        std::runtime_error);
    int calls = 0;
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
    EXPECT_LE(space->FreeBytesAvailable, space->TotalFreeBytes);
    EXPECT_LE(space->TotalFreeBytes, space->TotalBytes);
    EXPECT_FALSE(GetDiskSpace(dir.filePath("missing").toStdString()).has_value());
    EXPECT_FALSE(GetDiskSpace("").has_value());
}

TEST(FileUtils, DriveTypeSet)
{
    TDriveTypes types{dtFixed, dtRAMDisk};
    EXPECT_EQ(types.Bits(), (1 << 2) | (1 << 5));
    EXPECT_TRUE(types.Contains(dtFixed));
    EXPECT_FALSE(types.Contains(dtUnknown));
    EXPECT_FALSE(AllDriveTypes.Contains(dtUnknown));
    EXPECT_TRUE(AllDriveTypes.Contains(dtCDROM));
}
