// The look at the session bus before the application starts takes every
// step that Qt takes with the bus on the GUI thread at start: a bus that
// answers the handshake and then stalls, at Hello or at one of the
// questions of the accessibility bridge and the platform theme, is
// forgotten for the run; the probe returns while the bus still holds the
// question, and the bus is released only after that. A bus that answers
// every step is left as it is.
#include "shell/SessionBus.h"
#include "tests/support/SupportEnvironmentVariable.h"
#include "tests/support/SupportFakeSessionBus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const BusVariable = "DBUS_SESSION_BUS_ADDRESS";

// A stalling bus is forgotten whenever its answers before the stall come:
// should they come late, the probe stops at an earlier step. A bus that
// answers is given a limit that no loaded machine reaches.
struct TStallCase
{
    const char* What;
    int AnsweredCalls;
    int WaitMs;
    bool Forgotten;
};

} // namespace

TEST(SessionBusStall, ABusThatStallsAtAnyStepOfQtsStartIsForgotten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    const TStallCase cases[] = {
        {"silent after the handshake", 0, 1000, true},
        {"silent after Hello", 1, 1000, true},
        {"silent after the accessibility question", 2, 1000, true},
        {"answering every step", TFakeSessionBus::AnswersAll, 60000, false},
    };
    int socket = 0;
    for (const TStallCase& c : cases) {
        SCOPED_TRACE(c.What);
        TFakeSessionBus bus(folder + "/bus" + std::to_string(++socket), true, c.AnsweredCalls);
        ASSERT_TRUE(bus.Listening());
        const EnvironmentVariable address(BusVariable, bus.Address().c_str());

        EXPECT_EQ(ForgetSessionBusThatDoesNotAnswer(c.WaitMs), c.Forgotten);
        // The order of events: the probe has returned, the bus still holds
        // the question it never answers.
        if (c.Forgotten) {
            EXPECT_FALSE(bus.HeldCalls().empty());
        } else {
            EXPECT_EQ(bus.AnsweredCalls(),
                      (std::vector<std::string>{"Hello", "NameHasOwner", "NameHasOwner"}));
            EXPECT_TRUE(bus.HeldCalls().empty());
        }
        EXPECT_EQ(bus.Connections(), 1);
        bus.Release();
        EXPECT_EQ(qgetenv(BusVariable).toStdString(),
                  c.Forgotten ? std::string("unix:path=/dev/null/no-session-bus") : bus.Address());
    }
}
