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
    return ACall.Destination == TFakeSessionBus::AccessibilityService || ACall.Destination == ":1.0" ||
           ACall.Argument == TFakeSessionBus::AccessibilityService;
}

} // namespace

TEST(StallingSessionBus, TheWindowShowsWhileTheBusHoldsItsQuestion)
{
    if (!VirtualDesktopAvailable())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const TDesktopHome home;
    ASSERT_TRUE(home.Valid());

    // No desktop (the accessibility bridge asks), and a desktop whose
    // platform theme asks for the global menu too.
    const std::vector<std::pair<QString, QString>> desktops = {
        {QString(), QString()},
        {QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME")},
    };
    int socket = 0;
    for (const auto& [name, value] : desktops) {
        SCOPED_TRACE(name.isEmpty() ? std::string("no desktop")
                                    : (name + QLatin1Char('=') + value).toStdString());
        TFakeSessionBus bus(
            QFile::encodeName(home.FilePath(QStringLiteral("bus%1").arg(++socket))).toStdString(), true, 1);
        ASSERT_TRUE(bus.Listening());
        QProcess run;
        run.setProcessEnvironment(home.Environment(QString::fromStdString(bus.Address()), name, value));
        home.StartUnderVirtualX(run, ShowScript, QStringLiteral(QUORVEX_PROGRAM));
        ASSERT_TRUE(run.waitForFinished(110000));
        const QList<QByteArray> output = run.readAllStandardOutput().trimmed().split('\n');
        EXPECT_EQ(output.value(0), QByteArray("shown"));
        std::printf("program started -> window shown: %s ms\n", output.value(1).constData());
        // The order of events: the window had shown, and the bus still holds
        // the question of the program's look at it (Hello's answer, should it
        // come late, makes the look stop there); only now does it go.
        EXPECT_FALSE(bus.HeldCalls().empty());
        EXPECT_EQ(bus.Connections(), 1) << "Qt's own connection reached the stalling bus";
        bus.Release();
        EXPECT_TRUE(run.readAllStandardError().contains(ForgottenLine));
    }
}

TEST(SilentAccessibilityService, TheWindowShowsWithoutAskingTheService)
{
    if (!VirtualDesktopAvailable())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const TDesktopHome home;
    ASSERT_TRUE(home.Valid());

    // No desktop, a desktop whose platform theme asks the bus too, and the
    // bridge told to be on whatever the service says.
    const std::vector<std::pair<QString, QString>> desktops = {
        {QString(), QString()},
        {QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME")},
        {QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1")},
    };
    int socket = 0;
    for (const auto& [name, value] : desktops) {
        SCOPED_TRACE(name.isEmpty() ? std::string("no desktop")
                                    : (name + QLatin1Char('=') + value).toStdString());
        TFakeSessionBus bus(
            QFile::encodeName(home.FilePath(QStringLiteral("a11y%1").arg(++socket))).toStdString(), true,
            TFakeSessionBus::AnswersAll, TFakeSessionBus::TAccessibility::Silent);
        ASSERT_TRUE(bus.Listening());
        QProcess run;
        run.setProcessEnvironment(home.Environment(QString::fromStdString(bus.Address()), name, value));
        home.StartUnderVirtualX(run, ShowScript, QStringLiteral(QUORVEX_PROGRAM));
        ASSERT_TRUE(run.waitForFinished(110000));
        const QList<QByteArray> output = run.readAllStandardOutput().trimmed().split('\n');
        EXPECT_EQ(output.value(0), QByteArray("shown"));
        std::printf("program started -> window shown: %s ms\n", output.value(1).constData());
        // The order of events: the window had shown, the service still holds
        // the program's own question, and none of Qt's connections has asked
        // after the service.
        const std::vector<TFakeSessionBus::TCall> calls = bus.Calls();
        bool probeHeldByService = false;
        for (const TFakeSessionBus::TCall& call : calls) {
            probeHeldByService = probeHeldByService || (call.Connection == ProbeConnection && call.Held &&
                                                        ConcernsTheAccessibilityService(call));
            EXPECT_FALSE(call.Connection != ProbeConnection && ConcernsTheAccessibilityService(call))
                << "connection " << call.Connection << " asked " << call.Member << " of " << call.Destination
                << " (" << call.Argument << ")" << (call.Held ? ", held" : "");
        }
        EXPECT_TRUE(probeHeldByService);
        bus.Release();
        const QByteArray log = run.readAllStandardError();
        EXPECT_TRUE(log.contains(AccessibilityOffLine));
        EXPECT_FALSE(log.contains(ForgottenLine));
    }
}
