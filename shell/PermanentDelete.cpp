#include "shell/PermanentDelete.h"

#include "core/MountRoot.h"
#include "shell/ShellFileOperation.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int DirOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

const std::unordered_set<std::string> NoMountPoints;

// One folder being emptied: its listing (closed while the walk is deeper
// than the open-folder bound), its identity and where its name starts in the
// walk's current path.
struct TFrame
{
    DIR* Dir;
    dev_t Device;
    ino_t Inode;
    size_t NameStart;
    // Something inside could not be removed, so the folder stays.
    bool Failed;
    // The entries that stay: passed over when the folder is listed again.
    std::vector<std::string> Kept;
};

class TWalk
{
public:
    TWalk(int AParentFd, const std::string& APath, const TPermanentDeleteHooks& AHooks)
        : FHooks(AHooks), FPath(APath), FParentFd(AParentFd),
          FMountPoints(AHooks.MountPoints ? *AHooks.MountPoints : NoMountPoints)
    {
    }
    ~TWalk()
    {
        for (TFrame& frame : FStack)
            if (frame.Dir)
                ::closedir(frame.Dir);
    }
    TWalk(const TWalk&) = delete;
    TWalk& operator=(const TWalk&) = delete;

    TPermanentDeleteResult Run(const std::string& AName);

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
    bool OtherFileSystem(const struct stat& AParent, const struct stat& AEntry) const
    {
        return FHooks.IsOtherFileSystem ? FHooks.IsOtherFileSystem(FTop, AEntry)
                                        : AEntry.st_dev != AParent.st_dev;
    }
    // Opens the folder AName in ADirFd as a new frame; false on failure (reported).
    bool Push(int ADirFd, const char* AName, size_t ANameStart);
    // Leaves the finished top frame and removes its folder.
    bool Pop();
    // The listing of the frame at AIndex, opened again through ".." of the
    // frame above it when it was closed; null on failure (reported, walk stops).
    DIR* Reopen(size_t AIndex, int AChildFd);

    const TPermanentDeleteHooks& FHooks;
    std::string FPath; // the entry at hand
    const int FParentFd;
    const std::unordered_set<std::string>& FMountPoints;
    struct stat FTop
    {
    };
    TDirIdentity FTopId; // read with FTop
    std::vector<TFrame> FStack;
    TPermanentDeleteResult FResult;
    bool FVanished = false; // the last Push found no folder to open
};

bool TWalk::Push(int ADirFd, const char* AName, size_t ANameStart)
{
    FVanished = false;
    struct stat parent;
    if (::fstat(ADirFd, &parent) != 0)
        return Fail(errno) && false;
    // A mount inside the tree is never entered, nor even opened.
    if (!FStack.empty() && IsMountRootAt(ADirFd, AName, parent.st_dev, FPath, FMountPoints))
        return Fail(EBUSY) && false;
    const int fd = ::openat(ADirFd, AName, DirOpenFlags);
    if (fd < 0) {
        // A folder inside that vanished meanwhile is as good as deleted.
        FVanished = errno == ENOENT && !FStack.empty();
        return !FVanished && Fail(errno) && false;
    }
    struct stat st;
    TDirIdentity id;
    if (const int err = StatWithIdentity(fd, "", AT_EMPTY_PATH, st, id)) {
        ::close(fd);
        return Fail(err) && false;
    }
    // The item is opened only while it is the one checked (another life of
    // its inode number included).
    if (FStack.empty() ? id != FTopId : OtherFileSystem(parent, st)) {
        // The item replaced under our feet, or another file system inside.
        ::close(fd);
        return Fail(FStack.empty() ? EAGAIN : EBUSY) && false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        return Fail(err) && false;
    }
    FStack.push_back({dir, st.st_dev, st.st_ino, ANameStart, false, {}});
    // Deep down, the folders far above wait closed.
    if (FStack.size() > PermanentDeleteOpenFolders) {
        TFrame& far = FStack[FStack.size() - 1 - PermanentDeleteOpenFolders];
        if (far.Dir) {
            ::closedir(far.Dir);
            far.Dir = nullptr;
        }
    }
    return true;
}

DIR* TWalk::Reopen(size_t AIndex, int AChildFd)
{
    TFrame& frame = FStack[AIndex];
    if (frame.Dir)
        return frame.Dir;
    const int fd = ::openat(AChildFd, "..", DirOpenFlags);
    struct stat st;
    int err = fd < 0 ? errno : 0;
    if (fd >= 0 && ::fstat(fd, &st) != 0)
        err = errno;
    else if (fd >= 0 && (st.st_dev != frame.Device || st.st_ino != frame.Inode))
        err = ESTALE; // the folder was moved away meanwhile: its parent is no longer ours
    if (err == 0 && !(frame.Dir = ::fdopendir(fd)))
        err = errno;
    if (err != 0) {
        if (fd >= 0)
            ::close(fd);
        Fail(err);
        FResult.Cancelled = true;
        return nullptr;
    }
    return frame.Dir;
}

