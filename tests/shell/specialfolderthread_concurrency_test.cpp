// The folder list goes while its lookup hangs in the file system (a special
// folder on a mount whose server is gone): the list's destructor returns
// while the lookup is still held, the lookup is left behind, and when it
// returns at last it touches neither the list nor the GUI thread queue, both
// gone by then.
#include "shell/ShellFolderList.h"
#include "tests/support/SupportGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A hung file system: lookups of the held path wait until the test releases
// them (or, should the code under test wait for them for good, until the
// watchdog does, so the test fails instead of hanging).
struct THungFolder
{
    std::string HeldPath;
    TTestGate Release;
    std::atomic<int> Held{0};
    std::atomic<bool> ReleasedByWatchdog{false};

    void Enter(const std::string& APath)
    {
        if (APath != HeldPath)
            return;
        ++Held;
        Release.Wait();
    }
};

// The lookups keep the hung folder alive as long as a thread may use them:
// it expires once every lookup thread has let go of its lookups.
TShellFolderLookups LookupsOf(const std::shared_ptr<THungFolder>& AFolder)
{
    TShellFolderLookups lookups;
    lookups.SpecialFolderPath = [AFolder](int ACSIDL) -> std::string {
        const std::string path = ACSIDL == 5 ? "/mnt/dead/Documents" : "";
        AFolder->Enter(path);
        return path;
    };
    lookups.SpecialFolderIcon = [](int ACSIDL) { return 100 + ACSIDL; };
    lookups.PathIcon = [AFolder](const std::string& APath) {
        AFolder->Enter(APath);
        return 40;
    };
    return lookups;
}

struct THungLookupCase
{
    const char* Name;
    std::string HeldPath;
    int Initializations; // each starts a lookup that reaches the held path
};

void PrintTo(const THungLookupCase& ACase, std::ostream* AOut)
{
    *AOut << ACase.Name;
}

class SpecialFolderThreadConcurrency : public ::testing::TestWithParam<THungLookupCase>
{
};

} // namespace

TEST_P(SpecialFolderThreadConcurrency, TheListGoesWhileItsLookupHangsAndTheLookupIsLeftBehind)
{
    const THungLookupCase& param = GetParam();
    auto folder = std::make_shared<THungFolder>();
    folder->HeldPath = param.HeldPath;
    const std::weak_ptr<THungFolder> lookupsInUse = folder;
    auto queue = std::make_unique<TGuiThreadQueue>();
    int populated = 0;
    auto list = std::make_unique<TShellFolderList>(*queue, LookupsOf(folder));
    list->OnPopulate = [&](TShellFolderList&) { ++populated; };
    // Each lookup reaches the held path before the next Initialize stops it.
    for (int i = 1; i <= param.Initializations; ++i) {
        list->Initialize({"/", "/mnt/dead/"}, {0, 5, 39});
        ASSERT_TRUE(DrainUntil(*queue, [&] { return folder->Held.load() == i; }));
    }

    std::atomic<bool> destroyed{false};
    std::thread watchdog([&] {
        // Only a list that waits for its lookups for good takes this long.
        for (int i = 0; i < 300 && !destroyed.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!destroyed.load()) {
            folder->ReleasedByWatchdog.store(true);
            folder->Release.Open();
        }
    });
    list.reset();
    destroyed.store(true);
    watchdog.join();
    EXPECT_FALSE(folder->ReleasedByWatchdog.load()) << "the list waited for its hung lookup";

    // The window's queue goes too; then the file system answers. The lookup
    // left behind ends without handing anything over.
    queue.reset();
    folder->Release.Open();
    folder.reset();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!lookupsInUse.expired() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(lookupsInUse.expired()) << "the lookup left behind did not end";
    EXPECT_EQ(populated, 0);
}

INSTANTIATE_TEST_SUITE_P(
    HungLookups, SpecialFolderThreadConcurrency,
    ::testing::Values(THungLookupCase{"SpecialFolderPath", "/mnt/dead/Documents", 1},
                      THungLookupCase{"DrivePathIcon", "/mnt/dead/", 1},
                      THungLookupCase{"TwoLookupsOfSuccessiveInitializations", "/mnt/dead/Documents", 2}),
    [](const ::testing::TestParamInfo<THungLookupCase>& AInfo) { return std::string(AInfo.param.Name); });
