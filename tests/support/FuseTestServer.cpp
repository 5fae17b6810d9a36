// A tiny FUSE file system for tests of code that must not wait on a file
// system that stops answering (a network mount whose server is gone).
//
//   quorvex_fuse_test_server MOUNTPOINT HANGFILE [SUBTYPE] [--hold-creations HOLDFILE]
//
// Serves a fixed read-only tree:
//   /folder/            a folder
//   /folder/inner.txt   a file of 5 bytes
//   /folder/sub/        an empty folder
//   /file.txt           a file of 12 bytes
//   /data?/             a folder whose name holds a wildcard
// While HANGFILE exists, every request blocks in its handler and gets no
// answer; once HANGFILE is removed the blocked requests answer. Each request
// held so appends a line "OPERATION PATH THREAD" (e.g. "opendir / 4711", the
// thread id of the caller) to HANGFILE.held, so that a test can tell which
// call of which of its threads waits in the mount. The file
// system is mounted with the type "fuse.SUBTYPE" (default "sshfs", so that
// the program sees a remote drive).
//
// With --hold-creations the file system is writable: files can be made in
// its folders (kept in memory), written, renamed and removed. While HOLDFILE
// exists, every file creation blocks (noted in HANGFILE.held as "create
// PATH THREAD") while lookups and everything else answer; each finished
// create, rename and unlink appends "OPERATION PATH" to HOLDFILE.done.
//
// The process runs in the foreground and multi-threaded until it is
// unmounted or gets SIGTERM/SIGINT; it gets SIGTERM when the test process
// that started it dies, so that a crashed or killed test leaves no mount.
// tests/support/SupportFuseServer.h starts it, mounts it and takes it down
// again.
#define FUSE_USE_VERSION 31

#include <fuse.h>
#include <fuse_lowlevel.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

std::string HangFile;
std::string HeldLog; // HangFile + ".held"

struct TEntry
{
    const char* Path;
    bool Folder;
    const char* Content;
};

constexpr TEntry Entries[] = {
    {"/", true, nullptr},
    {"/folder", true, nullptr},
    {"/folder/inner.txt", false, "inner"},
    {"/folder/sub", true, nullptr},
    {"/file.txt", false, "hello world\n"},
    {"/data?", true, nullptr},
};

bool Hanging()
{
    return ::access(HangFile.c_str(), F_OK) == 0;
}

