/*
 * Builds TDirIdentity values from statx results: the device from its major and minor numbers, the
 * inode only when statx reports STATX_INO, and the birth time folded into nanoseconds.
 * ReadDirIdentity and StatWithIdentity each make one statx call with AT_NO_AUTOMOUNT added and
 * return errno on failure. StatWithIdentity also copies the basic fields into a struct stat, so
 * both results come from the same call.
 */
#include "core/DirIdentity.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// The birth time in AStat folded into nanoseconds since 1970 (0: unknown).
uint64_t FoldedBirthTime(const struct statx& AStat)
{
    constexpr int64_t NanosPerSecond = 1000000000;
    // The -1 leaves room for the nanoseconds: INT64_MAX / 1e9 is 9223372036, and 9223372036 * 1e9
    // + 999999999 would pass INT64_MAX, while 9223372035 * 1e9 + 999999999 does not.
    constexpr int64_t Room = INT64_MAX / NanosPerSecond - 1;
    if (!(AStat.stx_mask & STATX_BTIME))
        return 0;
    const int64_t seconds = AStat.stx_btime.tv_sec;
    if (seconds > Room || seconds < -Room || AStat.stx_btime.tv_nsec >= NanosPerSecond)
        return 0;
    return static_cast<uint64_t>(seconds * NanosPerSecond + AStat.stx_btime.tv_nsec);
}

} // namespace

TDirIdentity DirIdentityOf(const struct statx& AStat)
{
    TDirIdentity id;
    id.Device = makedev(AStat.stx_dev_major, AStat.stx_dev_minor);
    if (AStat.stx_mask & STATX_INO)
        id.Inode = AStat.stx_ino;
    id.Birth = FoldedBirthTime(AStat);
    return id;
}

int ReadDirIdentity(int ADirFd, const char* AName, int AFlags, TDirIdentity& AId)
{
    struct statx st
    {
    };
    if (::statx(ADirFd, AName, AFlags | AT_NO_AUTOMOUNT, STATX_INO | STATX_BTIME, &st) != 0)
        return errno;
    AId = DirIdentityOf(st);
    return 0;
}

int StatWithIdentity(int ADirFd, const char* AName, int AFlags, struct stat& AStat, TDirIdentity& AId)
{
    struct statx st
    {
    };
    if (::statx(ADirFd, AName, AFlags | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return errno;
    // Zeroed first, so that stat fields statx does not fill stay zero.
    AStat = {};
    AStat.st_dev = makedev(st.stx_dev_major, st.stx_dev_minor);
    AStat.st_ino = st.stx_ino;
    AStat.st_mode = st.stx_mode;
    AStat.st_nlink = st.stx_nlink;
    AStat.st_uid = st.stx_uid;
    AStat.st_gid = st.stx_gid;
    AStat.st_rdev = makedev(st.stx_rdev_major, st.stx_rdev_minor);
    AStat.st_size = static_cast<off_t>(st.stx_size);
    AStat.st_blksize = static_cast<blksize_t>(st.stx_blksize);
    AStat.st_blocks = static_cast<blkcnt_t>(st.stx_blocks);
    AStat.st_atim = {st.stx_atime.tv_sec, st.stx_atime.tv_nsec};
    AStat.st_mtim = {st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec};
    AStat.st_ctim = {st.stx_ctime.tv_sec, st.stx_ctime.tv_nsec};
    AId = DirIdentityOf(st);
    return 0;
}
