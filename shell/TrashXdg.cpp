#include "shell/Trash.h"

#include "shell/ShellFileOperation.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int DirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr const char InfoSuffix[] = ".trashinfo";
// More tries than this and something else is wrong with the trash.
constexpr int MaxAttempts = 10000;

// An open file descriptor, closed with its owner.
class TFd
{
public:
    explicit TFd(int AFd = -1) : FFd(AFd) {}
    ~TFd() { Reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    TFd(TFd&& AOther) noexcept : FFd(AOther.Release()) {}
    TFd& operator=(TFd&& AOther) noexcept
    {
        Reset(AOther.Release());
        return *this;
    }
    int Get() const { return FFd; }
    bool IsOpen() const { return FFd >= 0; }
    int Release()
    {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }
    void Reset(int AFd = -1)
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = AFd;
    }

private:
    int FFd;
};

// The folders of one trash.
struct TTrashDirs
{
    TFd Files;
    TFd Info;
    // The folder whose file system the trash serves; empty for the home
    // trash, whose info files hold absolute paths.
    std::string TopDir;
};

// The folder AName in ADirFd, made (mode 0700) when missing.
TFd OpenOrMakeDir(int ADirFd, const char* AName, bool AFollowLinks)
{
    if (::mkdirat(ADirFd, AName, 0700) != 0 && errno != EEXIST)
        return TFd();
    return TFd(::openat(ADirFd, AName, DirFlags | (AFollowLinks ? 0 : O_NOFOLLOW)));
}

// files/ and info/ inside the open trash folder ATrash, on ADevice.
bool OpenTrashParts(int ATrash, dev_t ADevice, bool AFollowLinks, TTrashDirs& AOut)
{
    AOut.Files = OpenOrMakeDir(ATrash, "files", AFollowLinks);
    AOut.Info = OpenOrMakeDir(ATrash, "info", AFollowLinks);
    struct stat files, info;
    return AOut.Files.IsOpen() && AOut.Info.IsOpen() && ::fstat(AOut.Files.Get(), &files) == 0 &&
           ::fstat(AOut.Info.Get(), &info) == 0 && files.st_dev == ADevice && info.st_dev == ADevice;
}

std::string DataHome()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return data;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/share";
    return std::string();
}

// Makes the folder APath and its missing parents (mode 0700).
void MakePath(const std::string& APath)
{
    for (size_t slash = APath.find('/', 1); ; slash = APath.find('/', slash + 1)) {
        ::mkdir(APath.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos)
            break;
    }
}

// The home trash, when it lies on ADevice. It is the user's own folder: a
// link on its way is followed.
bool OpenHomeTrash(dev_t ADevice, TTrashDirs& AOut)
{
    const std::string dataHome = DataHome();
    if (dataHome.empty())
        return false;
    struct stat st;
    if (::stat(dataHome.c_str(), &st) != 0)
        MakePath(dataHome);
    const TFd base(::open(dataHome.c_str(), DirFlags));
    if (!base.IsOpen() || ::fstat(base.Get(), &st) != 0 || st.st_dev != ADevice)
        return false;
    const TFd trash = OpenOrMakeDir(base.Get(), "Trash", true);
    return trash.IsOpen() && OpenTrashParts(trash.Get(), ADevice, true, AOut);
}

