#pragma once

// Helpers of the main-window scan tests: a window over a temporary home and
// settings folder, a gate that holds a scan at a chosen folder until the test
// releases it or the scan is stopped, row selection by model node, waits that
// run the event loop, and the count of ended whole-tree scans.

#include "tests/support/SupportDebugCapture.h"
#include "tests/support/SupportFixtureHome.h"
#include "tests/support/SupportFixtureNotMade.h"
#include "tests/support/SupportScanThreads.h"

#include "app/MainUnit.h"
#include "app/QxSettings.h"
#include "app/ScanControl.h"
#include "app/ScanThread.h"
#include "app/TreeGridContent.h"
#include "core/DirScan.h"
#include "core/StringUtils.h"
#include "core/TreeTypes.h"
#include "tests/support/SupportGridRows.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Home, documents and settings of the process are the test program's
// fixture home (made before main); the session bus is one that does not
// exist, so that nothing reaches a real file manager. Runs before main
// (static initialisation of each test file).
inline bool UseTemporaryHome()
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvex-test-bus");
    return !FixtureHome().empty();
}

// The program's settings file, inside the fixture home: a test may remove it.
inline std::string SettingsFileOfTest()
{
    const std::string file = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString() + "/Quorvex/Quorvex.ini";
    if (FixtureHome().size() <= 5 || file.compare(0, FixtureHome().size() + 1, FixtureHome() + "/") != 0)
        throw TFixtureNotMade("the settings folder " + file + " is not inside the test home");
    return file;
}

// Holds scans at the folder named GatedName (found below the scan's root) until
// Release, or until the scan is asked to stop. An empty name holds every scan
// before it lists anything.
class TScanGate
{
public:
    explicit TScanGate(std::string GatedName) : FGatedName(std::move(GatedName)) {}

    TDirScanFunction Function()
    {
        return [this](TDirScanner& Scanner, const std::string& Path, const TDirScanOptions& Options) {
            if (FGatedName.empty()) {
                Hold(Scanner);
            } else {
                Scanner.SetOnFind([this, &Scanner](const std::string& Found, int) {
                    const auto pos = Found.find_last_of('/');
                    if (Found.compare(pos + 1, std::string::npos, FGatedName) == 0)
                        Hold(Scanner);
                });
            }
            Scanner.StartScan(Path, Options);
        };
    }
    void Release() { FReleased.store(true); }
    // Holds again from now on, counting reached scans from 0.
    void Arm()
    {
        FReached.store(0);
        FReleased.store(false);
    }
    // Scans waiting at the gate now.
    int Waiting() const { return FWaiting.load(); }
    // Scans that have reached the gate so far.
    int Reached() const { return FReached.load(); }

private:
    void Hold(const TDirScanner& Scanner)
    {
        ++FReached;
        ++FWaiting;
        while (!FReleased.load() && !Scanner.StopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --FWaiting;
    }

    std::string FGatedName;
    std::atomic<bool> FReleased{false};
    std::atomic<int> FWaiting{0};
    std::atomic<int> FReached{0};
};

// AShow: shown on the (offscreen) screen; the concurrency tests leave it
// hidden, because showing starts Qt's own worker threads, whose locks the
// thread sanitizer cannot see.
inline std::unique_ptr<TFormMain> MakeMainWindow(bool AShow = true)
{
    auto window = std::make_unique<TFormMain>(std::vector<std::string>{"quorvex"});
    window->resize(800, 600);
    if (AShow)
        window->show();
    return window;
}

// Every scan has ended and no queued one is about to start.
inline bool ScansEnded(TFormMain& Window)
{
    return Window.ScanControl().ScanThreads()->IsEmpty() &&
           !Window.ScanControl().TimerStatusBar().isActive() &&
           Window.ScanControl().WaitingScan() == TScanControl::wsNone;
}

inline bool WaitForScansEnded(TFormMain& Window)
{
    return ProcessEventsUntil([&] { return ScansEnded(Window); }) && ScansEnded(Window);
}

// Whole-tree scans ended so far (their termination event writes this line).
inline int EndedMainScans(const DebugCapture& Capture)
{
    const auto lines = Capture.Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), std::string("Scan Thread terminated")));
}

// Opens the rows of Node's ancestors so that its row is visible.
inline void ExpandTo(TFormMain& Window, TFileSystemNode* Node)
{
    for (TGroupNode* parent = Node->Parent(); parent != nullptr; parent = parent->Parent())
        parent->SetExpanded(true);
    Window.TreeContent().RefreshTree();
}

// Selects and focuses exactly the row of Node.
inline TTreeGridRow* SelectNode(TFormMain& Window, TFileSystemNode* Node)
{
    ExpandTo(Window, Node);
    TTreeGridRow* row = RowOf(Window, Node);
    if (row == nullptr)
        return nullptr;
    TTreeGrid* grid = Window.VirtualFileTree();
    const QModelIndex index = grid->Model().IndexOf(row);
    grid->selectionModel()->setCurrentIndex(index,
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return row;
}

// The node at a path relative to the root, or null.
inline TFileSystemNode* NodeAt(TFormMain& Window, const std::string& Path)
{
    TRootNode* root = Window.ScanControl().RootNode();
    return root == nullptr ? nullptr : root->FindChildNodePath(Path);
}
