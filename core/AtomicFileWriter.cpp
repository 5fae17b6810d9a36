#include "core/AtomicFileWriter.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ssize_t SystemWrite(int fd, const void* data, size_t size)
{
    return ::write(fd, data, size);
}

int SystemSync(int fd)
{
    return ::fsync(fd);
}

std::atomic<ssize_t (*)(int, const void*, size_t)> WriteCall{&SystemWrite};
std::atomic<int (*)(int)> SyncCall{&SystemSync};

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return path.substr(0, slash + 1);
}

// The file a chain of symbolic links ends at (also when it does not exist
// yet); the path itself when the chain is too long.
std::string FollowLinks(const std::string& path)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
        if (length < 0)
            return current;
        if (size_t(length) >= sizeof target)
            return path;
        const std::string next(target, size_t(length));
        current = next.front() == '/' ? next : FolderOf(current) + next;
    }
    return path;
}

} // namespace

TAtomicFileWriter::TAtomicFileWriter(std::string FileName) : FTarget(FollowLinks(FileName)) {}

TAtomicFileWriter::~TAtomicFileWriter()
{
    if (FFd >= 0)
        ::close(FFd);
    if (!FCommitted && !FTempName.empty())
        ::unlink(FTempName.c_str());
}

TAtomicFileWriter::TSystemCalls TAtomicFileWriter::SetSystemCalls(TSystemCalls Calls)
{
    return TSystemCalls{WriteCall.exchange(Calls.Write), SyncCall.exchange(Calls.Sync)};
}

TAtomicFileWriter::TSystemCalls TAtomicFileWriter::DefaultSystemCalls()
{
    return TSystemCalls{&SystemWrite, &SystemSync};
}

int TAtomicFileWriter::Fail(int Error)
{
    FError = Error != 0 ? Error : EIO;
    return FError;
}

int TAtomicFileWriter::Open()
{
    if (FError != 0 || FFd >= 0)
        return FError;
    // A new file gets the bits the umask leaves of 0666, a replaced one keeps its own.
    struct stat st;
    const bool exists = ::stat(FTarget.c_str(), &st) == 0;
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getentropy(random, sizeof random) != 0)
            return Fail(errno);
        std::string name = FTarget + ".";
        for (const unsigned char r : random)
            name += Letters[r % (sizeof Letters - 1)];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Fail(errno);
        }
        FFd = fd;
        FTempName = name;
        if (exists && ::fchmod(FFd, st.st_mode & 07777) != 0)
            return Fail(errno);
        return 0;
    }
    return Fail(EEXIST);
}

int TAtomicFileWriter::Write(const void* Data, size_t Size)
{
    if (FError != 0)
        return FError;
    if (FFd < 0)
        return Fail(EBADF);
    const auto* bytes = static_cast<const char*>(Data);
    const auto write = WriteCall.load();
    // A short write is no error yet: the next call gives the reason (ENOSPC).
    while (Size > 0) {
        const ssize_t written = write(FFd, bytes, Size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        if (written == 0)
            return Fail(EIO);
        bytes += written;
        Size -= size_t(written);
    }
    return 0;
}

int TAtomicFileWriter::Commit()
{
    static const std::atomic<bool> never{false};
    return Commit(never);
}

int TAtomicFileWriter::Commit(const std::atomic<bool>& AStop)
{
    if (FError != 0)
        return FError;
    if (FFd < 0)
        return Fail(EBADF);
    // Some file systems report a full disk only when the data is synced.
    if (SyncCall.load()(FFd) != 0)
        return Fail(errno);
    // The sync is the step that waits longest on a slow disk: a stop asked
    // meanwhile still keeps the target as it was.
    if (AStop.load(std::memory_order_acquire))
        return Fail(ECANCELED);
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0)
        return Fail(errno);
    if (::rename(FTempName.c_str(), FTarget.c_str()) != 0)
        return Fail(errno);
    FCommitted = true;
    return 0;
}

TAtomicWriteResult WriteFileAtomically(const std::string& AFileName,
                                       const std::vector<std::string_view>& AParts,
                                       const std::atomic<bool>* AStop)
{
    static const std::atomic<bool> never{false};
    const std::atomic<bool>& stop = AStop ? *AStop : never;
    TAtomicWriteResult result;
    TAtomicFileWriter writer(AFileName);
    if (const int error = writer.Open(); error != 0) {
        result.FailedStep = TAtomicWriteResult::wsCreate;
        result.Error = error;
        return result;
    }
    // Stopped meanwhile: nothing more is written.
    int error = 0;
    for (const std::string_view part : AParts) {
        error = stop.load(std::memory_order_acquire) ? ECANCELED : writer.Write(part.data(), part.size());
        if (error != 0)
            break;
    }
    if (error == 0)
        error = writer.Commit(stop);
    if (error == ECANCELED && stop.load(std::memory_order_acquire)) {
        result.Stopped = true;
    } else if (error != 0) {
        result.FailedStep = TAtomicWriteResult::wsWrite;
        result.Error = error;
    }
    return result;
}
