// quorvex-bench scan PATH [GROUP_FILE_SIZE]: one TDirScanner on one thread
// scans PATH into a TRootDirNode; prints the entries, folders, total bytes,
// wall time and the memory the finished tree holds per entry.
#include "bench/BenchCommand.h"
#include "core/DirScan.h"
#include "core/TreeTypes.h"

#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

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

int RunScan(const std::vector<std::string>& args)
{
    if (args.empty()) {
        std::fprintf(stderr, "usage: quorvex-bench scan PATH [GROUP_FILE_SIZE]\n");
        return 2;
    }
    TDirScanOptions options;
    if (args.size() > 1)
        options.GroupFileSize = std::stoll(args[1]);

    DrainRetiredNodes();
    const size_t heapBefore = HeapInUse();
    const size_t arenaBefore = NodeArenaBytes();

    auto* root = new TRootDirNode();
    root->SetName(args[0]);
    root->SetGroupFileSize(options.GroupFileSize);
    TDirScanner scanner(root);
    const auto start = std::chrono::steady_clock::now();
    scanner.StartScan(args[0], options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // What a finished tree holds once the main thread has drained the list.
    DrainRetiredNodes();
    const size_t heapAfter = HeapInUse();
    const size_t arenaAfter = NodeArenaBytes();
    const TTreeCounts counts = CountTree(root);
    const int64_t entries = counts.Files + counts.Folders;
    const double memory =
        static_cast<double>(heapAfter - heapBefore) + static_cast<double>(arenaAfter - arenaBefore);

    std::printf("entries: %lld\n", static_cast<long long>(entries));
    std::printf("folders: %lld\n", static_cast<long long>(counts.Folders));
    std::printf("bytes: %lld\n", static_cast<long long>(root->GetSize()));
    std::printf("seconds: %.3f\n", seconds);
    std::printf("bytes_per_entry: %.1f\n", entries > 0 ? memory / static_cast<double>(entries) : 0.0);
    FreeNodeTree(root);
    return 0;
}

const BenchCommandRegistration registration("scan", "PATH [GROUP_FILE_SIZE]", RunScan);

} // namespace
