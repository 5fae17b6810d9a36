#include "shell/SessionBus.h"

#include "core/StringUtils.h"
#include "core/WorkerThreads.h"
#include "shell/SessionBusProbe.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>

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

namespace {

// Where the bus is forgotten to: no socket can ever be there.
const char* const NoBusAddress = "unix:path=/dev/null/no-session-bus";
// Where the accessibility bridge is sent instead of the silent service.
const char* const AccessibilityBusVariable = "AT_SPI_BUS_ADDRESS";
const char* const NoAccessibilityBusAddress = "unix:path=/dev/null/no-accessibility-bus";

// The value of AKey in a D-Bus address's "key=value,..." list, %-escapes
// decoded; nothing when the key is missing.
std::optional<std::string> AddressValue(const std::string& AParameters, const std::string& AKey)
{
    size_t start = 0;
    while (start <= AParameters.size()) {
        size_t end = AParameters.find(',', start);
        if (end == std::string::npos)
            end = AParameters.size();
        const std::string pair = AParameters.substr(start, end - start);
        if (pair.compare(0, AKey.size() + 1, AKey + "=") == 0) {
            std::string value;
            for (size_t i = AKey.size() + 1; i < pair.size(); ++i) {
                const int high = i + 2 < pair.size() && pair[i] == '%'
                                     ? HexDigitValue(static_cast<unsigned char>(pair[i + 1]))
                                     : -1;
                const int low = high >= 0 ? HexDigitValue(static_cast<unsigned char>(pair[i + 2])) : -1;
                if (low >= 0) {
                    value += char(high * 16 + low);
                    i += 2;
                } else {
                    value += pair[i];
                }
            }
            return value;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// The socket address of the first unix address in AAddresses (a path or an
// abstract name); nothing when there is none to try.
std::optional<sockaddr_un> FirstUnixAddress(const std::string& AAddresses, socklen_t& ALength)
{
    size_t start = 0;
    while (start < AAddresses.size()) {
        size_t end = AAddresses.find(';', start);
        if (end == std::string::npos)
            end = AAddresses.size();
        const std::string address = AAddresses.substr(start, end - start);
        start = end + 1;
        if (address.compare(0, 5, "unix:") != 0)
            continue;
        const std::string parameters = address.substr(5);
        sockaddr_un socket{};
        socket.sun_family = AF_UNIX;
        if (const auto path = AddressValue(parameters, "path");
            path && path->size() < sizeof(socket.sun_path)) {
            std::memcpy(socket.sun_path, path->c_str(), path->size() + 1);
            ALength = socklen_t(offsetof(sockaddr_un, sun_path) + path->size() + 1);
            return socket;
        }
        if (const auto name = AddressValue(parameters, "abstract");
            name && name->size() + 1 < sizeof(socket.sun_path)) {
            std::memcpy(socket.sun_path + 1, name->data(), name->size());
            ALength = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name->size());
            return socket;
        }
    }
    return std::nullopt;
}

} // namespace

TSessionBusStart LookAtSessionBusBeforeStart(int AWaitMs)
{
    std::string addresses = qgetenv("DBUS_SESSION_BUS_ADDRESS").toStdString();
    if (addresses.empty()) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return TSessionBusStart::Used;
        addresses = "unix:path=" + runtime.toStdString() + "/bus";
    }
    socklen_t length = 0;
    const std::optional<sockaddr_un> address = FirstUnixAddress(addresses, length);
    if (!address)
        return TSessionBusStart::Used;
    switch (AskSessionBusStartQuestions(*address, length, AWaitMs)) {
    case TSessionBusAnswer::Answers:
        return TSessionBusStart::Used;
    case TSessionBusAnswer::Silent:
        qputenv("DBUS_SESSION_BUS_ADDRESS", NoBusAddress);
        return TSessionBusStart::Forgotten;
    case TSessionBusAnswer::AccessibilitySilent:
        if (qEnvironmentVariableIsSet(AccessibilityBusVariable))
            return TSessionBusStart::Used;
        qputenv(AccessibilityBusVariable, NoAccessibilityBusAddress);
        return TSessionBusStart::WithoutAccessibility;
    }
    return TSessionBusStart::Used;
}

void MakeAccessibilityBridgeWithoutService()
{
    // The platform makes its bridge at the first question whether
    // accessibility is on.
    (void)QAccessible::isActive();
    qunsetenv(AccessibilityBusVariable);
}
