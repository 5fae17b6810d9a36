#include "controls/PathBarFolders.h"

#include "core/GnuGettext.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> SplitComponents(const std::string& APath)
{
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t i = 0; i <= APath.size(); ++i)
        if (i == APath.size() || APath[i] == '/') {
            if (i > start)
                names.push_back(APath.substr(start, i - start));
            start = i + 1;
        }
    return names;
}

struct TDirCloser
{
    void operator()(DIR* ADir) const { closedir(ADir); }
};

} // namespace

QString PathBarHomeLabel()
{
    return _("Home");
}

std::vector<std::string> PathBarPartsOfFolder(const std::string& AFolder, const QString& AHomeLabel)
{
    std::vector<std::string> parts{AHomeLabel.toStdString()};
    if (AFolder.empty())
        return parts;
    parts.push_back("/");
    for (std::string& name : SplitComponents(AFolder))
        parts.push_back(std::move(name));
    return parts;
}

std::string PathBarFolderOfPart(const std::vector<std::string>& AParts, int AIndex)
{
    if (AIndex < 1 || AIndex >= int(AParts.size()))
        return {};
    std::string folder = "/";
    for (int i = 2; i <= AIndex; ++i) {
        if (i > 2)
            folder += '/';
        folder += AParts[size_t(i)];
    }
    return folder;
}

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
