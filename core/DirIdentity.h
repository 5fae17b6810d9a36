#pragma once

#include <cstdint>

struct stat;
struct statx;

// Identity of a folder on disk, to recognise it again: its device and inode,
// and its birth time, which tells one life of an inode number from the next
// (a folder removed and made again often gets the old number back). Each
// part is zero when unknown; the birth time is unknown where the file system
// keeps none.
struct TDirIdentity
{
    uint64_t Device = 0;
    uint64_t Inode = 0;
    // Seconds and nanoseconds folded into one number, nanoseconds since 1970
    // (exact from 1678 to 2262; a time outside is kept as unknown).
    uint64_t Birth = 0;
    bool IsKnown() const { return Device != 0 || Inode != 0; }
    bool operator==(const TDirIdentity&) const = default;
};

// The identity in AStat, which statx filled with STATX_INO and STATX_BTIME
// asked.
TDirIdentity DirIdentityOf(const struct statx& AStat);

// The identity of the entry AName of the open folder ADirFd by statx with
// AFlags (AT_EMPTY_PATH and "": the open folder itself). 0 or an errno.
int ReadDirIdentity(int ADirFd, const char* AName, int AFlags, TDirIdentity& AId);

// The stat of the entry AName of the open folder ADirFd (AFlags as for
// ReadDirIdentity; AT_SYMLINK_NOFOLLOW: as lstat) and its identity, by one
// statx call, so that both tell of the same entry. 0 or an errno.
int StatWithIdentity(int ADirFd, const char* AName, int AFlags, struct stat& AStat, TDirIdentity& AId);
