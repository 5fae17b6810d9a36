// The export's bytes in memory across block boundaries, and their atomic
// write: complete, or, when stopped before the rename (also after its last
// byte), nothing at all and the old file as it was.
#include "core/AtomicFileWriter.h"
#include "core/ExportBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

std::string Pattern(size_t ASize, char AFirst)
{
    std::string text(ASize, ' ');
    for (size_t i = 0; i < ASize; ++i)
        text[i] = char(AFirst + i % 23);
    return text;
}

QByteArray ReadAll(const QString& AName)
{
    QFile file(AName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The stop of a write, and the bytes written when it came: the sync that
// follows the last byte sets it (StopAtTheSync), unless it was set before
// the first.
std::atomic<bool> Stop{false};
std::atomic<bool> StopAtTheSync{false};
std::atomic<size_t> BytesWritten{0};
std::atomic<size_t> BytesWrittenAtTheStop{0};

ssize_t CountingWrite(int AFd, const void* AData, size_t ASize)
{
    const ssize_t written = TAtomicFileWriter::DefaultSystemCalls().Write(AFd, AData, ASize);
    if (written > 0)
        BytesWritten += size_t(written);
    return written;
}

int StoppingSync(int AFd)
{
    if (StopAtTheSync.load()) {
        BytesWrittenAtTheStop = BytesWritten.load();
        Stop = true;
    }
    return TAtomicFileWriter::DefaultSystemCalls().Sync(AFd);
}

} // namespace

TEST(ExportBytes, KeepsEveryByteInOrderAcrossBlocks)
{
    constexpr size_t block = size_t{2} << 20;
    const size_t sizes[] = {0, 1, block - 1, block, block + 1, 3 * block + 17};
    for (const size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string expected = Pattern(size, 'a') + Pattern(size / 3 + 5, 'A');
        TExportBytes bytes;
        // One large piece, then many small ones, as the writers append.
        bytes.Append(std::string_view(expected).substr(0, size));
        for (size_t at = size; at < expected.size(); at += 7)
            bytes.Append(std::string_view(expected).substr(at, 7));
        EXPECT_EQ(bytes.Size(), expected.size());
        EXPECT_EQ(bytes.ToString(), expected);
        // The parts a file is written in: in order, none above 256 KiB.
        std::string joined;
        for (const std::string_view part : bytes.Parts()) {
            EXPECT_LE(part.size(), size_t{256} << 10);
            joined += part;
        }
        EXPECT_EQ(joined, expected);
        TExportBytes moved = std::move(bytes);
        EXPECT_EQ(moved.ToString(), expected);
        EXPECT_EQ(bytes.Size(), 0u);
    }
}

TEST(ExportBytes, AWriteStoppedBeforeItsRenameLeavesTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("out.csv"));
    {
        QFile old(name);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content");
    }
    TExportBytes bytes;
    const std::string text = Pattern((size_t{2} << 20) + 100, '0');
    bytes.Append(text);
    const std::string file = QFile::encodeName(name).toStdString();

    // Stopped before the first byte, and after the last one (from the sync
    // that follows it), just before the rename: no byte more is written, the
    // old file stays, and no temporary file is left.
    const auto previous = TAtomicFileWriter::SetSystemCalls({&CountingWrite, &StoppingSync});
    for (const bool atTheSync : {false, true}) {
        SCOPED_TRACE(atTheSync ? "stopped after the last byte" : "stopped before the first byte");
        BytesWritten = 0;
        BytesWrittenAtTheStop = 0;
        StopAtTheSync = atTheSync;
        Stop = !atTheSync;
        const TAtomicWriteResult stop = WriteFileAtomically(file, bytes.Parts(), &Stop);
        const size_t expected = atTheSync ? text.size() : 0u;
        EXPECT_TRUE(Stop.load());
        EXPECT_EQ(BytesWrittenAtTheStop.load(), expected);
        EXPECT_EQ(BytesWritten.load(), expected);
        EXPECT_TRUE(stop.Stopped);
        EXPECT_EQ(stop.Error, 0);
        EXPECT_EQ(ReadAll(name), QByteArray("old content"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.csv")});
    }
    TAtomicFileWriter::SetSystemCalls(previous);

    const std::atomic<bool> going{false};
    const TAtomicWriteResult written = WriteFileAtomically(file, bytes.Parts(), &going);
    EXPECT_FALSE(written.Stopped);
    EXPECT_EQ(written.Error, 0);
    EXPECT_EQ(ReadAll(name).toStdString(), text);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.csv")});

    const TAtomicWriteResult missing = WriteFileAtomically(
        QFile::encodeName(dir.filePath(QStringLiteral("gone/out.csv"))).toStdString(), bytes.Parts());
    EXPECT_EQ(missing.FailedStep, TAtomicWriteResult::wsCreate);
    EXPECT_EQ(missing.Error, ENOENT);
}
