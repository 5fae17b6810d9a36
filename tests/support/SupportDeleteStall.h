#pragma once

// A delete worker held as a mount that stopped answering would hold it, and
// a call made on the GUI thread as soon as a worker is held: for tests that
// show by the order of events that the GUI thread goes on meanwhile.
//
// Threads: TStalledWorker from any thread; TWhenHeld on the GUI thread.

#include "tests/support/SupportGate.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

// A held worker is let go by itself after this long, so that a delete that
// waits for it fails its test instead of hanging; a sound one has returned
// long before.
inline constexpr std::chrono::seconds MaxHold(30);

// Printed on standard output when a stalled worker was let go by MaxHold.
inline constexpr const char* LetGoByItself = "the stalled worker was let go by itself";

// Holds the delete worker right before its act, as a mount that stopped
// answering holds it in a system call, until Open() or MaxHold. Shared with
// the worker, which may outlive the test that made it.
class TStalledWorker : public std::enable_shared_from_this<TStalledWorker>
{
public:
    // The job's BeforeAct.
    std::function<void(const std::string&)> Hook()
    {
        return [self = shared_from_this()](const std::string&) { self->Wait(); };
    }
    void Wait()
    {
        if (!FGate.WaitFor(MaxHold)) {
            std::printf("%s\n", LetGoByItself);
            std::fflush(stdout);
            FGate.Open();
        }
    }
    bool Arrived() { return FGate.Arrived(); }
    bool Holding() { return FGate.Holding(); }
    void Open() { FGate.Open(); }

private:
    TTestGate FGate;
};

// Calls AThen once on the GUI thread, from a posted event, as soon as
// AHeld() says the worker is held (polled from the event loop, which keeps
// running).
class TWhenHeld
{
public:
    TWhenHeld(std::function<bool()> AHeld, std::function<void()> AThen)
        : FHeld(std::move(AHeld)), FThen(std::move(AThen))
    {
        FPoll.setInterval(10);
        QObject::connect(&FPoll, &QTimer::timeout, [this] {
            if (!FHeld())
                return;
            FPoll.stop();
            QMetaObject::invokeMethod(QCoreApplication::instance(), FThen, Qt::QueuedConnection);
        });
        FPoll.start();
    }

private:
    std::function<bool()> FHeld;
    std::function<void()> FThen;
    QTimer FPoll;
};
