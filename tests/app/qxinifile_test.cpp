// The ini file: reading like the classic profile functions, writing
// atomically while keeping every line it does not change.
#include "app/QxIniFile.h"
#include "core/AtomicFileWriter.h"
#include "tests/support/SupportDebugCapture.h"
#include "tests/support/SupportQStringPrinter.h"
#include "tests/support/SupportSyncCounter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test gets a fresh temporary folder. WriteRaw sets the exact bytes of test.ini and ReadRaw
// returns them, so written output is compared byte for byte.
class QxIniFileTest : public testing::Test
{
protected:
    // The path of the file under test inside the folder; the file need not exist.
    QString FilePath() const { return FDir.filePath("test.ini"); }
    void WriteRaw(const QByteArray& content)
    {
        QFile file(FilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile closes at the end of the scope, so the bytes are on disk before a TQxIniFile
        // opens the path.
        file.write(content);
    }
    // The file's bytes (as std::string, so that a failure shows them as text).
    std::string ReadRaw() const
    {
        QFile file(FilePath());
        // A missing or unreadable file gives an empty string, which no expected content equals.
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
        // Held as int64_t so that values beyond 32 bits can be listed for ReadInt64. For example,
        // "2147483648" is one past the largest 32-bit value: ReadInteger falls back to -7 while
        // ReadInt64 returns it. "0xFFFFFFFF" is not wrapped to -1 for 32 bits; it falls back to
        // -7.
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
    // Each case rewrites the file and opens a new TQxIniFile, so each read sees only that case's
    // line.
    for (const Case& c : cases) {
        WriteRaw(QByteArray("[S]\nk=") + c.Text + "\n");
        TQxIniFile ini(FilePath());
        EXPECT_EQ(ini.ReadInteger("S", "k", -7), c.Expected32) << c.Text;
        EXPECT_EQ(ini.ReadInt64("S", "k", -7), c.Expected64) << c.Text;
    }
    TQxIniFile ini(FilePath());
    // A missing key or a missing section gives the caller's default.
    EXPECT_EQ(ini.ReadInteger("S", "missing", 3), 3);
    EXPECT_EQ(ini.ReadInt64("Missing", "k", 4), 4);
}

TEST_F(QxIniFileTest, BooleansAreIntegers)
{
    WriteRaw("[S]\nzero=0\none=1\ntwo=2\nword=yes\n");
    TQxIniFile ini(FilePath());
    // Any nonzero integer reads as true, as "two" shows. A value that is no integer gives the
    // default, as the two reads of "word" with false and true show.
    EXPECT_FALSE(ini.ReadBool("S", "zero", true));
    EXPECT_TRUE(ini.ReadBool("S", "one", false));
    EXPECT_TRUE(ini.ReadBool("S", "two", false));
    EXPECT_FALSE(ini.ReadBool("S", "word", false));
    EXPECT_TRUE(ini.ReadBool("S", "word", true));
}

TEST_F(QxIniFileTest, OnePairOfEnclosingQuotesIsRemoved)
{
    // Only one matching pair at both ends is removed: c keeps its inner quotes, d's mismatched
    // pair stays, and e loses its outer pair although quotes occur inside. The single quote of f
    // is no pair. Blanks around h are removed before the quotes.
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
    // A key with an empty value, as i, gives "" rather than the default; only an absent key, as j,
    // gives the default.
    EXPECT_EQ(ini.ReadString("S", "j", "default"), "default");
}

TEST_F(QxIniFileTest, NamesMatchWithoutRegardToCase)
{
    WriteRaw("[Settings]\nGroupFileSize=5\n[1920x1080]\nPosition=1,2,3,4\n");
    TQxIniFile ini(FilePath());
    EXPECT_EQ(ini.ReadInt64("SETTINGS", "groupfilesize", 0), 5);
    EXPECT_EQ(ini.ReadString("1920X1080", "POSITION", ""), "1,2,3,4");
    // The write matches the existing section and key without regard to case. The section line
    // keeps its spelling, while the key's line takes the spelling given to the write.
    ASSERT_TRUE(ini.WriteString("settings", "GROUPFILESIZE", "6"));
    EXPECT_EQ(ReadRaw(), "[Settings]\nGROUPFILESIZE=6\n[1920x1080]\nPosition=1,2,3,4\n");
}

TEST_F(QxIniFileTest, WritesKeepEveryOtherLineAndPlaceNewKeysAndSections)
{
    // Every kind of line a writer must keep: a comment, a key before any section, a line without
    // '=', bytes that are not UTF-8 with a CR LF ending, a blank line, and blanks around '=' and
    // the value.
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
    // A new key goes after the section's last line that is not blank, so it lands before the blank
    // line that ends [Settings].
    ASSERT_TRUE(ini.WriteString("Settings", "New", "1"));
    // A section that does not yet exist is appended at the end of the file.
    ASSERT_TRUE(ini.WriteString("Third", "X", "y"));
    // The value read back is trimmed and equals the one written, so the line keeps its own blanks.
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
    // A key before any section cannot be read, not even under the empty section name.
    EXPECT_EQ(ini.ReadString("", "orphan", "none"), "none");
    // A line without '=' is kept in the file but is no key.
    EXPECT_FALSE(ini.ValueExists("Settings", "Odd line without equals sign"));
    EXPECT_TRUE(ini.SectionExists("third"));
    // No temporary file left; the lock file stays for the next writer.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files, QDir::Name),
              QStringList({"test.ini", "test.ini.lock"}));
}

TEST_F(QxIniFileTest, AByteOrderMarkBeforeTheFirstSectionIsKeptAndSkipped)
{
    // The file starts with a UTF-8 byte-order mark; reading skips it, so the section is found.
    WriteRaw("\xEF\xBB\xBF[Settings]\nLanguage=de\n");
    TQxIniFile ini(FilePath());
    EXPECT_EQ(ini.ReadString("Settings", "Language", ""), "de");
    ASSERT_TRUE(ini.WriteString("Settings", "Language", "fr"));
    // The mark is written back ahead of the first section.
    EXPECT_EQ(ReadRaw(), "\xEF\xBB\xBF[Settings]\nLanguage=fr\n");
}

TEST_F(QxIniFileTest, FirstWriteCreatesTheFileAndLongValuesSurvive)
{
    TQxIniFile ini(FilePath());
    EXPECT_EQ(ini.ReadString("S", "k", "none"), "none");
    // 5,000 characters followed by non-ASCII characters, so the line is long and holds multibyte
    // UTF-8.
    const QString longValue = QString("x").repeated(5000) + QString::fromUtf8("\xc3\xa4\xe2\x82\xac");
    ASSERT_TRUE(ini.WriteString("S", "k", longValue));
    ASSERT_TRUE(ini.WriteInt64("S", "big", INT64_MIN));
    ASSERT_TRUE(ini.WriteBool("S", "flag", true));
    EXPECT_EQ(ini.ReadString("S", "k", ""), longValue);
    EXPECT_EQ(ini.ReadInt64("S", "big", 0), INT64_MIN);
    // Keys follow in the order written: the string as UTF-8, INT64_MIN in decimal and true as 1.
    EXPECT_EQ(ReadRaw(),
              "[S]\nk=" + longValue.toUtf8().toStdString() + "\nbig=-9223372036854775808\nflag=1\n");
}

TEST_F(QxIniFileTest, LineBreaksAreNeverWritten)
{
    WriteRaw("[S]\nk=old\n");
    TQxIniFile ini(FilePath());
    // A line break in a value would add lines of its own, here a section. Such a write returns
    // false and the file keeps its bytes, as the last check shows.
    EXPECT_FALSE(ini.WriteString("S", "k", "new\n[Injected]\nevil=1"));
    EXPECT_FALSE(ini.WriteString("S", "k", "carriage\rreturn"));
    EXPECT_FALSE(ini.WriteString("S\n", "k", "v"));
    EXPECT_FALSE(ini.WriteString("S", "k\r", "v"));
    EXPECT_EQ(ReadRaw(), "[S]\nk=old\n");
}

TEST_F(QxIniFileTest, AFileThatCannotBeWrittenRaisesAnErrorNamingIt)
{
    // A folder at the file's path makes the write itself fail, not the checks on names.
    const QString folderInTheWay = FDir.filePath("folder.ini");
    ASSERT_TRUE(QDir().mkpath(folderInTheWay));
    TQxIniFile ini(folderInTheWay);
    // Unlike a refused name, which gives false, a write that fails raises EIniFileException, and
    // its message names the path.
    try {
        ini.WriteString("S", "k", "v");
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_TRUE(e.Message().contains(folderInTheWay)) << e.Message().toStdString();
    }
    // Reading the folder gives the default.
    EXPECT_EQ(ini.ReadString("S", "k", "default"), "default");
}

TEST_F(QxIniFileTest, NamesTheReaderCouldNotGiveBackAreRefused)
{
    WriteRaw("[S]\nk=old\n");
    const QByteArray original = "[S]\nk=old\n";
    // Each name would read back differently or not at all: an '=' in a key, an empty key, blanks
    // at either end of a key or section, a key starting with '[' or ';', a ']' inside a section
    // name, and line breaks.
    struct Case
    {
        const char* Section;
        const char* Ident;
    } cases[] = {
        {"S", "a=b"}, {"S", ""},    {"S", " k"}, {"S", "k "}, {"S", "\tk"}, {"S", "[Evil]"},
        {"S", ";k"},  {"S]x", "k"}, {"S ", "k"}, {" S", "k"}, {"S", "k\n"}, {"S\r", "k"},
    };
    TQxIniFile ini(FilePath());
    for (const Case& c : cases) {
        EXPECT_FALSE(ini.WriteString(c.Section, c.Ident, "v")) << c.Section << " / " << c.Ident;
        // RefusalReason gives a non-empty text for exactly these arguments, so a refused write has
        // a reason to report.
        EXPECT_FALSE(TQxIniFile::RefusalReason(c.Section, c.Ident, "v").isEmpty()) << c.Ident;
    }
    EXPECT_EQ(ReadRaw(), original.toStdString());
    // Names that look odd but read back are written.
    for (const char* ident : {"k[1]", "a;b", "#k", "k]"}) {
        EXPECT_TRUE(ini.WriteString("S", ident, "v")) << ident;
        EXPECT_EQ(ini.ReadString("S", ident, "none"), "v") << ident;
    }
    // A section name that starts with '[' is accepted and read back.
    EXPECT_TRUE(ini.WriteString("[S", "k", "v"));
    EXPECT_EQ(ini.ReadString("[S", "k", "none"), "v");
}

TEST_F(QxIniFileTest, ALeadingZeroWidthNoBreakSpaceIsNoByteOrderMark)
{
    // The character that a byte-order mark encodes. Written at the start of a value, key or
    // section, it must read back as content.
    const QString feff(QChar(0xFEFF));
    TQxIniFile ini(FilePath());
    struct Case
    {
        QString Section, Ident, Value;
    } cases[] = {
        {"S", "k", feff + "value"},
        {"S", feff + "key", "v"},
        {feff + "Section", "k", "v"},
        {"S", "only", feff},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ini.WriteString(c.Section, c.Ident, c.Value));
        EXPECT_EQ(ini.ReadString(c.Section, c.Ident, "none"), c.Value) << c.Ident.toStdString();
    }
    // Only the very first bytes of the file are a byte-order mark.
    WriteRaw("\xEF\xBB\xBF[S]\nk=\xEF\xBB\xBFv\n");
    // The mark at the start of the file is skipped, while the same bytes at the start of the value
    // stay in it.
    EXPECT_EQ(ini.ReadString("S", "k", "none"), feff + "v");
}

