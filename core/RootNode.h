#pragma once

// Roots of scans (the sharing rules: core/FileSystemNode.h).

#include "core/DirNode.h"

#include <mutex>

// Common base of scan roots.
class TRootNode : public TDirNode
{
public:
    // Group size in bytes in force when the root was made (0: no grouping).
    int64_t GroupFileSize() const { return FGroupFileSize.load(std::memory_order_relaxed); }
    void SetGroupFileSize(int64_t Value) { FGroupFileSize.store(Value, std::memory_order_relaxed); }

protected:
    TRootNode() = default;

private:
    std::atomic<int64_t> FGroupFileSize{0};
};
// Root of a scan of one folder or drive: its name is the whole path.
class TRootDirNode : public TRootNode
{
public:
    TRootDirNode() = default;
    // Name := Value whole (renamed only when it differs), then the volume
    // name (for a drive root) and the free space are read: a scan thread's
    // call (the file system may block).
    void SetFullPathName(const std::string& Value) override;
    // fstDrive when Name is "/" or the mount point of a listed drive, else
    // fstDirectory; computed once and kept until Clear.
    TFileType FileType() const override;
    // "label (mount point)" when the volume has a label, else the path.
    QString GetDisplayName() const override;

    QString VolumeName() const;
    // Free bytes of the root's file system available to the user; -1 while
    // not known.
    int64_t FreeDiskSize() const { return FFreeDiskSize.load(std::memory_order_relaxed); }
    void SetFreeDiskSize(int64_t Value) { FFreeDiskSize.store(Value, std::memory_order_relaxed); }
    // Reads the free space (statvfs, which a hung mount blocks: never on the
    // GUI thread); kept when it cannot be read. Does nothing for an empty Name.
    void UpdateFreeDiskSize();

protected:
    void DoClear(bool AKeepName, bool ARetireChildren) override;

private:
    mutable std::mutex FVolumeLock; // guards FVolumeName
    QString FVolumeName;
    std::atomic<int64_t> FFreeDiskSize{-1};
    mutable std::atomic<TFileType> FFileType{fstNone};
};