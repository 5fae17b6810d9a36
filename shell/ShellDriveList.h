#pragma once

#include "core/MountTable.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The machine's drives as the home view shows them: one entry per mounted
// drive of the mount table, keyed by its mount point.
//
// Threads: GUI thread only; the list has no lock. RefreshDrives reads
// /proc/self/mountinfo and sysfs, which never block on a remote server.

class TShellDrive
{
public:
    // The mount point ("/", "/home", "/media/user/USB"), as the file system's bytes.
    const std::string& Path() const { return FPath; }
    void SetPath(std::string APath) { FPath = std::move(APath); }
    const QString& DisplayName() const { return FDisplayName; }
    void SetDisplayName(QString AName) { FDisplayName = std::move(AName); }
    // Reduced to three kinds: removable and optical media are dtRemovable;
    // block-device, network and RAM drives are dtFixed; anything else dtUnknown.
    TDriveType DriveType() const { return FDriveType; }
    void SetDriveType(TDriveType AType) { FDriveType = AType; }
    // The mount table's own classification (dtRemote, dtCDROM, ...).
    TDriveType MountType() const { return FMountType; }
    void SetMountType(TDriveType AType) { FMountType = AType; }
    const std::string& Label() const { return FLabel; }
    void SetLabel(std::string ALabel) { FLabel = std::move(ALabel); }
    // Index into the icon registry; -1 until the icon lookup fills it.
    int IconIndex() const { return FIconIndex; }
    void SetIconIndex(int AIndex) { FIconIndex = AIndex; }

private:
    std::string FPath;
    QString FDisplayName;
    TDriveType FDriveType = dtUnknown;
    TDriveType FMountType = dtUnknown;
    std::string FLabel;
    int FIconIndex = -1;
};

// The type the drive list keeps for a mount table type.
TDriveType ReduceDriveType(TDriveType AMountType);

// True for a mount table entry the drive list shows (a drive, not a pseudo
// file system, a bind-mount repeat or a hidden mount).
bool IsListedDrive(const TMountEntry& AEntry);

// "label (mount point)" for a drive with a volume label, else the mount point.
QString DriveDisplayName(const TMountEntry& AEntry);

class TShellDriveList
{
public:
    using TDisplayNameFunc = std::function<QString(const TMountEntry&)>;
    using TMountTableReader = std::function<std::vector<TMountEntry>()>;

    TShellDriveList();

    int Count() const { return int(FList.size()); }
    // Throws std::out_of_range outside 0..Count()-1.
    TShellDrive& GetItem(int Index) const;
    // Index of the drive whose mount point equals APath exactly; -1 when none.
    int IndexOf(const std::string& APath) const;
    // Rebuilds the list from the mount table, in mount order; returns the count.
    int RefreshDrives();

    // Replaces how display names are made (an empty function restores
    // DriveDisplayName).
    void SetDisplayNameFunc(TDisplayNameFunc AFunc);
    // Replaces where the mount table comes from (empty: ReadMountTable()).
    void SetMountTableReader(TMountTableReader AReader);

private:
    std::vector<std::unique_ptr<TShellDrive>> FList;
    TDisplayNameFunc FDisplayName;
    TMountTableReader FReadTable;
};
