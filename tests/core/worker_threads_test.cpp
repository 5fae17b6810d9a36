// The end of the process with workers left behind: a worker still running
// when main ends never runs while the static objects are destroyed; one that
// has returned is joined and the process ends as usual.
#include "core/GuiThreadQueue.h"
#include "core/LaneWorkers.h"
#include "tests/support/SupportTestChild.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr const char* ChildMode = "QUORVEX_TEST_WORKER_END";
constexpr const char* RanDuringExit = "worker ran while static objects were destroyed";
constexpr const char* StaticsDestroyed = "static objects destroyed";

// Two pipes between the child's left-behind worker and a static object of
// the child: its destructor, one of the first to run at exit, wakes the
// worker and says whether the worker then ran.
struct TExitWitness
{
    int Wake[2] = {-1, -1};
    int Ran[2] = {-1, -1};
    bool WorkerWaits = false; // a worker waits for the wake

    TExitWitness()
    {
        if (::pipe(Wake) != 0 || ::pipe(Ran) != 0)
            std::abort();
    }
    ~TExitWitness()
    {
        bool answered = false;
        if (WorkerWaits) {
            (void)!::write(Wake[1], "w", 1);
            pollfd ran{Ran[0], POLLIN, 0};
            // A worker that may run answers within moments; 5 s only bounds
            // a worker that does not (which is what is wanted).
            answered = ::poll(&ran, 1, 5000) == 1;
        }
        std::printf("%s\n", answered ? RanDuringExit : StaticsDestroyed);
        std::fflush(stdout);
    }
};

TExitWitness& Witness()
{
    static TExitWitness witness;
    return witness;
}

int ThreadCount()
{
    return int(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator()));
}

// Runs in the child: leaves one lane worker behind, blocked until the
// witness wakes it, or one that has ended by the time the test ends.
void LeaveAWorkerBehind(bool AEnded)
{
    TExitWitness& witness = Witness();
    witness.WorkerWaits = !AEnded;
    const int threads = ThreadCount();
    TGuiThreadQueue queue;
    {
        TLaneWorkers workers(queue);
        // Shared: the job may outlive this function.
        auto started = std::make_shared<std::atomic<bool>>(false);
        workers.Run("/lane", [&witness, AEnded, started]() -> TLaneWorkers::TAnswer {
            started->store(true);
            started->notify_all();
            if (AEnded)
                return {};
            char byte = 0;
            (void)!::read(witness.Wake[0], &byte, 1);
            (void)!::write(witness.Ran[1], "r", 1);
            return {};
        });
        // A job not yet begun when its workers go is dropped unrun.
        started->wait(false);
    }
    if (AEnded) {
        // Left behind or joined, its thread has gone once the process has no
        // more threads than before.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ThreadCount() > threads && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(ThreadCount(), threads);
    }
}

TEST(WorkerThreadsChild, LeavesAWorkerBehind)
{
    const QByteArray mode = qgetenv(ChildMode);
    if (mode.isEmpty())
        GTEST_SKIP() << "run in a child process by the WorkerThreads tests";
    LeaveAWorkerBehind(mode == "ended");
}

TEST(WorkerThreads, NoLeftBehindWorkerRunsWhileStaticObjectsAreDestroyed)
{
    const struct
    {
        const char* Mode;
        const char* Witnessed; // the witness's line; none: it must not run
    } cases[] = {
        // Blocked when main ends: the process ends before any destructor.
        {"blocked", nullptr},
        // Ended: joined, and the process ends as usual.
        {"ended", StaticsDestroyed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(ChildMode, c.Mode);
        StartTestChild(child, environment, QStringLiteral("WorkerThreadsChild.LeavesAWorkerBehind"));
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAllStandardOutput();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        EXPECT_FALSE(output.contains(RanDuringExit)) << output.toStdString();
        if (c.Witnessed != nullptr)
            EXPECT_TRUE(output.contains(c.Witnessed)) << output.toStdString();
        else
            EXPECT_FALSE(output.contains(StaticsDestroyed)) << output.toStdString();
    }
}

} // namespace
