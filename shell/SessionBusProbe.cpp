#include "shell/SessionBusProbe.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

// The questions Qt asks on the GUI thread while the window is made. The
// accessibility bridge asks whether its service has an owner; when it has,
// it asks the bus for that owner and then the service itself for its
// status (the screen reader's switch first). The desktop's platform theme
// asks whether the global menu's registrar has an owner.
const char* const AccessibilityService = "org.a11y.Bus";
const char* const AccessibilityPath = "/org/a11y/bus";
const char* const AccessibilityStatus = "org.a11y.Status";
const char* const ScreenReaderProperty = "ScreenReaderEnabled";
const char* const GlobalMenuRegistrar = "com.canonical.AppMenu.Registrar";
const char* const BusName = "org.freedesktop.DBus";
const char* const BusPath = "/org/freedesktop/DBus";
const char* const PropertiesInterface = "org.freedesktop.DBus.Properties";

// The bus's replies are looked at up to this size; a larger one is an
// answer all the same.
constexpr uint32_t MaxMessageBytes = 1u << 20;

enum TMessageType : uint8_t
{
    mtMethodCall = 1,
    mtMethodReturn = 2,
    mtError = 3
};

enum THeaderField : uint8_t
{
    hfPath = 1,
    hfInterface = 2,
    hfMember = 3,
    hfReplySerial = 5,
    hfDestination = 6,
    hfSignature = 8
};

// Where a method call goes.
struct TCallTarget
{
    const char* Destination;
    const char* Path;
    const char* Interface;
    const char* Member;
};

// A method call to the bus itself.
TCallTarget BusCall(const char* AMember)
{
    return {BusName, BusPath, BusName, AMember};
}

// A method call in the wire format (little-endian) with string arguments.
class TMethodCall
{
public:
    TMethodCall(uint32_t ASerial, const TCallTarget& ATarget, const std::vector<const char*>& AArguments)
    {
        std::string body;
        for (const char* argument : AArguments)
            AppendString(body, argument);
        FBytes += 'l'; // little-endian
        FBytes += char(mtMethodCall);
        FBytes += '\0'; // no flags
        FBytes += '\1'; // protocol version
        AppendUint32(FBytes, uint32_t(body.size()));
        AppendUint32(FBytes, ASerial);
        const size_t lengthAt = FBytes.size();
        AppendUint32(FBytes, 0);
        const size_t fieldsStart = FBytes.size();
        Field(hfPath, "o", ATarget.Path);
        Field(hfInterface, "s", ATarget.Interface);
        Field(hfMember, "s", ATarget.Member);
        Field(hfDestination, "s", ATarget.Destination);
        if (!AArguments.empty())
            Field(hfSignature, "g", std::string(AArguments.size(), 's'));
        const uint32_t fieldsLength = uint32_t(FBytes.size() - fieldsStart);
        for (int i = 0; i < 4; ++i)
            FBytes[lengthAt + size_t(i)] = char(fieldsLength >> (8 * i));
        Align(FBytes, 8);
        FBytes += body;
    }
    const std::string& Bytes() const { return FBytes; }

private:
    static void Align(std::string& ABytes, size_t AAlignment)
    {
        while (ABytes.size() % AAlignment != 0)
            ABytes += '\0';
    }
    static void AppendUint32(std::string& ABytes, uint32_t AValue)
    {
        Align(ABytes, 4);
        for (int i = 0; i < 4; ++i)
            ABytes += char(AValue >> (8 * i));
    }
    static void AppendString(std::string& ABytes, const std::string& AValue)
    {
        AppendUint32(ABytes, uint32_t(AValue.size()));
        ABytes += AValue;
        ABytes += '\0';
    }
    void Field(THeaderField ACode, const char* ASignature, const std::string& AValue)
    {
        Align(FBytes, 8);
        FBytes += char(ACode);
        FBytes += '\1';
        FBytes += ASignature;
        FBytes += '\0';
        if (ASignature[0] == 'g') {
            FBytes += char(AValue.size());
            FBytes += AValue;
            FBytes += '\0';
        } else {
            AppendString(FBytes, AValue);
        }
    }

    std::string FBytes;
};

