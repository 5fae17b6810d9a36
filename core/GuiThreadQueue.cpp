/*
 * Hands callables from any thread to the GUI thread through a deque guarded by FLock plus an
 * eventfd whose readability wakes a QSocketNotifier on the GUI thread's event loop. Post appends
 * under the lock and then bumps the eventfd counter. Drain resets the counter, swaps the whole
 * batch out under the lock, and runs the calls with the lock released, so a call can itself post
 * or cancel.
 */
#include "core/GuiThreadQueue.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <iterator>
#include <system_error>

#include <sys/eventfd.h>
#include <unistd.h>

TGuiThreadQueue::TGuiThreadQueue()
{
    FWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FWakeFd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    FNotifier = std::make_unique<QSocketNotifier>(FWakeFd, QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { Drain(); });
}

TGuiThreadQueue::~TGuiThreadQueue()
{
    // The notifier, whose slot captures this, goes first so that it stops watching the descriptor
    // before the descriptor is closed.
    FNotifier.reset();
    ::close(FWakeFd);
}

void TGuiThreadQueue::Post(TCall ACall)
{
    {
        std::lock_guard guard(FLock);
        FCalls.push_back(std::move(ACall));
    }
    const uint64_t one = 1;
    // A full counter (never in practice) still leaves the fd readable.
    [[maybe_unused]] ssize_t written = ::write(FWakeFd, &one, sizeof one);
}

void TGuiThreadQueue::Drain()
{
    uint64_t count = 0;
    // One read resets the counter to zero however many posts raised it; on a zero counter the
    // non-blocking read fails and is ignored.
    [[maybe_unused]] ssize_t got = ::read(FWakeFd, &count, sizeof count);
    std::deque<TCall> calls;
    {
        std::lock_guard guard(FLock);
        // Calls posted while this batch runs land in the emptied FCalls and get a wakeup of their
        // own.
        calls.swap(FCalls);
    }
    while (!calls.empty()) {
        TCall call = std::move(calls.front());
        calls.pop_front();
        try {
            call();
        } catch (...) {
            // The calls after a throwing one still run, in their order, in
            // the next round; the exception goes on to the event loop.
            if (!calls.empty()) {
                {
                    std::lock_guard guard(FLock);
                    FCalls.insert(FCalls.begin(), std::make_move_iterator(calls.begin()),
                                  std::make_move_iterator(calls.end()));
                }
                const uint64_t one = 1;
                [[maybe_unused]] ssize_t written = ::write(FWakeFd, &one, sizeof one);
            }
            throw;
        }
    }
}

void TGuiThreadQueue::CancelPending()
{
    // Declared before the guard so that the dropped calls are destroyed after the mutex is
    // released.
    std::deque<TCall> dropped;
    std::lock_guard guard(FLock);
    dropped.swap(FCalls);
}

size_t TGuiThreadQueue::PendingCount() const
{
    std::lock_guard guard(FLock);
    return FCalls.size();
}
