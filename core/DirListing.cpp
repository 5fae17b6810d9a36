#include "core/DirListing.h"

#include "core/MountRoot.h"
#include "core/MountTable.h"
#include "core/StringUtils.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

std::atomic<TStatxCall> StatxCall{nullptr};

// Hands the open folder fd out as handle with its identity; closes it when
// the identity cannot be read.
int TakeDir(int fd, int& handle, TDirIdentity& id)
{
    if (const int error = ReadDirIdentity(fd, "", AT_EMPTY_PATH, id)) {
        close(fd);
        return error;
    }
    handle = fd;
    return 0;
}

int OpenDirAt(int dirFd, const char* name, int flags, int& handle, TDirIdentity& id)
{
    const int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    if (fd < 0)
        return errno;
    return TakeDir(fd, handle, id);
}

// Mount points of the mount table, for kernels whose statx cannot tell that
// a folder is the root of a mount.
const std::unordered_set<std::string>& MountPoints()
{
    // Never destroyed, like the listing below.
    static const auto* points = new std::unordered_set<std::string>(MountPointSet(ReadMountTable()));
    return *points;
}

// A path the system refuses as too long: its longest leading part that fits
// is opened by path, as a scan root is; every further component is opened
// inside the one before, never following a link, as the walk does.
int OpenLongPath(const std::string& path, int& handle, TDirIdentity& id)
{
    size_t cut = path.rfind('/', PATH_MAX - 1);
    if (cut == std::string::npos || cut == 0)
        return ENAMETOOLONG;
    int fd = open(path.substr(0, cut).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    while (cut < path.size()) {
        const size_t begin = cut + 1;
        size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        cut = end;
        const std::string name = path.substr(begin, end - begin);
        if (name.empty() || name == ".")
            continue;
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        close(fd);
        if (next < 0)
            return error;
        fd = next;
    }
    return TakeDir(fd, handle, id);
}

uint16_t AttributesFromType(unsigned char type)
{
    switch (type) {
    case DT_DIR:
        return FILE_ATTRIBUTE_DIRECTORY;
    case DT_LNK:
        return FILE_ATTRIBUTE_REPARSE_POINT;
    case DT_CHR:
    case DT_BLK:
    case DT_FIFO:
    case DT_SOCK:
        return FILE_ATTRIBUTE_SYSTEM;
    default:
        return 0;
    }
}

} // namespace

TDirListing& SystemDirListing()
{
    // Never destroyed: a scan thread left behind in a file system that never
    // answered may wake while the process ends, and still list with it.
    static auto* listing = new TSystemDirListing;
    return *listing;
}

TSystemDirListing::TSystemDirListing() = default;

int TSystemDirListing::OpenRoot(const std::string& APath, int& AHandle, TDirIdentity& AId)
{
    // The root is the folder the user chose: a link to it is followed.
    const int error = OpenDirAt(AT_FDCWD, APath.empty() ? "" : APath.c_str(), 0, AHandle, AId);
    // A folder the walk reached below PATH_MAX, rescanned on its own.
    if (error == ENAMETOOLONG)
        return OpenLongPath(APath, AHandle, AId);
    return error;
}

int TSystemDirListing::OpenChild(int AParent, std::string_view AName, const std::string&, int& AHandle,
                                 TDirIdentity& AId)
{
    const std::string name(AName);
    if (AId.Device == 0 && AId.Inode == 0)
        return OpenDirAt(AParent, name.c_str(), O_NOFOLLOW, AHandle, AId);
    // The listing's statx already gave the identity: no second system call.
    const int fd = openat(AParent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno;
    AHandle = fd;
    return 0;
}

void SetStatxCallForTests(TStatxCall ACall)
{
    StatxCall.store(ACall, std::memory_order_relaxed);
}

int TSystemDirListing::OpenParent(int AChild, int& AHandle, TDirIdentity& AId)
{
    return OpenDirAt(AChild, "..", 0, AHandle, AId);
}

void TSystemDirListing::Close(int AHandle)
{
    if (AHandle >= 0)
        close(AHandle);
}

int TSystemDirListing::List(int AHandle, const TDirIdentity& AId, const std::string& APath,
                            TDirEntrySink& ASink)
{
    alignas(8) char buffer[32 * 1024];
    TDirListingEntry entry;
    for (;;) {
        const ssize_t length = getdents64(AHandle, buffer, sizeof(buffer));
        if (length == 0)
            return 0;
        if (length < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* dirent = reinterpret_cast<const struct dirent64*>(buffer + offset);
            offset += dirent->d_reclen;
            const char* name = dirent->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            entry.Name = std::string_view(name);
            entry.Size = 0;
            entry.Timestamp = TTimestamp();
            entry.Id = TDirIdentity();
            struct statx st
            {
            };
            const TStatxCall call = StatxCall.load(std::memory_order_relaxed);
            if ((call != nullptr ? call : &::statx)(
                    AHandle, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO | STATX_BTIME, &st) != 0) {
                // Gone since the folder was read: it no longer exists.
                if (errno == ENOENT)
                    continue;
                // Metadata cannot be read (no search permission): keep the
                // entry with what the listing itself says.
                entry.Attributes = AttributesFromType(dirent->d_type);
            } else {
                uint16_t attributes = 0;
                const mode_t mode = st.stx_mode;
                if (S_ISDIR(mode)) {
                    attributes = FILE_ATTRIBUTE_DIRECTORY;
                    std::string path;
                    if (!(st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)) {
                        path = APath;
                        AppendPathComponent(path, entry.Name);
                    }
                    // Another file system is a stub: never entered or counted twice.
                    if (IsMountRoot(st, AId.Device, path, MountPoints()))
                        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
                } else if (S_ISLNK(mode)) {
                    attributes = FILE_ATTRIBUTE_REPARSE_POINT;
                } else if (S_ISREG(mode)) {
                    if (st.stx_mask & STATX_SIZE)
                        entry.Size = static_cast<int64_t>(st.stx_size);
                } else {
                    attributes = FILE_ATTRIBUTE_SYSTEM;
                }
                if (!S_ISLNK(mode) && (st.stx_mask & STATX_MODE) && !(mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
                    attributes |= FILE_ATTRIBUTE_READONLY;
                if ((st.stx_attributes_mask & STATX_ATTR_COMPRESSED) &&
                    (st.stx_attributes & STATX_ATTR_COMPRESSED))
                    attributes |= FILE_ATTRIBUTE_COMPRESSED;
                if (st.stx_mask & STATX_MTIME)
                    entry.Timestamp = TTimestamp(st.stx_mtime.tv_sec);
                if (st.stx_mask & STATX_INO)
                    entry.Id = DirIdentityOf(st);
                entry.Attributes = attributes;
            }
            if (name[0] == '.')
                entry.Attributes |= FILE_ATTRIBUTE_HIDDEN;
            if (!ASink.Entry(entry))
                return 0;
        }
    }
}