// The top folder of the mount that holds the open folder AFd: reached by
// ".." as long as the mount stays the same, so no path is read.
TFd OpenTopDir(int AFd)
{
    TFd dir(::openat(AFd, ".", DirFlags));
    for (int depth = 0; dir.IsOpen() && depth < PATH_MAX; ++depth) {
        struct statx here
        {
        };
        if (::statx(dir.Get(), "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &here) != 0)
            return TFd();
        if ((here.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (here.stx_attributes & STATX_ATTR_MOUNT_ROOT))
            return dir;
        TFd up(::openat(dir.Get(), "..", DirFlags));
        struct statx above
        {
        };
        if (!up.IsOpen() || ::statx(up.Get(), "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &above) != 0)
            return TFd();
        const bool sameMount = (here.stx_mask & above.stx_mask & STATX_MNT_ID) ? here.stx_mnt_id == above.stx_mnt_id
                                                                                 : true;
        if (above.stx_dev_major != here.stx_dev_major || above.stx_dev_minor != here.stx_dev_minor ||
            !sameMount || (above.stx_ino == here.stx_ino))
            return dir;
        dir = std::move(up);
    }
    return TFd();
}

// $topdir/.Trash/$uid (a sticky folder that is no link), else
// $topdir/.Trash-$uid, of the mount holding the open folder AParentFd.
bool OpenTopDirTrash(int AParentFd, dev_t ADevice, TTrashDirs& AOut)
{
    const TFd top = OpenTopDir(AParentFd);
    struct stat st;
    if (!top.IsOpen() || ::fstat(top.Get(), &st) != 0 || st.st_dev != ADevice)
        return false;
    AOut.TopDir = PathOfOpenFolder(top.Get());
    if (AOut.TopDir.empty())
        return false;
    const uid_t uid = ::geteuid();
    const std::string uidText = std::to_string(uid);
    const auto ownTrash = [uid](const TFd& AFd) {
        struct stat own;
        return AFd.IsOpen() && ::fstat(AFd.Get(), &own) == 0 && S_ISDIR(own.st_mode) && own.st_uid == uid &&
               (own.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    };
    const TFd shared(::openat(top.Get(), ".Trash", DirFlags | O_NOFOLLOW));
    if (shared.IsOpen() && ::fstat(shared.Get(), &st) == 0 && (st.st_mode & S_ISVTX)) {
        const TFd mine = OpenOrMakeDir(shared.Get(), uidText.c_str(), false);
        if (ownTrash(mine) && OpenTrashParts(mine.Get(), ADevice, false, AOut))
            return true;
    }
    const TFd mine = OpenOrMakeDir(top.Get(), (".Trash-" + uidText).c_str(), false);
    return ownTrash(mine) && OpenTrashParts(mine.Get(), ADevice, false, AOut);
}

bool IsUriUnreserved(unsigned char AByte)
{
    return (AByte >= 'a' && AByte <= 'z') || (AByte >= 'A' && AByte <= 'Z') || (AByte >= '0' && AByte <= '9') ||
           AByte == '-' || AByte == '_' || AByte == '.' || AByte == '~' || AByte == '/';
}

std::string PercentEncoded(const std::string& APath)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(APath.size());
    for (const unsigned char byte : APath) {
        if (IsUriUnreserved(byte)) {
            out += static_cast<char>(byte);
        } else {
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 0xf];
        }
    }
    return out;
}

bool Stopped(const TTrashStop& AStop)
{
    return AStop.Cancel && AStop.Cancel->load(std::memory_order_relaxed);
}

// One try to move the entry: claims ATrashName with its info file, then
// renames unless AStop says no more. 0, EEXIST (the name is taken: try
// another), ECANCELED (stopped, the info file removed) or an errno.
int MoveUnder(int AParentFd, const std::string& AName, const TTrashDirs& ATrash, const std::string& ATrashName,
              const std::string& AInfoText, const TTrashStop& AStop)
{
    const std::string infoName = ATrashName + InfoSuffix;
    const int info = ::openat(ATrash.Info.Get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0600);
    if (info < 0)
        return errno;
    const bool written = ::write(info, AInfoText.data(), AInfoText.size()) == static_cast<ssize_t>(AInfoText.size());
    const int writeError = errno;
    if (::close(info) != 0 || !written) {
        ::unlinkat(ATrash.Info.Get(), infoName.c_str(), 0);
        return written ? EIO : writeError;
    }
    if (AStop.BeforeRename)
        AStop.BeforeRename();
    int error = 0;
    if (Stopped(AStop)) {
        error = ECANCELED;
    } else if (::renameat2(AParentFd, AName.c_str(), ATrash.Files.Get(), ATrashName.c_str(),
                           RENAME_NOREPLACE) != 0) {
        error = errno;
        // A file system that cannot rename without replacing: look first.
        struct stat st;
        if (error == EINVAL) {
            if (::fstatat(ATrash.Files.Get(), ATrashName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                error = EEXIST;
            else if (Stopped(AStop))
                error = ECANCELED;
            else if (::renameat(AParentFd, AName.c_str(), ATrash.Files.Get(), ATrashName.c_str()) == 0)
                error = 0;
            else
                error = errno;
        }
    }
    if (error != 0)
        ::unlinkat(ATrash.Info.Get(), infoName.c_str(), 0);
    return error;
}

// Moves the entry into ATrash under a free name. 0, TrashItemChanged or an
// errno (ECANCELED: stopped before it moved).
int MoveInto(int AParentFd, const std::string& AName, const struct stat& AItem, const TTrashDirs& ATrash,
             const std::string& AOriginalPath, const std::string& AFolderPath, const TTrashStop& AStop)
{
    // The info file names where the item was: its folder must be there.
    const auto folderInPlace = [&] { return PathOfOpenFolder(AParentFd) == AFolderPath; };
    if (!folderInPlace())
        return TrashItemChanged;
    const std::string infoText = TrashInfoText(AOriginalPath, ATrash.TopDir, std::time(nullptr));
    for (int attempt = 1; attempt <= MaxAttempts; ++attempt) {
        const std::string trashName = TrashEntryName(AName, attempt);
        const int error = MoveUnder(AParentFd, AName, ATrash, trashName, infoText, AStop);
        if (error == EEXIST)
            continue;
        if (error != 0)
            return error;
        // The entry that moved must be the one the caller checked, from the
        // folder the info file names.
        struct stat moved;
        if (::fstatat(ATrash.Files.Get(), trashName.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
            (moved.st_dev != AItem.st_dev || moved.st_ino != AItem.st_ino || !folderInPlace())) {
            if (::renameat2(ATrash.Files.Get(), trashName.c_str(), AParentFd, AName.c_str(), RENAME_NOREPLACE) == 0)
                ::unlinkat(ATrash.Info.Get(), (trashName + InfoSuffix).c_str(), 0);
            return TrashItemChanged;
        }
        return 0;
    }
    return EEXIST;
}

} // namespace

std::string TrashEntryName(const std::string& AName, int AAttempt)
{
    const std::string suffix = AAttempt > 1 ? "." + std::to_string(AAttempt) : std::string();
    constexpr size_t room = NAME_MAX - (sizeof InfoSuffix - 1);
    if (AName.size() + suffix.size() <= room)
        return AName + suffix;
    size_t cut = room - suffix.size();
    // Not inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(AName[cut]) & 0xC0) == 0x80)
        --cut;
    return AName.substr(0, cut) + suffix;
}

std::string TrashInfoText(const std::string& APath, const std::string& ATopDir, time_t AWhen)
{
    std::string path = APath;
    if (!ATopDir.empty()) {
        const std::string prefix = ATopDir == "/" ? ATopDir : ATopDir + "/";
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0)
            path.erase(0, prefix.size());
    }
    struct tm local
    {
    };
    ::localtime_r(&AWhen, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + PercentEncoded(path) + "\nDeletionDate=" + date + "\n";
}

std::string PathOfOpenFolder(int AFd)
{
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(AFd);
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer) || buffer[0] != '/')
        return std::string();
    return std::string(buffer, static_cast<size_t>(length));
}

int MoveToTrashAt(int AParentFd, const std::string& AName, const struct stat& AItem, const std::string& APath,
                  const std::string& AFolderPath, const TTrashStop& AStop)
{
    if (AFolderPath.empty())
        return ShellErrorFromErrno(ENAMETOOLONG);
    if (APath.empty() || APath.front() != '/')
        return ShellErrorFromErrno(EINVAL);
    if (Stopped(AStop))
        return TrashCancelled;
    int error = EXDEV;
    {
        TTrashDirs home;
        if (OpenHomeTrash(AItem.st_dev, home))
            error = MoveInto(AParentFd, AName, AItem, home, APath, AFolderPath, AStop);
    }
    // Another mount of the home trash's disk: the trash of the item's own.
    if (error == EXDEV) {
        if (Stopped(AStop))
            return TrashCancelled;
        TTrashDirs top;
        if (!OpenTopDirTrash(AParentFd, AItem.st_dev, top))
            return TrashUnavailable;
        error = MoveInto(AParentFd, AName, AItem, top, APath, AFolderPath, AStop);
        if (error == EXDEV)
            return TrashUnavailable;
    }
    if (error == ECANCELED)
        return TrashCancelled;
    if (error == 0 || error == TrashItemChanged)
        return error;
    return ShellErrorFromErrno(error);
}

int MoveToTrash(const std::string& APath)
{
    std::string path = APath;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/")
        return ShellErrorFromErrno(EINVAL);
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    const TFd parentFd(::open(parent.c_str(), DirFlags));
    if (!parentFd.IsOpen())
        return ShellErrorFromErrno(errno);
    struct stat item;
    if (::fstatat(parentFd.Get(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return ShellErrorFromErrno(errno);
    const std::string folderPath = PathOfOpenFolder(parentFd.Get());
    if (folderPath.empty())
        return ShellErrorFromErrno(ENAMETOOLONG);
    std::string original = path;
    if (original.front() != '/') {
        original = folderPath == "/" ? std::string() : folderPath;
        original += '/';
        original += name;
    }
    return MoveToTrashAt(parentFd.Get(), name, item, original, folderPath);
}
