// The recent-folders list: newest last, maximum, duplicates, exact path
// comparison, drive entries, invalid folders, one change event per change,
// and the comma text stored in the ini file.
#include "controls/MRUDirList.h"
#include "core/MountTable.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Copies the list's entries, oldest first, into a vector so that one EXPECT_EQ can compare the
// whole list with a literal.
std::vector<std::string> Entries(const TMRUDirList& List)
{
    return List.Entries();
}

// Fixture that counts every OnChange call of FList in FChanges, so each test can check how many
// change events a step raised.
class MRUDirListTest : public testing::Test
{
protected:
    void SetUp() override
    {
        FList.OnChange = [this] { ++FChanges; };
    }
    // Adds the given folders inside one BeginUpdate/EndUpdate pair, then resets FChanges to zero
    // so later expectations count only the step under test.
    void Fill(std::initializer_list<const char*> Dirs)
    {
        FList.BeginUpdate();
        for (const char* dir : Dirs)
            FList.AddDirectory(dir);
        FList.EndUpdate();
        FChanges = 0;
    }

    TMRUDirList FList;
    int FChanges = 0;
};

TEST_F(MRUDirListTest, TrailingSeparatorsAreDroppedButTheRootStays)
{
    const struct
    {
        const char* Given;
        const char* Stored;
    } cases[] = {{"/data/work/", "/data/work"},
                 {"/data/work//", "/data/work"},
                 {"/", "/"},
                 {"//", "/"},
                 {"/data", "/data"}};
    // Each case gets a new list, because a folder already in a shared list would be moved rather
    // than added.
    for (const auto& c : cases) {
        TMRUDirList list;
        list.AddDirectory(c.Given);
        // ASSERT ends the test before Items(0) is read from a list that stayed empty.
        ASSERT_EQ(list.Count(), 1) << c.Given;
        EXPECT_EQ(list.Items(0), c.Stored) << c.Given;
    }
}

TEST_F(MRUDirListTest, AddingMovesAKnownFolderToTheEndAndComparesExactly)
{
    Fill({"/a", "/b", "/c"});
    // "/a/" loses its trailing separator and becomes "/a", which is already listed, so it moves
    // from first to last ("/b", "/c", "/a") and is not added twice; this raises one event.
    FList.AddDirectory("/a/");
    EXPECT_EQ(Entries(FList), (std::vector<std::string>{"/b", "/c", "/a"}));
    EXPECT_EQ(FChanges, 1);
    // Case matters on Linux: /B is another folder than /b.
    FList.AddDirectory("/B");
    EXPECT_EQ(Entries(FList), (std::vector<std::string>{"/b", "/c", "/a", "/B"}));
    EXPECT_EQ(FChanges, 2);
}

TEST_F(MRUDirListTest, TheOldestEntriesGoBeyondTheMaximum)
{
    // The default maximum is 9. Ten additions raise ten events, and "/d0" is dropped when "/d9"
    // arrives, so the list runs from "/d1" to "/d9".
    EXPECT_EQ(FList.MaxItems(), 9);
    for (int i = 0; i < 10; ++i)
        FList.AddDirectory("/d" + std::to_string(i));
    EXPECT_EQ(FChanges, 10);
    ASSERT_EQ(FList.Count(), 9);
    EXPECT_EQ(FList.Items(0), "/d1");
    EXPECT_EQ(FList.Items(8), "/d9");

    FChanges = 0;
    // Lowering the maximum to 3 drops the six oldest entries at once and raises a single event.
    FList.SetMaxItems(3);
    EXPECT_EQ(Entries(FList), (std::vector<std::string>{"/d7", "/d8", "/d9"}));
    EXPECT_EQ(FChanges, 1);
    // Raising the maximum does not bring back the dropped entries, and it raises no event.
    FList.SetMaxItems(5);
    EXPECT_EQ(FList.Count(), 3);
    EXPECT_EQ(FChanges, 1) << "raising the maximum changes nothing";

    // With a maximum of 0, AddDirectory keeps nothing but still raises its event. A negative
    // maximum is stored as 0.
    FList.SetMaxItems(0);
    FChanges = 0;
    FList.AddDirectory("/x");
    EXPECT_EQ(FList.Count(), 0);
    EXPECT_EQ(FChanges, 1);
    FList.SetMaxItems(-4);
    EXPECT_EQ(FList.MaxItems(), 0);
}

TEST_F(MRUDirListTest, NestedUpdatesFireOnceAtTheOutermostEnd)
{
    // Update calls nest. Events wait until the depth is back at zero, and an EndUpdate below zero
    // raises nothing.
    FList.BeginUpdate();
    FList.BeginUpdate();
    FList.AddDirectory("/a");
    FList.AddDirectory("/b");
    FList.EndUpdate();
    EXPECT_EQ(FChanges, 0);
    FList.EndUpdate();
    EXPECT_EQ(FChanges, 1);
    FList.EndUpdate(); // unbalanced: ignored
    EXPECT_EQ(FChanges, 1);
}

