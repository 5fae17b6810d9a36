// The ini file: reading like the classic profile functions, writing
// atomically while keeping every line it does not change.
#include "app/QxIniFile.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class QxIniFileTest : public testing::Test
{
protected:
    QString FilePath() const { return FDir.filePath("test.ini"); }
    void WriteRaw(const QByteArray& content)
    {
        QFile file(FilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The file's bytes (as std::string, so that a failure shows them as text).
    std::string ReadRaw() const
    {
        QFile file(FilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    QTemporaryDir FDir;
};

} // namespace

TEST_F(QxIniFileTest, IntegersInDecimalOrHexadecimalElseTheDefault)
{
    struct Case
    {
        const char* Text;
        int64_t Expected32; // ReadInteger with default -7
        int64_t Expected64; // ReadInt64 with default -7
    } cases[] = {
        {"42", 42, 42},
        {"-42", -42, -42},
        {"+5", 5, 5},
        {"0x10", 16, 16},
        {"0XfF", 255, 255},
        {"$10", 16, 16},
        {"-$10", -16, -16},
        {"   12   ", 12, 12}, // blanks around a value are not part of it
        {"' 12'", 12, 12},    // leading blanks inside quotes are skipped
        {"'12 '", -7, -7},    // trailing ones are not
        {"", -7, -7},
        {"yes", -7, -7},
        {"12abc", -7, -7},
        {"1 2", -7, -7},
        {"0x", -7, -7},
        {"$", -7, -7},
        {"-", -7, -7},
        {"0xG1", -7, -7},
        {"1.5", -7, -7},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", -7, 2147483648LL},
        {"-2147483648", -2147483648LL, -2147483648LL},
        {"-2147483649", -7, -2147483649LL},
        {"0xFFFFFFFF", -7, 4294967295LL},
        {"9223372036854775807", -7, INT64_MAX},
        {"-9223372036854775808", -7, INT64_MIN},
        {"9223372036854775808", -7, -7},
        {"$FFFFFFFFFFFFFFFFF", -7, -7},
    };
    for (const Case& c : cases) {
        WriteRaw(QByteArray("[S]\nk=") + c.Text + "\n");
        TQxIniFile ini(FilePath());
        EXPECT_EQ(ini.ReadInteger("S", "k", -7), c.Expected32) << c.Text;
        EXPECT_EQ(ini.ReadInt64("S", "k", -7), c.Expected64) << c.Text;
    }
    TQxIniFile ini(FilePath());
    EXPECT_EQ(ini.ReadInteger("S", "missing", 3), 3);
    EXPECT_EQ(ini.ReadInt64("Missing", "k", 4), 4);
}

TEST_F(QxIniFileTest, BooleansAreIntegers)
{
    WriteRaw("[S]\nzero=0\none=1\ntwo=2\nword=yes\n");
    TQxIniFile ini(FilePath());
    EXPECT_FALSE(ini.ReadBool("S", "zero", true));
    EXPECT_TRUE(ini.ReadBool("S", "one", false));
    EXPECT_TRUE(ini.ReadBool("S", "two", false));
    EXPECT_FALSE(ini.ReadBool("S", "word", false));
    EXPECT_TRUE(ini.ReadBool("S", "word", true));
}

TEST_F(QxIniFileTest, OnePairOfEnclosingQuotesIsRemoved)
{
    WriteRaw("[S]\n"
             "a=\"text\"\n"
             "b='text'\n"
             "c=''text''\n"
             "d=\"text'\n"
             "e='a','b'\n"
             "f=\"\n"
             "g=''\n"
             "h=  'padded'  \n"
             "i=\n");
    TQxIniFile ini(FilePath());
    const std::pair<const char*, QString> cases[] = {
        {"a", "text"}, {"b", "text"}, {"c", "'text'"}, {"d", "\"text'"}, {"e", "a','b"},
        {"f", "\""},   {"g", ""},     {"h", "padded"}, {"i", ""},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(ini.ReadString("S", key, "default"), expected) << key;
    EXPECT_EQ(ini.ReadString("S", "j", "default"), "default");
}

TEST_F(QxIniFileTest, NamesMatchWithoutRegardToCase)
{
    WriteRaw("[Settings]\nGroupFileSize=5\n[1920x1080]\nPosition=1,2,3,4\n");
    TQxIniFile ini(FilePath());
    EXPECT_EQ(ini.ReadInt64("SETTINGS", "groupfilesize", 0), 5);
    EXPECT_EQ(ini.ReadString("1920X1080", "POSITION", ""), "1,2,3,4");
    ASSERT_TRUE(ini.WriteString("settings", "GROUPFILESIZE", "6"));
    EXPECT_EQ(ReadRaw(), "[Settings]\nGROUPFILESIZE=6\n[1920x1080]\nPosition=1,2,3,4\n");
}

TEST_F(QxIniFileTest, WritesKeepEveryOtherLineAndPlaceNewKeysAndSections)
{
    const QByteArray original = "; a comment the user wrote\n"
                                "orphan=before any section\n"
                                "[Settings]\n"
                                "Language=de\n"
                                "  Odd line without equals sign\n"
                                "Name=\xff\xfe not UTF-8\r\n"
                                "\n"
                                "[Other]\n"
                                "Key = spaced value \n";
    WriteRaw(original);
    TQxIniFile ini(FilePath());
    ASSERT_TRUE(ini.WriteString("Settings", "Language", "fr"));
    ASSERT_TRUE(ini.WriteString("Settings", "New", "1"));
    ASSERT_TRUE(ini.WriteString("Third", "X", "y"));
    ASSERT_TRUE(ini.WriteString("Other", "Key", "spaced value")); // same value: nothing changes
    EXPECT_EQ(ReadRaw(), "; a comment the user wrote\n"
                         "orphan=before any section\n"
                         "[Settings]\n"
                         "Language=fr\n"
                         "  Odd line without equals sign\n"
                         "Name=\xff\xfe not UTF-8\r\n"
                         "New=1\n"
                         "\n"
                         "[Other]\n"
                         "Key = spaced value \n"
                         "[Third]\n"
                         "X=y\n");
    EXPECT_EQ(ini.ReadString("", "orphan", "none"), "none");
    EXPECT_FALSE(ini.ValueExists("Settings", "Odd line without equals sign"));
    EXPECT_TRUE(ini.SectionExists("third"));
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList({"test.ini"})); // no temporary left
}

TEST_F(QxIniFileTest, AByteOrderMarkBeforeTheFirstSectionIsKeptAndSkipped)
{
    WriteRaw("\xEF\xBB\xBF[Settings]\nLanguage=de\n");
    TQxIniFile ini(FilePath());
    EXPECT_EQ(ini.ReadString("Settings", "Language", ""), "de");
    ASSERT_TRUE(ini.WriteString("Settings", "Language", "fr"));
    EXPECT_EQ(ReadRaw(), "\xEF\xBB\xBF[Settings]\nLanguage=fr\n");
}

TEST_F(QxIniFileTest, FirstWriteCreatesTheFileAndLongValuesSurvive)
{
    TQxIniFile ini(FilePath());
    EXPECT_EQ(ini.ReadString("S", "k", "none"), "none");
    const QString longValue = QString("x").repeated(5000) + QString::fromUtf8("\xc3\xa4\xe2\x82\xac");
    ASSERT_TRUE(ini.WriteString("S", "k", longValue));
    ASSERT_TRUE(ini.WriteInt64("S", "big", INT64_MIN));
    ASSERT_TRUE(ini.WriteBool("S", "flag", true));
    EXPECT_EQ(ini.ReadString("S", "k", ""), longValue);
    EXPECT_EQ(ini.ReadInt64("S", "big", 0), INT64_MIN);
    EXPECT_EQ(ReadRaw(),
              "[S]\nk=" + longValue.toUtf8().toStdString() + "\nbig=-9223372036854775808\nflag=1\n");
}

TEST_F(QxIniFileTest, LineBreaksAreNeverWritten)
{
    WriteRaw("[S]\nk=old\n");
    TQxIniFile ini(FilePath());
    EXPECT_FALSE(ini.WriteString("S", "k", "new\n[Injected]\nevil=1"));
    EXPECT_FALSE(ini.WriteString("S", "k", "carriage\rreturn"));
    EXPECT_FALSE(ini.WriteString("S\n", "k", "v"));
    EXPECT_FALSE(ini.WriteString("S", "k\r", "v"));
    EXPECT_EQ(ReadRaw(), "[S]\nk=old\n");
}

TEST_F(QxIniFileTest, AFileThatCannotBeWrittenRaisesAnErrorNamingIt)
{
    const QString folderInTheWay = FDir.filePath("folder.ini");
    ASSERT_TRUE(QDir().mkpath(folderInTheWay));
    TQxIniFile ini(folderInTheWay);
    try {
        ini.WriteString("S", "k", "v");
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_TRUE(e.Message().contains(folderInTheWay)) << e.Message().toStdString();
    }
    EXPECT_EQ(ini.ReadString("S", "k", "default"), "default");
}
