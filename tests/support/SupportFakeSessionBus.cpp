/*
 * Serves a minimal D-Bus session bus for tests. A thread polls a wake pipe, the listening socket
 * and each client. Handle takes each client through the text handshake and then parses whole
 * little-endian method calls from its buffer. Every call is recorded under FLock in FCalls and in
 * either the answered or the held list; answered calls get a reply built by Reply, with the
 * connection's answer count as its serial. Release writes to the wake pipe, which ends Serve and
 * closes the client sockets; the destructor calls it and joins the thread before closing the
 * listener and the pipe.
 */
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
    // Pads with NUL bytes to a multiple of AAlignment counted from the start of ABytes, so each
    // message or body must be built from offset 0.
    while (ABytes.size() % AAlignment != 0)
        ABytes += '\0';
}

void AppendUint32(std::string& ABytes, uint32_t AValue)
{
    // Pads to 4 bytes first, as D-Bus requires for a uint32, then writes little-endian: 258
    // appends 02 01 00 00.
    Align(ABytes, 4);
    for (int i = 0; i < 4; ++i)
        ABytes += char(AValue >> (8 * i));
}

uint32_t Uint32At(const std::string& ABytes, size_t AOffset)
{
    uint32_t value = 0;
    // Reads four little-endian bytes; the caller must already have checked that AOffset + 4 lies
    // within ABytes.
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(uint8_t(ABytes[AOffset + size_t(i)])) << (8 * i);
    return value;
}

std::string StringBody(const std::string& AValue)
{
    std::string body;
    // A D-Bus string is its uint32 length, the bytes and a NUL the length does not count. The
    // length is aligned only within body, so the caller must append the result at a 4-byte
    // boundary.
    AppendUint32(body, uint32_t(AValue.size()));
    return body + AValue + '\0';
}

std::string BooleanBody(bool AValue)
{
    std::string body;
    AppendUint32(body, AValue ? 1 : 0);
    return body;
}

// A variant holding a boolean (a property's value).
std::string BooleanVariantBody(bool AValue)
{
    // The variant's signature (length 1, 'b', NUL) takes 3 bytes, so AppendUint32 pads one byte
    // and the whole variant is 8 bytes.
    std::string body = {char(1), 'b', '\0'};
    AppendUint32(body, AValue ? 1 : 0);
    return body;
}

// A reply (little-endian) of AType (2: return, 3: error) to the call
// AReplySerial: ABody of ASignature ("" for none); an error is named AError.
std::string Reply(uint8_t AType, uint32_t ASerial, uint32_t AReplySerial, const std::string& AError,
                  const std::string& ASignature, const std::string& ABody)
{
    // Fixed header: 'l' for little-endian, the message type, no flags and protocol version 1. Then
    // come the body length, the serial and the header-field array length, which is written as 0
    // and patched once the fields are known.
    std::string message = {'l', char(AType), char(0), char(1)};
    AppendUint32(message, uint32_t(ABody.size()));
    AppendUint32(message, ASerial);
    const size_t lengthAt = message.size();
    AppendUint32(message, 0);
    const size_t fieldsStart = message.size();
    if (!AError.empty()) {
        Align(message, 8);
        // Each header field is a struct aligned to 8: a code, a one-character variant signature
        // and the value. Code 4 is the error name; its string starts 4 past an 8-byte boundary,
        // which meets the string's 4-byte alignment.
        message += {char(4), char(1), 's', '\0'};
        message += StringBody(AError);
    }
    Align(message, 8);
    message += {char(5), char(1), 'u', '\0'};
    AppendUint32(message, AReplySerial);
    if (!ASignature.empty()) {
        Align(message, 8);
        // Code 8 is the body signature. Its value is one length byte (so at most 255 characters),
        // the characters and a NUL.
        message += {char(8), char(1), 'g', '\0', char(ASignature.size())};
        message += ASignature;
        message += '\0';
    }
    // The array length leaves out the padding after the last field. With no error and signature
    // "s", the reply-serial field spans bytes 16 to 24 and the signature field 24 to 31, so 15 is
    // stored and the body starts at 32.
    const uint32_t fieldsLength = uint32_t(message.size() - fieldsStart);
    for (int i = 0; i < 4; ++i)
        message[lengthAt + size_t(i)] = char(fieldsLength >> (8 * i));
    Align(message, 8);
    return message + ABody;
}

struct TIncoming
{
    uint8_t Type = 0;
    uint32_t Serial = 0;
    std::string Destination;
    std::string Member;
    std::string Signature;
    std::string Argument; // the first, when a string
};

