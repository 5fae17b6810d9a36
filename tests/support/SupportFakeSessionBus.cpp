#include "tests/support/SupportFakeSessionBus.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

void Align(std::string& ABytes, size_t AAlignment)
{
    while (ABytes.size() % AAlignment != 0)
        ABytes += '\0';
}

void AppendUint32(std::string& ABytes, uint32_t AValue)
{
    Align(ABytes, 4);
    for (int i = 0; i < 4; ++i)
        ABytes += char(AValue >> (8 * i));
}

uint32_t Uint32At(const std::string& ABytes, size_t AOffset)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(uint8_t(ABytes[AOffset + size_t(i)])) << (8 * i);
    return value;
}

// A method return (little-endian) to the call ASerial, with a body of
// ASignature ("", "s" or "b").
std::string MethodReturn(uint32_t ASerial, uint32_t AReplySerial, const std::string& ASignature,
                         const std::string& AString, bool ABoolean)
{
    std::string body;
    if (ASignature == "s") {
        AppendUint32(body, uint32_t(AString.size()));
        body += AString;
        body += '\0';
    } else if (ASignature == "b") {
        AppendUint32(body, ABoolean ? 1 : 0);
    }
    std::string message = {'l', char(2), char(0), char(1)};
    AppendUint32(message, uint32_t(body.size()));
    AppendUint32(message, ASerial);
    const size_t lengthAt = message.size();
    AppendUint32(message, 0);
    const size_t fieldsStart = message.size();
    Align(message, 8);
    message += {char(5), char(1), 'u', '\0'};
    AppendUint32(message, AReplySerial);
    if (!ASignature.empty()) {
        Align(message, 8);
        message += {char(8), char(1), 'g', '\0', char(ASignature.size())};
        message += ASignature;
        message += '\0';
    }
    const uint32_t fieldsLength = uint32_t(message.size() - fieldsStart);
    for (int i = 0; i < 4; ++i)
        message[lengthAt + size_t(i)] = char(fieldsLength >> (8 * i));
    Align(message, 8);
    return message + body;
}

struct TCall
{
    uint8_t Type = 0;
    uint32_t Serial = 0;
    std::string Member;
};

// The message at the front of ABytes (little-endian), once it is whole;
// ALength then holds its length.
std::optional<TCall> TakeMessage(const std::string& ABytes, size_t& ALength)
{
    if (ABytes.size() < 16)
        return std::nullopt;
    const size_t fieldsLength = Uint32At(ABytes, 12);
    const size_t header = (16 + fieldsLength + 7) / 8 * 8;
    ALength = header + Uint32At(ABytes, 4);
    if (ABytes.size() < ALength)
        return std::nullopt;
    TCall call;
    call.Type = uint8_t(ABytes[1]);
    call.Serial = Uint32At(ABytes, 8);
    size_t at = 16;
    const size_t end = 16 + fieldsLength;
    while (at + 4 <= end) {
        at = (at + 7) / 8 * 8;
        if (at + 4 > end)
            break;
        const uint8_t code = uint8_t(ABytes[at]);
        const char type = ABytes[at + 2];
        at += 4;
        if (type == 'u') {
            at += 4;
        } else if (type == 's' || type == 'o') {
            at = (at + 3) / 4 * 4;
            if (at + 4 > end)
                break;
            const size_t length = Uint32At(ABytes, at);
            if (at + 4 + length > end)
                break;
            if (code == 3)
                call.Member = ABytes.substr(at + 4, length);
            at += 4 + length + 1;
        } else if (type == 'g') {
            at += size_t(uint8_t(ABytes[at])) + 2;
        } else {
            break;
        }
    }
    return call;
}

} // namespace

struct TFakeSessionBus::TClient
{
    int Fd = -1;
    int Number = 0;
    bool Begun = false; // past the handshake
    int Answered = 0;
    std::string Received;
};

TFakeSessionBus::TFakeSessionBus(const std::string& ASocketPath, bool AAnswersHandshake, int AAnsweredCalls)
    : FSocketPath(ASocketPath), FAnswersHandshake(AAnswersHandshake), FAnsweredCalls(AAnsweredCalls)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (ASocketPath.size() >= sizeof(address.sun_path) || ::pipe2(FWake, O_CLOEXEC) != 0)
        return;
    std::memcpy(address.sun_path, ASocketPath.c_str(), ASocketPath.size() + 1);
    FListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListener >= 0 && (::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
                           ::listen(FListener, 16) != 0)) {
        ::close(FListener);
        FListener = -1;
    }
    if (FListener >= 0)
        FThread = std::thread([this] { Serve(); });
}

