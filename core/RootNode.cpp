/*
 * Adds drive-root data to a scan root: the volume label, the free space and a cached file type.
 * The label is guarded by a mutex, while the free space and the type are atomics. DoClear resets
 * the label and the type, so the next SetFullPathName reads the label again and the next FileType
 * computes the type again.
 */
#include "core/RootNode.h"

#include "core/QxFileUtils.h"
#include "core/StringUtils.h"

#include <optional>

void TRootDirNode::SetFullPathName(const std::string& Value)
{
    SetName(Value);
    const std::string name = Name();
    // Only a mount point has a volume label; asking for any other folder
    // would only log a failure.
    if (IsDriveRoot(name)) {
        const TVolumeInfo info = GetVolumeInfo(name);
        // An empty label leaves any earlier label in place.
        if (!info.Name.isEmpty()) {
            std::lock_guard<std::mutex> guard(FVolumeLock);
            FVolumeName = info.Name;
        }
    }
    UpdateFreeDiskSize();
}

TFileType TRootDirNode::FileType() const
{
    // Threads that meet fstNone at once each compute the type from Name and store it; later calls
    // return the stored value.
    TFileType type = FFileType.load(std::memory_order_relaxed);
    if (type == fstNone) {
        type = IsDriveRoot(Name()) ? fstDrive : fstDirectory;
        FFileType.store(type, std::memory_order_relaxed);
    }
    return type;
}

QString TRootDirNode::GetDisplayName() const
{
    const QString volume = VolumeName();
    const QString path = TFileSystemNode::GetDisplayName();
    return volume.isEmpty() ? path : volume + QStringLiteral(" (") + path + QStringLiteral(")");
}

QString TRootDirNode::VolumeName() const
{
    std::lock_guard<std::mutex> guard(FVolumeLock);
    return FVolumeName;
}

void TRootDirNode::UpdateFreeDiskSize()
{
    const std::string name = Name();
    if (name.empty())
        return;
    // When the space cannot be read, the earlier value, or -1, stays.
    if (const std::optional<TDiskSpace> space = GetDiskSpace(name))
        FFreeDiskSize.store(space->FreeBytesAvailable, std::memory_order_relaxed);
}

void TRootDirNode::DoClear(bool AKeepName, bool ARetireChildren)
{
    // Clearing leaves the free disk size as it was.
    TDirNode::DoClear(AKeepName, ARetireChildren);
    {
        std::lock_guard<std::mutex> guard(FVolumeLock);
        FVolumeName.clear();
    }
    FFileType.store(fstNone, std::memory_order_relaxed);
}
