// The export's blocks handed to a writer on another thread as they fill: the
// file holds every byte in order, the maker never waits for a writer that is
// held, written blocks come back to be filled again, and bytes given up (or a
// writer that failed) leave the target as it was.
#include "core/AtomicFileWriter.h"
#include "core/ExportBytes.h"
#include "core/ExportHandOver.h"
#include "core/HugePageAllocator.h"
#include "tests/support/SupportGate.h"
#include "tests/support/SupportWait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr size_t Block = size_t{2} << 20;

std::string Pattern(size_t ASize)
{
    std::string text(ASize, ' ');
    for (size_t i = 0; i < ASize; ++i)
        text[i] = char('a' + i % 23);
    return text;
}

QByteArray ReadAll(const QString& AName)
{
    QFile file(AName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The writes of the file: counted, the largest noted, and held at Gate while
// one is set.
std::atomic<TTestGate*> Gate{nullptr};
std::atomic<size_t> BytesWritten{0};
std::atomic<size_t> LargestWrite{0};

ssize_t ObservedWrite(int AFd, const void* AData, size_t ASize)
{
    if (TTestGate* gate = Gate.load())
        gate->Wait();
    const ssize_t written = TAtomicFileWriter::DefaultSystemCalls().Write(AFd, AData, ASize);
    if (written > 0)
        BytesWritten += size_t(written);
    size_t largest = LargestWrite.load();
    while (ASize > largest && !LargestWrite.compare_exchange_weak(largest, ASize)) {
    }
    return written;
}

class ExportHandOver : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        BytesWritten = 0;
        LargestWrite = 0;
        FPrevious = TAtomicFileWriter::SetSystemCalls(
            {&ObservedWrite, TAtomicFileWriter::DefaultSystemCalls().Sync});
    }
    void TearDown() override
    {
        Gate = nullptr;
        TAtomicFileWriter::SetSystemCalls(FPrevious);
    }

    QString Target() const { return FDir.filePath(QStringLiteral("out.csv")); }
    std::string TargetBytes() const { return QFile::encodeName(Target()).toStdString(); }
    QStringList Files() const { return QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden); }
    void WriteOldFile()
    {
        QFile old(Target());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content");
    }

    QTemporaryDir FDir;
    TAtomicFileWriter::TSystemCalls FPrevious{};
};

} // namespace

TEST_F(ExportHandOver, TheFileHoldsEveryByteInOrder)
{
    for (const size_t size : {size_t{0}, size_t{1}, Block - 1, Block, Block + 1, 5 * Block + 17}) {
        SCOPED_TRACE(size);
        const std::string expected = Pattern(size);
        auto handOver = std::make_shared<TExportHandOver>();
        TAtomicWriteResult result;
        std::thread writer([&] { result = WriteHandedBytes(TargetBytes(), *handOver); });
        {
            TExportBytes bytes(handOver);
            // One large piece, then many small ones, as the writers append.
            bytes.Append(std::string_view(expected).substr(0, size / 2));
            for (size_t at = size / 2; at < size; at += 7)
                bytes.Append(std::string_view(expected).substr(at, std::min<size_t>(7, size - at)));
            bytes.Complete();
            EXPECT_EQ(bytes.Size(), size);
        }
        writer.join();
        EXPECT_EQ(result.Error, 0);
        EXPECT_FALSE(result.Stopped);
        EXPECT_EQ(ReadAll(Target()).toStdString(), expected);
        EXPECT_EQ(Files(), QStringList{QStringLiteral("out.csv")});
    }
    // Written in parts no larger than 256 KiB.
    EXPECT_LE(LargestWrite.load(), TExportBytes::PartSize);
}

TEST_F(ExportHandOver, AWriterHeldWhileTheBytesAreMadeGetsThemAllInOrder)
{
    // Held in its first write, the writer falls behind: the blocks that
    // follow are brought in ahead by other threads, and still come in order.
    TTestGate gate;
    Gate = &gate;
    const std::string expected = Pattern(9 * Block + 5);
    auto handOver = std::make_shared<TExportHandOver>();
    TAtomicWriteResult result;
    std::thread writer([&] { result = WriteHandedBytes(TargetBytes(), *handOver); });
    {
        TExportBytes bytes(handOver);
        bytes.Append(std::string_view(expected).substr(0, Block + 1));
        gate.WaitUntilWaiting(1);
        for (size_t at = Block + 1; at < expected.size(); at += 4096)
            bytes.Append(std::string_view(expected).substr(at, std::min<size_t>(4096, expected.size() - at)));
        bytes.Complete();
    }
    EXPECT_TRUE(gate.Holding());
    Gate = nullptr;
    gate.Open();
    writer.join();
    EXPECT_EQ(result.Error, 0);
    EXPECT_EQ(ReadAll(Target()).toStdString(), expected);
}

