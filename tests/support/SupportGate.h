#pragma once

// A gate that holds worker threads until the test opens it, and a drain of
// the GUI thread queue until a condition holds.
#include "core/GuiThreadQueue.h"

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Closed until Open(); Wait() blocks until then. Counts who waits, so a test
// can hold until its workers have arrived. Also serves as a one-shot signal
// from a worker to the test.
class TTestGate
{
public:
    void Wait()
    {
        std::unique_lock lock(FLock);
        ++FWaiting;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FOpen; });
    }
    void WaitUntilWaiting(int ACount)
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [&] { return FWaiting >= ACount; });
    }
    void Open()
    {
        std::lock_guard lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    int FWaiting = 0;
    bool FOpen = false;
};

// Runs the queued GUI calls (and other events) until ADone holds; false when
// it still does not after a generous bound (a hang fails the test instead of
// hanging it).
inline bool DrainUntil(TGuiThreadQueue& AQueue, const std::function<bool()>& ADone)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ADone()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        AQueue.Drain();
        QCoreApplication::processEvents();
        std::this_thread::yield();
    }
    return true;
}
