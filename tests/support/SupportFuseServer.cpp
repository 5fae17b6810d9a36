/*
 * Runs the FUSE test server as a child process and steers it through files in a temporary folder:
 * while the hang file exists the server does not answer, and while the hold file exists file
 * creations are held. Start spawns the server with its output in server.log and polls
 * /proc/self/mountinfo until the mount appears. Hang may add a watchdog thread that removes the
 * hang file after a limit. Stop answers, ends the child, unmounts and deletes the folder.
 */
#include "SupportFuseServer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool IsMounted(const std::string& AMountPoint)
{
    // Field 5 of a mountinfo line is the mount point (octal escapes aside;
    // ours has none).
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string field;
        // Reads at most five fields. The variable field is left holding the fifth, or the last one
        // read when the line is shorter; e.g. in "36 35 0:40 / /tmp/x/mnt rw" it ends as
        // "/tmp/x/mnt".
        for (int i = 0; i < 5 && fields >> field; ++i) {
        }
        if (field == AMountPoint)
            return true;
    }
    return false;
}

std::string ReadText(const std::string& APath)
{
    std::ifstream file(APath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Waits up to ATimeout for the child to end; true when it has (and is reaped).
bool WaitForExit(pid_t APid, std::chrono::milliseconds ATimeout)
{
    const auto end = std::chrono::steady_clock::now() + ATimeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(APid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, for instance because it was
        // already reaped, so it counts as ended.
        if (done == APid || (done < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

std::vector<THeldRequest> ReadHeldRequests(const std::string& AHeldLog)
{
    std::vector<THeldRequest> requests;
    std::ifstream log(AHeldLog);
    std::string line;
    // "OPERATION PATH THREAD"; the path may hold blanks, the others do not.
    while (std::getline(log, line)) {
        const size_t first = line.find(' ');
        const size_t last = line.rfind(' ');
        // Needs two distinct blanks, so a line with none or one is skipped. E.g. "lookup /a b
        // 4711" splits at its first and last blank into "lookup", "/a b" and 4711.
        if (first == std::string::npos || last <= first)
            continue;
        THeldRequest request;
        request.Operation = line.substr(0, first);
        request.Path = line.substr(first + 1, last - first - 1);
        request.Thread = static_cast<pid_t>(std::atol(line.c_str() + last + 1));
        requests.push_back(std::move(request));
    }
    return requests;
}

TFuseServer::~TFuseServer()
{
    Stop();
}

bool TFuseServer::Start(std::string& AWhy)
{
    return Start(AWhy, {});
}

bool TFuseServer::StartHoldingCreations(std::string& AWhy)
{
    return Start(AWhy, {"--hold-creations"});
}

void TFuseServer::ReleaseCreations()
{
    // Removing the hold file lets the held creations go on. Before StartHoldingCreations the path
    // is empty and nothing is removed.
    if (!FHoldFile.empty())
        ::unlink(FHoldFile.c_str());
}

bool TFuseServer::CreationsHeld() const
{
    return !FHoldFile.empty() && ::access(FHoldFile.c_str(), F_OK) == 0;
}

std::vector<std::string> TFuseServer::FinishedChanges() const
{
    std::vector<std::string> changes;
    if (FHoldFile.empty())
        return changes;
    std::ifstream log(FHoldFile + ".done");
    std::string line;
    while (std::getline(log, line))
        changes.push_back(line);
    return changes;
}

bool TFuseServer::Start(std::string& AWhy, const std::vector<std::string>& AOptions)
{
#ifndef QUORVEX_FUSE_TEST_SERVER
    AWhy = "the test server was not built (libfuse3 missing)";
    return false;
#else
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        AWhy = std::string("/dev/fuse: ") + std::strerror(errno);
        return false;
    }
    char folder[] = "/tmp/quorvex-fuse-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        AWhy = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    FFolder = folder;
    FMountPoint = FFolder + "/mnt";
    // Only the path is set here; the file itself is not made, so the server starts out answering.
    FHangFile = FFolder + "/hang";
    ::mkdir(FMountPoint.c_str(), 0755);
    const std::string log = FFolder + "/server.log";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::string program = QUORVEX_FUSE_TEST_SERVER;
    std::vector<char*> argv = {program.data(), FMountPoint.data(), FHangFile.data()};
    std::vector<std::string> options = AOptions;
    if (!options.empty() && options.front() == "--hold-creations") {
        FHoldFile = FFolder + "/hold-creations";
        // The hold file exists before the spawn, so creations are held from the server's first
        // request on. Its path is passed right after the flag.
        std::ofstream(FHoldFile).put('x');
        options.push_back(FHoldFile);
    }
    for (std::string& option : options)
        argv.push_back(option.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // No child exists, so FPid is cleared before Stop can signal anything. posix_spawn returns
        // its error number rather than setting errno.
        FPid = -1;
        AWhy = program + ": " + std::strerror(spawned);
        Stop();
        return false;
    }
    // Mounted within a few seconds, or the server has given up (no
    // permission to mount here).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!IsMounted(FMountPoint)) {
        int status = 0;
        if (::waitpid(FPid, &status, WNOHANG) == FPid) {
            // The child is already reaped, so Stop must not signal it or wait for it.
            FPid = -1;
            AWhy = "the server ended without mounting: " + ReadText(log);
            Stop();
            return false;
        }
        if (std::chrono::steady_clock::now() >= end) {
            AWhy = "not mounted after 10 s: " + ReadText(log);
            Stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
#endif
}

void TFuseServer::Hang(std::chrono::milliseconds AMaxHang)
{
    // Ends any running watchdog first, because assigning to a std::thread that is still joinable
    // would call std::terminate.
    StopWatchdog();
    std::ofstream(FHangFile).put('x');
    if (AMaxHang.count() <= 0)
        return;
    std::lock_guard lock(FLock);
    FWatchdogStop = false;
    FWatchdog = std::thread([this, AMaxHang] {
        std::unique_lock lock(FLock);
        // wait_for with a predicate returns false only when the limit passed without a stop. E.g.
        // Hang(2000ms) removes the hang file after about two seconds unless Answer or Stop comes
        // first.
        if (!FWake.wait_for(lock, AMaxHang, [this] { return FWatchdogStop; }))
            ::unlink(FHangFile.c_str());
    });
}

void TFuseServer::Answer()
{
    StopWatchdog();
    if (!FHangFile.empty())
        ::unlink(FHangFile.c_str());
}

bool TFuseServer::Hanging() const
{
    return !FHangFile.empty() && ::access(FHangFile.c_str(), F_OK) == 0;
}

void TFuseServer::StopWatchdog()
{
    {
        std::lock_guard lock(FLock);
        // Set under the lock so the watchdog cannot test its predicate between the change and the
        // notify and then sleep out its whole limit.
        FWatchdogStop = true;
    }
    FWake.notify_all();
    if (FWatchdog.joinable())
        FWatchdog.join();
}

void TFuseServer::Stop()
{
    Answer();
    ReleaseCreations();
    if (FPid > 0) {
        // A clean end unmounts; a server that does not go is killed, which
        // ends its connection: every request still waiting fails at once.
        ::kill(FPid, SIGTERM);
        if (!WaitForExit(FPid, std::chrono::seconds(3))) {
            ::kill(FPid, SIGKILL);
            WaitForExit(FPid, std::chrono::seconds(10));
        }
        FPid = -1;
    }
    if (!FMountPoint.empty() && IsMounted(FMountPoint)) {
        // MNT_DETACH unmounts lazily even while files on the mount are busy. When that call is
        // refused, for instance without the right to unmount, fusermount3 -uz is tried.
        if (::umount2(FMountPoint.c_str(), MNT_DETACH) != 0) {
            const std::string command = "fusermount3 -uz '" + FMountPoint + "' 2>/dev/null";
            [[maybe_unused]] const int rc = std::system(command.c_str());
        }
    }
    // Never removed while still mounted: the walk would go into the mount.
    if (!FFolder.empty() && !IsMounted(FMountPoint)) {
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
    }
    // Cleared so that a second Stop, such as the destructor's after TearDown, finds nothing left
    // to do.
    FFolder.clear();
    FMountPoint.clear();
    FHangFile.clear();
    FHoldFile.clear();
}
