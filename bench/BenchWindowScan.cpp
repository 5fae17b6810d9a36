// quorvex-bench window-scan PATH [RUNS [REFRESH_MS]]: the real main window, offscreen,
// scans PATH RUNS times (5 by default, after one warm-up) with its refresh
// timer and status bar running, while a 1 ms timer on the GUI thread measures
// the longest gap between two of its ticks: the longest time the window could
// not react. Each window scan is paired with a bare scan of PATH on one thread
// with the same options (`scan`'s measurement), so that the cost of the
// window's presence shows as a ratio. Prints medians, and the spread as _min
// and _max. REFRESH_MS replaces the refresh timer's interval of the settings
// (500 ms), so that a short scan also meets refreshes.
// quorvex-bench window-scan --wide [FILES]: a folder of FILES files
// (1,000,000 by default), built in memory, open in the grid; prints the time
// of its first show (and of that, the share of making and sorting the rows;
// the rest is the view's layout and paint), of the header click that sorts it by size and of the grid's refreshes (of
// the unchanged folder, and once after 1,000 files were added to it), and
// how long the icons of the rows on screen take to appear, on the first
// screen and on each of 30 pages scrolled down, with the most icon requests
// that were waiting at any moment.
#include "app/MainUnit.h"
#include "app/QxSettings.h"
#include "app/ScanControl.h"
#include "app/TreeGridContent.h"
#include "bench/BenchCommand.h"
#include "bench/BenchScan.h"
#include "core/TreeTypes.h"
#include "shell/ShellFileIcons.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double MillisecondsBetween(TClock::time_point From, TClock::time_point To)
{
    return std::chrono::duration<double, std::milli>(To - From).count();
}

// A timer that asks to tick every millisecond on the GUI thread; the gap
// between two ticks is the time the event loop was kept from serving it.
class TStallMeter
{
public:
    // Gaps longer than one frame at 60 Hz count as stalls.
    static constexpr double FrameMs = 16.0;

    explicit TStallMeter(std::function<void()> OnTick) : FOnTick(std::move(OnTick))
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(1);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    }

    void Start()
    {
        FLast = TClock::now();
        FMaxGapMs = 0;
        FStalls = 0;
        FTimer.start();
    }
    void Stop() { FTimer.stop(); }
    double MaxGapMs() const { return FMaxGapMs; }
    TClock::time_point MaxGapFrom() const { return FMaxGapFrom; }
    int Stalls() const { return FStalls; }

private:
    void Tick()
    {
        const TClock::time_point now = TClock::now();
        const double gap = MillisecondsBetween(FLast, now);
        if (gap > FMaxGapMs) {
            FMaxGapMs = gap;
            FMaxGapFrom = FLast;
        }
        if (gap > FrameMs)
            ++FStalls;
        FOnTick();
        // What the tick itself did (starting a scan) counts in the next gap.
        FLast = now;
    }

    QTimer FTimer;
    std::function<void()> FOnTick;
    TClock::time_point FLast;
    TClock::time_point FMaxGapFrom;
    double FMaxGapMs = 0;
    int FStalls = 0;
};

struct TWindowScan
{
    double Seconds = 0;
    double MaxStallMs = 0;
    double MaxStallFromMs = 0; // where the longest gap began, from the start of the scan
    int Stalls = 0;
    int Refreshes = 0; // ticks of the window's refresh timer
};

// One scan of APath started as the user starts it, measured until the window
// has shown its end (the last refresh included).
TWindowScan ScanInWindow(TFormMain& Window, const std::string& APath)
{
    QEventLoop loop;
    bool started = false;
    TClock::time_point start;
    TClock::time_point stop;
    TStallMeter meter([&] {
        if (!started) {
            started = true;
            start = TClock::now();
            // As the folder picker does it, with the grid in front; a
            // rescan, so that a repeated run scans again.
            Window.ScanControl().ShowPath(APath, true);
            return;
        }
        const TRootNode* root = Window.ScanControl().RootNode();
        if (root != nullptr && !root->Scanning() && Window.ScanControl().ScanThreads()->IsEmpty()) {
            stop = TClock::now();
            loop.quit();
        }
    });
    int refreshes = 0;
    const QMetaObject::Connection counting = QObject::connect(
        &Window.ScanControl().TimerTreeRefresh(), &QTimer::timeout, [&refreshes] { ++refreshes; });
    meter.Start();
    loop.exec();
    meter.Stop();
    QObject::disconnect(counting);
    return TWindowScan{MillisecondsBetween(start, stop) / 1000, meter.MaxGapMs(),
                       MillisecondsBetween(start, meter.MaxGapFrom()), meter.Stalls(), refreshes};
}

