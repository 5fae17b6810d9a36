/*
 * Maps the result codes of the delete layer to English text. Codes from the fixed shell table are
 * matched first. Any other code is handed to the system's strerror_r, after the Linux base is
 * removed when the code lies above it.
 */
#include "shell/ShellFileOperation.h"

#include <cstring>

namespace {

struct TErrorText
{
    int Code;
    const char* Text;
};

// The shell's file-operation codes and their fixed texts.
constexpr TErrorText ShellErrorTexts[] = {
    {0x71, "The source and destination files are the same file."},
    {0x72, "Multiple file paths were specified in the source buffer, but only one destination file path."},
    {0x73, "Rename operation was specified but the destination path is a different directory. Use the move "
           "operation instead."},
    {0x74, "The source is a root directory, which cannot be moved or renamed."},
    {0x75, "The operation was cancelled by the user, or silently cancelled if the appropriate flags were "
           "supplied to SHFileOperation."},
    {0x76, "The destination is a subtree of the source."},
    {0x78, "Security settings denied access to the source."},
    {0x79, "The source or destination path exceeded or would exceed MAX_PATH."},
    {0x7A,
     "The operation involved multiple destination paths, which can fail in the case of a move operation."},
    {0x7C, "The path in the source or destination or both was invalid."},
    {0x7D, "The source and destination have the same parent folder."},
    {0x7E, "The destination path is an existing file."},
    {0x80, "The destination path is an existing folder."},
    {0x81, "The name of the file exceeds MAX_PATH."},
    {0x82, "The destination is a read-only CD-ROM, possibly unformatted."},
    {0x83, "The destination is a read-only DVD, possibly unformatted."},
    {0x84, "The destination is a writable CD-ROM, possibly unformatted."},
    {0x85, "The file involved in the operation is too large for the destination media or file system."},
    {0x86, "The source is a read-only CD-ROM, possibly unformatted."},
    {0x87, "The source is a read-only DVD, possibly unformatted."},
    {0x88, "The source is a writable CD-ROM, possibly unformatted."},
    {0xB7, "MAX_PATH was exceeded during the operation."},
    {0x402,
     "An unknown error occurred. This is typically due to an invalid path in the source or destination. "
     "This error does not occur on Windows Vista and later."},
    {0x10000, "An unspecified error occurred on the destination."},
    {0x10074, "Destination is a root directory and cannot be renamed."},
};

// strerror_r in its GNU form (thread-safe, unlike strerror).
std::string SystemMessage(int AErrno)
{
    char buffer[256];
    // The GNU strerror_r may return either the buffer or a static string. Both are copied into the
    // std::string before the buffer goes out of scope.
    return ::strerror_r(AErrno, buffer, sizeof buffer);
}

} // namespace

std::string ShellFileOperationErrorText(int ACode)
{
    // Table codes win, including 0x10000, whose value lies below the Linux base.
    for (const TErrorText& entry : ShellErrorTexts)
        if (entry.Code == ACode)
            return entry.Text;
    // Example: ShellErrorLinuxBase + 2 is strictly above the base and gives SystemMessage(2). The
    // base itself fails the test and falls to the line below.
    if (ACode > ShellErrorLinuxBase)
        return SystemMessage(ACode - ShellErrorLinuxBase);
    return SystemMessage(ACode);
}
