/*
 * Decides in a fixed order: the kernel's mount-root attribute when statx reports it, else the
 * path's presence in the mount-point set, and only then a device that differs from the parent's.
 */
#include "core/MountRoot.h"

#include "core/MountTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

std::unordered_set<std::string> MountPointSet(const std::vector<TMountEntry>& ATable)
{
    std::unordered_set<std::string> points;
    for (const TMountEntry& entry : ATable)
        points.insert(entry.MountPoint);
    return points;
}

bool IsMountRoot(const struct statx& AStat, uint64_t AParentDevice, const std::string& APath,
                 const std::unordered_set<std::string>& AMountPoints)
{
    // When the attribute is reported but unset, the mount table is skipped and only the device
    // comparison can still answer yes.
    if (AStat.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
        if (AStat.stx_attributes & STATX_ATTR_MOUNT_ROOT)
            return true;
    } else if (AMountPoints.count(APath) > 0) {
        return true;
    }
    // makedev gives the same combined form the caller passes as AParentDevice.
    return makedev(AStat.stx_dev_major, AStat.stx_dev_minor) != AParentDevice;
}

bool IsMountRootAt(int ADirFd, const char* AName, uint64_t AParentDevice, const std::string& APath,
                   const std::unordered_set<std::string>& AMountPoints)
{
    struct statx st
    {
    };
    // Links are not followed, automounts are not triggered, and AT_STATX_DONT_SYNC spares a remote
    // server a fresh attribute request.
    if (::statx(ADirFd, AName, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO,
                &st) != 0)
        return false;
    return IsMountRoot(st, AParentDevice, APath, AMountPoints);
}
