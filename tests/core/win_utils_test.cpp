/*
 * Checks how the folder helpers derive the home, documents and config folders from HOME,
 * XDG_CONFIG_HOME and user-dirs.dirs, and what the Windows-named helpers answer on Linux. The
 * tests set variables through scoped EnvironmentVariable objects, so a nested block's value holds
 * only for the calls inside it.
 */
#include "core/WinUtils.h"
#include "tests/support/SupportEnvironmentVariable.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The QFile closes when it leaves scope, so the text is on disk before the next lookup; a failed
// open ends only this helper, because ASSERT_TRUE returns from the void function it is in.
void WriteFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(WinUtils, AppDataFolderIsTheConfigHome)
{
    EnvironmentVariable home("HOME", "/home/tester");
    {
        EnvironmentVariable config("XDG_CONFIG_HOME", "/custom/config/");
        EXPECT_EQ(GetAppDataFolder(), "/custom/config/");
    }
    {
        EnvironmentVariable config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(GetAppDataFolder(), "/home/tester/.config/");
    }
    {
        // A relative value is not a valid XDG folder.
        EnvironmentVariable config("XDG_CONFIG_HOME", "relative");
        EXPECT_EQ(GetAppDataFolder(), "/home/tester/.config/");
    }
}

TEST(WinUtils, PersonalFolderFromUserDirs)
{
    QTemporaryDir config;
    EnvironmentVariable home("HOME", "/home/tester");
    // Each lookup below reads the user-dirs.dirs written into this temporary folder, and each
    // write replaces the one before.
    EnvironmentVariable xdg("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData());
    // Without user-dirs.dirs: the home folder.
    EXPECT_EQ(GetPersonalFolder(), "/home/tester/");
    WriteFile(config.filePath("user-dirs.dirs"),
              "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(GetPersonalFolder(), "/home/tester/Dokumente/");
    WriteFile(config.filePath("user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
    EXPECT_EQ(GetPersonalFolder(), "/srv/docs/");
    // Documents switched off ("$HOME/") and malformed values give the home folder.
    WriteFile(config.filePath("user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
    EXPECT_EQ(GetPersonalFolder(), "/home/tester/");
    // Neither line gives a usable value: the first is unquoted, and the second starts with $HOMEX,
    // not $HOME.
    WriteFile(config.filePath("user-dirs.dirs"), "XDG_DOCUMENTS_DIR=docs\nXDG_DOCUMENTS_DIR=\"$HOMEX/y\"\n");
    EXPECT_EQ(GetPersonalFolder(), "/home/tester/");
}

TEST(WinUtils, FoldersAreNeverEmptyNorTheRoot)
{
    // The cast gives the braced list a single element type, const char*, instead of mixing
    // nullptr_t with string literals.
    for (const char* value : {static_cast<const char*>(nullptr), "", "/", "relative"}) {
        EnvironmentVariable home("HOME", value);
        EnvironmentVariable config("XDG_CONFIG_HOME", nullptr);
        for (const QString& folder : {GetHomeFolder(), GetPersonalFolder(), GetAppDataFolder()}) {
            EXPECT_TRUE(folder.startsWith('/')) << folder.toStdString();
            EXPECT_TRUE(folder.endsWith('/')) << folder.toStdString();
            EXPECT_NE(folder, "/");
            EXPECT_FALSE(folder.contains("//")) << folder.toStdString();
        }
    }
}

TEST(WinUtils, WindowsFactsAnsweredForLinux)
{
    EXPECT_TRUE(IsWindowsVistaOrLater());
    // An empty path stays empty rather than becoming "/", and a path that already ends in a slash
    // is kept as it is.
    EXPECT_EQ(IncludeTrailingBackslash(QString()), "");
    EXPECT_EQ(IncludeTrailingBackslash(QString("/a")), "/a/");
    EXPECT_EQ(IncludeTrailingBackslash(std::string("/")), "/");
    EXPECT_EQ(GetFileVersion("/bin/sh"), "");
    EXPECT_EQ(GetFileVersion(""), "");
}