TEST_F(QxIniFileTest, WritesIntoACrLfFileKeepCrLf)
{
    // The file ends its lines with CR LF throughout; the changed line, the added key and the new
    // section all follow it.
    WriteRaw("[S]\r\nold=1\r\n\r\n[T]\r\nx=1\r\n");
    TQxIniFile ini(FilePath());
    ASSERT_TRUE(ini.WriteString("S", "old", "2"));
    ASSERT_TRUE(ini.WriteString("S", "new", "3"));
    ASSERT_TRUE(ini.WriteString("U", "k", "4"));
    EXPECT_EQ(ReadRaw(), "[S]\r\nold=2\r\nnew=3\r\n\r\n[T]\r\nx=1\r\n[U]\r\nk=4\r\n");
    // A file without a final line break gets one before what is added.
    WriteRaw("[S]\r\nk=1");
    // The file ends without a line break. The break added before the new key is CR LF here and LF
    // in the next file, taken from the file's own lines.
    ASSERT_TRUE(ini.WriteString("S", "j", "2"));
    EXPECT_EQ(ReadRaw(), "[S]\r\nk=1\r\nj=2\r\n");
    WriteRaw("[S]\nk=1");
    ASSERT_TRUE(ini.WriteString("T", "j", "2"));
    EXPECT_EQ(ReadRaw(), "[S]\nk=1\n[T]\nj=2\n");
}

