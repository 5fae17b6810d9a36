// The command line's folder: tested on a worker thread, shown when it is a
// folder, ignored when it is not, and shown all the same when the test hangs.
#include "app/CommandLineFolder.h"
#include "core/GuiThreadQueue.h"
#include "tests/support/SupportGate.h"
#include "tests/support/SupportScanThreads.h"
#include "tests/support/SupportWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// An existing folder is shown once the worker says so; a file or a missing
// path is never shown, also after the wait has run out.
TEST(CommandLineFolder, AFolderIsShownAFileOrAMissingPathIgnored)
{
    TTempTree tree;
    tree.File("file.txt", 10);
    tree.Folder("dir");
    const struct
    {
        std::string Path;
        bool Shown;
    } cases[] = {
        {tree.Path("dir"), true},
        {tree.Path("file.txt"), false},
        {tree.Path("missing"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        TGuiThreadQueue queue;
        std::vector<std::string> shown;
        TCommandLineFolder folder(queue, [&](const std::string& APath) { shown.push_back(APath); });
        // A wait no answer outlasts: what is shown follows from the answer.
        folder.Start(c.Path, 600000);
        EXPECT_TRUE(folder.IsWaiting());
        EXPECT_TRUE(shown.empty()) << "nothing is shown before the answer";
        ASSERT_TRUE(DrainUntil(queue, [&] { return !folder.IsWaiting(); }));
        EXPECT_FALSE(folder.IsTesting());
        EXPECT_EQ(shown, c.Shown ? std::vector<std::string>{c.Path} : std::vector<std::string>{});
    }
}

// The GUI thread never runs the test: a test that blocks (a dead mount) holds
// only its worker; after the wait the folder is shown, and the late answer
// changes nothing.
TEST(CommandLineFolder, AHangingTestShowsTheFolderAfterTheWait)
{
    TGuiThreadQueue queue;
    TTestGate gate;
    std::atomic<std::thread::id> testedOn;
    std::vector<std::string> shown;
    {
        TCommandLineFolder folder(
            queue, [&](const std::string& APath) { shown.push_back(APath); },
            [&](const std::string&) {
                testedOn = std::this_thread::get_id();
                gate.Wait();
                return true;
            });
        folder.Start("/mnt/dead/share", 50);
        gate.WaitUntilWaiting(1);
        EXPECT_NE(testedOn.load(), std::this_thread::get_id());
        ASSERT_TRUE(DrainUntil(queue, [&] { return !shown.empty(); }));
        EXPECT_EQ(shown, std::vector<std::string>{"/mnt/dead/share"});
        EXPECT_FALSE(folder.IsWaiting());
        EXPECT_TRUE(folder.IsTesting());
        gate.Open();
        // The late answer (a folder after all) shows nothing more.
        ASSERT_TRUE(DrainUntil(queue, [&] { return !folder.IsTesting(); }));
        EXPECT_EQ(shown.size(), 1u);
    }
}

} // namespace
