#include "core/GuiThreadQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

// Calls posted from several threads all run on the GUI thread, each once, and
// those of one thread in the order it posted them.
TEST(GuiThreadQueueConcurrency, CallsFromManyThreadsRunOnTheGuiThreadInOrder)
{
    constexpr int Threads = 4;
    constexpr int CallsPerThread = 500;
    TGuiThreadQueue queue;
    const std::thread::id guiThread = std::this_thread::get_id();
    std::vector<std::vector<int>> seen(Threads);
    int offThread = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < Threads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < CallsPerThread; ++i)
                queue.Post([&, t, i] {
                    if (std::this_thread::get_id() != guiThread)
                        ++offThread;
                    seen[t].push_back(i);
                });
        });
    for (auto& poster : posters)
        poster.join();
    QElapsedTimer limit;
    limit.start();
    while (queue.PendingCount() > 0 && limit.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(offThread, 0);
    for (int t = 0; t < Threads; ++t) {
        ASSERT_EQ(seen[t].size(), size_t(CallsPerThread)) << "thread " << t;
        for (int i = 0; i < CallsPerThread; ++i)
            ASSERT_EQ(seen[t][i], i);
    }
}

// Cancelled calls never run; a call posted from inside a call runs in a later
// round instead of being lost.
TEST(GuiThreadQueueConcurrency, CancelledCallsNeverRunAndNestedPostsAreKept)
{
    TGuiThreadQueue queue;
    std::atomic<int> ran{0};
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            queue.Post([&] { ran.fetch_add(1); });
    });
    poster.join();
    queue.CancelPending();
    EXPECT_EQ(queue.PendingCount(), 0u);
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.load(), 0);

    bool nestedRan = false;
    queue.Post([&] { queue.Post([&] { nestedRan = true; }); });
    queue.Drain();
    EXPECT_FALSE(nestedRan);
    queue.Drain();
    EXPECT_TRUE(nestedRan);
}

// A call that throws does not lose the calls queued behind it: they run in the
// next round, before calls posted later.
TEST(GuiThreadQueueConcurrency, CallsAfterAThrowingOneStillRunInOrder)
{
    TGuiThreadQueue queue;
    std::vector<int> order;
    queue.Post([&] { order.push_back(1); });
    queue.Post([] { throw std::runtime_error("event failed"); });
    queue.Post([&] { order.push_back(2); });
    queue.Post([&] { order.push_back(3); });
    EXPECT_THROW(queue.Drain(), std::runtime_error);
    EXPECT_EQ(order, std::vector<int>({1}));
    EXPECT_EQ(queue.PendingCount(), 2u);
    queue.Post([&] { order.push_back(4); });
    queue.Drain();
    EXPECT_EQ(order, std::vector<int>({1, 2, 3, 4}));
}