template <typename T> std::vector<double> Series(const std::vector<TWindowScan>& Runs, T Field)
{
    std::vector<double> values;
    for (const TWindowScan& run : Runs)
        values.push_back(static_cast<double>(run.*Field));
    return values;
}

void PrintSpread(const char* Name, const std::vector<double>& Values, int Decimals)
{
    std::printf("%s: %.*f\n", Name, Decimals, Median(Values));
    std::printf("%s_min: %.*f\n", Name, Decimals, *std::min_element(Values.begin(), Values.end()));
    std::printf("%s_max: %.*f\n", Name, Decimals, *std::max_element(Values.begin(), Values.end()));
}

int RunWindowScan(const std::string& APath, int ARuns, int ARefreshMs)
{
    if (!QFileInfo(QFile::decodeName(QByteArray::fromStdString(APath))).isDir()) {
        std::fprintf(stderr, "not a folder: %s\n", APath.c_str());
        return 2;
    }
    std::vector<TWindowScan> runs;
    std::vector<double> bareScans;
    std::vector<double> ratios;
    {
        TFormMain window({"quorvex-bench"});
        window.resize(1000, 700);
        window.show();
        QApplication::processEvents();
        if (ARefreshMs > 0)
            window.ScanControl().TimerTreeRefresh().setInterval(ARefreshMs);
        // The options a scan thread of the window reads from the settings.
        const TSettings* settings = TSettings::GetInstance();
        TDirScanOptions options;
        options.GroupFileSize = settings->GroupSmallFiles() ? settings->GroupFileSize() : 0;
        options.MaxNumberOfTopItems = settings->MaxMruItems();

        TimeOneScan(APath, options);
        ScanInWindow(window, APath);
        for (int run = 0; run < ARuns; ++run) {
            const double bare = TimeOneScan(APath, options);
            const TWindowScan inWindow = ScanInWindow(window, APath);
            std::fprintf(stderr,
                         "run %d: scan %.3f s, window %.3f s, max stall %.1f ms from %.1f ms, stalls %d, "
                         "refreshes %d\n",
                         run + 1, bare, inWindow.Seconds, inWindow.MaxStallMs, inWindow.MaxStallFromMs,
                         inWindow.Stalls, inWindow.Refreshes);
            bareScans.push_back(bare);
            runs.push_back(inWindow);
            ratios.push_back(bare > 0 ? inWindow.Seconds / bare : 0.0);
        }
    }
    WaitForTreeFreeingThreads();
    TSettings::FreeInstance();

    std::printf("runs: %d\n", ARuns);
    PrintSpread("max_stall_ms", Series(runs, &TWindowScan::MaxStallMs), 1);
    PrintSpread("stalls_over_16ms", Series(runs, &TWindowScan::Stalls), 0);
    PrintSpread("refreshes", Series(runs, &TWindowScan::Refreshes), 0);
    PrintSpread("scan_seconds", bareScans, 3);
    std::printf("window_over_scan: %.3f\n", Median(ratios));
    PrintSpread("seconds", Series(runs, &TWindowScan::Seconds), 3);
    return 0;
}

// The time of Action followed by the events it caused (painting included).
double TimeWithEvents(const std::function<void()>& Action)
{
    const TClock::time_point start = TClock::now();
    Action();
    QApplication::processEvents();
    return MillisecondsBetween(start, TClock::now());
}

// Icons of the rows on screen, measured while they come.
struct TIconWait
{
    double Ms = -1; // until every file row on screen had its icon; -1: not within 10 s
    int Rows = 0;   // rows on screen
};

