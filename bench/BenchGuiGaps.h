#pragma once

// The GUI thread's gaps as the user feels them: a 2 ms timer on it keeps the
// longest time between two ticks (or since the last restart). GUI thread only.

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

class TGapTicker
{
public:
    using Clock = std::chrono::steady_clock;

    TGapTicker()
    {
        FTimer.setInterval(2);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
        Restart();
        FTimer.start();
    }
    void Restart()
    {
        FLast = Clock::now();
        FLargest = {};
    }
    double LargestMs()
    {
        Tick();
        return std::chrono::duration<double, std::milli>(FLargest).count();
    }

private:
    void Tick()
    {
        const Clock::time_point now = Clock::now();
        FLargest = std::max(FLargest, now - FLast);
        FLast = now;
    }
    QTimer FTimer;
    Clock::time_point FLast;
    Clock::duration FLargest{};
};

// Runs the event loop until ADone holds or ALimit has passed; false then.
inline bool RunEventsUntil(const std::function<bool()>& ADone,
                           std::chrono::seconds ALimit = std::chrono::seconds(60))
{
    const TGapTicker::Clock::time_point end = TGapTicker::Clock::now() + ALimit;
    while (!ADone()) {
        if (TGapTicker::Clock::now() >= end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}