// Reads the bus's messages in either byte order.
class TMessageReader
{
public:
    TMessageReader(const std::string& ABytes, size_t AStart) : FBytes(ABytes), FStart(AStart) {}

    // The length of the whole message at the start, once its fixed header is
    // there; nothing before.
    std::optional<uint64_t> TotalLength() const
    {
        if (FBytes.size() < FStart + 16)
            return std::nullopt;
        const uint64_t fields = Uint32At(12);
        const uint64_t header = (16 + fields + 7) / 8 * 8;
        return header + Uint32At(4);
    }
    uint8_t Type() const { return uint8_t(FBytes[FStart + 1]); }
    // A whole message's body starts with a boolean (as NameHasOwner's
    // reply does) that is true.
    bool BodyStartsWithTrue() const
    {
        const uint64_t header = (16 + uint64_t(Uint32At(12)) + 7) / 8 * 8;
        return Uint32At(4) >= 4 && Uint32At(size_t(header)) == 1;
    }
    // The reply serial of a whole message, 0 when it has none or its header
    // cannot be read.
    uint32_t ReplySerial() const
    {
        size_t at = 16;
        const size_t end = 16 + size_t(Uint32At(12));
        while (at < end) {
            at = (at + 7) / 8 * 8;
            if (at + 3 > end)
                return 0;
            const uint8_t code = Byte(at);
            const uint8_t signatureLength = Byte(at + 1);
            if (signatureLength != 1)
                return 0;
            const char type = char(Byte(at + 2));
            at += 4;
            switch (type) {
            case 'u':
                at = (at + 3) / 4 * 4;
                if (code == hfReplySerial && at + 4 <= end)
                    return Uint32At(at);
                at += 4;
                break;
            case 's':
            case 'o':
                at = (at + 3) / 4 * 4;
                if (at + 4 > end)
                    return 0;
                at += 4 + size_t(Uint32At(at)) + 1;
                break;
            case 'g':
                if (at >= end)
                    return 0;
                at += size_t(Byte(at)) + 2;
                break;
            default:
                return 0;
            }
        }
        return 0;
    }

private:
    uint8_t Byte(size_t AOffset) const { return uint8_t(FBytes[FStart + AOffset]); }
    uint32_t Uint32At(size_t AOffset) const
    {
        uint32_t value = 0;
        const bool little = FBytes[FStart] == 'l';
        for (int i = 0; i < 4; ++i) {
            const uint32_t byte = Byte(AOffset + size_t(i));
            value |= byte << (8 * (little ? i : 3 - i));
        }
        return value;
    }

    const std::string& FBytes;
    size_t FStart;
};

enum class TStep
{
    Answered,
    Silent,  // nothing came within the limit
    Refused, // the bus said no or went away: Qt learns that at once too
};

class TBusProbe
{
public:
    TBusProbe(int AFd, int AWaitMs) : FFd(AFd), FWait(AWaitMs) {}

    TStep Handshake()
    {
        std::string hexUid;
        for (const char digit : std::to_string(::getuid())) {
            static const char* const Hex = "0123456789abcdef";
            hexUid += Hex[(unsigned char)digit >> 4];
            hexUid += Hex[(unsigned char)digit & 0xF];
        }
        if (const std::optional<TStep> failed =
                Send(std::string(1, '\0') + "AUTH EXTERNAL " + hexUid + "\r\n"))
            return *failed;
        const auto deadline = Deadline();
        size_t end;
        while ((end = FReceived.find("\r\n")) == std::string::npos)
            if (const std::optional<TStep> failed = Receive(deadline))
                return *failed;
        const bool accepted = FReceived.compare(0, 3, "OK ") == 0;
        FReceived.erase(0, end + 2);
        if (!accepted)
            return TStep::Refused;
        if (const std::optional<TStep> failed = Send("BEGIN\r\n"))
            return *failed;
        return TStep::Answered;
    }

