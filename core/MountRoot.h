#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

// The one answer to "is this folder the root of a mount", shared by the
// scanner (such a folder becomes a stub) and the delete (it is never entered
// or deleted): the kernel's mount-root attribute where it reports one, else
// the mount table; a device number that differs from the parent's last (a
// bind mount of the same disk keeps its device, so the device alone never
// decides that a folder is not a mount root).
//
// Threads: any thread; nothing shared.

struct TMountEntry;
struct statx;

// The mount points of a mount table, for the lookups below.
std::unordered_set<std::string> MountPointSet(const std::vector<TMountEntry>& ATable);

// AStat: the folder's statx (links not followed); AParentDevice: the device
// of the folder that holds it (makedev form); APath: its path as the caller
// reached it, looked up in AMountPoints when the kernel gives no attribute.
bool IsMountRoot(const struct statx& AStat, uint64_t AParentDevice, const std::string& APath,
                 const std::unordered_set<std::string>& AMountPoints);

// The same for the entry AName inside the open folder ADirFd, whose device is
// AParentDevice; false when it cannot be read (the caller's next call fails).
bool IsMountRootAt(int ADirFd, const char* AName, uint64_t AParentDevice, const std::string& APath,
                   const std::unordered_set<std::string>& AMountPoints);
