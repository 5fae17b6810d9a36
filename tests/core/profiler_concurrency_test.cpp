#include "core/QxProfiler.h"
#include "tests/support/SupportDebugCapture.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

// The main thread and worker threads start and stop global timers at the
// same time, each under its own identifier.
TEST(ProfilerConcurrency, GlobalTimersFromSeveralThreads)
{
    DebugCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                const int id = 1000 + t * 1000 + i;
                StartProfilerTimer(id);
                EXPECT_GE(StopProfilerTimer(id), 0.0);
                if (i % 50 == 0)
                    StopProfilerTimerAndTrace(id, "thread " + std::to_string(t));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(capture.Lines().size(), 16u);
    for (int t = 0; t < 4; ++t)
        EXPECT_NE(Profiler().GetTimerID(1000 + t * 1000 + 199), nullptr);
}