TEST_F(QxIniFileTest, ABatchIsOneRewrite)
{
    WriteRaw("[S]\nkeep=1\n");
    // A batch collects writes to several sections; Write applies them in one rewrite of the file.
    TQxIniBatch batch;
    batch.WriteString("S", "a", "x");
    batch.WriteInteger("T", "b", -5);
    batch.WriteInt64("T", "c", INT64_MAX);
    batch.WriteBool("S", "d", true);
    batch.WriteString("S", "bad=name", "v"); // refused, the others are written
    batch.WriteString("S", "a", "y");        // later entries see earlier ones
    TSyncCounter syncs;
    TQxIniFile ini(FilePath());
    // Write returns false because one entry was refused, yet all the others are written.
    EXPECT_FALSE(ini.Write(batch));
    EXPECT_EQ(syncs.Syncs(), 1);
    // Trace: "a" is written as x and then as y, giving a single line a=y, and d follows it in [S].
    // [T] is appended with b and c in the order written.
    EXPECT_EQ(ReadRaw(), "[S]\nkeep=1\na=y\nd=1\n[T]\nb=-5\nc=9223372036854775807\n");
    // Nothing to change: the file is not rewritten.
    TQxIniBatch same;
    same.WriteString("S", "a", "y");
    EXPECT_TRUE(ini.Write(same));
    // A batch that changes nothing returns true, and the count stays at one.
    EXPECT_EQ(syncs.Syncs(), 1);
}

