#include "tests/support/SupportFixtureHome.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const InheritedHomeVariable = "QUORVEX_TEST_HOME";

std::string& HomeFolder()
{
    static std::string folder;
    return folder;
}

// The process that made the home; 0 when it was inherited.
pid_t& MakerPid()
{
    static pid_t pid = 0;
    return pid;
}

// A mount point as /proc/self/mountinfo writes it: space, tab, newline and
// backslash as octal escapes.
std::string Unescaped(const std::string& AField)
{
    std::string text;
    for (size_t i = 0; i < AField.size(); ++i) {
        if (AField[i] == '\\' && i + 3 < AField.size()) {
            text += static_cast<char>(std::stoi(AField.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            text += AField[i];
        }
    }
    return text;
}

} // namespace

std::vector<std::string> MountPointsBelow(const std::string& AFolder)
{
    std::vector<std::string> mounts;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        const std::string point = Unescaped(mountPoint);
        if (point.size() > AFolder.size() + 1 && point.compare(0, AFolder.size() + 1, AFolder + "/") == 0)
            mounts.push_back(point);
    }
    std::sort(mounts.begin(), mounts.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return mounts;
}

bool UseFixtureHome()
{
    std::string& folder = HomeFolder();
    if (!folder.empty())
        return true;
    const char* inherited = std::getenv(InheritedHomeVariable);
    struct stat st;
    if (inherited && *inherited == '/' && ::lstat(inherited, &st) == 0 && S_ISDIR(st.st_mode)) {
        folder = inherited;
        return true;
    }
    std::string pattern = "/tmp/quorvex-home-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return false;
    const std::pair<const char*, const char*> folders[] = {{"XDG_CONFIG_HOME", "/.config"},
                                                           {"XDG_DATA_HOME", "/.local/share"},
                                                           {"XDG_CACHE_HOME", "/.cache"},
                                                           {"XDG_STATE_HOME", "/.local/state"}};
    std::error_code error;
    for (const auto& [variable, relative] : folders)
        if (!std::filesystem::create_directories(pattern + relative, error) || error) {
            std::filesystem::remove_all(pattern, error);
            return false;
        }
    // Qt's runtime folder must be private, or Qt makes one of its own in /tmp.
    const std::string runtime = pattern + "/.runtime";
    if (::mkdir(runtime.c_str(), 0700) != 0) {
        std::filesystem::remove_all(pattern, error);
        return false;
    }
    // Temporary folders (Qt's and the fixtures') go inside too, so that a
    // test program that ends with _exit still leaves nothing in /tmp.
    const std::string temporary = pattern + "/.tmp";
    if (::mkdir(temporary.c_str(), 0700) != 0) {
        std::filesystem::remove_all(pattern, error);
        return false;
    }
    for (const auto& [variable, relative] : folders)
        ::setenv(variable, (pattern + relative).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    ::setenv("HOME", pattern.c_str(), 1);
    ::setenv(InheritedHomeVariable, pattern.c_str(), 1);
    folder = pattern;
    MakerPid() = ::getpid();
    return true;
}

const std::string& FixtureHome()
{
    return HomeFolder();
}

void RemoveFixtureHome()
{
    const std::string& folder = HomeFolder();
    if (MakerPid() != ::getpid() || folder.size() <= 5) // never "" nor "/"
        return;
    for (const std::string& mount : MountPointsBelow(folder))
        ::umount2(mount.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
    const std::vector<std::string> left = MountPointsBelow(folder);
    if (!left.empty()) {
        std::fprintf(stderr, "The test home %s is left in place: %s is still mounted below it.\n",
                     folder.c_str(), left.front().c_str());
        return;
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

namespace {

// Before every default-priority static object of the test program, some of
// which read the home; removed after the last of them is destroyed (exit
// handlers run in the reverse order of their registration).
__attribute__((constructor(101))) void MakeFixtureHomeFirst()
{
    if (!UseFixtureHome()) {
        std::perror("The test home cannot be made in /tmp");
        std::_Exit(1);
    }
    std::atexit(RemoveFixtureHome);
}

} // namespace