TIconWait WaitForScreenIcons(TFormMain& Window, TClock::time_point AStart, int& AMaxRequests)
{
    TTreeGrid* grid = Window.VirtualFileTree();
    const TShellFileIcons* icons = Window.TreeContent().Icons().FileIcons();
    TIconWait wait;
    for (;;) {
        QApplication::processEvents();
        if (icons != nullptr)
            AMaxRequests = std::max(AMaxRequests, icons->Requests().Count());
        int rows = 0;
        int missing = 0;
        QModelIndex index = grid->indexAt(QPoint(0, 0));
        while (index.isValid() && grid->visualRect(index).top() < grid->viewport()->height()) {
            const TTreeGridRow* row = grid->Model().RowOf(index);
            ++rows;
            missing += row != nullptr && row->Node != nullptr && row->Node->FileType() == fstFile &&
                       row->Node->ImageIndex() < 0;
            index = grid->indexBelow(index);
        }
        wait.Rows = rows;
        const double elapsed = MillisecondsBetween(AStart, TClock::now());
        if (missing == 0) {
            wait.Ms = elapsed;
            return wait;
        }
        if (elapsed > 10000)
            return wait;
    }
}

int RunWide(int64_t AFiles)
{
    auto* root = new TRootDirNode();
    root->SetName("/bench");
    std::vector<TFileSystemNode*> files;
    files.reserve(static_cast<size_t>(AFiles));
    int64_t total = 0;
    uint64_t random = 88172645463325252ULL;
    for (int64_t i = 0; i < AFiles; ++i) {
        // xorshift: sizes in no particular order, so that the sort has work.
        random ^= random << 13;
        random ^= random >> 7;
        random ^= random << 17;
        auto* file = new TFileNode("file" + std::to_string(i));
        file->SetSize(static_cast<int64_t>(random % 100000000));
        file->SetTimestamp(TTimestamp(1600000000 + i));
        total += file->GetSize();
        files.push_back(file);
    }
    root->AddChildNodes(files.data(), files.size());
    root->SetSize(total);
    root->SetFileCount(static_cast<int>(AFiles));

    double firstMs = 0;
    double firstRowsMs = 0; // of firstMs: the rows made and sorted
    double sortMs = 0;
    TIconWait firstIcons;
    double pageIconsMaxMs = 0;
    int maxRequests = 0;
    int pagesWithIcons = 0;
    std::vector<double> refreshes;
    double appendMs = 0;
    bool sorted = false;
    {
        TFormMain window({"quorvex-bench"});
        window.resize(1000, 700);
        window.show();
        QApplication::processEvents();
        // The root row opens by itself: every file becomes a row.
        const TClock::time_point shown = TClock::now();
        // What RefreshTree does, in two steps: the rows made (the model's
        // share), then laid out (the view's).
        firstMs = TimeWithEvents([&] {
            emit window.ScanControl().TreeGridWanted(); // the grid in front of the home view
            window.TreeContent().SetPaintNode(root);
            const TClock::time_point start = TClock::now();
            window.TreeContent().RebuildTree();
            firstRowsMs = MillisecondsBetween(start, TClock::now());
            window.VirtualFileTree()->SetScrollOffsets(0, 0);
        });
        firstIcons = WaitForScreenIcons(window, shown, maxRequests);
        // Page by page down the list, each page's icons awaited.
        QScrollBar* scroll = window.VirtualFileTree()->verticalScrollBar();
        for (int page = 0; page < 30; ++page) {
            const TClock::time_point start = TClock::now();
            scroll->setValue(scroll->value() + scroll->pageStep());
            const TIconWait wait = WaitForScreenIcons(window, start, maxRequests);
            if (wait.Ms >= 0) {
                ++pagesWithIcons;
                pageIconsMaxMs = std::max(pageIconsMaxMs, wait.Ms);
            }
        }
        scroll->setValue(0);
        // The user's click on the size column's header, from the window's
        // first sort (by file count, descending): a click on another column
        // keeps the direction. Showing the folder applied the stored view
        // state, which by default sorts by size already, and a click on the
        // sorted column would turn the order round.
        window.TreeContent().SetDefaultSort();
        QApplication::processEvents();
        sortMs = TimeWithEvents([&] { window.TreeContent().VirtualFileTreeHeaderClick(tgcSize); });
        const TTreeGridRow* rootRow = window.VirtualFileTree()->Model().RootRow();
        sorted = rootRow != nullptr && rootRow->ChildCount() == AFiles &&
                 window.VirtualFileTree()->Model().SortColumn() == tgcSize;
        for (int i = 1; sorted && i < rootRow->ChildCount(); ++i)
            sorted = rootRow->Child(i - 1)->Node->GetSize() >= rootRow->Child(i)->Node->GetSize();
        for (int i = 0; i < 7; ++i)
            refreshes.push_back(TimeWithEvents([&] { window.TreeContent().RefreshTree(); }));
        // Files come, as while the folder is scanned: their rows are made,
        // sorted in and laid out.
        std::vector<TFileSystemNode*> more;
        for (int i = 0; i < 1000; ++i) {
            random ^= random << 13;
            random ^= random >> 7;
            random ^= random << 17;
            auto* file = new TFileNode("more" + std::to_string(i));
            file->SetSize(static_cast<int64_t>(random % 100000000));
            more.push_back(file);
        }
        root->AddChildNodes(more.data(), more.size());
        appendMs = TimeWithEvents([&] { window.TreeContent().RefreshTree(); });
        rootRow = window.VirtualFileTree()->Model().RootRow();
        sorted = sorted && rootRow != nullptr && rootRow->ChildCount() == AFiles + 1000;
        for (int i = 1; sorted && i < rootRow->ChildCount(); ++i)
            sorted = rootRow->Child(i - 1)->Node->GetSize() >= rootRow->Child(i)->Node->GetSize();
        window.TreeContent().SetPaintNode(nullptr);
        window.TreeContent().RefreshTree();
    }
    FreeNodeTree(root);
    DrainRetiredNodes();
    WaitForTreeFreeingThreads();
    TSettings::FreeInstance();
    if (!sorted) {
        std::fprintf(stderr, "the grid does not show the files sorted by size\n");
        return 1;
    }
    std::printf("files: %lld\n", static_cast<long long>(AFiles));
    std::printf("first_refresh_ms: %.1f\n", firstMs);
    std::printf("first_refresh_rows_ms: %.1f\n", firstRowsMs);
    std::printf("sort_ms: %.1f\n", sortMs);
    std::printf("refresh_ms_median: %.1f\n", Median(refreshes));
    std::printf("refresh_ms_max: %.1f\n", *std::max_element(refreshes.begin(), refreshes.end()));
    std::printf("refresh_after_1000_more_ms: %.1f\n", appendMs);
    std::printf("rows_on_screen: %d\n", firstIcons.Rows);
    std::printf("icons_first_screen_ms: %.1f\n", firstIcons.Ms);
    std::printf("icons_pages_complete: %d of 30\n", pagesWithIcons);
    std::printf("icons_page_ms_max: %.1f\n", pageIconsMaxMs);
    std::printf("icon_requests_max: %d\n", maxRequests);
    return 0;
}

int Run(const std::vector<std::string>& Args)
{
    // The window's settings go to a folder of their own, not the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    if (!Args.empty() && Args[0] == "--wide")
        return RunWide(Args.size() > 1 ? std::max<int64_t>(2, std::stoll(Args[1])) : 1000000);
    if (Args.empty()) {
        std::fprintf(stderr, "usage: quorvex-bench window-scan PATH [RUNS [REFRESH_MS]] | --wide [FILES]\n");
        return 2;
    }
    return RunWindowScan(Args[0], Args.size() > 1 ? std::max(1, std::stoi(Args[1])) : 5,
                         Args.size() > 2 ? std::max(1, std::stoi(Args[2])) : 0);
}

const BenchCommandRegistration registration("window-scan", "PATH [RUNS [REFRESH_MS]] | --wide [FILES]", Run);

} // namespace
