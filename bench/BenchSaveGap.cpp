// quorvex-bench save-gap [--folder DIR] [--slow-ms N] [--hold-lock]
//                        [--release FILE --release-after-ms N]
//
// The real main window, offscreen, scans a small tree (three files in two
// folders) and saves it as CSV through its save command into DIR (a
// temporary folder by default), as the user does: Ctrl+S, the dialog, Save.
// From the press of Save until the command returns, a thread outside the
// GUI thread posts a call to it every 5 ms and waits for it to run; the
// longest wait is the longest time the window could not answer. Prints
// that, and how long the command took.
//   --slow-ms N     every write and sync of a file in DIR takes N ms more (a
//                   slow network mount; the bench's folder is a temporary
//                   one of its own, not the settings')
//   --hold-lock     another holder keeps the settings file's lock meanwhile
//   --release FILE  removed N ms after Save was pressed (the hold file of a
//                   FUSE test server started with --hold-creations, whose
//                   mount is DIR): the server holds the file's creation
//                   until then. After about a second the save's box shows;
//                   the bench waits for the write rather than cancelling.
// The settings and the documents folder live in a temporary home.
#include "app/MainUnit.h"
#include "app/QxSettings.h"
#include "app/ScanControl.h"
#include "bench/BenchCommand.h"
#include "bench/BenchGuiGaps.h"
#include "core/AtomicFileWriter.h"
#include "core/GuiThreadQueue.h"
#include "core/TreeFreeingThread.h"
#include "core/TreeTypes.h"
#include "shell/SaveFileDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

std::atomic<int> SlowMs{0};
std::string SlowFolder; // set before the calls are replaced

