#pragma once

#include <cstdint>

// Identity of a folder on disk (device and inode), to recognise it again;
// both zero when unknown.
struct TDirIdentity
{
    uint64_t Device = 0;
    uint64_t Inode = 0;
    bool IsKnown() const { return Device != 0 || Inode != 0; }
    bool operator==(const TDirIdentity&) const = default;
};
