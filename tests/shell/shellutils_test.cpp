#include "shell/ShellUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A home folder with an XDG user-dirs file, set as HOME and XDG_CONFIG_HOME
// for the test and restored afterwards.
class SpecialFolderFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FHome.isValid());
        FSavedHome = qgetenv("HOME");
        FSavedConfig = qgetenv("XDG_CONFIG_HOME");
        FHadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(FHome.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FHome.filePath(".config")));
        ASSERT_TRUE(QDir(FHome.path()).mkpath(".config"));
    }
    void TearDown() override
    {
        qputenv("HOME", FSavedHome);
        if (FHadConfig)
            qputenv("XDG_CONFIG_HOME", FSavedConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    void WriteUserDirs(const QByteArray& AText)
    {
        QFile file(FHome.filePath(".config/user-dirs.dirs"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(AText);
    }
    std::string Home(const char* ARelative) const
    {
        return QFile::encodeName(FHome.filePath(QString::fromUtf8(ARelative))).toStdString();
    }
    void MakeDir(const char* ARelative)
    {
        ASSERT_TRUE(QDir(FHome.path()).mkpath(QString::fromUtf8(ARelative)));
    }

    QTemporaryDir FHome;

private:
    QByteArray FSavedHome;
    QByteArray FSavedConfig;
    bool FHadConfig = false;
};

} // namespace

// A folder is given only when it is configured (or defaulted), exists and is
// not the home folder itself; numbers without an XDG folder give nothing.
TEST_F(SpecialFolderFixture, OnlyExistingFoldersOtherThanHomeAreGiven)
{
    WriteUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/My Documents\"\n"
                  "XDG_MUSIC_DIR=\"$HOME/Music set but missing\"\n"
                  "XDG_VIDEOS_DIR=\"$HOME/\"\n"
                  "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n");
    MakeDir("My Documents");
    MakeDir("Desk");
    struct Case
    {
        int CSIDL;
        std::string Expected;
    };
    const Case cases[] = {
        {CSIDL_PERSONAL, Home("My Documents")}, // set and existing
        {CSIDL_DESKTOP, Home("Desk")},          // set and existing
        {CSIDL_DESKTOPDIRECTORY, Home("Desk")}, // the same folder
        {CSIDL_MYMUSIC, ""},                    // set, missing
        {CSIDL_MYPICTURES, ""},                 // unset, default missing
        {CSIDL_MYVIDEO, ""},                    // disabled: the home folder
        {CSIDL_FAVORITES, ""},                  // no Linux counterpart
        {CSIDL_COMMON_MUSIC, ""},
        {CSIDL_NETHOOD, ""},
        {-1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetSpecialFolderPath(c.CSIDL), c.Expected) << "CSIDL " << c.CSIDL;
}

// An unset folder whose default exists is given (Qt's default below home).
TEST_F(SpecialFolderFixture, UnsetFolderWithAnExistingDefaultIsGiven)
{
    WriteUserDirs("");
    MakeDir("Pictures");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_MYPICTURES), Home("Pictures"));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_MYMUSIC), "");
}

// Display names come from the mount table: a labelled drive root shows
// "label (mount point)", anything else its last path element.
TEST(ShellDisplayName, LabelledMountRootsAndBaseNames)
{
    auto entry = [](const char* APoint, TDriveType AType, const char* ALabel) {
        TMountEntry e;
        e.MountPoint = APoint;
        e.DriveType = AType;
        e.Label = ALabel;
        return e;
    };
    const std::vector<TMountEntry> table = {
        entry("/", dtFixed, ""),
        entry("/media/usb", dtRemovable, "MY STICK"),
        entry("/proc", dtUnknown, "proc-label"),
        entry("/mnt/data", dtFixed, "Daten \xc3\xa4"),
    };
    struct Case
    {
        std::string Path;
        QString Expected;
    };
    const Case cases[] = {
        {"/media/usb", "MY STICK (/media/usb)"},
        {"/media/usb/", "MY STICK (/media/usb)"},
        {"/mnt/data", QString::fromUtf8("Daten \xc3\xa4 (/mnt/data)")},
        {"/media/usb/photos", "photos"},
        {"/home/user/docs/", "docs"},
        {"/proc", "proc"},
        {"/", "/"},
        {"relative", "relative"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetShellDisplayName(c.Path, table), c.Expected) << c.Path;

    // A name that is not UTF-8 is still shown, with a replacement character.
    const QString odd = GetShellDisplayName("/tmp/bad\xff"
                                            "name",
                                            table);
    EXPECT_TRUE(odd.startsWith("bad"));
    EXPECT_TRUE(odd.endsWith("name"));
    EXPECT_EQ(GetShellDisplayName("", {}), "");
}
