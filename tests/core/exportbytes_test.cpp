// The export's bytes in memory across block boundaries, and their atomic
// write: complete, or, when stopped before the rename, nothing at all and
// the old file as it was.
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

    const std::atomic<bool> stopped{true};
    const TAtomicWriteResult stop = WriteFileAtomically(file, bytes.Parts(), &stopped);
    EXPECT_TRUE(stop.Stopped);
    EXPECT_EQ(stop.Error, 0);
    EXPECT_EQ(ReadAll(name), QByteArray("old content"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.csv")});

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