    // AReturnedTrue (when given) tells whether the reply was a return whose
    // body starts with a true boolean.
    TStep Call(const TCallTarget& ATarget, const std::vector<const char*>& AArguments,
               bool* AReturnedTrue = nullptr)
    {
        const uint32_t serial = ++FSerial;
        if (const std::optional<TStep> failed = Send(TMethodCall(serial, ATarget, AArguments).Bytes()))
            return *failed;
        const auto deadline = Deadline();
        for (;;) {
            // Whole messages are taken off the front; the bus may send
            // signals (NameAcquired) before the reply.
            const TMessageReader reader(FReceived, 0);
            const std::optional<uint64_t> length = reader.TotalLength();
            if (length && *length > MaxMessageBytes)
                return TStep::Answered;
            if (length && FReceived.size() >= *length) {
                const bool reply = (reader.Type() == mtMethodReturn || reader.Type() == mtError) &&
                                   reader.ReplySerial() == serial;
                if (reply && AReturnedTrue)
                    *AReturnedTrue = reader.Type() == mtMethodReturn && reader.BodyStartsWithTrue();
                FReceived.erase(0, size_t(*length));
                if (reply)
                    return TStep::Answered;
                continue;
            }
            if (const std::optional<TStep> failed = Receive(deadline))
                return *failed;
        }
    }

private:
    std::chrono::steady_clock::time_point Deadline() const
    {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(FWait);
    }

    // Nothing when all was sent.
    std::optional<TStep> Send(const std::string& ABytes)
    {
        size_t sent = 0;
        while (sent < ABytes.size()) {
            const ssize_t written = ::send(FFd, ABytes.data() + sent, ABytes.size() - sent, MSG_NOSIGNAL);
            if (written > 0)
                sent += size_t(written);
            else if (written < 0 && errno == EINTR)
                continue;
            else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return TStep::Silent; // a bus that reads nothing fills the socket
            else
                return TStep::Refused;
        }
        return std::nullopt;
    }

    // Nothing when bytes came before ADeadline.
    std::optional<TStep> Receive(std::chrono::steady_clock::time_point ADeadline)
    {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                ADeadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return TStep::Silent;
            pollfd wait{FFd, POLLIN, 0};
            const int ready = ::poll(&wait, 1, int(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return TStep::Refused;
            if (ready == 0)
                return TStep::Silent;
            char buffer[4096];
            const ssize_t got = ::recv(FFd, buffer, sizeof(buffer), 0);
            if (got > 0) {
                FReceived.append(buffer, size_t(got));
                return std::nullopt;
            }
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return TStep::Refused; // closed, or broken
        }
    }

    int FFd;
    int FWait;
    uint32_t FSerial = 0;
    std::string FReceived;
};

} // namespace

TSessionBusAnswer AskSessionBusStartQuestions(const sockaddr_un& AAddress, socklen_t ALength, int AWaitMs)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return TSessionBusAnswer::Answers;
    TStep step = TStep::Refused;
    bool accessibilitySilent = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&AAddress), ALength) == 0) {
        TBusProbe probe(fd, AWaitMs);
        step = probe.Handshake();
        if (step == TStep::Answered)
            step = probe.Call(BusCall("Hello"), {});
        bool accessibilityOwned = false;
        if (step == TStep::Answered)
            step = probe.Call(BusCall("NameHasOwner"), {AccessibilityService}, &accessibilityOwned);
        if (step == TStep::Answered && accessibilityOwned) {
            step = probe.Call(BusCall("GetNameOwner"), {AccessibilityService});
            // The service's own answer: the bus itself goes on answering
            // when the service is silent. A service that answers the first
            // property answers the second.
            if (step == TStep::Answered)
                accessibilitySilent =
                    probe.Call({AccessibilityService, AccessibilityPath, PropertiesInterface, "Get"},
                               {AccessibilityStatus, ScreenReaderProperty}) == TStep::Silent;
        }
        if (step == TStep::Answered)
            step = probe.Call(BusCall("NameHasOwner"), {GlobalMenuRegistrar});
    } else if (errno == EAGAIN) {
        step = TStep::Silent; // its queue of connections is full: nobody takes them
    }
    ::close(fd);
    if (step == TStep::Silent)
        return TSessionBusAnswer::Silent;
    return accessibilitySilent ? TSessionBusAnswer::AccessibilitySilent : TSessionBusAnswer::Answers;
}
