#pragma once

#include <string>

// Moves one item to the desktop's trash (the freedesktop trash through GIO),
// by its path bytes: names that are not UTF-8, with a newline or a "%" keep
// every byte, and a link goes itself, its target stays.
//
// Threads: any thread; nothing shared.

// Returned when the item's file system has no trash: the caller asks
// whether to delete it for good instead.
inline constexpr int TrashUnavailable = -1;

// 0 on success, TrashUnavailable, or ShellErrorFromErrno of the failure.
int MoveToTrash(const std::string& APath);