bool TWalk::Pop()
{
    const size_t index = FStack.size() - 1;
    int parentFd = FParentFd;
    if (index > 0) {
        DIR* parent = Reopen(index - 1, ::dirfd(FStack[index].Dir));
        if (!parent)
            return false;
        parentFd = ::dirfd(parent);
    }
    TFrame frame = std::move(FStack.back());
    FStack.pop_back();
    ::closedir(frame.Dir);
    bool goOn = true;
    if (frame.Failed) {
        if (FHooks.OnKept)
            FHooks.OnKept(FPath);
    } else if (Cancelled()) {
        goOn = false; // the emptied folder stays
    } else if (::unlinkat(parentFd, FPath.c_str() + frame.NameStart, AT_REMOVEDIR) != 0) {
        frame.Failed = true;
        goOn = Fail(errno);
    } else if (!FStack.empty()) {
        FResult.RemovedInside = true;
    }
    if (frame.Failed && !FStack.empty()) {
        FStack.back().Failed = true;
        FStack.back().Kept.emplace_back(FPath.c_str() + frame.NameStart);
    }
    FPath.resize(frame.NameStart > 0 ? frame.NameStart - 1 : 0);
    return goOn;
}

TPermanentDeleteResult TWalk::Run(const std::string& AName)
{
    if (AName.empty() || AName == "." || AName == ".." || AName.find('/') != std::string::npos) {
        Fail(EINVAL);
        return FResult;
    }
    const size_t nameStart = FPath.size() >= AName.size() ? FPath.size() - AName.size() : 0;
    if (const int err = StatWithIdentity(FParentFd, AName.c_str(), AT_SYMLINK_NOFOLLOW, FTop, FTopId)) {
        Fail(err);
        return FResult;
    }
    if (FHooks.AcceptItem && !FHooks.AcceptItem(FTop, FTopId)) {
        FResult.Changed = true;
        return FResult;
    }
    if (Cancelled())
        return FResult;
    Entered();
    struct stat parentStat;
    if (S_ISDIR(FTop.st_mode) && ::fstat(FParentFd, &parentStat) == 0 &&
        IsMountRootAt(FParentFd, AName.c_str(), parentStat.st_dev, FPath, FMountPoints)) {
        Fail(EBUSY); // the root of a mount is never emptied
        return FResult;
    }
    if (!S_ISDIR(FTop.st_mode)) {
        if (Cancelled())
            return FResult;
        if (::unlinkat(FParentFd, AName.c_str(), 0) != 0)
            Fail(errno);
        return FResult;
    }
    if (!Push(FParentFd, AName.c_str(), nameStart))
        return FResult;

    while (!FStack.empty()) {
        if (Cancelled())
            break;
        const size_t depth = FStack.size();
        DIR* dir = FStack.back().Dir;
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) {
                FStack.back().Failed = true;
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
        std::vector<std::string>& kept = FStack.back().Kept;
        if (!kept.empty() && std::find(kept.begin(), kept.end(), childName) != kept.end())
            continue;
        const int dirFd = ::dirfd(dir);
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
            if (Cancelled()) {
                FPath.resize(childStart - 1);
                break;
            }
            if (::unlinkat(dirFd, childName, 0) == 0 || errno == ENOENT) {
                FResult.RemovedInside = true;
                FPath.resize(childStart - 1);
                continue;
            }
            if (errno != EISDIR) {
                FStack.back().Failed = true;
                FStack.back().Kept.emplace_back(childName);
                const bool goOn = Fail(errno);
                FPath.resize(childStart - 1);
                if (!goOn)
                    break;
                continue;
            }
        }
        // The frame may move with the push: only indexes from here on.
        const std::string name = childName; // the listing's buffer may change
        if (!Push(dirFd, name.c_str(), childStart)) {
            FResult.RemovedInside = FResult.RemovedInside || FVanished;
            if (!FVanished) {
                FStack[depth - 1].Failed = true;
                FStack[depth - 1].Kept.push_back(name);
            }
            FPath.resize(childStart - 1);
            if (FResult.Cancelled)
                break;
        }
    }
    return FResult;
}

std::string LastComponent(const std::string& APath, std::string& AParent)
{
    std::string path = APath;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    AParent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

TPermanentDeleteResult DeletePermanentlyAt(int AParentFd, const std::string& AName, const std::string& APath,
                                           const TPermanentDeleteHooks& AHooks)
{
    std::string path = APath;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    TWalk walk(AParentFd, path, AHooks);
    return walk.Run(AName);
}

TPermanentDeleteResult DeletePermanently(const std::string& APath, const TPermanentDeleteHooks& AHooks)
{
    std::string parent;
    const std::string name = LastComponent(APath, parent);
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        TPermanentDeleteResult result;
        result.FirstError = ShellErrorFromErrno(errno);
        if (AHooks.OnError && !AHooks.OnError(APath, result.FirstError))
            result.Cancelled = true;
        return result;
    }
    const TPermanentDeleteResult result = DeletePermanentlyAt(parentFd, name, APath, AHooks);
    ::close(parentFd);
    return result;
}
