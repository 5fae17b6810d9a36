#pragma once

// A scan stuck in a file system that does not answer: it blocks, deaf to any
// stop, until the test opens the gate. A guard opens it by itself after
// GiveUpAfter, so that code that waits for such a scan without limit fails
// its test instead of hanging it.
//
// A thread that is left behind keeps its scan function, and with it this
// object: keep it alive until TDirScanThreadList::LeftBehindRunning() is 0
// again (WaitForLeftBehindThreads), or leak it in a process that ends with
// the thread still stuck.

#include "app/ScanThread.h"
#include "core/DirScan.h"
#include "core/DirNode.h"
#include "core/RetireList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class TStuckScan
{
public:
    // StuckName: the folder at which a real scan blocks (found below the
    // scan's root, before it is opened); empty: every scan blocks before it
    // lists anything. AOnce: only the first scan that comes there blocks.
    explicit TStuckScan(std::string StuckName, bool AOnce = false,
                        std::chrono::milliseconds GiveUpAfter = std::chrono::seconds(5))
        : FStuckName(std::move(StuckName)), FOnce(AOnce), FGiveUpAfter(GiveUpAfter)
    {
    }

    TDirScanFunction Function()
    {
        return [this](TDirScanner& Scanner, const std::string& Path, const TDirScanOptions& Options) {
            if (FStuckName.empty()) {
                Hold();
                return;
            }
            Scanner.SetOnFind([this](const std::string& Found, int) {
                const auto pos = Found.find_last_of('/');
                if (Found.compare(pos + 1, std::string::npos, FStuckName) == 0)
                    Hold();
            });
            Scanner.StartScan(Path, Options);
        };
    }

    void Open()
    {
        std::lock_guard lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }
    // Scans blocked now, and scans that came to the stuck folder so far.
    int Waiting() const { return FWaiting.load(); }
    int Reached() const { return FReached.load(); }
    // The guard opened the gate: something waited for the scan too long.
    bool GaveUp() const { return FGaveUp.load(); }

private:
    void Hold()
    {
        if (FReached.fetch_add(1) > 0 && FOnce)
            return;
        ++FWaiting;
        std::unique_lock lock(FLock);
        if (!FChanged.wait_for(lock, FGiveUpAfter, [this] { return FOpen; }))
            FGaveUp = true;
        --FWaiting;
    }

    const std::string FStuckName;
    const bool FOnce;
    const std::chrono::milliseconds FGiveUpAfter;
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
    std::atomic<int> FWaiting{0};
    std::atomic<int> FReached{0};
    std::atomic<bool> FGaveUp{false};
};

// Waits until every thread left behind has returned, then frees what they
// handed back (no row of a grid may show it any more).
inline bool WaitForLeftBehindThreads()
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (TDirScanThreadList::LeftBehindRunning() > 0) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    DrainRetiredNodes();
    return true;
}

// The folder that stands for a scan left behind: stopped with ETIMEDOUT,
// without children.
inline void ExpectMarkedFolder(const TDirNode* Node, const std::string& Path)
{
    ASSERT_NE(Node, nullptr) << Path;
    EXPECT_EQ(Node->GetFullPathName(), Path);
    EXPECT_EQ(Node->ErrorCode(), ETIMEDOUT);
    EXPECT_TRUE(Node->ScanCanceled());
    EXPECT_FALSE(Node->Scanning());
    EXPECT_FALSE(Node->HasChildren());
}
