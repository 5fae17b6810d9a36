#include "shell/PermanentDelete.h"

#include "shell/ShellFileOperation.h"

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int DirOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One folder being emptied: its open listing and where its name starts in
// the walk's current path.
struct TFrame
{
    DIR* Dir;
    size_t NameStart;
    // Something inside could not be removed, so the folder stays.
    bool Failed;
};

class TWalk
{
public:
    TWalk(const std::string& APath, const TPermanentDeleteHooks& AHooks) : FHooks(AHooks), FPath(APath) {}
    ~TWalk()
    {
        for (TFrame& frame : FStack)
            ::closedir(frame.Dir);
        if (FParentFd >= 0)
            ::close(FParentFd);
    }
    TWalk(const TWalk&) = delete;
    TWalk& operator=(const TWalk&) = delete;

    TPermanentDeleteResult Run();

private:
    // Records a failure of the current path; false when the walk is to stop.
    bool Fail(int AErrno)
    {
        const int code = ShellErrorFromErrno(AErrno);
        if (FResult.FirstError == 0)
            FResult.FirstError = code;
        if (!FHooks.OnError || FHooks.OnError(FPath, code))
            return true;
        FResult.Cancelled = true;
        return false;
    }
    bool Cancelled()
    {
        if (FHooks.Cancel && FHooks.Cancel->load(std::memory_order_relaxed))
            FResult.Cancelled = true;
        return FResult.Cancelled;
    }
    void Entered()
    {
        if (FHooks.OnEntry)
            FHooks.OnEntry(FPath);
    }
    bool OtherFileSystem(const struct stat& AEntry) const
    {
        return FHooks.IsOtherFileSystem ? FHooks.IsOtherFileSystem(FTop, AEntry)
                                        : AEntry.st_dev != FTop.st_dev;
    }
    // Opens the folder Name in ADirFd as a new frame; false on failure (reported).
    bool Push(int ADirFd, const char* AName, size_t ANameStart);
    // Leaves the finished top frame and removes its folder.
    bool Pop();

    const TPermanentDeleteHooks& FHooks;
    std::string FPath; // the entry at hand
    int FParentFd = -1;
    struct stat FTop
    {
    };
    std::vector<TFrame> FStack;
    TPermanentDeleteResult FResult;
    bool FVanished = false; // the last Push found no folder to open
};

bool TWalk::Push(int ADirFd, const char* AName, size_t ANameStart)
{
    FVanished = false;
    const int fd = ::openat(ADirFd, AName, DirOpenFlags);
    if (fd < 0) {
        // A folder inside that vanished meanwhile is as good as deleted.
        FVanished = errno == ENOENT && !FStack.empty();
        return !FVanished && Fail(errno) && false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return Fail(err) && false;
    }
    if (FStack.empty() ? (st.st_dev != FTop.st_dev || st.st_ino != FTop.st_ino) : OtherFileSystem(st)) {
        // A mount point inside the tree (or the item replaced under our feet).
        ::close(fd);
        return Fail(FStack.empty() ? EAGAIN : EXDEV) && false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        return Fail(err) && false;
    }
    FStack.push_back({dir, ANameStart, false});
    return true;
}

bool TWalk::Pop()
{
    TFrame frame = FStack.back();
    FStack.pop_back();
    ::closedir(frame.Dir);
    const int parentFd = FStack.empty() ? FParentFd : ::dirfd(FStack.back().Dir);
    bool goOn = true;
    if (!frame.Failed && ::unlinkat(parentFd, FPath.c_str() + frame.NameStart, AT_REMOVEDIR) != 0) {
        frame.Failed = true;
        goOn = Fail(errno);
    }
    if (frame.Failed && !FStack.empty())
        FStack.back().Failed = true;
    FPath.resize(frame.NameStart > 0 ? frame.NameStart - 1 : 0);
    return goOn;
}

TPermanentDeleteResult TWalk::Run()
{
    while (FPath.size() > 1 && FPath.back() == '/')
        FPath.pop_back();
    const size_t slash = FPath.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : FPath.substr(0, slash);
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string name = FPath.substr(nameStart);
    if (name.empty() || name == "." || name == "..") {
        Fail(EINVAL);
        return FResult;
    }
    FParentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FParentFd < 0 || ::fstatat(FParentFd, name.c_str(), &FTop, AT_SYMLINK_NOFOLLOW) != 0) {
        Fail(errno);
        return FResult;
    }
    if (Cancelled())
        return FResult;
    Entered();
    struct stat parentStat;
    if (S_ISDIR(FTop.st_mode) && ::fstat(FParentFd, &parentStat) == 0 && parentStat.st_dev != FTop.st_dev) {
        Fail(EBUSY); // the root of another file system is never emptied
        return FResult;
    }
    if (!S_ISDIR(FTop.st_mode)) {
        if (::unlinkat(FParentFd, name.c_str(), 0) != 0)
            Fail(errno);
        return FResult;
    }
    if (!Push(FParentFd, name.c_str(), nameStart))
        return FResult;

    while (!FStack.empty()) {
        if (Cancelled())
            break;
        TFrame& frame = FStack.back();
        errno = 0;
        const dirent* entry = ::readdir(frame.Dir);
        if (!entry) {
            if (errno != 0) {
                frame.Failed = true;
                if (!Fail(errno))
                    break;
            }
            if (!Pop())
                break;
            continue;
        }
        const char* childName = entry->d_name;
        if (childName[0] == '.' && (childName[1] == 0 || (childName[1] == '.' && childName[2] == 0)))
            continue;
        const int dirFd = ::dirfd(frame.Dir);
        const size_t childStart = FPath.size() + 1;
        FPath += '/';
        FPath += childName;
        Entered();
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            isDir = ::fstatat(dirFd, childName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isDir) {
            if (::unlinkat(dirFd, childName, 0) == 0 || errno == ENOENT) {
                FPath.resize(childStart - 1);
                continue;
            }
            if (errno != EISDIR) {
                FStack.back().Failed = true;
                const bool goOn = Fail(errno);
                FPath.resize(childStart - 1);
                if (!goOn)
                    break;
                continue;
            }
        }
        // `frame` may move with the push: only indexes from here on.
        const size_t depth = FStack.size();
        if (!Push(dirFd, childName, childStart)) {
            if (!FVanished)
                FStack[depth - 1].Failed = true;
            FPath.resize(childStart - 1);
            if (FResult.Cancelled)
                break;
        }
    }
    return FResult;
}

} // namespace

TPermanentDeleteResult DeletePermanently(const std::string& APath, const TPermanentDeleteHooks& AHooks)
{
    TWalk walk(APath, AHooks);
    return walk.Run();
}
