// The program starts while the session bus accepts connections and never
// answers: its window shows. The program runs as it does on a desktop, on the
// X platform under a virtual X server, where Qt loads its platform theme
// (offscreen loads none). Skipped where xvfb-run or xdotool is missing.
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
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
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("config")));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("scanned")));
    const QString socket = home.path() + QStringLiteral("/bus");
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
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* unset : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                                  "QT_QPA_PLATFORMTHEME", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_IM_MODULE"})
            environment.remove(QString::fromLatin1(unset));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + socket);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (!name.isEmpty())
            environment.insert(name, value);
        QProcess run;
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(QStringLiteral("xvfb-run"),
                  {QStringLiteral("-a"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QString::fromLatin1(ShowScript), QStringLiteral(QUORVEX_PROGRAM),
                   home.path() + QStringLiteral("/scanned")});
        ASSERT_TRUE(run.waitForFinished(90000)) << name.toStdString();
        EXPECT_EQ(run.readAllStandardOutput().trimmed(), QByteArray("shown"))
            << (name.isEmpty() ? std::string("no desktop") : (name + QLatin1Char('=') + value).toStdString());
    }
}