TEST_F(QxIniFileTest, FilesThatAreNotSmallRegularFilesAreNeitherReadNorOverwritten)
{
    // Each file would be unsafe to read whole: an oversized one, a FIFO, whose open blocks without
    // a writer, and a link to /dev/zero, which never ends.
    struct Case
    {
        const char* Name;
        std::function<void(const QByteArray& path)> Make;
        const char* Reason;
    } cases[] = {
        {"oversized",
         [](const QByteArray& path) {
             QFile file(QString::fromLocal8Bit(path));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("[S]\nk=v\n");
             // One byte over the limit while the key line itself is valid, so only the size causes
             // the refusal.
             ASSERT_TRUE(file.resize(TQxIniFile::MaxFileSize + 1)); // blank bytes after the key
         },
         "larger than 4194304 bytes"},
        {"fifo", [](const QByteArray& path) { ASSERT_EQ(mkfifo(path.constData(), 0600), 0); },
         "not a regular file"},
        {"link to /dev/zero",
         [](const QByteArray& path) { ASSERT_EQ(symlink("/dev/zero", path.constData()), 0); },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("hostile.ini");
        const QByteArray encoded = QFile::encodeName(path);
        c.Make(encoded);
        struct stat before;
        // lstat, not stat, so the link itself is compared rather than /dev/zero.
        ASSERT_EQ(lstat(encoded.constData(), &before), 0);

        DebugCapture capture;
        TQxIniFile ini(path);
        EXPECT_EQ(ini.ReadString("S", "k", "default"), "default") << c.Name;
        EXPECT_FALSE(ini.WriteString("S", "k", "new")) << c.Name;
        const std::vector<std::string> lines = capture.Lines();
        // Exactly two log lines: one for the refused read, one for the refused write.
        ASSERT_EQ(lines.size(), 2u) << c.Name;
        EXPECT_NE(lines[0].find("not read, the defaults are used: it is " + std::string(c.Reason)),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[1].find("is never overwritten"), std::string::npos) << lines[1];

        struct stat after;
        ASSERT_EQ(lstat(encoded.constData(), &after), 0);
        // Same inode, size and mode: the entry was neither replaced by a renamed new file nor
        // changed in place.
        EXPECT_EQ(after.st_ino, before.st_ino) << c.Name;
        EXPECT_EQ(after.st_size, before.st_size) << c.Name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.Name;
    }
}

TEST_F(QxIniFileTest, TwoProcessesWritingOneFileKeepEveryKey)
{
    // Two forked processes each write 300 keys into their own section. A write that rewrote the
    // file from a stale copy would drop the other process's keys.
    constexpr int KeysEach = 300;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = fork();
        ASSERT_GE(children[child], 0);
        // In the child, which must never return into the test: _exit below ends it without running
        // the parent's test framework a second time.
        if (children[child] == 0) {
            ::close(gate[1]);
            char byte;
            (void)!::read(gate[0], &byte, 1); // both start when the parent closes the gate
            int failures = 0;
            // An exception counts as a failure, so the child still reaches _exit.
            try {
                TQxIniFile ini(FilePath());
                for (int key = 0; key < KeysEach; ++key)
                    if (!ini.WriteInteger(QStringLiteral("P%1").arg(child), QStringLiteral("k%1").arg(key),
                                          key))
                        ++failures;
            } catch (...) {
                ++failures;
            }
            // Exit status 0 only if all 300 writes returned true.
            _exit(failures == 0 ? 0 : 1);
        }
    }
    ::close(gate[0]);
    ::close(gate[1]);
    // Both children were released once every write end of the gate was closed: their read returns
    // end of file.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Keys are counted by value, so a key that was lost or holds a stale value lowers the count.
    const TQxIniValues values = TQxIniFile(FilePath()).ReadValues();
    int kept = 0;
    for (int child = 0; child < 2; ++child)
        for (int key = 0; key < KeysEach; ++key)
            kept += values.ReadInteger(QStringLiteral("P%1").arg(child), QStringLiteral("k%1").arg(key),
                                       -1) == key;
    EXPECT_EQ(kept, 2 * KeysEach);
}

