#pragma once

// One look at a session bus over a socket of our own, before anything of
// Qt's opens it: the steps Qt then takes on the GUI thread at start, each
// waited for a limited time.
//
// Qt's connect authenticates and says Hello; its accessibility bridge then
// asks whether the accessibility bus "org.a11y.Bus" has an owner, and the
// desktop's platform theme whether the global menu registrar has one. Each
// of those waits on the GUI thread for libdbus's 25 s when the bus stalls.
// The probe takes the same steps and waits at most AWaitMs for each answer.
//
// Threads: any thread; touches nothing but its own socket.

#include <sys/socket.h>
#include <sys/un.h>

// False only for a bus that took the connection and then left one of the
// steps unanswered for AWaitMs: the handshake, Hello, or one of the
// questions. A bus that answers every step, refuses the handshake (Qt then
// fails at once as well) or closes the connection answers.
bool SessionBusAnswersStartQuestions(const sockaddr_un& AAddress, socklen_t ALength, int AWaitMs);