// Notes a request that is held: one line, written at once (O_APPEND keeps
// the lines of concurrent requests whole).
void NoteHeld(const char* AOperation, const char* APath)
{
    const fuse_context* context = fuse_get_context();
    const std::string line = std::string(AOperation) + " " + APath + " " +
                             std::to_string(context != nullptr ? context->pid : 0) + "\n";
    const int fd = ::open(HeldLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

// The server is asked to end (SIGTERM, SIGINT): held requests are answered,
// so that it can unmount.
bool Ending()
{
    const fuse_context* context = fuse_get_context();
    return context != nullptr && context->fuse != nullptr && fuse_session_exited(fuse_get_session(context->fuse));
}

// Blocks for as long as the hang file exists: the kernel's request stays
// unanswered, and so does the caller's system call.
void WaitWhileHanging(const char* AOperation, const char* APath)
{
    if (!Hanging())
        return;
    NoteHeld(AOperation, APath);
    while (Hanging() && !Ending()) {
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

const TEntry* Find(const char* APath)
{
    for (const TEntry& entry : Entries)
        if (std::strcmp(entry.Path, APath) == 0)
            return &entry;
    return nullptr;
}

std::string_view ParentOf(std::string_view APath)
{
    const size_t slash = APath.rfind('/');
    return slash == 0 ? std::string_view("/") : APath.substr(0, slash);
}

// --- Held creations: a writable tree whose file creations wait ---

std::string HoldFile; // empty: read-only, nothing held
std::string DoneLog;  // HoldFile + ".done"
std::mutex MadeLock;
std::map<std::string, std::string> Made; // path -> content, under MadeLock

void NoteDone(const std::string& ALine)
{
    const int fd = ::open(DoneLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string line = ALine + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

bool IsFolder(const std::string& APath)
{
    const TEntry* entry = Find(APath.c_str());
    return entry != nullptr && entry->Folder;
}

int Create(const char* APath, mode_t, fuse_file_info*)
{
    WaitWhileHanging("create", APath);
    if (::access(HoldFile.c_str(), F_OK) == 0) {
        NoteHeld("create", APath);
        while (::access(HoldFile.c_str(), F_OK) == 0 && !Ending()) {
            const timespec pause{0, 10 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }
    if (Find(APath) || !IsFolder(std::string(ParentOf(APath))))
        return Find(APath) ? -EEXIST : -ENOENT;
    {
        std::lock_guard lock(MadeLock);
        if (!Made.emplace(APath, std::string()).second)
            return -EEXIST;
    }
    NoteDone(std::string("create ") + APath);
    return 0;
}

int MadeAttr(const char* APath, struct stat* AStat)
{
    std::lock_guard lock(MadeLock);
    const auto it = Made.find(APath);
    if (it == Made.end())
        return -ENOENT;
    std::memset(AStat, 0, sizeof *AStat);
    AStat->st_mode = S_IFREG | 0644;
    AStat->st_nlink = 1;
    AStat->st_size = static_cast<off_t>(it->second.size());
    AStat->st_mtime = 1700000000;
    return 0;
}

int WriteMade(const char* APath, const char* ABuffer, size_t ASize, off_t AOffset, fuse_file_info*)
{
    WaitWhileHanging("write", APath);
    std::lock_guard lock(MadeLock);
    const auto it = Made.find(APath);
    if (it == Made.end())
        return -EACCES;
    if (it->second.size() < static_cast<size_t>(AOffset) + ASize)
        it->second.resize(static_cast<size_t>(AOffset) + ASize);
    it->second.replace(static_cast<size_t>(AOffset), ASize, ABuffer, ASize);
    return static_cast<int>(ASize);
}

int Truncate(const char* APath, off_t ASize, fuse_file_info*)
{
    WaitWhileHanging("truncate", APath);
    std::lock_guard lock(MadeLock);
    const auto it = Made.find(APath);
    if (it == Made.end())
        return -EACCES;
    it->second.resize(static_cast<size_t>(ASize));
    return 0;
}

int Rename(const char* AFrom, const char* ATo, unsigned int)
{
    WaitWhileHanging("rename", AFrom);
    {
        std::lock_guard lock(MadeLock);
        const auto it = Made.find(AFrom);
        if (it == Made.end() || Find(ATo) || !IsFolder(std::string(ParentOf(ATo))))
            return -EACCES;
        std::string content = std::move(it->second);
        Made.erase(it);
        Made[ATo] = std::move(content);
    }
    NoteDone(std::string("rename ") + AFrom + " " + ATo);
    return 0;
}

int Unlink(const char* APath)
{
    WaitWhileHanging("unlink", APath);
    {
        std::lock_guard lock(MadeLock);
        if (Made.erase(APath) == 0)
            return -EACCES;
    }
    NoteDone(std::string("unlink ") + APath);
    return 0;
}

int Chmod(const char* APath, mode_t, fuse_file_info*)
{
    WaitWhileHanging("chmod", APath);
    std::lock_guard lock(MadeLock);
    return Made.count(APath) ? 0 : -EACCES;
}

int Fsync(const char* APath, int, fuse_file_info*)
{
    WaitWhileHanging("fsync", APath);
    return 0;
}

int GetAttr(const char* APath, struct stat* AStat, fuse_file_info*)
{
    WaitWhileHanging("getattr", APath);
    const TEntry* entry = Find(APath);
    if (!entry)
        return HoldFile.empty() ? -ENOENT : MadeAttr(APath, AStat);
    std::memset(AStat, 0, sizeof *AStat);
    AStat->st_mode = entry->Folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    AStat->st_nlink = entry->Folder ? 2 : 1;
    AStat->st_size = entry->Content ? static_cast<off_t>(std::strlen(entry->Content)) : 0;
    AStat->st_mtime = 1700000000; // a fixed time stamp
    return 0;
}

int ReadDir(const char* APath, void* ABuffer, fuse_fill_dir_t AFill, off_t, fuse_file_info*,
            fuse_readdir_flags)
{
    WaitWhileHanging("readdir", APath);
    const TEntry* folder = Find(APath);
    if (!folder)
        return -ENOENT;
    if (!folder->Folder)
        return -ENOTDIR;
    AFill(ABuffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    AFill(ABuffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const TEntry& entry : Entries) {
        const std::string_view path = entry.Path;
        if (path == "/" || ParentOf(path) != APath)
            continue;
        const std::string name(path.substr(path.rfind('/') + 1));
        AFill(ABuffer, name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    std::lock_guard lock(MadeLock);
    for (const auto& [path, content] : Made) {
        if (ParentOf(path) != APath)
            continue;
        const std::string name = path.substr(path.rfind('/') + 1);
        AFill(ABuffer, name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    return 0;
}

int Open(const char* APath, fuse_file_info* AInfo)
{
    WaitWhileHanging("open", APath);
    const TEntry* entry = Find(APath);
    if (!entry) {
        std::lock_guard lock(MadeLock);
        return Made.count(APath) ? 0 : -ENOENT;
    }
    if (entry->Folder)
        return -EISDIR;
    if ((AInfo->flags & O_ACCMODE) != O_RDONLY)
        return -EACCES;
    return 0;
}

int Read(const char* APath, char* ABuffer, size_t ASize, off_t AOffset, fuse_file_info*)
{
    WaitWhileHanging("read", APath);
    const TEntry* entry = Find(APath);
    std::unique_lock lock(MadeLock);
    const auto made = Made.find(APath);
    if ((!entry || !entry->Content) && made == Made.end())
        return -ENOENT;
    const std::string_view content =
        entry && entry->Content ? std::string_view(entry->Content) : std::string_view(made->second);
    const size_t length = content.size();
    if (AOffset < 0 || static_cast<size_t>(AOffset) >= length)
        return 0;
    const size_t count = std::min(ASize, length - static_cast<size_t>(AOffset));
    std::memcpy(ABuffer, content.data() + AOffset, count);
    return static_cast<int>(count);
}

int OpenDir(const char* APath, fuse_file_info*)
{
    WaitWhileHanging("opendir", APath);
    const TEntry* entry = Find(APath);
    if (!entry)
        return -ENOENT;
    return entry->Folder ? 0 : -ENOTDIR;
}

int StatFs(const char* APath, struct statvfs* AStat)
{
    WaitWhileHanging("statfs", APath);
    std::memset(AStat, 0, sizeof *AStat);
    AStat->f_bsize = 4096;
    AStat->f_frsize = 4096;
    AStat->f_blocks = 1000;
    AStat->f_bfree = 500;
    AStat->f_bavail = 400;
    AStat->f_namemax = 255;
    return 0;
}

int Access(const char* APath, int)
{
    WaitWhileHanging("access", APath);
    if (Find(APath))
        return 0;
    std::lock_guard lock(MadeLock);
    return Made.count(APath) ? 0 : -ENOENT;
}

// Nothing is cached in the kernel: every stat or lookup asks the server, so
// a hang shows at once.
void* Init(fuse_conn_info*, fuse_config* AConfig)
{
    AConfig->entry_timeout = 0;
    AConfig->attr_timeout = 0;
    AConfig->negative_timeout = 0;
    AConfig->use_ino = 0;
    return nullptr;
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<char*> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hold-creations") == 0 && i + 1 < argc)
            HoldFile = argv[++i];
        else
            positional.push_back(argv[i]);
    }
    if (positional.size() < 2) {
        std::fprintf(stderr, "usage: %s MOUNTPOINT HANGFILE [SUBTYPE] [--hold-creations HOLDFILE]\n",
                     argv[0]);
        return 2;
    }
    HangFile = positional[1];
    HeldLog = HangFile + ".held";
    DoneLog = HoldFile + ".done";
    // The test that started this server dies (crash, ctest's timeout): the
    // server ends too, which unmounts.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const std::string subtype = positional.size() > 2 ? positional[2] : "sshfs";
    // Every held request keeps one of the server's threads: far more than the
    // default ten, so that the program's threads asking again and again
    // (a drive list polling the mount) never leave a later request unread.
    const std::string options =
        "fsname=quorvex-test,subtype=" + subtype + (HoldFile.empty() ? ",ro" : "") + ",max_threads=1000";

    fuse_operations operations{};
    operations.init = Init;
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.read = Read;
    operations.opendir = OpenDir;
    operations.statfs = StatFs;
    operations.access = Access;
    if (!HoldFile.empty()) {
        operations.create = Create;
        operations.write = WriteMade;
        operations.truncate = Truncate;
        operations.rename = Rename;
        operations.unlink = Unlink;
        operations.chmod = Chmod;
        operations.fsync = Fsync;
    }

    // Foreground, multi-threaded, with the caller's mount point.
    std::vector<char*> args = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-o"),
                               const_cast<char*>(options.c_str()), positional[0]};
    return fuse_main(static_cast<int>(args.size()), args.data(), &operations, nullptr);
}
