// Whole-or-nothing file writes: permission bits, links and abandoned writes,
// through an unnamed temporary file and through the named one of file
// systems without unnamed files; a process that ends before the commit
// leaves nothing behind where the file system offers unnamed files.
#include "core/AtomicFileWriter.h"
#include "tests/support/SupportQStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

QStringList FilesIn(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

bool OffersUnnamedFiles(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

int NoUnnamedFiles(const char*, mode_t)
{
    errno = EOPNOTSUPP;
    return -1;
}

// The writer as on a file system without unnamed files (ANamed), or as it
// is; a folder where unnamed files were wanted but cannot be made skips the
// test before any file operation.
class AtomicFileWriterWay : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        if (GetParam())
            FPrevious = TAtomicFileWriter::SetOpenUnnamedCall(&NoUnnamedFiles);
        else if (!OffersUnnamedFiles(Folder()))
            GTEST_SKIP() << Folder() << " offers no unnamed files (O_TMPFILE)";
    }
    void TearDown() override { TAtomicFileWriter::SetOpenUnnamedCall(FPrevious); }

    bool Named() const { return GetParam(); }
    std::string Folder() const { return Dir.path().toStdString(); }

    QTemporaryDir Dir;

private:
    TAtomicFileWriter::TOpenUnnamedCall FPrevious = TAtomicFileWriter::DefaultOpenUnnamedCall();
};

} // namespace

INSTANTIATE_TEST_SUITE_P(AtomicFileWriter, AtomicFileWriterWay, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& AInfo) {
                             return std::string(AInfo.param ? "Named" : "Unnamed");
                         });

TEST_P(AtomicFileWriterWay, ReplacingKeepsTheTargetsBitsAndFollowsLinks)
{
    const std::string folder = Folder();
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
    EXPECT_EQ(FilesIn(Dir), QStringList({"link", "link2", "new", "target"}));
}

TEST_P(AtomicFileWriterWay, AnAbandonedOrFailedWriteLeavesTheTargetAsItWas)
{
    const std::string target = Folder() + "/target";
    ASSERT_EQ(WriteFile(target, "old"), 0);
    {
        TAtomicFileWriter writer(target);
        ASSERT_EQ(writer.Open(), 0);
        ASSERT_EQ(writer.Write("new", 3), 0);
        // While it is written, the temporary file has a name only where the
        // file system offers no unnamed files.
        const QStringList files = FilesIn(Dir);
        if (Named()) {
            ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
            EXPECT_TRUE(files[0] == "target" ? files[1].startsWith("target.") : files[0].startsWith("target."));
        } else {
            EXPECT_EQ(files, QStringList({"target"}));
        }
    } // no commit
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(FilesIn(Dir), QStringList({"target"}));

    // A failed step is reported by every later one.
    TAtomicFileWriter inMissingFolder(Folder() + "/missing/file");
    EXPECT_EQ(inMissingFolder.Open(), ENOENT);
    EXPECT_EQ(inMissingFolder.Write("x", 1), ENOENT);
    EXPECT_EQ(inMissingFolder.Commit(), ENOENT);
}

// A process that ends before the commit (killed, or quit while a mount held
// its write) runs no destructor: with an unnamed temporary file, its folder
// holds what it held before.
TEST(AtomicFileWriter, AProcessGoneBeforeTheCommitLeavesTheFolderAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    if (!OffersUnnamedFiles(folder))
        GTEST_SKIP() << folder << " offers no unnamed files (O_TMPFILE)";
    const std::string target = folder + "/out.csv";
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing a file" : "a new file");
        if (replacing) {
            ASSERT_EQ(WriteFile(target, "old"), 0);
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto* writer = new TAtomicFileWriter(target);
            const bool written = writer->Open() == 0 && writer->Write("new", 3) == 0;
            ::_exit(written ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not write";
        EXPECT_EQ(FilesIn(dir), replacing ? QStringList({"out.csv"}) : QStringList());
        EXPECT_EQ(Read(target), replacing ? "old" : "<missing>");
    }
}
