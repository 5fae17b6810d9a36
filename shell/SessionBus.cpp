#include "shell/SessionBus.h"

#include "core/WorkerThreads.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// What the worker hands over. Never freed: the worker may still be waiting
// for the bus when the program ends.
struct TConnect
{
    std::mutex Lock;
    std::condition_variable Ended;
    TSessionBusState Result = TSessionBusState::Connecting; // under Lock
};
TConnect& Connect()
{
    static TConnect* connect = new TConnect;
    return *connect;
}

TSessionBusState ConnectResult()
{
    std::lock_guard lock(Connect().Lock);
    return Connect().Result;
}

// GUI thread only.
bool Started = false;
std::vector<std::function<void()>> Waiters;
QPointer<QTimer> Watch;

// A bus that answers, or none at all, is known within this; only a bus that
// takes the connection and stays silent makes the first caller go on without
// the answer.
constexpr auto FirstConnectWait = std::chrono::milliseconds(100);
// How often the GUI thread then looks whether the connect has ended.
constexpr int WatchIntervalMs = 20;

void CallWaitersWhenEnded()
{
    if (ConnectResult() == TSessionBusState::Connecting)
        return;
    if (Watch)
        Watch->deleteLater();
    std::vector<std::function<void()>> waiters;
    waiters.swap(Waiters);
    for (const auto& waiter : waiters)
        waiter();
}

void StartConnect()
{
    Started = true;
    // Left behind at once: it ends when the bus answers or libdbus gives up;
    // the connection then belongs to Qt, as every sessionBus() does.
    TWorkerThread([] {
        const bool connected = QDBusConnection::sessionBus().isConnected();
        TConnect& connect = Connect();
        std::lock_guard lock(connect.Lock);
        connect.Result = connected ? TSessionBusState::Connected : TSessionBusState::Absent;
        connect.Ended.notify_all();
    }).LeaveBehind();
    {
        TConnect& connect = Connect();
        std::unique_lock lock(connect.Lock);
        if (connect.Ended.wait_for(lock, FirstConnectWait,
                                   [&connect] { return connect.Result != TSessionBusState::Connecting; }))
            return;
    }
    Watch = new QTimer(QCoreApplication::instance());
    Watch->setInterval(WatchIntervalMs);
    QObject::connect(Watch, &QTimer::timeout, CallWaitersWhenEnded);
    Watch->start();
}

} // namespace

TSessionBusState SessionBusState(std::function<void()> AOnEnded)
{
    if (!Started)
        StartConnect();
    const TSessionBusState state = ConnectResult();
    if (state == TSessionBusState::Connecting && AOnEnded)
        Waiters.push_back(std::move(AOnEnded));
    return state;
}
