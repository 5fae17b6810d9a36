// The look at the session bus before the application starts: a bus that
// takes the connection and never answers is forgotten for the run; a bus that
// answers, one that is not there and addresses that cannot be tried are left
// as they are. Only sockets of the test's own are reached; Qt's own bus
// connection is never made here.
#include "shell/SessionBus.h"
#include "tests/support/SupportEnvironmentVariable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A listening unix socket (a path, or an abstract name when the name starts
// with "@"). Deaf: connections wait in the kernel's queue, nothing is read
// or written. Answering: one connection is taken and gets the bus's refusal
// of the handshake, as a daemon that does not know the user answers.
class TBusSocket
{
public:
    TBusSocket(const std::string& AName, bool AAnswers)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socklen_t length = 0;
        if (AName.size() >= sizeof(address.sun_path))
            return;
        if (AName.front() == '@') {
            std::memcpy(address.sun_path + 1, AName.data() + 1, AName.size() - 1);
            length = socklen_t(offsetof(sockaddr_un, sun_path) + AName.size());
        } else {
            std::memcpy(address.sun_path, AName.c_str(), AName.size() + 1);
            length = sizeof(address);
        }
        FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (FFd < 0 || ::bind(FFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(FFd, 8) != 0) {
            if (FFd >= 0)
                ::close(FFd);
            FFd = -1;
            return;
        }
        if (AAnswers)
            FAnswer = std::thread([fd = FFd] {
                const int client = ::accept(fd, nullptr, nullptr);
                if (client < 0)
                    return;
                char buffer[256];
                if (::read(client, buffer, sizeof(buffer)) > 0) {
                    const char reply[] = "REJECTED EXTERNAL\r\n";
                    (void)!::write(client, reply, sizeof(reply) - 1);
                }
                ::close(client);
            });
    }
    ~TBusSocket()
    {
        if (FAnswer.joinable()) {
            ::shutdown(FFd, SHUT_RDWR); // an accept still waiting returns
            FAnswer.join();
        }
        if (FFd >= 0)
            ::close(FFd);
    }
    bool Listening() const { return FFd >= 0; }

private:
    int FFd = -1;
    std::thread FAnswer;
};

const char* const BusVariable = "DBUS_SESSION_BUS_ADDRESS";

} // namespace

TEST(ForgetSessionBus, OnlyABusThatTakesTheConnectionAndStaysSilentIsForgotten)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bus,%XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    // The folder's "," and "%" are escaped in the address, as D-Bus writes them.
    std::string escaped;
    for (const char c : folder)
        escaped += c == ',' ? std::string("%2c") : c == '%' ? std::string("%25") : std::string(1, c);
    const std::string abstract = "@quorvex-test-bus-" + std::to_string(::getpid());
    const struct
    {
        const char* What;
        std::string Socket; // empty: none
        bool Answers;
        std::string Address;
        bool Forgotten;
    } cases[] = {
        {"silent", folder + "/silent", false, "unix:path=" + escaped + "/silent", true},
        {"silent, abstract", abstract, false, "unix:abstract=" + abstract.substr(1) + ",guid=0123", true},
        {"silent, after an address that is not unix", folder + "/second", false,
         "tcp:host=localhost,port=1;unix:path=" + escaped + "/second", true},
        {"answering", folder + "/answers", true, "unix:path=" + escaped + "/answers", false},
        {"not there", "", false, "unix:path=" + escaped + "/none", false},
        {"not unix", "", false, "tcp:host=localhost,port=1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TBusSocket socket(c.Socket.empty() ? folder + "/unused-" + c.What : c.Socket, c.Answers);
        ASSERT_TRUE(socket.Listening());
        const EnvironmentVariable bus(BusVariable, c.Address.c_str());
        EXPECT_EQ(LookAtSessionBusBeforeStart(1000) == TSessionBusStart::Forgotten, c.Forgotten);
        const std::string now = qgetenv(BusVariable).toStdString();
        if (c.Forgotten)
            EXPECT_EQ(now, "unix:path=/dev/null/no-session-bus");
        else
            EXPECT_EQ(now, c.Address);
    }
}

// Without an address the bus is the one of the user's runtime folder.
TEST(ForgetSessionBus, WithoutAnAddressTheRuntimeFoldersBusIsTried)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const std::string folder = QFile::encodeName(runtime.path()).toStdString();
    const TBusSocket socket(folder + "/bus", false);
    ASSERT_TRUE(socket.Listening());
    const EnvironmentVariable bus(BusVariable, nullptr);
    const EnvironmentVariable runtimeDir("XDG_RUNTIME_DIR", folder.c_str());
    EXPECT_EQ(LookAtSessionBusBeforeStart(1000), TSessionBusStart::Forgotten);
    EXPECT_EQ(qgetenv(BusVariable), QByteArray("unix:path=/dev/null/no-session-bus"));
}
