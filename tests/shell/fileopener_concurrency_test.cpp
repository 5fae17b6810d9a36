// Opening files on workers: the launch runs off the GUI thread, a file being
// opened is not opened twice, outcomes are reported on the GUI thread, and an
// opener that goes launches nothing more.
#include "core/GuiThreadQueue.h"
#include "shell/ShellOpenFile.h"
#include "tests/support/SupportDebugCapture.h"
#include "tests/support/SupportGate.h"
#include "tests/support/SupportQStringPrinter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A launch layer that waits at a gate (a file on a mount that does not
// answer) and records what it started.
struct TFakeLaunches
{
    TTestGate Gate;
    std::mutex Lock;
    std::vector<std::string> Launched; // under Lock
    std::atomic<bool> RanOnGuiThread{false};
    std::atomic<int> Returned{0};
    std::thread::id GuiThread = std::this_thread::get_id();
    TOpenFileOutcome Outcome{true, false, 0, {}};

    TFileOpener::TLaunch Layer()
    {
        return [this](const std::string&, const std::string& APath, const std::function<bool()>& AStillWanted) {
            if (std::this_thread::get_id() == GuiThread)
                RanOnGuiThread = true;
            Gate.Wait();
            TOpenFileOutcome outcome;
            if (AStillWanted()) {
                std::lock_guard lock(Lock);
                Launched.push_back(APath);
                outcome = Outcome;
            }
            ++Returned;
            return outcome;
        };
    }
    std::vector<std::string> LaunchedPaths()
    {
        std::lock_guard lock(Lock);
        return Launched;
    }
};

} // namespace

TEST(FileOpener, ASecondOpenWhileTheFirstWaitsStartsNothingAndTheWaitingOneLaunchesOnce)
{
    TGuiThreadQueue queue;
    TFakeLaunches launches;
    TFileOpener opener(queue, launches.Layer());
    std::vector<bool> done;
    std::vector<QString> errors;
    const auto showError = [&](const QString& AMessage) { errors.push_back(AMessage); };

    ASSERT_TRUE(opener.Open({}, "/data/a.txt", showError, [&](bool ALaunched) { done.push_back(ALaunched); }));
    launches.Gate.WaitUntilWaiting(1); // the GUI thread is free meanwhile
    EXPECT_TRUE(opener.Opening("/data/a.txt"));
    EXPECT_FALSE(opener.Open({}, "/data/a.txt", showError, [&](bool ALaunched) { done.push_back(ALaunched); }));
    EXPECT_FALSE(opener.Opening("/data/b.txt"));

    launches.Gate.Open();
    ASSERT_TRUE(DrainUntil(queue, [&] { return !done.empty(); }));
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_EQ(launches.LaunchedPaths(), std::vector<std::string>{"/data/a.txt"});
    EXPECT_FALSE(opener.Opening("/data/a.txt"));
    EXPECT_FALSE(launches.RanOnGuiThread.load());
    EXPECT_TRUE(errors.empty());

    // Once reported, the file opens again.
    ASSERT_TRUE(opener.Open({}, "/data/a.txt", showError, [&](bool ALaunched) { done.push_back(ALaunched); }));
    ASSERT_TRUE(DrainUntil(queue, [&] { return done.size() == 2; }));
    EXPECT_EQ(launches.LaunchedPaths().size(), 2u);
}

// Failures come back to the GUI thread and are told there, with the log line.
TEST(FileOpener, FailuresAreReportedOnTheGuiThread)
{
    const struct
    {
        TOpenFileOutcome Outcome;
        const char* Message; // empty: no error
        const char* LogCode;
    } cases[] = {
        {{true, false, 0, {}}, "", ""},
        {{false, true, 15, {}}, "There is no application to open \"/data/x y.txt\".", "Error 15: "},
        {{false, false, 3, "Failed to execute child process"},
         "\"/data/x y.txt\" could not be opened: Failed to execute child process", "Error 3: "},
    };
    for (const auto& c : cases) {
        TGuiThreadQueue queue;
        TFakeLaunches launches;
        launches.Outcome = c.Outcome;
        launches.Gate.Open();
        TFileOpener opener(queue, launches.Layer());
        std::vector<QString> errors;
        std::vector<std::thread::id> errorThreads;
        std::vector<bool> done;
        DebugCapture log;
        ASSERT_TRUE(opener.Open(
            {}, "/data/x y.txt",
            [&](const QString& AMessage) {
                errors.push_back(AMessage);
                errorThreads.push_back(std::this_thread::get_id());
            },
            [&](bool ALaunched) { done.push_back(ALaunched); }));
        ASSERT_TRUE(DrainUntil(queue, [&] { return !done.empty(); }));
        EXPECT_EQ(done, std::vector<bool>{c.Outcome.Launched}) << c.Message;
        if (*c.Message == '\0') {
            EXPECT_TRUE(errors.empty());
            continue;
        }
        ASSERT_EQ(errors.size(), 1u) << c.Message;
        // In the box the name is set apart from the sentence; the log has it plain.
        EXPECT_EQ(errors[0],
                  QString::fromUtf8(c.Message).replace(QStringLiteral("\"/data/x y.txt\""),
                                                       QStringLiteral("\"\u2066/data/x y.txt\u2069\"")));
        EXPECT_EQ(errorThreads[0], std::this_thread::get_id());
        EXPECT_EQ(log.CountLinesWith({"ERROR", c.LogCode, c.Message}), 1) << c.Message;
    }
}

// An opener that goes while a file's type is still being read: the read
// ends on its own, nothing is launched and nothing is reported.
TEST(FileOpener, AnOpenerDestroyedWhileAnOpenWaitsLaunchesNothing)
{
    TGuiThreadQueue queue;
    TFakeLaunches launches;
    int reports = 0;
    {
        TFileOpener opener(queue, launches.Layer());
        ASSERT_TRUE(opener.Open({}, "/data/late.txt", [&](const QString&) { ++reports; },
                                [&](bool) { ++reports; }));
        launches.Gate.WaitUntilWaiting(1);
    } // must not wait for the hanging read
    launches.Gate.Open();
    ASSERT_TRUE(DrainUntil(queue, [&] { return launches.Returned.load() == 1; }));
    queue.Drain();
    EXPECT_TRUE(launches.LaunchedPaths().empty());
    EXPECT_EQ(reports, 0);
}
