// The FUSE test file system itself: it serves its tree, blocks callers while
// it hangs, answers again, and leaves nothing mounted behind.

#include "tests/support/SupportFuseServer.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

bool IsMountedAt(const std::string& APath)
{
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line))
        if (line.find(" " + APath + " ") != std::string::npos)
            return true;
    return false;
}

using FuseServer = TFuseTest;

TEST_F(FuseServer, ServesItsTree)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FFuse.MountPoint()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"data?", "file.txt", "folder"}));
    EXPECT_TRUE(std::filesystem::is_directory(FFuse.Path("folder/sub")));
    std::ifstream file(FFuse.Path("folder/inner.txt"));
    std::string text;
    file >> text;
    EXPECT_EQ(text, "inner");
}

// A stat while the server hangs blocks until it answers again.
TEST_F(FuseServer, BlocksCallersWhileHanging)
{
    FFuse.Hang();
    std::atomic<bool> done{false};
    std::thread caller([&] {
        struct stat st;
        ::stat(FFuse.Path("file.txt").c_str(), &st);
        done = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(done.load());
    FFuse.Answer();
    caller.join();
    EXPECT_TRUE(done.load());
}

// The safety net answers by itself; Stop unmounts and removes the folder even
// with a caller still blocked.
TEST_F(FuseServer, StopLeavesNothingBehind)
{
    const std::string mountPoint = FFuse.MountPoint();
    FFuse.Hang(200ms);
    struct stat st;
    EXPECT_EQ(::stat(FFuse.Path("folder").c_str(), &st), 0);
    EXPECT_FALSE(FFuse.Hanging());

    FFuse.Hang();
    std::thread caller([&] { ::stat((mountPoint + "/file.txt").c_str(), &st); });
    std::this_thread::sleep_for(100ms);
    FFuse.Stop();
    caller.join();
    EXPECT_FALSE(IsMountedAt(mountPoint));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(mountPoint).parent_path()));
}

} // namespace
