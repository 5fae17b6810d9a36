// The program starts while the session bus answers the handshake and Hello
// and then stalls on every question: its window shows while the bus still
// holds the question it never answers, the bus is not used for the run (no
// connection of Qt's ever reaches it) and the log says so. With a bus that
// answers while its accessibility service never does, the window shows
// while the service still holds the program's question, no connection of
// Qt's asks after the service, and the log says so. The program runs as it
// does on a desktop, on the X platform under a virtual X server, where Qt's
// accessibility bridge and platform theme ask the bus on the GUI thread.
// Skipped where xvfb-run or xdotool is missing.
#include "tests/support/SupportFakeSessionBus.h"
#include "tests/support/SupportVirtualDesktop.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Starts the program under a virtual X server and waits for a visible window
// of it; prints "shown" when one came, and on the next line the
// milliseconds from the start (reported, never checked). The bound only
// ends a run that hangs. The program is then ended: its exit is not what is
// tested here.
const char* const ShowScript = R"(
started=$(date +%s%N)
"$0" "$1" &
pid=$!
if timeout 60 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1; then
  echo shown
  echo $(( ($(date +%s%N) - started) / 1000000 ))
fi
kill -9 "$pid"
wait "$pid" 2>/dev/null
exit 0
)";

const char* const ForgottenLine = "The session bus does not answer; it is not used in this run";
const char* const AccessibilityOffLine =
    "The accessibility service on the session bus does not answer; accessibility is off in this run";

// The program's look at the bus is the bus's first connection.
constexpr int ProbeConnection = 1;

// Whether ACall asks after the accessibility service or goes to it.
bool ConcernsTheAccessibilityService(const TFakeSessionBus::TCall& ACall)
{
    return ACall.Destination == TFakeSessionBus::AccessibilityService ||
           ACall.Destination == TFakeSessionBus::AccessibilityOwner ||
           ACall.Argument == TFakeSessionBus::AccessibilityService;
}

// A desktop's variable and its value; none for an empty name.
using TDesktop = std::pair<QString, QString>;

std::string DesktopName(const TDesktop& ADesktop)
{
    return ADesktop.first.isEmpty() ? std::string("no desktop")
                                    : (ADesktop.first + QLatin1Char('=') + ADesktop.second).toStdString();
}

// Runs the program once on each of ADesktops, each time with a fresh bus of
// AAnsweredCalls and AAccessibility, until its window shows (or the
// script's bound ends the run); checks that it showed and prints the time it
// took. ACheck then looks at the bus, still holding what it holds, and the
// ended run.
void RunOnEachDesktop(const TDesktopHome& AHome, const std::vector<TDesktop>& ADesktops, int AAnsweredCalls,
                      TFakeSessionBus::TAccessibility AAccessibility,
                      const std::function<void(TFakeSessionBus&, QProcess&)>& ACheck)
{
    int socket = 0;
    for (const TDesktop& desktop : ADesktops) {
        SCOPED_TRACE(DesktopName(desktop));
        TFakeSessionBus bus(
            QFile::encodeName(AHome.FilePath(QStringLiteral("bus%1").arg(++socket))).toStdString(), true,
            AAnsweredCalls, AAccessibility);
        ASSERT_TRUE(bus.Listening());
        QProcess run;
        run.setProcessEnvironment(
            AHome.Environment(QString::fromStdString(bus.Address()), desktop.first, desktop.second));
        AHome.StartUnderVirtualX(run, ShowScript, QStringLiteral(QUORVEX_PROGRAM));
        ASSERT_TRUE(run.waitForFinished(110000));
        const QList<QByteArray> output = run.readAllStandardOutput().trimmed().split('\n');
        EXPECT_EQ(output.value(0), QByteArray("shown"));
        std::printf("program started -> window shown: %s ms\n", output.value(1).constData());
        ACheck(bus, run);
    }
}

// No desktop (the accessibility bridge asks), and a desktop whose platform
// theme asks for the global menu too.
const std::vector<TDesktop> DesktopsThatAskTheBus = {
    {QString(), QString()},
    {QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME")},
};

// The program's start on the virtual desktop; skipped where it cannot run.
class TVirtualDesktopStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!VirtualDesktopAvailable())
            GTEST_SKIP() << "xvfb-run or xdotool is not installed";
        ASSERT_TRUE(FHome.Valid());
    }

    const TDesktopHome FHome;
};

class StallingSessionBus : public TVirtualDesktopStart
{
};

class SilentAccessibilityService : public TVirtualDesktopStart
{
};

} // namespace

TEST_F(StallingSessionBus, TheWindowShowsWhileTheBusHoldsItsQuestion)
{
    RunOnEachDesktop(FHome, DesktopsThatAskTheBus, 1, TFakeSessionBus::TAccessibility::Absent,
                     [](TFakeSessionBus& ABus, QProcess& ARun) {
                         // The order of events: the window had shown, and the bus still holds
                         // the question of the program's look at it (Hello's answer, should it
                         // come late, makes the look stop there); only now does it go.
                         EXPECT_FALSE(ABus.HeldCalls().empty());
                         EXPECT_EQ(ABus.Connections(), 1) << "Qt's own connection reached the stalling bus";
                         ABus.Release();
                         EXPECT_TRUE(ARun.readAllStandardError().contains(ForgottenLine));
                     });
}

TEST_F(SilentAccessibilityService, TheWindowShowsWithoutAskingTheService)
{
    // Also the bridge told to be on whatever the service says.
    std::vector<TDesktop> desktops = DesktopsThatAskTheBus;
    desktops.emplace_back(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    RunOnEachDesktop(
        FHome, desktops, TFakeSessionBus::AnswersAll, TFakeSessionBus::TAccessibility::Silent,
        [](TFakeSessionBus& ABus, QProcess& ARun) {
            // The order of events: the window had shown, the service still holds
            // the program's own question, and none of Qt's connections has asked
            // after the service.
            const std::vector<TFakeSessionBus::TCall> calls = ABus.Calls();
            bool probeHeldByService = false;
            for (const TFakeSessionBus::TCall& call : calls) {
                probeHeldByService = probeHeldByService || (call.Connection == ProbeConnection && call.Held &&
                                                            ConcernsTheAccessibilityService(call));
                EXPECT_FALSE(call.Connection != ProbeConnection && ConcernsTheAccessibilityService(call))
                    << "connection " << call.Connection << " asked " << call.Member << " of "
                    << call.Destination << " (" << call.Argument << ")" << (call.Held ? ", held" : "");
            }
            EXPECT_TRUE(probeHeldByService);
            ABus.Release();
            const QByteArray log = ARun.readAllStandardError();
            EXPECT_TRUE(log.contains(AccessibilityOffLine));
            EXPECT_FALSE(log.contains(ForgottenLine));
        });
}
