#pragma once

// Icon indexes, special-folder paths and display names of the desktop.
// Stateless apart from the program's icon registry (shell/IconRegistry.h).
//
// Threads: every function may run on any thread. None of them touches a mount
// point: icons follow from names alone, display names from the mount table.
// GetSpecialFolderPath tests whether a folder exists, so it belongs on a
// worker thread (a home folder on a hung network mount would block).

#include "core/MountTable.h"
#include "core/QxFileUtils.h"

#include <QString>

#include <string>
#include <vector>

// Special folders by their classic numbers. Only those with an XDG user
// folder have a path on Linux; the others give an empty path.
enum TSpecialFolder : int
{
    CSIDL_DESKTOP = 0,
    CSIDL_PERSONAL = 5, // documents
    CSIDL_FAVORITES = 6,
    CSIDL_MYMUSIC = 13,
    CSIDL_MYVIDEO = 14,
    CSIDL_DESKTOPDIRECTORY = 16,
    CSIDL_NETHOOD = 19,
    CSIDL_COMMON_FAVORITES = 31,
    CSIDL_MYPICTURES = 39,
    CSIDL_COMMON_MUSIC = 53,
    CSIDL_COMMON_PICTURES = 54,
    CSIDL_COMMON_VIDEO = 55
};

// The icon index of a file by its name alone (the file need not exist): the
// MIME type that the name's extension gives. An empty path, or a name with no
// known extension, gives the unknown-type icon. -1 only when the registry is
// full.
int GetShellIconIndex(const std::string& APath);
// The icon of a file of unknown type.
int GetUnknownIconIndex();
// The generic closed or open folder icon.
int GetFolderIconIndex(bool AOpen);
// The icon of a drive root of the given type.
int GetDriveIconIndex(TDriveType AType);
// The icon of the fixed-drives root ("this computer").
int GetComputerIconIndex();
// The icon of a special folder (its place icon); -1 for a number without one.
int GetSpecialFolderIconIndex(int ACSIDL);
// The icon of the user's home folder.
int GetHomeFolderIconIndex();

// The path of a special folder (XDG user folder, no trailing "/") when the
// folder is configured, exists and is not the home folder itself (a disabled
// XDG folder points at the home folder); empty otherwise, and for numbers
// with no Linux counterpart. Reads the environment and the user-dirs file
// each time; tests point HOME and XDG_CONFIG_HOME at a fixture.
std::string GetSpecialFolderPath(int ACSIDL);

// The display name of a path: for the mount point of a drive with a volume
// label, "label (mount point)"; otherwise the last path element decoded for
// display ("/" for the root). Empty for an empty path. The caller passes the
// mount table it holds (one read serves a whole list of paths).
QString GetShellDisplayName(const std::string& APath, const std::vector<TMountEntry>& ATable);
