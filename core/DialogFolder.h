#pragma once

#include "core/MountTable.h"

#include <string>
#include <vector>

// Where a file dialog may open. A remembered folder can have gone, have become
// a file, or lie on a pseudo file system (proc, sysfs, devtmpfs, ...), whose
// entries a dialog must never touch: listing /proc and looking at its files
// can block for good.

// True when Path is an existing folder (links followed) whose file system, by
// Table, is not a pseudo file system. It may block as long as the file
// system does: the GUI thread asks a worker (TFolderTree).
bool IsUsableDialogFolder(const std::string& Path, const std::vector<TMountEntry>& Table);
