#pragma once

// Helpers of the shell tests: a gate that holds a worker until the test opens
// it, a signal a worker raises when it got somewhere, and a drain of the GUI
// thread queue until a condition holds.
#include "core/GuiThreadQueue.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Closed until Open(); Wait() blocks until then. Also serves as a one-shot
// signal from a worker to the test.
class TTestGate
{
public:
    void Open()
    {
        {
            std::lock_guard guard(FLock);
            FOpen = true;
        }
        FChanged.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return FOpen; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
};

// Runs the queued GUI calls until ADone holds; false when it still does not
// after a generous bound (a hung worker fails the test instead of hanging it).
inline bool DrainUntil(TGuiThreadQueue& AQueue, const std::function<bool()>& ADone)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ADone()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        AQueue.Drain();
        std::this_thread::yield();
    }
    return true;
}