// The message at the front of ABytes (little-endian), once it is whole;
// ALength then holds its length.
std::optional<TIncoming> TakeMessage(const std::string& ABytes, size_t& ALength)
{
    if (ABytes.size() < 16)
        return std::nullopt;
    const size_t fieldsLength = Uint32At(ABytes, 12);
    // The fields start at byte 16 and the body at the next 8-byte boundary after them: a fields
    // length of 15 gives (16 + 15 + 7) / 8 * 8 = 32, which matches what Reply writes.
    const size_t header = (16 + fieldsLength + 7) / 8 * 8;
    ALength = header + Uint32At(ABytes, 4);
    // A partial message yields nothing but leaves ALength set; the caller keeps its bytes until
    // more arrive.
    if (ABytes.size() < ALength)
        return std::nullopt;
    TIncoming call;
    call.Type = uint8_t(ABytes[1]);
    call.Serial = Uint32At(ABytes, 8);
    size_t at = 16;
    const size_t end = 16 + fieldsLength;
    while (at + 4 <= end) {
        // Each field starts on an 8-byte boundary. Byte 0 is its code and byte 2 the type
        // character of its one-character variant signature.
        at = (at + 7) / 8 * 8;
        if (at + 4 > end)
            break;
        const uint8_t code = uint8_t(ABytes[at]);
        const char type = ABytes[at + 2];
        at += 4;
        // Only the types a call header uses are understood. A 'u' value is skipped; strings and
        // object paths are read for the member (code 3) and the destination (code 6); a signature
        // is read for the body signature (code 8). Any other type stops the scan, and the fields
        // after it are ignored.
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
            if (code == 6)
                call.Destination = ABytes.substr(at + 4, length);
            at += 4 + length + 1;
        } else if (type == 'g') {
            const size_t length = size_t(uint8_t(ABytes[at]));
            if (code == 8 && at + 1 + length <= end)
                call.Signature = ABytes.substr(at + 1, length);
            at += length + 2;
        } else {
            break;
        }
    }
    // Argument is taken only when the body's first argument is a string. The body begins
    // 8-aligned, so that string's length sits at the offset header.
    if (!call.Signature.empty() && call.Signature[0] == 's' && header + 4 <= ALength) {
        const size_t length = Uint32At(ABytes, header);
        if (header + 4 + length <= ALength)
            call.Argument = ABytes.substr(header + 4, length);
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

TFakeSessionBus::TFakeSessionBus(const std::string& ASocketPath, bool AAnswersHandshake, int AAnsweredCalls,
                                 TAccessibility AAccessibility)
    : FSocketPath(ASocketPath), FAnswersHandshake(AAnswersHandshake), FAnsweredCalls(AAnsweredCalls),
      FAccessibility(AAccessibility)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its NUL. When the path is too long or the wake pipe cannot
    // be made, FListener stays -1 and Listening() reports false.
    if (ASocketPath.size() >= sizeof(address.sun_path) || ::pipe2(FWake, O_CLOEXEC) != 0)
        return;
    std::memcpy(address.sun_path, ASocketPath.c_str(), ASocketPath.size() + 1);
    FListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListener >= 0 && (::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
                           ::listen(FListener, 16) != 0)) {
        ::close(FListener);
        FListener = -1;
    }
    // The thread starts only once the socket listens, so the destructor skips the join when
    // construction failed.
    if (FListener >= 0)
        FThread = std::thread([this] { Serve(); });
}

