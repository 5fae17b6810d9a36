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

int SystemOpenUnnamed(const char* folder, mode_t mode)
{
    return ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

std::atomic<ssize_t (*)(int, const void*, size_t)> WriteCall{&SystemWrite};
std::atomic<int (*)(int)> SyncCall{&SystemSync};
std::atomic<TAtomicFileWriter::TOpenUnnamedCall> OpenUnnamedCall{&SystemOpenUnnamed};

// The errors of an O_TMPFILE open that mean "no unnamed files here": the
// file system does not offer them, or the kernel does not know the flag.
bool NoUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// The path that reaches the file open as fd through /proc.
std::string DescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// A name beside target that nothing has yet: "TARGET.XXXXXX" tried with
// AMake (which returns 0, or an errno value; EEXIST tries another name).
template <class TMake> int MakeUniqueSibling(const std::string& target, std::string& name, TMake AMake)
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getentropy(random, sizeof random) != 0)
            return errno;
        name = target + ".";
        for (const unsigned char r : random)
            name += Letters[r % (sizeof Letters - 1)];
        const int error = AMake(name);
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return path.substr(0, slash + 1);
}

// The folder that holds path, as open(2) takes it.
std::string FolderToOpen(const std::string& path)
{
    const std::string folder = FolderOf(path);
    return folder.empty() ? std::string(".") : folder;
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

TAtomicFileWriter::TOpenUnnamedCall TAtomicFileWriter::SetOpenUnnamedCall(TOpenUnnamedCall Call)
{
    return OpenUnnamedCall.exchange(Call);
}

TAtomicFileWriter::TOpenUnnamedCall TAtomicFileWriter::DefaultOpenUnnamedCall()
{
    return &SystemOpenUnnamed;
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
    const mode_t mode = exists ? 0600 : 0666;
    const int fd = OpenUnnamedCall.load()(FolderToOpen(FTarget).c_str(), mode);
    if (fd >= 0) {
        // It gets its name through /proc at the commit; without /proc
        // mounted it could get none, and a named file is used instead.
        if (::access(DescriptorPath(fd).c_str(), F_OK) == 0) {
            FFd = fd;
            FUnnamed = true;
        } else {
            ::close(fd);
        }
    } else if (!NoUnnamedFiles(errno)) {
        return Fail(errno);
    }
    if (FFd < 0) {
        if (const int error = OpenNamed(mode); error != 0)
            return Fail(error);
    }
    if (exists && ::fchmod(FFd, st.st_mode & 07777) != 0)
        return Fail(errno);
    return 0;
}

int TAtomicFileWriter::OpenNamed(mode_t AMode)
{
    std::string name;
    const int error = MakeUniqueSibling(FTarget, name, [&](const std::string& ATry) {
        const int fd = ::open(ATry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, AMode);
        if (fd < 0)
            return errno;
        FFd = fd;
        return 0;
    });
    if (error == 0)
        FTempName = name;
    return error;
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
        FWritten += size_t(written);
    }
    StartWriteback();
    return 0;
}

void TAtomicFileWriter::StartWriteback()
{
    // The disk starts on what is written while the rest still comes, so
    // that the sync at the commit waits only for the last stretch. Advice
    // only: a file system that does not take it is synced in full later.
    if (!FWritebackWorks || FWritten - FWritebackFrom < WritebackStretch)
        return;
    if (::sync_file_range(FFd, static_cast<off_t>(FWritebackFrom), static_cast<off_t>(FWritten - FWritebackFrom),
                          SYNC_FILE_RANGE_WRITE) != 0)
        FWritebackWorks = false;
    FWritebackFrom = FWritten;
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
    if (FUnnamed) {
        if (const int error = LinkUnnamed(); error != 0)
            return Fail(error);
    }
    const int fd = FFd;
    FFd = -1;
    if (::close(fd) != 0)
        return Fail(errno);
    if (::rename(FTempName.c_str(), FTarget.c_str()) != 0)
        return Fail(errno);
    FCommitted = true;
    return 0;
}

int TAtomicFileWriter::LinkUnnamed()
{
    // linkat cannot replace the target, so the complete file gets a name of
    // its own first, which the rename then moves over the target: the same
    // replace in one step as for a named temporary file. That name exists
    // only from here to the rename, a few calls later with nothing waited
    // for in between, not for the whole write. The link goes through /proc
    // (following the descriptor's link), which any user may do;
    // AT_EMPTY_PATH would need CAP_DAC_READ_SEARCH.
    const std::string source = DescriptorPath(FFd);
    std::string name;
    const int error = MakeUniqueSibling(FTarget, name, [&](const std::string& ATry) {
        return ::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, ATry.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    });
    if (error == 0)
        FTempName = name;
    return error;
}

TAtomicWriteResult WriteFileAtomically(const std::string& AFileName,
                                       const std::vector<std::string_view>& AParts,
                                       const std::atomic<bool>* AStop)
{
    size_t next = 0;
    return WriteFileAtomically(
        AFileName,
        [&](std::string_view& APart) {
            if (next == AParts.size())
                return TNextPart::End;
            APart = AParts[next++];
            return TNextPart::Part;
        },
        AStop);
}

TAtomicWriteResult WriteFileAtomically(const std::string& AFileName, const TPartSource& ANextPart,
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
    bool givenUp = false;
    for (;;) {
        if (stop.load(std::memory_order_acquire)) {
            error = ECANCELED;
            break;
        }
        std::string_view part;
        const TNextPart next = ANextPart(part);
        if (next == TNextPart::End)
            break;
        if (next == TNextPart::GivenUp) {
            givenUp = true;
            break;
        }
        error = writer.Write(part.data(), part.size());
        if (error != 0)
            break;
    }
    if (givenUp) {
        result.Stopped = true; // the writer's destructor removes its temporary file
        return result;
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
