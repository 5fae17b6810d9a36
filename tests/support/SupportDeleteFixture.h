#pragma once

// Fixtures of the delete tests, made so that a wrong delete cannot harm the
// machine: the tree lives in a temporary folder of its own and is removed
// with std::filesystem::remove_all (which never follows a link) after
// everything mounted in it is detached, never with the code under test; a
// link points at a decoy folder of the fixture holding a canary file, whose
// survival the test asserts.
#include "tests/support/SupportFixtureHome.h"
#include "tests/support/SupportFixtureNotMade.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

// Its root is always a new folder of its own in AParent (/tmp, or the fixture
// home for a tree that HOME points into): the constructor throws when it
// cannot be made (tests/support/SupportFixtureNotMade.h).
class TDeleteFixtureTree
{
public:
    explicit TDeleteFixtureTree(const char* APrefix = "quorvex-delete", const std::string& AParent = "/tmp")
    {
        if (AParent.size() < 2 || AParent.front() != '/')
            throw TFixtureNotMade("no folder to hold " + std::string(APrefix));
        std::string pattern = AParent + "/" + APrefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            FixtureNotMade(pattern);
        FRoot = pattern;
    }
    ~TDeleteFixtureTree()
    {
        for (auto it = FMounts.rbegin(); it != FMounts.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        if (FRoot.size() > 5) { // never "" nor "/"
            std::error_code error;
            std::filesystem::remove_all(FRoot, error);
        }
    }
    TDeleteFixtureTree(const TDeleteFixtureTree&) = delete;
    TDeleteFixtureTree& operator=(const TDeleteFixtureTree&) = delete;

    const std::string& Root() const { return FRoot; }
    std::string Path(const std::string& ARelative) const { return FRoot + "/" + ARelative; }
    std::string File(const std::string& ARelative, const std::string& AContent = "x") const
    {
        std::ofstream(Path(ARelative), std::ios::binary) << AContent;
        return Path(ARelative);
    }
    // Creates the folder and its missing parents.
    std::string Dir(const std::string& ARelative) const
    {
        std::error_code error;
        std::filesystem::create_directories(Path(ARelative), error);
        return Path(ARelative);
    }
    std::string Link(const std::string& ATarget, const std::string& ARelative) const
    {
        EXPECT_EQ(::symlink(ATarget.c_str(), Path(ARelative).c_str()), 0) << ARelative;
        return Path(ARelative);
    }
    // The decoy folder ARelative with a canary file: the target of every link.
    std::string Decoy(const std::string& ARelative = "decoy")
    {
        const std::string decoy = Dir(ARelative);
        File(ARelative + "/canary", "alive");
        FCanaries.push_back(decoy + "/canary");
        return decoy;
    }
    // Every canary of this fixture is still there.
    bool CanariesAlive() const
    {
        struct stat st;
        for (const std::string& canary : FCanaries)
            if (::lstat(canary.c_str(), &st) != 0)
                return false;
        return !FCanaries.empty();
    }
    // A mount on ARelative (a bind of ASource, or a tmpfs when ASource is
    // empty); false where this machine does not let us mount.
    bool Mount(const std::string& ARelative, const std::string& ASource = std::string())
    {
        const std::string target = Path(ARelative);
        const int done = ASource.empty()
                             ? ::mount("quorvex-test", target.c_str(), "tmpfs", 0, "size=1m")
                             : ::mount(ASource.c_str(), target.c_str(), nullptr, MS_BIND, nullptr);
        if (done != 0)
            return false;
        FMounts.push_back(target);
        return true;
    }

private:
    std::string FRoot;
    std::vector<std::string> FCanaries;
    std::vector<std::string> FMounts;
};

inline bool PathExists(const std::string& APath)
{
    struct stat st;
    return ::lstat(APath.c_str(), &st) == 0;
}

// In a child process run as root: becomes the unprivileged user "nobody";
// true when this process is not root (any more).
inline bool DropRootForNobody()
{
    if (::geteuid() != 0)
        return true;
    const passwd* nobody = ::getpwnam("nobody");
    return nobody && ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 &&
           ::setuid(nobody->pw_uid) == 0 && ::geteuid() != 0;
}

// Runs ABody in a forked child that has dropped root for the unprivileged
// user "nobody" first (when running as root), so that a wrong answer of the
// delete given a real system path cannot remove anything of the machine's.
// The child's exit status is ABody's result: true passes. False when the
// child could not run or failed.
template <class TBody> bool RunAsUnprivilegedChild(TBody ABody)
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (!DropRootForNobody())
            ::_exit(3);
        ::_exit(ABody() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// How a child of RunInReadOnlySystemChild ended.
enum class TReadOnlyChildOutcome
{
    Passed,
    Failed,
    NotPermitted, // no private mount namespace here: nothing ran
    NotProtected, // a write still went through: nothing ran
    RootKept,     // root could not be dropped (a user namespace that maps no "nobody"): nothing ran
};

// Makes every mount this process sees read-only, in a mount namespace of its
// own (and a user namespace of its own when not root): the machine's own
// mounts stay as they are. False when this is not permitted here.
inline bool MakeEverythingReadOnlyInPrivateNamespace()
{
    const int flags = ::geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
    if (::unshare(flags) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    std::vector<std::string> mounts = MountPointsBelow("");
    mounts.push_back("/");
    for (const std::string& mount : mounts) {
        struct statvfs fs;
        if (::statvfs(mount.c_str(), &fs) != 0)
            return false;
        // The flags a mount is locked with stay; read-only is added.
        unsigned long keep = 0;
        for (const auto& [from, to] : {std::pair{ST_NOSUID, MS_NOSUID}, {ST_NODEV, MS_NODEV},
                                       {ST_NOEXEC, MS_NOEXEC}, {ST_NOATIME, MS_NOATIME},
                                       {ST_NODIRATIME, MS_NODIRATIME}, {ST_RELATIME, MS_RELATIME}})
            if (fs.f_flag & from)
                keep |= to;
        if (::mount(nullptr, mount.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | keep, nullptr) != 0)
            return false;
    }
    return true;
}

// Runs ABody in a forked child in which every mount is read-only (see
// MakeEverythingReadOnlyInPrivateNamespace) and which, when started as
// root, has dropped root for "nobody" as well: for a test that hands the
// delete a real system path, so that no fault of the code can remove
// anything. The body never runs without that protection.
template <class TBody> TReadOnlyChildOutcome RunInReadOnlySystemChild(TBody ABody)
{
    enum : int
    {
        Passed = 0,
        Failed = 1,
        NotPermitted = 2,
        NotProtected = 3,
        RootKept = 4
    };
    const pid_t pid = ::fork();
    if (pid < 0)
        return TReadOnlyChildOutcome::NotPermitted;
    if (pid == 0) {
        if (!MakeEverythingReadOnlyInPrivateNamespace())
            ::_exit(NotPermitted);
        char probe[] = "/tmp/quorvex-read-only-probe-XXXXXX";
        if (::mkdtemp(probe) != nullptr) {
            ::rmdir(probe);
            ::_exit(NotProtected);
        }
        if (errno != EROFS)
            ::_exit(NotProtected);
        if (!DropRootForNobody())
            ::_exit(RootKept);
        ::_exit(ABody() ? Passed : Failed);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return TReadOnlyChildOutcome::Failed;
    switch (WEXITSTATUS(status)) {
    case Passed:
        return TReadOnlyChildOutcome::Passed;
    case NotPermitted:
        return TReadOnlyChildOutcome::NotPermitted;
    case NotProtected:
        return TReadOnlyChildOutcome::NotProtected;
    case RootKept:
        return TReadOnlyChildOutcome::RootKept;
    default:
        return TReadOnlyChildOutcome::Failed;
    }
}

// How a test run again by RunThisTestInUserAndMountNamespace ended.
enum class TNamespaceRunOutcome
{
    Passed,
    Failed,
    Skipped,      // the test itself skipped in there
    NotPermitted, // no user and mount namespace of its own here: nothing ran
};

// Runs the running test again, alone, in a child process of this test
// program that has a user namespace of its own (whose root is the running
// user, and nothing more) and a mount namespace of its own: there an
// unprivileged user may mount, and nothing mounted reaches the machine's
// mounts. The child's output goes to AOutput. For a test that mounts, run by
// a user who is not root: in the child it runs as root of its namespace.
inline TNamespaceRunOutcome RunThisTestInUserAndMountNamespace(std::string& AOutput)
{
    constexpr int NotPermittedCode = 77;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr)
        return TNamespaceRunOutcome::Failed;
    // Everything the child needs is made before the fork: after it, only
    // system calls run until the program starts again.
    std::string program = "/proc/self/exe";
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char* const arguments[] = {program.data(), filter.data(), nullptr};
    const std::string userMap = "0 " + std::to_string(::getuid()) + " 1\n";
    const std::string groupMap = "0 " + std::to_string(::getgid()) + " 1\n";
    const auto writeFile = [](const char* APath, const std::string& AText) {
        const int fd = ::open(APath, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, AText.data(), AText.size()) == ssize_t(AText.size());
        return ::close(fd) == 0 && written;
    };
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return TNamespaceRunOutcome::NotPermitted;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(output[0]);
        ::close(output[1]);
        return TNamespaceRunOutcome::NotPermitted;
    }
    if (pid == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map", userMap) || !writeFile("/proc/self/gid_map", groupMap) ||
            ::geteuid() != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(NotPermittedCode);
        ::execv(program.c_str(), arguments);
        ::_exit(NotPermittedCode);
    }
    ::close(output[1]);
    AOutput.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(output[0], buffer, sizeof buffer);
        if (got > 0)
            AOutput.append(buffer, size_t(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(output[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return TNamespaceRunOutcome::Failed;
    if (WEXITSTATUS(status) == NotPermittedCode)
        return TNamespaceRunOutcome::NotPermitted;
    if (WEXITSTATUS(status) != 0)
        return TNamespaceRunOutcome::Failed;
    if (AOutput.find("[  SKIPPED ] 1 test") != std::string::npos)
        return TNamespaceRunOutcome::Skipped;
    return AOutput.find("[  PASSED  ] 1 test") != std::string::npos ? TNamespaceRunOutcome::Passed
                                                                    : TNamespaceRunOutcome::Failed;
}
