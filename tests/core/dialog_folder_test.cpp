/*
 * Checks IsUsableDialogFolder against a mount table and a real temporary tree. FixtureTable turns
 * mountinfo-style text into TMountEntry values through ParseMountInfo. In that table the temporary
 * folder is an ext4 mount, with proc, sysfs, devtmpfs and tmpfs mounted below it. TTempTree makes
 * the matching folders, a file and two directory links on disk. The test then checks each path: it
 * must exist, be a folder, be absolute and resolve outside the pseudo file systems.
 */
#include "core/DialogFolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// A temporary folder with folders and files made by relative path.
class TTempTree
{
public:
    // The folder path is turned into local 8-bit bytes with QFile::encodeName, so it can be glued
    // to std::string parts and handed to std::filesystem.
    std::string Path() const { return QFile::encodeName(FDir.path()).toStdString(); }
    // Path("") ends in a slash, so only the no-argument overload gives the bare root.
    std::string Path(const std::string& Relative) const { return Path() + "/" + Relative; }
    // create_directories also makes missing parents, so "proc/self" creates "proc" as well.
    void Folder(const std::string& Relative) { std::filesystem::create_directories(Path(Relative)); }
    void File(const std::string& Relative, const std::string& Text)
    {
        QFile file(QString::fromStdString(Path(Relative)));
        // ASSERT_TRUE inside a void helper returns only from File; the calling test goes on and
        // fails later on the missing file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Text.data(), static_cast<qint64>(Text.size()));
    }

private:
    // QTemporaryDir deletes the folder and everything in it when the tree object goes away.
    QTemporaryDir FDir;
};

// A mount table in which Root is an ext4 file system with a proc, a sysfs,
// a devtmpfs and a tmpfs mounted below it.
std::vector<TMountEntry> FixtureTable(const std::string& Root)
{
    // Each line follows the mountinfo layout: mount id, parent id, major:minor, root inside the
    // file system, mount point, options, the "-" separator, file system type, source and super
    // options. Mount 2 hangs below mount 1, and mounts 3 to 6 below mount 2.
    const std::string text = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                             "2 1 8:2 / " +
                             Root +
                             " rw - ext4 /dev/sda2 rw\n"
                             "3 2 0:5 / " +
                             Root +
                             "/proc rw - proc proc rw\n"
                             "4 2 0:6 / " +
                             Root +
                             "/sys rw - sysfs sysfs rw\n"
                             "5 2 0:7 / " +
                             Root +
                             "/dev rw - devtmpfs udev rw\n"
                             "6 2 0:8 / " +
                             Root + "/tmp rw - tmpfs tmpfs rw\n";
    // The returned table keeps one entry per line, which the test checks as six entries before
    // using it.
    return ParseMountInfo(text);
}

TEST(DialogFolder, OnlyExistingFoldersOutsidePseudoFileSystemsAreUsable)
{
    TTempTree tree;
    // Each name matches a mount point in the fixture table ("proc/self" and "sys/class" sit inside
    // one), except "docs", which is on the plain ext4 mount.
    for (const char* folder : {"proc/self", "sys/class", "dev", "tmp", "docs"})
        tree.Folder(folder);
    tree.File("docs/file.txt", "x");
    // The first link starts in a usable folder and points into proc; the second starts in proc and
    // points back to tmp.
    std::filesystem::create_directory_symlink(tree.Path("proc/self"), tree.Path("docs/to-proc"));
    std::filesystem::create_directory_symlink(tree.Path("tmp"), tree.Path("proc/to-tmp"));
    const std::vector<TMountEntry> table = FixtureTable(tree.Path());
    // Guards the cases below: a parse that dropped lines would make the proc, sys and dev paths
    // look usable.
    ASSERT_EQ(table.size(), 6u);
    const struct
    {
        std::string Path;
        bool Usable;
    } cases[] = {
        {tree.Path("docs"), true},
        {tree.Path("docs/"), true},
        {tree.Path("tmp"), true},
        {tree.Path(), true},
        {tree.Path("proc"), false},
        {tree.Path("proc/self/"), false},
        {tree.Path("sys/class"), false},
        {tree.Path("dev"), false},
        {tree.Path("docs/to-proc"), false}, // where the link leads counts
        {tree.Path("proc/to-tmp"), true},
        {tree.Path("docs/file.txt"), false},
        {tree.Path("gone"), false},
        {"", false},
        {"docs", false}, // relative: depends on the current folder
    };
    // Each failing case prints its path, so a wrong result names the path at fault.
    for (const auto& c : cases)
        EXPECT_EQ(IsUsableDialogFolder(c.Path, table), c.Usable) << c.Path;
}

} // namespace
