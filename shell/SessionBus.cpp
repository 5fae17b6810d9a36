#include "shell/SessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Set once by the worker; read by the GUI thread.
std::atomic<TSessionBusState> ConnectResult{TSessionBusState::Connecting};

// GUI thread only.
bool Started = false;
std::vector<std::function<void()>> Waiters;
QPointer<QTimer> Watch;

// How often the GUI thread looks whether the connect has ended.
constexpr int WatchIntervalMs = 20;

void CallWaitersWhenEnded()
{
    if (ConnectResult.load() == TSessionBusState::Connecting)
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
    // Left to itself: it ends when the bus answers or libdbus gives up; the
    // connection then belongs to Qt, as every sessionBus() does.
    std::thread([] {
        const bool connected = QDBusConnection::sessionBus().isConnected();
        ConnectResult.store(connected ? TSessionBusState::Connected : TSessionBusState::Absent);
    }).detach();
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
    const TSessionBusState state = ConnectResult.load();
    if (state == TSessionBusState::Connecting && AOnEnded)
        Waiters.push_back(std::move(AOnEnded));
    return state;
}
