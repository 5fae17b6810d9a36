#pragma once

// A mounted FUSE file system that can stop answering, for tests of code that
// must keep working while a network mount hangs (a server stopped with
// SIGSTOP, a USB disk pulled out).
//
// TFuseServer starts tests/support/FuseTestServer.cpp's program on a mount
// point in a temporary folder of its own. The tree it serves:
//   folder/  folder/inner.txt  folder/sub/  file.txt  data?/
// with the mount type "fuse.sshfs" (a remote drive). After Hang() every
// request to it blocks in the kernel (request_wait_answer) until Answer(),
// and is noted in a log of held requests (operation, path and the calling
// thread), which tells a test where and on which thread its code waits;
// Stop() (also the destructor) lets blocked requests fail, unmounts
// (lazily: nothing can stay busy) and removes the temporary folder, so no
// test leaves a mount behind.
//
// TFuseTest is a GoogleTest fixture that starts one and skips the test
// cleanly where FUSE mounts are not possible (no /dev/fuse, no permission to
// mount, the server not built).
//
// Threads: the object is used from the test's main thread (the server ends
// when the thread that started it does); the blocked requests may be on any
// thread of the test process.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A request the server held: "statfs", "/", and the caller's thread id.
struct THeldRequest
{
    std::string Operation;
    std::string Path;
    pid_t Thread = 0;
};

// The requests of a log of held requests (none when it does not exist).
std::vector<THeldRequest> ReadHeldRequests(const std::string& AHeldLog);

class TFuseServer
{
public:
    TFuseServer() = default;
    ~TFuseServer();
    TFuseServer(const TFuseServer&) = delete;
    TFuseServer& operator=(const TFuseServer&) = delete;

    // Starts the server and waits until it is mounted. False with AWhy when
    // mounting is not possible here (nothing is left behind then).
    bool Start(std::string& AWhy);
    // The same, writable, with every file creation held from the start
    // until ReleaseCreations(); lookups and the rest answer.
    bool StartHoldingCreations(std::string& AWhy);
    // Answers blocked requests, takes the server down, unmounts and removes
    // the temporary folder. Safe to call twice.
    void Stop();

    // The mount point (no trailing "/") and a path below it.
    const std::string& MountPoint() const { return FMountPoint; }
    std::string Path(const std::string& ARelative) const { return FMountPoint + "/" + ARelative; }
    // The folder that holds the mount point (on the file system of /tmp).
    const std::string& Folder() const { return FFolder; }

    // The log of held requests (a child process of the test reads it with
    // ReadHeldRequests) and the requests held so far, oldest first.
    std::string HeldLog() const { return FHangFile.empty() ? std::string() : FHangFile + ".held"; }
    std::vector<THeldRequest> HeldRequests() const { return ReadHeldRequests(HeldLog()); }
    // The file whose existence makes the server hang: a child process of the
    // test that removes it lets the server answer again.
    const std::string& HangFile() const { return FHangFile; }

    // From now on no request gets an answer. With AMaxHang above zero the
    // server answers again after that long by itself: a caller that froze
    // gets its answer late, so a test can fail instead of hanging for ever.
    void Hang(std::chrono::milliseconds AMaxHang = std::chrono::milliseconds(0));
    // Blocked and later requests are answered again.
    void Answer();
    bool Hanging() const;

    // Held creations (StartHoldingCreations): created files are held until
    // this is called; the log of the finished changes ("create PATH",
    // "rename FROM TO", "unlink PATH"), oldest first.
    void ReleaseCreations();
    bool CreationsHeld() const;
    std::vector<std::string> FinishedChanges() const;

private:
    bool Start(std::string& AWhy, const std::vector<std::string>& AOptions);

    void StopWatchdog();

    std::string FFolder;     // the temporary folder holding the mount point
    std::string FMountPoint; // FFolder + "/mnt"
    std::string FHangFile;   // exists while the server hangs
    std::string FHoldFile;   // exists while creations are held (StartHoldingCreations)
    pid_t FPid = -1;

    std::mutex FLock;
    std::condition_variable FWake;
    bool FWatchdogStop = false; // under FLock
    std::thread FWatchdog;
};

// A test with a started server whose file creations are held; skipped where
// FUSE cannot be mounted.
class TFuseCreationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!FFuse.StartHoldingCreations(why))
            GTEST_SKIP() << "FUSE file system not available: " << why;
    }
    void TearDown() override { FFuse.Stop(); }

    TFuseServer FFuse;
};

// A test with a started server; skipped where FUSE cannot be mounted.
class TFuseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        if (!FFuse.Start(why))
            GTEST_SKIP() << "FUSE file system not available: " << why;
    }
    void TearDown() override { FFuse.Stop(); }

    TFuseServer FFuse;
};
