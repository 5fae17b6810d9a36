// The program starts while the session bus accepts connections and never
// answers: its window shows. The program runs as it does on a desktop, on the
// X platform under a virtual X server, where Qt loads its platform theme
// (offscreen loads none). Skipped where xvfb-run or xdotool is missing.
#include "tests/support/SupportVirtualDesktop.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A unix socket that takes connections (the kernel queues them) and never
// reads or writes: a bus whose daemon hangs.
class TDeafListener
{
public:
    explicit TDeafListener(const std::string& APath)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (APath.size() >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, APath.c_str(), APath.size() + 1);
        FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (FFd >= 0 && (::bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
                         ::listen(FFd, 64) != 0)) {
            ::close(FFd);
            FFd = -1;
        }
    }
    ~TDeafListener()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    bool Listening() const { return FFd >= 0; }

private:
    int FFd = -1;
};

// Starts the program under a virtual X server and waits (at most 30 s) for
// a visible window of it; prints "shown" when one came. The program is then
// ended: its exit is not what is tested here.
const char* const ShowScript = R"(
"$0" "$1" &
pid=$!
if timeout 30 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1; then echo shown; fi
kill -9 "$pid"
wait "$pid" 2>/dev/null
exit 0
)";

} // namespace

TEST(DeafSessionBus, TheWindowShowsWhileTheBusNeverAnswers)
{
    if (!VirtualDesktopAvailable())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const TDesktopHome home;
    ASSERT_TRUE(home.Valid());
    const QString socket = home.Path() + QStringLiteral("/bus");
    const TDeafListener bus(QFile::encodeName(socket).toStdString());
    ASSERT_TRUE(bus.Listening());

    // The desktops whose platform themes Qt brings along, and the desktop's
    // accessibility switch.
    const std::vector<std::pair<QString, QString>> desktops = {
        {QString(), QString()},
        {QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME")},
        {QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE")},
        {QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1")},
    };
    for (const auto& [name, value] : desktops) {
        QProcess run;
        run.setProcessEnvironment(home.Environment(QStringLiteral("unix:path=") + socket, name, value));
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        home.StartUnderVirtualX(run, ShowScript, QStringLiteral(QUORVEX_PROGRAM));
        ASSERT_TRUE(run.waitForFinished(90000)) << name.toStdString();
        EXPECT_EQ(run.readAllStandardOutput().trimmed(), QByteArray("shown"))
            << (name.isEmpty() ? std::string("no desktop") : (name + QLatin1Char('=') + value).toStdString());
    }
}