// Only the files in the save's folder are slow, not the settings file.
void SleepForSlowFile(int AFd)
{
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(AFd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    if (length > 0 && std::string_view(path, size_t(length)).substr(0, SlowFolder.size()) == SlowFolder)
        std::this_thread::sleep_for(std::chrono::milliseconds(SlowMs.load()));
}

ssize_t SlowWrite(int AFd, const void* AData, size_t ASize)
{
    SleepForSlowFile(AFd);
    return ::write(AFd, AData, ASize);
}

int SlowSync(int AFd)
{
    SleepForSlowFile(AFd);
    return ::fsync(AFd);
}

// Posts a call to the GUI thread every 5 ms from a thread of its own and
// keeps the longest time one took to run.
class TPinger
{
public:
    explicit TPinger(TGuiThreadQueue& AQueue) : FQueue(AQueue) {}
    ~TPinger() { Stop(); }

    void Start()
    {
        FThread = std::thread([this] {
            std::unique_lock lock(FLock);
            while (!FStop) {
                const TClock::time_point posted = TClock::now();
                FAnswered = false;
                lock.unlock();
                FQueue.Post([this] {
                    std::lock_guard guard(FLock);
                    FAnswered = true;
                    FWake.notify_all();
                });
                lock.lock();
                FWake.wait(lock, [this] { return FAnswered || FStop; });
                FLongest = std::max(FLongest, TClock::now() - posted);
                FWake.wait_for(lock, std::chrono::milliseconds(5), [this] { return FStop; });
            }
        });
    }
    // GUI thread: the call still posted (if any) is dropped with the queue.
    void Stop()
    {
        {
            std::lock_guard lock(FLock);
            FStop = true;
        }
        FWake.notify_all();
        if (FThread.joinable())
            FThread.join();
    }
    double LongestMs() const { return std::chrono::duration<double, std::milli>(FLongest).count(); }

private:
    TGuiThreadQueue& FQueue;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
    bool FAnswered = false;
    TClock::duration FLongest{};
    std::thread FThread;
};

bool WaitForScan(TFormMain& AWindow)
{
    return RunEventsUntil([&AWindow] {
        const TRootNode* root = AWindow.ScanControl().RootNode();
        return root != nullptr && !root->Scanning() && AWindow.ScanControl().ScanThreads()->IsEmpty();
    });
}

int Run(const std::vector<std::string>& AArgs)
{
    std::string folder, releaseFile;
    int releaseAfterMs = 0;
    bool holdLock = false;
    for (size_t i = 0; i < AArgs.size(); ++i) {
        const std::string& arg = AArgs[i];
        const bool hasValue = i + 1 < AArgs.size();
        if (arg == "--folder" && hasValue)
            folder = AArgs[++i];
        else if (arg == "--slow-ms" && hasValue)
            SlowMs = std::stoi(AArgs[++i]);
        else if (arg == "--hold-lock")
            holdLock = true;
        else if (arg == "--release" && hasValue)
            releaseFile = AArgs[++i];
        else if (arg == "--release-after-ms" && hasValue)
            releaseAfterMs = std::stoi(AArgs[++i]);
        else {
            std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
            return 2;
        }
    }
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    const QString tree = home.path() + QStringLiteral("/tree");
    QDir().mkpath(tree + QStringLiteral("/a"));
    QDir().mkpath(tree + QStringLiteral("/b"));
    for (const char* name : {"/a/one.bin", "/a/two.bin", "/b/three.bin"})
        std::ofstream((QFile::encodeName(tree).toStdString() + name).c_str()) << "data";
    if (folder.empty()) {
        QDir().mkpath(home.path() + QStringLiteral("/out"));
        folder = QFile::encodeName(home.path() + QStringLiteral("/out")).toStdString();
    }

    double longestMs = 0;
    double commandMs = 0;
    {
        TFormMain window({"quorvex-bench"});
        window.resize(1000, 700);
        window.show();
        window.ScanControl().ShowPath(QFile::encodeName(tree).toStdString(), false);
        if (!WaitForScan(window)) {
            std::fprintf(stderr, "the scan did not end\n");
            return 1;
        }
        // Written once, so that the save's write is the only one.
        TSettings::GetInstance()->SaveSettingInt(QStringLiteral("LastFilterIndex"), 1);

        int lockFd = -1;
        if (holdLock) {
            const QByteArray lockFile = QFile::encodeName(TSettings::GetFileName() + QStringLiteral(".lock"));
            lockFd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (lockFd < 0 || ::flock(lockFd, LOCK_EX) != 0) {
                std::fprintf(stderr, "cannot hold the settings lock\n");
                return 1;
            }
        }
        if (SlowMs > 0) {
            SlowFolder = folder + "/";
            TAtomicFileWriter::SetSystemCalls({&SlowWrite, &SlowSync});
        }

        TGuiThreadQueue queue;
        TPinger pinger(queue);
        std::thread releaser;
        TClock::time_point pressed;
        QTimer dialogWatch;
        dialogWatch.setInterval(10);
        QObject::connect(&dialogWatch, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<TSaveFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible())
                return;
            dialogWatch.stop();
            dialog->FormatCombo()->setCurrentIndex(0);
            dialog->NameEdit()->setText(
                QFile::decodeName(QByteArray::fromStdString(folder + "/bench-result")));
            pressed = TClock::now();
            pinger.Start();
            if (!releaseFile.empty())
                releaser = std::thread([&releaseFile, releaseAfterMs] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(releaseAfterMs));
                    ::unlink(releaseFile.c_str());
                });
            dialog->accept();
        });
        dialogWatch.start();
        window.ActSaveScanResultExecute();
        const TClock::time_point returned = TClock::now();
        pinger.Stop();
        queue.CancelPending();
        if (releaser.joinable())
            releaser.join();
        longestMs = pinger.LongestMs();
        commandMs = std::chrono::duration<double, std::milli>(returned - pressed).count();
        TAtomicFileWriter::SetSystemCalls(TAtomicFileWriter::DefaultSystemCalls());
        if (lockFd >= 0)
            ::close(lockFd);
    }
    WaitForTreeFreeingThreads();
    TSettings::FreeInstance();
    std::printf("longest GUI gap from Save ms: %.1f\n", longestMs);
    std::printf("command from Save until it returned ms: %.1f\n", commandMs);
    return 0;
}

const BenchCommandRegistration
    registration("save-gap",
                 "[--folder DIR] [--slow-ms N] [--hold-lock] [--release FILE --release-after-ms N]", Run);

} // namespace
