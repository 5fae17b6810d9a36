#include "shell/SubFolders.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TDirCloser
{
    void operator()(DIR* ADir) const { closedir(ADir); }
};

} // namespace

std::vector<TSubFolderEntry> ListSubFolders(const std::string& AFolder, int& AError)
{
    AError = 0;
    std::vector<TSubFolderEntry> folders;
    const int fd = open(AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        AError = errno;
        return folders;
    }
    std::unique_ptr<DIR, TDirCloser> dir(fdopendir(fd));
    if (!dir) {
        AError = errno;
        close(fd);
        return folders;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (!entry) {
            AError = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        unsigned char type = entry->d_type;
        struct stat info
        {
        };
        if (type == DT_UNKNOWN) {
            if (fstatat(dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // vanished meanwhile
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        }
        if (type == DT_DIR)
            folders.push_back({name, false});
        else if (type == DT_LNK && fstatat(dirfd(dir.get()), entry->d_name, &info, 0) == 0 &&
                 S_ISDIR(info.st_mode))
            folders.push_back({name, true});
    }
    return folders;
}
