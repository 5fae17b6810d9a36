#pragma once

// Waits for a condition that another thread or the event loop brings about.
// The limits only keep a broken build from hanging; no test depends on how
// long anything takes.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <functional>
#include <thread>

// Runs the main thread's event loop until Done holds.
inline bool ProcessEventsUntil(const std::function<bool()>& Done)
{
    return QTest::qWaitFor(Done, 20000);
}

// Waits without running the event loop (queued events stay queued).
inline bool SleepUntil(const std::function<bool()>& Done)
{
    for (int i = 0; i < 20000; ++i) {
        if (Done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Done();
}

// What the application does when it runs out of work: posted events are
// delivered, then the handlers that run while it is idle (action updates).
inline void RunUntilIdle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        emit dispatcher->aboutToBlock();
}
