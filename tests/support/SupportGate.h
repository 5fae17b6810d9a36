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
    // Wait(), for at most ADuration; false when the gate is still closed.
    template <class Rep, class Period> bool WaitFor(std::chrono::duration<Rep, Period> ADuration)
    {
        std::unique_lock lock(FLock);
        ++FWaiting;
        FChanged.notify_all();
        return FChanged.wait_for(lock, ADuration, [this] { return FOpen; });
    }
    void WaitUntilWaiting(int ACount)
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [&] { return FWaiting >= ACount; });
    }
    // Whether anyone has come to the gate (and may be past it by now).
    bool Arrived()
    {
        std::lock_guard lock(FLock);
        return FWaiting > 0;
    }
    // Whether someone has come to the gate and it is still closed.
    bool Holding()
    {
        std::lock_guard lock(FLock);
        return FWaiting > 0 && !FOpen;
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
