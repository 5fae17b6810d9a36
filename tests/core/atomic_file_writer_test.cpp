// Whole-or-nothing file writes: permission bits, links and abandoned writes.
#include "core/AtomicFileWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Read(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<missing>");
}

int WriteFile(const std::string& path, const std::string& text)
{
    TAtomicFileWriter writer(path);
    int error = writer.Open();
    if (error == 0)
        error = writer.Write(text.data(), text.size());
    if (error == 0)
        error = writer.Commit();
    return error;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st
    {
    };
    lstat(path.c_str(), &st);
    return st.st_mode;
}

} // namespace

TEST(AtomicFileWriter, ReplacingKeepsTheTargetsBitsAndFollowsLinks)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string target = folder + "/target";
    ASSERT_EQ(WriteFile(target, "one"), 0);
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(symlink("target", (folder + "/link").c_str()), 0);
    ASSERT_EQ(symlink("link", (folder + "/link2").c_str()), 0);

    ASSERT_EQ(WriteFile(folder + "/link2", "two"), 0);
    EXPECT_EQ(Read(target), "two");
    EXPECT_EQ(ModeOf(target) & 07777, 0640u);
    EXPECT_TRUE(S_ISLNK(ModeOf(folder + "/link")));
    EXPECT_TRUE(S_ISLNK(ModeOf(folder + "/link2")));

    // A new file gets what the umask leaves of 0666.
    const mode_t mask = umask(022);
    ASSERT_EQ(WriteFile(folder + "/new", "x"), 0);
    umask(mask);
    EXPECT_EQ(ModeOf(folder + "/new") & 07777, 0644u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
              QStringList({"link", "link2", "new", "target"}));
}

TEST(AtomicFileWriter, AnAbandonedOrFailedWriteLeavesTheTargetAsItWas)
{
    QTemporaryDir dir;
    const std::string target = dir.path().toStdString() + "/target";
    ASSERT_EQ(WriteFile(target, "old"), 0);
    {
        TAtomicFileWriter writer(target);
        ASSERT_EQ(writer.Open(), 0);
        ASSERT_EQ(writer.Write("new", 3), 0);
    } // no commit
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"target"}));

    // A failed step is reported by every later one.
    TAtomicFileWriter inMissingFolder(dir.path().toStdString() + "/missing/file");
    EXPECT_EQ(inMissingFolder.Open(), ENOENT);
    EXPECT_EQ(inMissingFolder.Write("x", 1), ENOENT);
    EXPECT_EQ(inMissingFolder.Commit(), ENOENT);
}
