#pragma once

// Measures whether the GUI thread stays free: a timer on it ticks every 5 ms
// and the largest gap between two ticks (or since the start) is kept. A call
// that blocks the GUI thread on a hung file system shows as a gap of seconds;
// tests compare it with a generous bound, never with a tight one.

#include <QTimer>

#include <algorithm>
#include <chrono>

class TGuiTicks
{
public:
    TGuiTicks()
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
        FLast = Clock::now();
        FTimer.start();
    }

    // The largest gap so far, including the time since the last tick.
    std::chrono::milliseconds LargestGap() const
    {
        const auto open = Clock::now() - FLast;
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::max(FLargest, open));
    }
    int Ticks() const { return FTicks; }

private:
    using Clock = std::chrono::steady_clock;
    void Tick()
    {
        const Clock::time_point now = Clock::now();
        FLargest = std::max(FLargest, now - FLast);
        FLast = now;
        ++FTicks;
    }

    QTimer FTimer;
    Clock::time_point FLast;
    Clock::duration FLargest{};
    int FTicks = 0;
};
