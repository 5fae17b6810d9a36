/*
 * Lists the subfolders of a folder, symbolic links that resolve to folders included and marked,
 * and sorts such a list for display. ListSubFolders reads the directory with readdir and reports
 * errno through AError, keeping the entries read before an error; SortSubFolders orders by locale
 * collation.
 */
#include "shell/SubFolders.h"

#include <QCollator>
#include <QFile>
#include <algorithm>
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
        // fdopendir failed and so did not take the descriptor; it is closed here.
        close(fd);
        return folders;
    }
    for (;;) {
        // Cleared before each readdir because a null result means either the end of the directory,
        // with errno left 0 so AError stays 0, or a read error.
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
        // Some file systems leave d_type unset; fstatat without following links then decides, so
        // links are still told apart from folders.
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

void SortSubFolders(std::vector<TSubFolderEntry>& AFolders, const QLocale& ALocale)
{
    QCollator collator(ALocale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QString, TSubFolderEntry>> shown;
    shown.reserve(AFolders.size());
    for (TSubFolderEntry& folder : AFolders)
        shown.emplace_back(QFile::decodeName(QByteArray::fromStdString(folder.Name)), std::move(folder));
    std::sort(shown.begin(), shown.end(), [&collator](const auto& A, const auto& B) {
        const int order = collator.compare(A.first, B.first);
        // Names equal under case-insensitive collation fall back to byte order, e.g. "A" before
        // "a", so the result does not depend on the input order.
        return order != 0 ? order < 0 : A.second.Name < B.second.Name;
    });
    for (size_t i = 0; i < shown.size(); ++i)
        AFolders[i] = std::move(shown[i].second);
}
