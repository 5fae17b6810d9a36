#pragma once

#include <functional>

// The session bus without waiting for it on the GUI thread.
//
// QDBusConnection::sessionBus() connects at its first use and waits for the
// bus to answer; a bus that accepts the connection and never answers holds
// the caller for libdbus's whole reply timeout (or longer). The first use
// therefore runs on a worker thread of its own, started by the first caller,
// which waits for it a tenth of a second at most (a bus that answers, or
// none, is known by then). Until it has ended, GUI-thread users wait for it
// without blocking or treat the bus as absent (and must not call
// sessionBus() themselves: it would wait for the same connect).
//
// Threads: GUI thread. The worker only connects; after the first wait the GUI
// thread learns the result by looking at it every few milliseconds.
enum class TSessionBusState
{
    Connecting,
    Connected,
    Absent
};

// The state of the session bus now; the first call starts the connect.
// While it is Connecting, AOnEnded (when given) is kept and runs on the GUI
// thread once the connect has ended, whatever its result.
TSessionBusState SessionBusState(std::function<void()> AOnEnded = {});

// What the look at the session bus before start found, and did.
enum class TSessionBusStart
{
    // The bus answers every step, or there is none: left as it is.
    Used,
    // The bus takes the connection and leaves a step unanswered: forgotten
    // for the run.
    Forgotten,
    // The bus answers, but the accessibility service it says is there does
    // not: Qt's accessibility bridge is to be made without it
    // (MakeAccessibilityBridgeWithoutService).
    WithoutAccessibility,
};

// Before the application object exists (nothing of Qt's has opened the bus
// yet): takes the steps that Qt takes on the GUI thread at start with the
// session bus (the first unix address of DBUS_SESSION_BUS_ADDRESS, else
// $XDG_RUNTIME_DIR/bus): the handshake, Hello and the questions of the
// accessibility bridge and the platform theme (shell/SessionBusProbe.h),
// waiting at most AWaitMs for each answer.
//
// A bus that takes the connection and leaves one of its steps unanswered by
// then is forgotten for the run: the address is pointed where nothing
// listens, so that Qt's own users of the bus on the GUI thread (the
// accessibility bridge, the platform theme) and SessionBusState find no bus
// at once instead of waiting on it for good.
//
// A bus that answers while the accessibility service leaves its status
// unanswered keeps serving the rest; only the bridge must not ask that
// service. Qt's bridge, when AT_SPI_BUS_ADDRESS names the accessibility bus,
// connects there and asks the session bus nothing: the variable is pointed
// where nothing listens until MakeAccessibilityBridgeWithoutService. Where
// the variable is already set, the bridge does not ask the session bus and
// the bus is left as it is.
TSessionBusStart LookAtSessionBusBeforeStart(int AWaitMs);

// Once the application object exists, after WithoutAccessibility: makes
// Qt's accessibility bridge now, while AT_SPI_BUS_ADDRESS still points where
// nothing listens (it finds no accessibility bus at once and stays off),
// then takes the variable away again, so that the programs the user starts
// from here look for their accessibility bus as usual.
void MakeAccessibilityBridgeWithoutService();
