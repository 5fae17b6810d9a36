// GIO first: its headers and Qt's keyword macros do not mix.
#include <gio/gio.h>

#include "shell/ShellFileOperation.h"
#include "shell/Trash.h"

#include <cerrno>

namespace {

// Maps a GIO error to the errno that ShellErrorFromErrno takes: each G_IO_ERROR code listed here
// gets its plain counterpart, and every other code, or any other error domain, becomes EIO.
int ErrnoOfGioError(const GError* AError)
{
    if (AError->domain != G_IO_ERROR)
        return EIO;
    switch (AError->code) {
    case G_IO_ERROR_NOT_FOUND:
        return ENOENT;
    case G_IO_ERROR_EXISTS:
        return EEXIST;
    case G_IO_ERROR_IS_DIRECTORY:
        return EISDIR;
    case G_IO_ERROR_NOT_DIRECTORY:
        return ENOTDIR;
    case G_IO_ERROR_NOT_EMPTY:
        return ENOTEMPTY;
    case G_IO_ERROR_FILENAME_TOO_LONG:
        return ENAMETOOLONG;
    case G_IO_ERROR_INVALID_FILENAME:
        return EINVAL;
    case G_IO_ERROR_PERMISSION_DENIED:
        return EACCES;
    case G_IO_ERROR_NO_SPACE:
        return ENOSPC;
    case G_IO_ERROR_READ_ONLY:
        return EROFS;
    case G_IO_ERROR_BUSY:
        return EBUSY;
    case G_IO_ERROR_TOO_MANY_LINKS:
        return EMLINK;
    case G_IO_ERROR_CANCELLED:
        return ECANCELED;
    default:
        return EIO;
    }
}

} // namespace

// Trashes APath through GIO's g_file_trash, which chooses the trash itself; 0 when the item moved.
int MoveToTrash(const std::string& APath)
{
    GFile* file = g_file_new_for_path(APath.c_str());
    GError* error = nullptr;
    // No cancellable is passed, so once this call begins it runs to its end.
    const gboolean moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved)
        return 0;
    // A file system without a trash gives TrashUnavailable, so the caller can offer to delete for
    // good; for example, G_IO_ERROR_PERMISSION_DENIED becomes ShellErrorFromErrno(EACCES).
    const int code = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)
                         ? TrashUnavailable
                         : ShellErrorFromErrno(ErrnoOfGioError(error));
    // error is set only when g_file_trash failed, so it is freed only on this path.
    g_error_free(error);
    return code;
}
