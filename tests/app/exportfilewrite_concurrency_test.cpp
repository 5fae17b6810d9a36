// The save command's write on its worker, held in the middle of writing the
// file (the write call waits at a gate): the GUI thread runs a call posted
// to it meanwhile, and Cancel, or bytes given up while they are made, give
// the window back while the worker still waits; the worker, once let go,
// leaves no file.
#include "app/ExportFileWrite.h"
#include "core/ExportBytes.h"
#include "core/WorkerThreads.h"
#include "tests/support/SupportGate.h"
#include "tests/support/SupportWait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// The write call waits at Gate until the test opens it.
TTestGate* WriteGate = nullptr;

ssize_t HeldWrite(int AFd, const void* AData, size_t ASize)
{
    if (WriteGate)
        WriteGate->Wait();
    return ::write(AFd, AData, ASize);
}

class ExportFileWrite : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        WriteGate = &Gate;
        FPrevious =
            TAtomicFileWriter::SetSystemCalls({&HeldWrite, TAtomicFileWriter::DefaultSystemCalls().Sync});
        Window.show();
    }
    void TearDown() override
    {
        Gate.Open();
        // Every write object has gone with its test's body, leaving a worker
        // still running behind: it lets go of the gate before the gate goes.
        EXPECT_TRUE(SleepUntil([] { return LeftBehindWorkersRunning() == 0; }));
        EXPECT_TRUE(SleepUntil([this] { return Files().isEmpty() || Files() == QStringList{"out.csv"}; }));
        TAtomicFileWriter::SetSystemCalls(FPrevious);
        WriteGate = nullptr;
    }

    // Starts the write, hands it a small file's bytes and waits.
    TExportFileWrite::TResult WriteSmallFile(TExportFileWrite& AWrite)
    {
        TExportBytes bytes(AWrite.Start(Target()));
        bytes.Append("folder,1,2\n");
        bytes.Complete();
        return AWrite.Wait(QStringLiteral("out.csv"));
    }
    QStringList Files() const { return QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden); }
    std::string Target() const
    {
        return QFile::encodeName(FDir.filePath(QStringLiteral("out.csv"))).toStdString();
    }

    QTemporaryDir FDir;
    TTestGate Gate;
    QWidget Window;
    TAtomicFileWriter::TSystemCalls FPrevious{};
};

} // namespace

TEST_F(ExportFileWrite, TheGuiThreadRunsItsEventsWhileTheFileIsWritten)
{
    TGuiThreadQueue queue;
    bool heldWhenRun = false;
    std::atomic<bool> run{false};
    std::thread poster([&] {
        Gate.WaitUntilWaiting(1);
        queue.Post([&] {
            // The worker waits in its write: nothing is renamed yet.
            heldWhenRun = !Files().contains(QStringLiteral("out.csv"));
            run = true;
            Gate.Open();
        });
    });
    TExportFileWrite write(&Window);
    const TExportFileWrite::TResult result = WriteSmallFile(write);
    poster.join();
    EXPECT_EQ(result, TExportFileWrite::wrWritten);
    EXPECT_TRUE(run);
    EXPECT_TRUE(heldWhenRun);
    EXPECT_EQ(Files(), QStringList{QStringLiteral("out.csv")});
    QFile file(FDir.filePath(QStringLiteral("out.csv")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("folder,1,2\n"));
}

TEST_F(ExportFileWrite, CancelLeavesTheWorkerBehindAndNoFile)
{
    bool shown = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QProgressDialog*>(widget);
            if (box == nullptr || !box->isVisible() || box->objectName() != TExportFileWrite::BoxName)
                continue;
            poll.stop();
            shown = true;
            EXPECT_FALSE(Window.isEnabled());
            QTest::mouseClick(box->findChild<QPushButton*>(), Qt::LeftButton);
            return;
        }
    });
    poll.start();
    TExportFileWrite::TResult result = TExportFileWrite::wrWritten;
    {
        TExportFileWrite write(&Window);
        result = WriteSmallFile(write);
    } // gone, as at the end of the save command: its worker is left behind
    EXPECT_EQ(result, TExportFileWrite::wrCancelled);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(Window.isEnabled());
    // The worker still waits in its write (its temporary file has no name
    // where the file system offers unnamed files, else "out.csv.XXXXXX").
    Gate.WaitUntilWaiting(1);
    EXPECT_FALSE(Files().contains(QStringLiteral("out.csv")));
    Gate.Open();
    EXPECT_TRUE(SleepUntil([this] { return Files().isEmpty(); }));
    EXPECT_TRUE(SleepUntil([] { return LeftBehindWorkersRunning() == 0; }));
}

TEST_F(ExportFileWrite, BytesGivenUpWhileMadeLeaveNoFileAndWaitForNoWorker)
{
    {
        TExportFileWrite write(&Window);
        // A first block is handed and held in its write; then an error while
        // the rest is made takes the bytes away, and the command drops the
        // write without waiting for its worker.
        TExportBytes bytes(write.Start(Target()));
        bytes.Append(std::string((size_t{2} << 20) + 1, 'x'));
        Gate.WaitUntilWaiting(1);
    }
    EXPECT_TRUE(Gate.Holding());
    EXPECT_FALSE(Files().contains(QStringLiteral("out.csv")));
    Gate.Open();
    EXPECT_TRUE(SleepUntil([this] { return Files().isEmpty(); }));
    EXPECT_TRUE(SleepUntil([] { return LeftBehindWorkersRunning() == 0; }));
}
