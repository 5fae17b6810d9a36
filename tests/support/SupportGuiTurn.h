#pragma once

// Shows that the GUI thread is free at one point while a request of the
// program is held (by the FUSE test server, a launch or a scan that waits):
// an event posted to the GUI thread must be handled while the request is
// still held, and only after that does the test let the request go.
//
// What it shows is one turn of the event loop, at one instant: the first
// turn after the event was posted. A GUI thread that is already waiting for
// the request then, or starts to before that turn, is freed only by the
// answer, which comes from the holder's own limit (a generous one, only
// there so that a broken build fails instead of hanging): the event is
// handled after the answer and the check fails, however fast the machine. A
// GUI thread that stays free handles the event while the request is held,
// however loaded the machine. A wait for the request that starts after that
// turn (a later event, a timer) is not seen here: a test that must rule it
// out checks the holder again just before it lets go (as the holder's limit
// would have answered by then). Nothing here measures time.

#include "tests/support/SupportWait.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// An event posted to the GUI thread when this is made; it notes whether the
// request was still held (AStillHeld) at the moment the GUI thread handled
// it. An event not handled yet is dropped with this object.
class TGuiTurn
{
public:
    explicit TGuiTurn(std::function<bool()> AStillHeld) : FContext(std::make_unique<QObject>())
    {
        QMetaObject::invokeMethod(
            FContext.get(),
            [this, held = std::move(AStillHeld)] {
                FHeldWhenHandled = held();
                FHandled = true;
            },
            Qt::QueuedConnection);
    }
    TGuiTurn(const TGuiTurn&) = delete;
    TGuiTurn& operator=(const TGuiTurn&) = delete;

    bool Handled() const { return FHandled; }

    // The event has been handled, while the request was held.
    testing::AssertionResult HandledWhileHeld() const
    {
        if (!FHandled)
            return testing::AssertionFailure() << "the GUI thread has not handled the event posted to it";
        if (!FHeldWhenHandled)
            return testing::AssertionFailure()
                   << "the GUI thread handled the event posted to it too late: the request was no longer held then";
        return testing::AssertionSuccess();
    }

    // Runs the event loop until the event is handled; then as HandledWhileHeld.
    testing::AssertionResult WaitHandledWhileHeld()
    {
        ProcessEventsUntil([this] { return FHandled; });
        return HandledWhileHeld();
    }

private:
    std::unique_ptr<QObject> FContext; // the receiver: the event goes with it
    bool FHandled = false;
    bool FHeldWhenHandled = false;
};

// Posts an event to the GUI thread and runs the event loop until it is
// handled: success when AStillHeld() was true then. One turn, at one
// instant (see above).
inline testing::AssertionResult GuiThreadTurnsWhile(std::function<bool()> AStillHeld)
{
    TGuiTurn turn(std::move(AStillHeld));
    return turn.WaitHandledWhileHeld();
}
