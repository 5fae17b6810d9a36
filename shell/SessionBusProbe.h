#pragma once

// One look at a session bus over a socket of our own, before anything of
// Qt's opens it: the steps Qt then takes on the GUI thread at start, each
// waited for a limited time.
//
// Qt's connect authenticates and says Hello; its accessibility bridge then
// asks whether the accessibility service "org.a11y.Bus" has an owner and,
// when it has, the bus for that owner and the service for its status (the
// properties of "org.a11y.Status"); the desktop's platform theme asks
// whether the global menu registrar has an owner. Each of those waits on
// the GUI thread for libdbus's 25 s when the bus or the service stalls.
// The probe takes the same steps and waits at most AWaitMs for each answer.
//
// Threads: any thread; touches nothing but its own socket.

#include <sys/socket.h>
#include <sys/un.h>

enum class TSessionBusAnswer
{
    // Every step answered, or refused at once (Qt then fails at once as
    // well), or the connection closed.
    Answers,
    // The bus took the connection and then left one of its own steps
    // unanswered for AWaitMs: the handshake, Hello, or one of the questions.
    Silent,
    // The bus answers, and says the accessibility service has an owner, but
    // the service left its status unanswered for AWaitMs.
    AccessibilitySilent,
};

TSessionBusAnswer AskSessionBusStartQuestions(const sockaddr_un& AAddress, socklen_t ALength, int AWaitMs);
