// The icon thread goes while a lookup of it hangs (Qt's MIME database
// looking at a data folder on a mount whose server is gone): the destructor
// returns while the lookup is still held, the thread is left behind, and when
// the lookup returns at last the thread posts nothing to the GUI thread
// queue, gone by then, and ends.
#include "shell/ShellFileIconThread.h"
#include "tests/support/SupportGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

// The lookup's state, kept alive by the lookup itself for as long as a
// thread may call it.
struct THungLookup
{
    TTestGate Reached;
    TTestGate Release;
    std::atomic<bool> ReleasedByWatchdog{false};
};

} // namespace

TEST(FileIconThreadLeaveBehind, TheThreadGoesWhileItsLookupHangs)
{
    auto hung = std::make_shared<THungLookup>();
    const std::weak_ptr<THungLookup> lookupInUse = hung;
    auto queue = std::make_unique<TGuiThreadQueue>();
    std::atomic<int> delivered{0};
    auto thread = std::make_unique<TShellFileIconThread>(
        *queue, [&](int, int) { ++delivered; },
        [hung](const std::string&) {
            hung->Reached.Open();
            hung->Release.Wait();
            return 7;
        });
    thread->Push(std::make_unique<TSHGetFileInfoProperties>());
    hung->Reached.Wait();
    thread->Push(std::make_unique<TSHGetFileInfoProperties>()); // waits on the stack

    std::atomic<bool> destroyed{false};
    std::thread watchdog([&] {
        // Only a destructor that waits for the lookup for good takes this long.
        for (int i = 0; i < 300 && !destroyed.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!destroyed.load()) {
            hung->ReleasedByWatchdog.store(true);
            hung->Release.Open();
        }
    });
    thread.reset();
    destroyed.store(true);
    watchdog.join();
    EXPECT_FALSE(hung->ReleasedByWatchdog.load()) << "the destructor waited for the hung lookup";

    // The window's queue goes too; then the lookup returns. The thread left
    // behind ends without posting and without taking the waiting request.
    queue.reset();
    hung->Release.Open();
    hung.reset();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!lookupInUse.expired() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(lookupInUse.expired()) << "the thread left behind did not end";
    EXPECT_EQ(delivered.load(), 0);
}
