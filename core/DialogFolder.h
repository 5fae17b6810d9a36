#pragma once

#include "core/MountTable.h"

#include <initializer_list>
#include <string>
#include <vector>

// Where a file dialog may open. A remembered folder can have gone, have become
// a file, or lie on a pseudo file system (proc, sysfs, devtmpfs, ...), whose
// entries a dialog must never touch: listing /proc and looking at its files
// can block for good.

// True when Path is an existing folder (links followed) whose file system, by
// Table, is not a pseudo file system.
bool IsUsableDialogFolder(const std::string& Path, const std::vector<TMountEntry>& Table);

// The first candidate that is usable by the current mount table; "/" when none is.
std::string FirstUsableDialogFolder(std::initializer_list<std::string> Candidates);
