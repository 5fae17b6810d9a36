#pragma once

// A session bus of the test's own on a unix socket, that stalls where the
// test asks: after the handshake, after Hello, after any number of answered
// method calls. It takes the handshake (EXTERNAL, as libdbus and the
// program's probe offer it), answers the first AnsweredCalls method calls of
// each connection (Hello with a unique name, NameHasOwner with false,
// GetNameOwner with an error, any other with an empty reply) and then holds
// every later call of that connection, unanswered, until Release() closes
// the connections (or the bus goes).
//
// With an accessibility service ("org.a11y.Bus"), the bus says it has an
// owner (NameHasOwner true, GetNameOwner its unique name). The calls that go
// to the service itself are then held when it is Silent, whatever the
// count, as a service whose launcher hangs leaves them; an Answering one
// answers its status properties with false.
//
// Threads: the bus serves on a thread of its own; the accessors and
// Release() are for any thread.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TFakeSessionBus
{
public:
    static constexpr int AnswersAll = -1;

    enum class TAccessibility
    {
        Absent,
        Silent,
        Answering
    };
    static constexpr const char* AccessibilityService = "org.a11y.Bus";
    // The unique name the bus gives as the service's owner.
    static constexpr const char* AccessibilityOwner = ":1.0";

    // A method call as the bus saw it: the connection's number (from 1, in
    // the order they were taken), where it went, its member and its first
    // argument when that is a string.
    struct TCall
    {
        int Connection = 0;
        std::string Destination;
        std::string Member;
        std::string Argument;
        bool Held = false;
    };

    // ASocketPath: where to listen. AAnswersHandshake false: the connection
    // is taken and nothing is ever read or written.
    TFakeSessionBus(const std::string& ASocketPath, bool AAnswersHandshake, int AAnsweredCalls,
                    TAccessibility AAccessibility = TAccessibility::Absent);
    ~TFakeSessionBus();
    TFakeSessionBus(const TFakeSessionBus&) = delete;
    TFakeSessionBus& operator=(const TFakeSessionBus&) = delete;

    bool Listening() const { return FListener >= 0; }
    // The address for DBUS_SESSION_BUS_ADDRESS.
    std::string Address() const { return "unix:path=" + FSocketPath; }

    // Connections taken so far.
    int Connections() const;
    // The members of the calls answered and of those held, in arrival order
    // (the first connection's first).
    std::vector<std::string> AnsweredCalls() const;
    std::vector<std::string> HeldCalls() const;
    // Every method call, answered or held, in arrival order.
    std::vector<TCall> Calls() const;
    // Closes every connection (held calls fail) and serves no more.
    void Release();

private:
    struct TClient;
    void Serve();
    // Handles what AClient sent; false when it must be closed.
    bool Handle(TClient& AClient);

    std::string FSocketPath;
    bool FAnswersHandshake;
    int FAnsweredCalls;
    TAccessibility FAccessibility;
    int FListener = -1;
    int FWake[2] = {-1, -1};
    std::atomic<bool> FReleased{false};

    mutable std::mutex FLock;
    int FConnections = 0;               // under FLock
    std::vector<std::string> FAnswered; // under FLock
    std::vector<std::string> FHeld;     // under FLock
    std::vector<TCall> FCalls;          // under FLock
    std::thread FThread;
};
