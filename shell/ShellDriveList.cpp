/*
 * Turns the mount table into the list of drives the home view shows. RefreshDrives pulls entries
 * through a replaceable reader, keeps those IsListedDrive accepts, and builds one TShellDrive per
 * entry: its type is narrowed by ReduceDriveType and its name comes from a replaceable naming
 * function. Both replaceable functions fall back to the defaults here when set empty, so neither
 * is ever empty when RefreshDrives calls it.
 */
#include "shell/ShellDriveList.h"

#include <QFile>
#include <stdexcept>

TDriveType ReduceDriveType(TDriveType AMountType)
{
    // Enumerators not named in the switch fall out of it and end at dtUnknown, the same as
    // dtUnknown itself.
    switch (AMountType) {
    case dtRemovable:
    case dtCDROM:
        return dtRemovable;
    case dtFixed:
    case dtRemote:
    case dtRAMDisk:
        return dtFixed;
    case dtUnknown:
        break;
    }
    return dtUnknown;
}

bool IsListedDrive(const TMountEntry& AEntry)
{
    // An entry is listed exactly when the mount table gave it any type other than dtUnknown.
    return AEntry.DriveType != dtUnknown;
}

QString DriveDisplayName(const TMountEntry& AEntry)
{
    const QString point = QFile::decodeName(QByteArray::fromStdString(AEntry.MountPoint));
    // Only the root of a file system carries its label; a subvolume or bind
    // source shown elsewhere would repeat it.
    if (AEntry.Label.empty() || AEntry.Root != "/")
        return point;
    // Example: label "DATA", mount point "/media/u/DATA" and Root "/" give "DATA (/media/u/DATA)".
    return QStringLiteral("%1 (%2)").arg(QFile::decodeName(QByteArray::fromStdString(AEntry.Label)), point);
}

TShellDriveList::TShellDriveList()
{
    SetDisplayNameFunc({});
    SetMountTableReader({});
}

TShellDrive& TShellDriveList::GetItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw std::out_of_range("TShellDriveList: index " + std::to_string(Index) + " out of bounds");
    // The returned reference lives only until the next RefreshDrives, which destroys every drive.
    return *FList[size_t(Index)];
}

int TShellDriveList::IndexOf(const std::string& APath) const
{
    // A linear scan comparing raw bytes: "/home/" does not match "/home".
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i]->Path() == APath)
            return int(i);
    return -1;
}

int TShellDriveList::RefreshDrives()
{
    // Every drive object is rebuilt, so icon indexes filled earlier go back to -1.
    FList.clear();
    for (const TMountEntry& entry : FReadTable()) {
        if (!IsListedDrive(entry))
            continue;
        auto drive = std::make_unique<TShellDrive>();
        drive->SetPath(entry.MountPoint);
        drive->SetMountType(entry.DriveType);
        drive->SetDriveType(ReduceDriveType(entry.DriveType));
        drive->SetLabel(entry.Label);
        drive->SetDisplayName(FDisplayName(entry));
        FList.push_back(std::move(drive));
    }
    return Count();
}

void TShellDriveList::SetDisplayNameFunc(TDisplayNameFunc AFunc)
{
    FDisplayName = AFunc ? std::move(AFunc) : TDisplayNameFunc(DriveDisplayName);
}

void TShellDriveList::SetMountTableReader(TMountTableReader AReader)
{
    FReadTable = AReader ? std::move(AReader) : TMountTableReader([] { return ReadMountTable(); });
}