TFakeSessionBus::~TFakeSessionBus()
{
    // Release must come before the join: Serve waits in poll with no timeout, and only the wake
    // byte ends that wait.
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

std::vector<TFakeSessionBus::TCall> TFakeSessionBus::Calls() const
{
    std::lock_guard lock(FLock);
    return FCalls;
}

void TFakeSessionBus::Release()
{
    // exchange lets only the first call write the wake byte. Later calls, and a bus whose pipe
    // failed, do nothing.
    if (FReleased.exchange(true) || FWake[1] < 0)
        return;
    (void)!::write(FWake[1], "r", 1);
}

void TFakeSessionBus::Serve()
{
    std::vector<TClient> clients;
    for (;;) {
        // Slot 0 is the wake pipe, slot 1 the listener, and slot i + 2 is clients[i].
        std::vector<pollfd> fds = {{FWake[0], POLLIN, 0}, {FListener, POLLIN, 0}};
        // A deaf bus keeps its connections open and never reads them.
        if (FAnswersHandshake)
            for (const TClient& client : clients)
                fds.push_back({client.Fd, POLLIN, 0});
        // A failed poll, such as one interrupted by a signal, just polls again.
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents != 0)
            break;
        // Walks the clients backwards so that erasing a closed one does not shift the indices
        // still to visit. A deaf bus has only two slots, so this loop does not run.
        for (size_t i = fds.size() - 2; i-- > 0;) {
            if (fds[i + 2].revents == 0)
                continue;
            if (!Handle(clients[i])) {
                ::close(clients[i].Fd);
                clients.erase(clients.begin() + std::ptrdiff_t(i));
            }
        }
        // New connections are accepted after the client loop, so the client list still matches the
        // slots built before it. They are numbered from 1 under FLock because Connections() reads
        // the count from other threads.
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
    // Closing these sockets makes every held call fail on the client side.
    for (const TClient& client : clients)
        ::close(client.Fd);
}

bool TFakeSessionBus::Handle(TClient& AClient)
{
    char buffer[4096];
    // A read of zero (the peer closed) or an error tells Serve to close this client.
    const ssize_t got = ::read(AClient.Fd, buffer, sizeof(buffer));
    if (got <= 0)
        return false;
    AClient.Received.append(buffer, size_t(got));
    std::string reply;
    while (!AClient.Begun) {
        // The client's first byte is a single NUL, the credentials byte of the D-Bus handshake; it
        // is dropped before the first line is parsed.
        if (!AClient.Received.empty() && AClient.Received.front() == '\0')
            AClient.Received.erase(0, 1);
        const size_t end = AClient.Received.find("\r\n");
        if (end == std::string::npos)
            break;
        const std::string line = AClient.Received.substr(0, end);
        AClient.Received.erase(0, end + 2);
        // Answers each handshake line in order. BEGIN ends the text phase, and any bytes after it
        // stay in Received to be parsed as messages in this same call.
        if (line.rfind("AUTH EXTERNAL", 0) == 0)
            reply += "OK 0123456789abcdef0123456789abcdef\r\n";
        else if (line.rfind("NEGOTIATE_UNIX_FD", 0) == 0)
            reply += "AGREE_UNIX_FD\r\n";
        else if (line.rfind("BEGIN", 0) == 0)
            AClient.Begun = true;
        else
            reply += "REJECTED EXTERNAL\r\n";
    }
    const std::string serviceOwner = AccessibilityOwner;
    const bool serviceOwned = FAccessibility != TAccessibility::Absent;
    size_t length = 0;
    while (AClient.Begun) {
        const std::optional<TIncoming> call = TakeMessage(AClient.Received, length);
        if (!call)
            break;
        AClient.Received.erase(0, length);
        // Type 1 is a method call; any other message is consumed without being recorded.
        if (call->Type != 1)
            continue; // signals and replies of the client
        std::lock_guard lock(FLock);
        TCall seen{AClient.Number, call->Destination, call->Member, call->Argument, false};
        const bool toService =
            serviceOwned && (call->Destination == AccessibilityService || call->Destination == serviceOwner);
        // A call is held when it goes to a Silent service, or when its connection has used up its
        // answers. With FAnsweredCalls 1, Hello is answered, Answered becomes 1 and every later
        // call is held; AnswersAll (-1) never runs out.
        seen.Held = (toService && FAccessibility == TAccessibility::Silent) ||
                    (FAnsweredCalls != AnswersAll && AClient.Answered >= FAnsweredCalls);
        FCalls.push_back(seen);
        if (seen.Held) {
            FHeld.push_back(call->Member);
            continue;
        }
        ++AClient.Answered;
        FAnswered.push_back(call->Member);
        // Reply serials count this connection's answers from 1.
        const uint32_t serial = uint32_t(AClient.Answered);
        const bool asksForService = call->Argument == AccessibilityService;
        // Calls to the service come first, so that the service name or its owner as destination
        // never reaches the bus methods below. Hello names are ":1." plus a number from 1, so no
        // client's name equals the owner ":1.0".
        if (toService && call->Member == "Get")
            reply += Reply(2, serial, call->Serial, {}, "v", BooleanVariantBody(false));
        else if (toService)
            reply += Reply(3, serial, call->Serial, "org.freedesktop.DBus.Error.UnknownMethod", {}, {});
        else if (call->Member == "Hello")
            reply +=
                Reply(2, serial, call->Serial, {}, "s", StringBody(":1." + std::to_string(AClient.Number)));
        else if (call->Member == "NameHasOwner")
            reply += Reply(2, serial, call->Serial, {}, "b", BooleanBody(asksForService && serviceOwned));
        else if (call->Member == "GetNameOwner" && asksForService && serviceOwned)
            reply += Reply(2, serial, call->Serial, {}, "s", StringBody(serviceOwner));
        else if (call->Member == "GetNameOwner")
            reply += Reply(3, serial, call->Serial, "org.freedesktop.DBus.Error.NameHasNoOwner", {}, {});
        else
            reply += Reply(2, serial, call->Serial, {}, {}, {});
    }
    // All replies for this read go out in one send. MSG_NOSIGNAL turns a closed peer into an error
    // rather than SIGPIPE, and a short or failed send closes the client.
    return reply.empty() ||
           ::send(AClient.Fd, reply.data(), reply.size(), MSG_NOSIGNAL) == ssize_t(reply.size());
}
