// The look at the session bus before the application starts takes every
// step that Qt takes with the bus on the GUI thread at start: a bus that
// answers the handshake and then stalls, at Hello or at one of the
// questions of the accessibility bridge and the platform theme, is
// forgotten for the run; a bus whose accessibility service is silent is
// kept, and the accessibility bridge is to start without the service. The
// probe returns while the bus still holds the question, and the bus is
// released only after that. A bus that answers every step is left as it is.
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
using TAccessibility = TFakeSessionBus::TAccessibility;

struct TStallCase
{
    const char* What;
    int AnsweredCalls;
    TAccessibility Accessibility;
    int WaitMs;
    TSessionBusStart Start;
    // The calls answered, when the bus answers every call of its own.
    std::vector<std::string> Answered;
};

const char* const AccessibilityBusVariable = "AT_SPI_BUS_ADDRESS";

} // namespace

TEST(SessionBusStall, ABusThatStallsAtAnyStepOfQtsStartIsForgotten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    const auto absent = TAccessibility::Absent;
    const auto used = TSessionBusStart::Used;
    const auto forgotten = TSessionBusStart::Forgotten;
    const TStallCase cases[] = {
        {"silent after the handshake", 0, absent, 1000, forgotten, {}},
        {"silent after Hello", 1, absent, 1000, forgotten, {}},
        {"silent after the accessibility question", 2, absent, 1000, forgotten, {}},
        {"silent after saying the accessibility service has an owner",
         2,
         TAccessibility::Answering,
         1000,
         forgotten,
         {}},
        {"answering every step",
         TFakeSessionBus::AnswersAll,
         absent,
         60000,
         used,
         {"Hello", "NameHasOwner", "NameHasOwner"}},
        {"answering every step, the accessibility service too",
         TFakeSessionBus::AnswersAll,
         TAccessibility::Answering,
         60000,
         used,
         {"Hello", "NameHasOwner", "GetNameOwner", "Get", "NameHasOwner"}},
        // The bus's own questions after the service's go on being asked.
        {"answering, with a silent accessibility service",
         TFakeSessionBus::AnswersAll,
         TAccessibility::Silent,
         1000,
         TSessionBusStart::WithoutAccessibility,
         {"Hello", "NameHasOwner", "GetNameOwner", "NameHasOwner"}},
    };
    int socket = 0;
    for (const TStallCase& c : cases) {
        SCOPED_TRACE(c.What);
        TFakeSessionBus bus(folder + "/bus" + std::to_string(++socket), true, c.AnsweredCalls,
                            c.Accessibility);
        ASSERT_TRUE(bus.Listening());
        const EnvironmentVariable address(BusVariable, bus.Address().c_str());
        const EnvironmentVariable accessibilityBus(AccessibilityBusVariable, nullptr);

        EXPECT_EQ(LookAtSessionBusBeforeStart(c.WaitMs), c.Start);
        // The order of events: the probe has returned, the bus still holds
        // the question it never answers.
        EXPECT_EQ(bus.HeldCalls().empty(), c.Start == used);
        if (!c.Answered.empty()) {
            EXPECT_EQ(bus.AnsweredCalls(), c.Answered);
        }
        EXPECT_EQ(bus.Connections(), 1);
        bus.Release();
        EXPECT_EQ(qgetenv(BusVariable).toStdString(),
                  c.Start == forgotten ? std::string("unix:path=/dev/null/no-session-bus") : bus.Address());
        // Only a silent service sends the accessibility bridge elsewhere.
        EXPECT_EQ(qgetenv(AccessibilityBusVariable).toStdString(),
                  c.Start == TSessionBusStart::WithoutAccessibility
                      ? std::string("unix:path=/dev/null/no-accessibility-bus")
                      : std::string());
    }
}

// An accessibility bus of the user's own is what Qt's bridge uses, without
// asking the session bus: a silent service there changes nothing.
TEST(SessionBusStall, ASilentAccessibilityServiceIsLeftAloneWhenTheBridgeHasABusOfItsOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TFakeSessionBus bus(QFile::encodeName(dir.path()).toStdString() + "/bus", true,
                        TFakeSessionBus::AnswersAll, TAccessibility::Silent);
    ASSERT_TRUE(bus.Listening());
    const EnvironmentVariable address(BusVariable, bus.Address().c_str());
    const EnvironmentVariable accessibilityBus(AccessibilityBusVariable, "unix:path=/run/user/a11y");
    EXPECT_EQ(LookAtSessionBusBeforeStart(1000), TSessionBusStart::Used);
    bus.Release();
    EXPECT_EQ(qgetenv(AccessibilityBusVariable), QByteArray("unix:path=/run/user/a11y"));
}