TFakeSessionBus::~TFakeSessionBus()
{
    Release();
    if (FThread.joinable())
        FThread.join();
    if (FListener >= 0)
        ::close(FListener);
    for (const int fd : FWake)
        if (fd >= 0)
            ::close(fd);
}

int TFakeSessionBus::Connections() const
{
    std::lock_guard lock(FLock);
    return FConnections;
}

std::vector<std::string> TFakeSessionBus::AnsweredCalls() const
{
    std::lock_guard lock(FLock);
    return FAnswered;
}

std::vector<std::string> TFakeSessionBus::HeldCalls() const
{
    std::lock_guard lock(FLock);
    return FHeld;
}

void TFakeSessionBus::Release()
{
    if (FReleased.exchange(true) || FWake[1] < 0)
        return;
    (void)!::write(FWake[1], "r", 1);
}

void TFakeSessionBus::Serve()
{
    std::vector<TClient> clients;
    for (;;) {
        std::vector<pollfd> fds = {{FWake[0], POLLIN, 0}, {FListener, POLLIN, 0}};
        // A deaf bus keeps its connections open and never reads them.
        if (FAnswersHandshake)
            for (const TClient& client : clients)
                fds.push_back({client.Fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents != 0)
            break;
        for (size_t i = fds.size() - 2; i-- > 0;) {
            if (fds[i + 2].revents == 0)
                continue;
            if (!Handle(clients[i])) {
                ::close(clients[i].Fd);
                clients.erase(clients.begin() + std::ptrdiff_t(i));
            }
        }
        if (fds[1].revents != 0) {
            const int fd = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                TClient client;
                client.Fd = fd;
                std::lock_guard lock(FLock);
                client.Number = ++FConnections;
                clients.push_back(std::move(client));
            }
        }
    }
    for (const TClient& client : clients)
        ::close(client.Fd);
}

bool TFakeSessionBus::Handle(TClient& AClient)
{
    char buffer[4096];
    const ssize_t got = ::read(AClient.Fd, buffer, sizeof(buffer));
    if (got <= 0)
        return false;
    AClient.Received.append(buffer, size_t(got));
    std::string reply;
    while (!AClient.Begun) {
        if (!AClient.Received.empty() && AClient.Received.front() == '\0')
            AClient.Received.erase(0, 1);
        const size_t end = AClient.Received.find("\r\n");
        if (end == std::string::npos)
            break;
        const std::string line = AClient.Received.substr(0, end);
        AClient.Received.erase(0, end + 2);
        if (line.rfind("AUTH EXTERNAL", 0) == 0)
            reply += "OK 0123456789abcdef0123456789abcdef\r\n";
        else if (line.rfind("NEGOTIATE_UNIX_FD", 0) == 0)
            reply += "AGREE_UNIX_FD\r\n";
        else if (line.rfind("BEGIN", 0) == 0)
            AClient.Begun = true;
        else
            reply += "REJECTED EXTERNAL\r\n";
    }
    size_t length = 0;
    while (AClient.Begun) {
        const std::optional<TCall> call = TakeMessage(AClient.Received, length);
        if (!call)
            break;
        AClient.Received.erase(0, length);
        if (call->Type != 1)
            continue; // signals and replies of the client
        std::lock_guard lock(FLock);
        if (FAnsweredCalls != AnswersAll && AClient.Answered >= FAnsweredCalls) {
            FHeld.push_back(call->Member);
            continue;
        }
        ++AClient.Answered;
        FAnswered.push_back(call->Member);
        const uint32_t serial = uint32_t(AClient.Answered);
        if (call->Member == "Hello")
            reply += MethodReturn(serial, call->Serial, "s", ":1." + std::to_string(AClient.Number), false);
        else if (call->Member == "NameHasOwner")
            reply += MethodReturn(serial, call->Serial, "b", {}, false);
        else
            reply += MethodReturn(serial, call->Serial, "", {}, false);
    }
    return reply.empty() ||
           ::send(AClient.Fd, reply.data(), reply.size(), MSG_NOSIGNAL) == ssize_t(reply.size());
}
