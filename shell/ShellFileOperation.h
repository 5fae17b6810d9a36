#pragma once

#include <string>
#include <vector>

// Result codes of the delete layer and their texts.
//
// 0 is success. A Linux failure is ShellErrorLinuxBase + errno, a range of its
// own, so that it never meets the codes of the shell table below, whose texts
// stay as they are. Every routine here is stateless and runs on any thread.

inline constexpr int ShellErrorLinuxBase = 0x20000;
// The code of a Linux failure.
inline constexpr int ShellErrorFromErrno(int AErrno)
{
    return ShellErrorLinuxBase + AErrno;
}

// The operation a file operation carries out; only delete is offered.
inline constexpr int FO_DELETE = 3;
// Delete to the trash instead of for good.
inline constexpr unsigned FOF_ALLOWUNDO = 0x40;

// The text of a result code: the fixed English texts of the shell table; for
// ShellErrorLinuxBase + errno and for every other code the system's message.
// Not translated.
std::string ShellFileOperationErrorText(int ACode);
