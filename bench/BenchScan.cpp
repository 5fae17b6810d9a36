// quorvex-bench scan PATH [GROUP_FILE_SIZE]: one TDirScanner on one thread
// scans PATH into a TRootDirNode; prints the entries, folders, total bytes,
// wall time and the memory the finished tree holds per entry.
// quorvex-bench scan PATH --vs-floor [RUNS]: alternates the floor walk and a
// scan RUNS times (7 by default) after one warm-up pair, and prints the median
// of the per-pair ratios scan/floor last, as "scan_over_floor:".
#include "bench/BenchScan.h"
#include "bench/BenchCommand.h"
#include "bench/BenchFloor.h"
#include "core/DirScan.h"
#include "core/TreeTypes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

// Bytes malloc has handed out: chunks in use in its arenas (uordblks) plus blocks it mapped on its
// own (hblkhd); the difference around a scan is the heap the tree took.
size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct TTreeCounts
{
    int64_t Files = 0;
    int64_t Folders = 0;
};

// Walks the tree depth first with an explicit stack, so a deep tree needs no recursion, and reads
// each group's children only between LockChildren and UnlockChildren. Groups of type fstFileGroup
// are entered but not counted as folders; their files still count. The root itself is not counted.
TTreeCounts CountTree(TGroupNode* root)
{
    TTreeCounts counts;
    std::vector<TGroupNode*> pending{root};
    while (!pending.empty()) {
        TGroupNode* node = pending.back();
        pending.pop_back();
        TMemNodeList& children = node->LockChildren();
        for (int i = 0; i < children.Count(); ++i) {
            TFileSystemNode* child = children.Items(i);
            if (TGroupNode* group = child->AsGroupNode()) {
                if (group->FileType() != fstFileGroup)
                    ++counts.Folders;
                pending.push_back(group);
            } else {
                ++counts.Files;
            }
        }
        node->UnlockChildren();
    }
    return counts;
}

// The first floor walk and scan are a warm-up whose times are dropped. Each later pair gives its
// own ratio, so drift between pairs cancels: a floor of 0.2 s and a scan of 0.3 s give 1.5. A
// floor of 0 gives a ratio of 0. The entry count printed is the one from the last walk.
int RunScanVersusFloor(const std::string& APath, int ARuns)
{
    int64_t entries = 0;
    WalkFloor(APath, entries);
    TimeOneScan(APath);
    std::vector<double> floors, scans, ratios;
    for (int run = 0; run < ARuns; ++run) {
        const double floor = WalkFloor(APath, entries);
        const double scan = TimeOneScan(APath);
        floors.push_back(floor);
        scans.push_back(scan);
        ratios.push_back(floor > 0 ? scan / floor : 0.0);
    }
    std::printf("entries: %lld\n", static_cast<long long>(entries));
    std::printf("floor_median_seconds: %.3f\n", Median(floors));
    std::printf("scan_median_seconds: %.3f\n", Median(scans));
    std::printf("scan_over_floor: %.3f\n", Median(ratios));
    return 0;
}

int RunScan(const std::vector<std::string>& args)
{
    if (args.empty()) {
        std::fprintf(stderr, "usage: quorvex-bench scan PATH [GROUP_FILE_SIZE | --vs-floor [RUNS]]\n");
        return 2;
    }
    // RUNS is raised to at least 1, so "0" still runs one pair.
    if (args.size() > 1 && args[1] == "--vs-floor")
        return RunScanVersusFloor(args[0], args.size() > 2 ? std::max(1, std::stoi(args[2])) : 7);
    TDirScanOptions options;
    if (args.size() > 1)
        options.GroupFileSize = std::stoll(args[1]);

    // Drained before the baseline, so nodes retired by earlier work are not charged to this tree.
    DrainRetiredNodes();
    const size_t heapBefore = HeapInUse();
    const size_t arenaBefore = NodeArenaBytes();

    // Memory is the heap growth plus the node arena's growth; arena bytes are counted apart from
    // the malloc figures.
    auto* root = new TRootDirNode();
    root->SetName(args[0]);
    root->SetGroupFileSize(options.GroupFileSize);
    TDirScanner scanner(root);
    const auto start = std::chrono::steady_clock::now();
    scanner.StartScan(args[0], options);
    // The time covers StartScan alone, which scans on this thread before it returns.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // What a finished tree holds once the main thread has drained the list.
    DrainRetiredNodes();
    const size_t heapAfter = HeapInUse();
    const size_t arenaAfter = NodeArenaBytes();
    // Counted after the drain and the memory reading; group nodes are left out of the entries.
    const TTreeCounts counts = CountTree(root);
    const int64_t entries = counts.Files + counts.Folders;
    const double memory =
        static_cast<double>(heapAfter - heapBefore) + static_cast<double>(arenaAfter - arenaBefore);

    std::printf("entries: %lld\n", static_cast<long long>(entries));
    std::printf("folders: %lld\n", static_cast<long long>(counts.Folders));
    std::printf("bytes: %lld\n", static_cast<long long>(root->GetSize()));
    std::printf("seconds: %.3f\n", seconds);
    // An empty tree prints 0 per entry instead of dividing by zero.
    std::printf("bytes_per_entry: %.1f\n", entries > 0 ? memory / static_cast<double>(entries) : 0.0);
    // What closing the window waits for: the freeing of the whole tree.
    const auto freeStart = std::chrono::steady_clock::now();
    FreeNodeTree(root);
    std::printf("free_seconds: %.3f\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - freeStart).count());
    return 0;
}

const BenchCommandRegistration registration("scan", "PATH [GROUP_FILE_SIZE | --vs-floor [RUNS]]", RunScan);

} // namespace

// Only the scan is timed. The tree is freed and the retired nodes drained before returning, so
// that the next scan starts from the same heap.
double TimeOneScan(const std::string& APath, const TDirScanOptions& AOptions)
{
    auto* root = new TRootDirNode();
    root->SetName(APath);
    root->SetGroupFileSize(AOptions.GroupFileSize);
    TDirScanner scanner(root);
    const auto start = std::chrono::steady_clock::now();
    scanner.StartScan(APath, AOptions);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FreeNodeTree(root);
    DrainRetiredNodes();
    return seconds;
}

// Takes the values by copy, so sorting leaves the caller's series alone: {3, 1, 2} gives 2, and
// {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> Values)
{
    if (Values.empty())
        return 0.0;
    std::sort(Values.begin(), Values.end());
    const size_t n = Values.size();
    return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}