// Another process that keeps the lock file locked does not hang a write: it
// waits about two seconds, then writes without the lock and logs that.
TEST_F(QxIniFileTest, ALockHeldByAnotherProcessIsWaitedForOnlyABoundedTime)
{
    // locked tells the parent that the child holds the lock; release keeps the lock held until the
    // parent closes its write end.
    int locked[2];
    int release[2];
    ASSERT_EQ(pipe(locked), 0);
    ASSERT_EQ(pipe(release), 0);
    const QByteArray lockPath = QFile::encodeName(FilePath() + ".lock");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(locked[0]);
        ::close(release[1]);
        // The child locks the file the writer uses, named after the ini file with ".lock"
        // appended.
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // LOCK_EX without LOCK_NB waits for the lock; nothing else holds it here.
        const bool held = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
        (void)!::write(locked[1], held ? "1" : "0", 1);
        char byte;
        (void)!::read(release[0], &byte, 1); // holds the lock until the parent lets go
        _exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    // The child lets go of the lock however this test ends.
    struct TRelease
    {
        int Fd;
        pid_t Child;
        // Closing the write end ends the child's read so that it exits, and waitpid then reaps it.
        // This also runs when an ASSERT returns early.
        ~TRelease()
        {
            ::close(Fd);
            ::waitpid(Child, nullptr, 0);
        }
    } releaseChild{release[1], child};
    char held = 0;
    // Blocks until the child has tried the lock.
    ASSERT_EQ(::read(locked[0], &held, 1), 1);
    ::close(locked[0]);
    ASSERT_EQ(held, '1');

    DebugCapture capture;
    // The write runs on its own thread so that the test can bound its wait and release the child
    // if the write hangs.
    auto write = std::async(std::launch::async, [this] {
        TQxIniFile ini(FilePath());
        return ini.WriteString("Settings", "Key", "Value");
    });
    const auto start = std::chrono::steady_clock::now();
    // Ten seconds leaves a wide margin over the writer's own wait, so a slow machine does not fail
    // the test.
    if (write.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ::close(releaseChild.Fd); // lets the write go on, so that the test can end
        // Marks the descriptor as closed so that the destructor does not close the same number a
        // second time.
        releaseChild.Fd = -1;
        write.wait();
        FAIL() << "the write waited for the lock without limit";
    }
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Printed for information only; the only checked bound is the ten-second limit above.
    std::printf("write gave up the lock after %lld ms\n", static_cast<long long>(waited.count()));
    EXPECT_TRUE(write.get());
    EXPECT_EQ(ReadRaw(), "[Settings]\nKey=Value\n");
    EXPECT_TRUE(capture.HasLineWith("written without its lock"));
    // WNOHANG gives 0 while the child still runs, so the write finished while the lock was still
    // held, not after it was released.
    EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << "the other process still held the lock";
}