TEST_F(ExportHandOver, TheMakerNeverWaitsForAHeldWriterAndGetsWrittenBlocksBack)
{
    TTestGate gate;
    Gate = &gate;
    auto handOver = std::make_shared<TExportHandOver>();
    TAtomicWriteResult result;
    std::thread writer([&] { result = WriteHandedBytes(TargetBytes(), *handOver); });

    // The writer is held in its first write; the maker hands three blocks
    // more meanwhile and gets none back.
    std::vector<char*> handed;
    for (int i = 0; i < 4; ++i) {
        char* block = static_cast<char*>(AllocateFreshHugePages(Block));
        ASSERT_NE(block, nullptr);
        std::memset(block, char('a' + i), Block);
        handOver->Hand(block, Block);
        handed.push_back(block);
        if (i == 0)
            gate.WaitUntilWaiting(1);
    }
    EXPECT_EQ(handOver->TakeWritten(), nullptr);
    EXPECT_TRUE(gate.Holding());

    // Let go, the writer gives each block back once it is written in full.
    Gate = nullptr;
    gate.Open();
    char* back = nullptr;
    EXPECT_TRUE(SleepUntil([&] { return (back = handOver->TakeWritten()) != nullptr; }));
    const auto index = std::find(handed.begin(), handed.end(), back) - handed.begin();
    ASSERT_LT(index, 4);
    EXPECT_GE(BytesWritten.load(), size_t(index + 1) * Block);
    std::free(back);
    handOver->End(true);
    writer.join();
    EXPECT_EQ(result.Error, 0);
    const std::string expected =
        std::string(Block, 'a') + std::string(Block, 'b') + std::string(Block, 'c') + std::string(Block, 'd');
    EXPECT_EQ(ReadAll(Target()).toStdString(), expected);
}

TEST_F(ExportHandOver, BytesGivenUpLeaveTheOldFile)
{
    WriteOldFile();
    TTestGate gate;
    Gate = &gate;
    auto handOver = std::make_shared<TExportHandOver>();
    TAtomicWriteResult result;
    std::thread writer([&] { result = WriteHandedBytes(TargetBytes(), *handOver); });
    {
        // Two blocks handed, the writer held in the first; then an error
        // while the rest is made takes the bytes away without Complete.
        TExportBytes bytes(handOver);
        bytes.Append(Pattern(2 * Block + 10));
        gate.WaitUntilWaiting(1);
    }
    gate.Open();
    writer.join();
    EXPECT_TRUE(result.Stopped);
    EXPECT_EQ(result.Error, 0);
    // Only the part in hand was written; the rest was dropped.
    EXPECT_LE(BytesWritten.load(), TExportBytes::PartSize);
    EXPECT_EQ(ReadAll(Target()), QByteArray("old content"));
    EXPECT_EQ(Files(), QStringList{QStringLiteral("out.csv")});
}

TEST_F(ExportHandOver, AWriterThatFailedGivesEveryBlockBack)
{
    auto handOver = std::make_shared<TExportHandOver>();
    const TAtomicWriteResult result = WriteHandedBytes(
        QFile::encodeName(FDir.filePath(QStringLiteral("gone/out.csv"))).toStdString(), *handOver);
    EXPECT_EQ(result.FailedStep, TAtomicWriteResult::wsCreate);
    EXPECT_EQ(result.Error, ENOENT);
    // Nothing waits for blocks nobody writes: each comes straight back.
    char* block = static_cast<char*>(AllocateFreshHugePages(Block));
    ASSERT_NE(block, nullptr);
    handOver->Hand(block, 100);
    EXPECT_EQ(handOver->TakeWritten(), block);
    handOver->Hand(block, 100);
    handOver->End(false);
    EXPECT_EQ(handOver->TakeWritten(), nullptr); // freed with the end
}