TEST_F(MRUDirListTest, DriveEntriesGoWithOneEvent)
{
    // Writes a mountinfo file into the temporary folder. SetMountSources points the mount table at
    // it and returns the sources it replaces. The block-device and label folders point at a "none"
    // path that is never created.
    QTemporaryDir dir;
    const QString mountInfo = dir.filePath("mountinfo");
    QFile file(mountInfo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
               "27 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
               "28 27 8:2 / /home rw,relatime shared:2 - ext4 /dev/sda2 rw\n"
               "30 27 0:40 / /media/my\\040stick rw - vfat /dev/sdb1 rw\n");
    file.close();
    TMountSources sources;
    sources.MountInfoFile = mountInfo.toStdString();
    sources.SysDevBlockDir = dir.filePath("none").toStdString();
    sources.LabelDir = dir.filePath("none").toStdString();
    const TMountSources previous = SetMountSources(sources);

    // The entries "/", "/home" and "/media/my stick" equal device-backed mount points and are
    // removed. "/home/user" lies below a mount point but is not one.
    Fill({"/home", "/home/user", "/", "/sys", "/media/my stick", "/Home"});
    FList.RemoveDriveEntries();
    // The previous mount sources are restored straight after the call, before any expectation
    // runs.
    SetMountSources(previous);
    // "/sys" is mounted but no drive; "/Home" is not the mount point "/home".
    EXPECT_EQ(Entries(FList), (std::vector<std::string>{"/home/user", "/sys", "/Home"}));
    EXPECT_EQ(FChanges, 1);
}

TEST_F(MRUDirListTest, InvalidFoldersGoAndLinksToFoldersStay)
{
    // Sets up a folder, a regular file, a link to the folder and a link to the file. "missing" is
    // never created.
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    ASSERT_TRUE(QDir().mkpath(dir.filePath("kept")));
    // The temporary QFile creates an empty file and closes it when it is destroyed.
    QFile(dir.filePath("file")).open(QIODevice::WriteOnly);
    ASSERT_EQ(::symlink((root + "/kept").c_str(), (root + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/file").c_str(), (root + "/filelink").c_str()), 0);

    Fill({(root + "/kept").c_str(), (root + "/missing").c_str(), (root + "/file").c_str(),
          (root + "/link").c_str(), (root + "/filelink").c_str()});
    // "missing", "file" and "filelink" are removed. "link" stays because its target is a folder.
    FList.RemoveInvalidDirectories();
    EXPECT_EQ(Entries(FList), (std::vector<std::string>{root + "/kept", root + "/link"}));
    EXPECT_EQ(FChanges, 1);

    // Nothing to delete still reports the operation once.
    FList.RemoveInvalidDirectories();
    EXPECT_EQ(FList.Count(), 2);
    EXPECT_EQ(FChanges, 2);
}

TEST_F(MRUDirListTest, CommaTextQuotesWhatNeedsIt)
{
    // An entry is quoted when it holds a space, comma, quote or tab, and inner quotes are doubled.
    // Non-ASCII text is written bare. An empty list gives empty text.
    const struct
    {
        std::vector<std::string> Entries;
        const char* Text;
    } cases[] = {
        {{"/home/u/My Files", "/data"}, "\"/home/u/My Files\",/data"},
        {{"/a,b", "/say \"hi\""}, "\"/a,b\",\"/say \"\"hi\"\"\""},
        {{"/tab\there"}, "\"/tab\there\""},
        {{"/plain", "/ünïcode"}, "/plain,/ünïcode"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        TMRUDirList list;
        list.BeginUpdate();
        for (const std::string& e : c.Entries)
            list.AddDirectory(e);
        list.EndUpdate();
        EXPECT_EQ(list.CommaText(), QString::fromUtf8(c.Text));

        // Reading the written text back into a new list must give the same entries.
        TMRUDirList back;
        back.SetCommaText(list.CommaText());
        EXPECT_EQ(back.Entries(), c.Entries) << c.Text;
    }
}

TEST_F(MRUDirListTest, CommaTextReadingSplitsAtBlanksOutsideQuotes)
{
    const struct
    {
        const char* Text;
        std::vector<std::string> Entries;
    } cases[] = {
        {"  /a , /b ", {"/a", "/b"}},
        {"/a /b", {"/a", "/b"}},
        {"\"/a b\",", {"/a b"}},
        {"\"/unterminated", {"/unterminated"}},
        {"/a,,/b,/a/", {"/b", "/a"}},
        {"\"\"", {}},
        {",,,", {}},
    };
    for (const auto& c : cases) {
        // FList is reused, so each SetCommaText must replace the entries left by the previous
        // case.
        FList.SetCommaText(QString::fromUtf8(c.Text));
        EXPECT_EQ(Entries(FList), c.Entries) << c.Text;
    }
}

TEST_F(MRUDirListTest, LoadingKeepsTheNewestWithinTheMaximumWithOneEvent)
{
    // Lowering the maximum of an empty list raises no event. The load keeps the newest two
    // entries, "/b" and "/c", and raises a single event.
    FList.SetMaxItems(2);
    FList.SetCommaText("/a,/b,/c");
    EXPECT_EQ(Entries(FList), (std::vector<std::string>{"/b", "/c"}));
    EXPECT_EQ(FChanges, 1);
}

TEST_F(MRUDirListTest, AnEntryThatIsNoTextIsNotWritten)
{
    // "/bad\xff" is not valid UTF-8, so CommaText leaves it out and writes only "/ok".
    Fill({"/ok", "/bad\xff"});
    EXPECT_EQ(FList.CommaText(), QString("/ok"));
}

} // namespace
