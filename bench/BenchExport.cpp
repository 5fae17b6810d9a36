// quorvex-bench export FORMAT [--nodes N] [--shape balanced|wide|deep] [--out FILE]
// quorvex-bench export FORMAT --scan PATH --out FILE
//
// Writes a tree in one of the five export formats and prints nodes (folders
// written), bytes, seconds, the thread's CPU seconds and the speeds over both,
// cpu_mb_per_s and mb_per_s (10^6 bytes per second); make_seconds is the
// part that makes the bytes (what the save command does on the GUI thread;
// make_cpu_seconds its CPU time, the wait for a CPU left out), while a second
// thread writes each block as it fills; seconds ends when the file is synced
// and renamed, and the CPU seconds are the making thread's. Without
// --scan the tree is generated: balanced (ten sub-folders per folder), wide
// (one folder holding all others) or deep (a chain; the text tree's lines then
// grow with the depth, so its size is quadratic by nature of the format).
// With --scan PATH the tree comes from one scanner over PATH, files below
// 1 MB grouped, and is written to FILE so that the export can be inspected.
#include "bench/BenchCommand.h"
#include "core/AtomicFileWriter.h"
#include "core/DirScan.h"
#include "core/ExportHandOver.h"
#include "core/QxFileUtils.h"
#include "core/TreeTypes.h"
#include "core/TreeTypesExport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace {

struct TTreeDeleter
{
    void operator()(TFileSystemNode* Node) const { FreeNodeTree(Node); }
};
using TTreePtr = std::unique_ptr<TRootDirNode, TTreeDeleter>;

constexpr int64_t DefaultGroupFileSize = 1024 * 1024;

std::optional<int> FormatIndex(const std::string& Format)
{
    static const std::map<std::string, int> formats = {
        {"csv", 0}, {"txt", 1}, {"html", 2}, {"xml", 3}, {"xml2", 4}};
    const auto it = formats.find(Format);
    if (it == formats.end())
        return std::nullopt;
    return it->second;
}

// Gives a folder plausible totals without summing a real subtree.
TDirNode* AddFolder(TGroupNode* Parent, int64_t Number)
{
    // Named as the scanner names its nodes: the name inside the node.
    TDirNode* dir = TFileSystemNode::CreateNamed<TDirNode>("folder-" + std::to_string(Number));
    Parent->AddChildNode(dir);
    dir->SetSize(4096 * (Number % 1000 + 1));
    dir->SetFileCount(static_cast<int>(Number % 50));
    return dir;
}

TTreePtr GenerateTree(int64_t Nodes, const std::string& Shape)
{
    TTreePtr root(new TRootDirNode());
    root->SetName("/bench/generated");
    root->SetSize(4096LL * 1000 * Nodes);
    root->SetFileCount(static_cast<int>(std::min<int64_t>(Nodes * 25, INT32_MAX)));
    if (Shape == "wide") {
        for (int64_t i = 1; i < Nodes; ++i)
            AddFolder(root.get(), i);
    } else if (Shape == "deep") {
        TGroupNode* parent = root.get();
        for (int64_t i = 1; i < Nodes; ++i)
            parent = AddFolder(parent, i);
    } else {
        // Breadth-first, ten children per folder.
        std::vector<TGroupNode*> level{root.get()};
        int64_t made = 1;
        while (made < Nodes) {
            std::vector<TGroupNode*> next;
            for (TGroupNode* parent : level)
                for (int c = 0; c < 10 && made < Nodes; ++c)
                    next.push_back(AddFolder(parent, made++));
            level = std::move(next);
        }
    }
    return root;
}

int64_t CountFolders(TDirNode* Root)
{
    int64_t count = 0;
    std::vector<TGroupNode*> pending{Root};
    while (!pending.empty()) {
        TGroupNode* node = pending.back();
        pending.pop_back();
        ++count;
        TMemNodeList& children = node->LockChildren();
        for (int i = 0; i < children.Count(); ++i)
            if (auto* dir = dynamic_cast<TDirNode*>(children.Items(i)))
                pending.push_back(dir);
        node->UnlockChildren();
    }
    return count;
}

// The CPU time of the calling thread, system calls included: on a busy
// machine the export's own cost, where the wall time also holds the waits
// for a CPU.
double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Writes the tree as the save command does and prints the figures.
int ExportAndReport(int Index, TDirNode* Root, int64_t Nodes, const QString& FileName)
{
    const TExportClass exportClass = ExportRegistry().GetExportClass(Index);
    std::unique_ptr<TTreeTypesExport> writer = exportClass->Create(Root);
    if (exportClass->GetFileType() == xfVisual)
        writer->SetFormatFileSizeProc(FileSizeToStrTrunc);
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = ThreadCpuSeconds();
    // As the save command: the bytes made here (its share of the GUI
    // thread), each block handed as it fills to the writer on a thread of
    // its own (its worker's), which writes and syncs the file meanwhile.
    double makeSeconds = 0;
    double makeCpuSeconds = 0;
    const auto handOver = std::make_shared<TExportHandOver>();
    TAtomicWriteResult written;
    std::thread fileWriter([&, name = QFile::encodeName(FileName).toStdString()] {
        written = WriteHandedBytes(name, *handOver);
    });
    try {
        writer->SaveToHandOver(handOver);
    } catch (const Exception& error) {
        fileWriter.join();
        std::fprintf(stderr, "export failed: %s\n", error.what());
        return 1;
    }
    makeSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    makeCpuSeconds = ThreadCpuSeconds() - cpuStart;
    fileWriter.join();
    if (written.Error != 0) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(ExportFileErrorText(FileName, written)));
        return 1;
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    const double cpuSeconds = ThreadCpuSeconds() - cpuStart;
    const int64_t bytes = QFileInfo(FileName).size();
    std::printf("nodes: %lld\n", static_cast<long long>(Nodes));
    std::printf("bytes: %lld\n", static_cast<long long>(bytes));
    std::printf("seconds: %.3f\n", seconds);
    std::printf("make_seconds: %.3f\n", makeSeconds);
    std::printf("make_cpu_seconds: %.3f\n", makeCpuSeconds);
    std::printf("cpu_seconds: %.3f\n", cpuSeconds);
    std::printf("cpu_mb_per_s: %.1f\n", cpuSeconds > 0 ? static_cast<double>(bytes) / 1e6 / cpuSeconds : 0.0);
    std::printf("mb_per_s: %.1f\n", seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0);
    return 0;
}

int Run(const std::vector<std::string>& Args)
{
    if (Args.empty())
        return 2;
    const std::optional<int> index = FormatIndex(Args[0]);
    if (!index) {
        std::fprintf(stderr, "unknown format: %s (csv, txt, html, xml, xml2)\n", Args[0].c_str());
        return 2;
    }
    int64_t nodes = 1000000;
    std::string shape = "balanced", scanPath, outFile;
    for (size_t i = 1; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        const bool hasValue = i + 1 < Args.size();
        if (arg == "--nodes" && hasValue)
            nodes = std::max<int64_t>(1, std::stoll(Args[++i]));
        else if (arg == "--shape" && hasValue)
            shape = Args[++i];
        else if (arg == "--scan" && hasValue)
            scanPath = Args[++i];
        else if (arg == "--out" && hasValue)
            outFile = Args[++i];
        else {
            std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
            return 2;
        }
    }
    if (shape != "balanced" && shape != "wide" && shape != "deep") {
        std::fprintf(stderr, "unknown shape: %s\n", shape.c_str());
        return 2;
    }

    if (!scanPath.empty()) {
        if (outFile.empty()) {
            std::fprintf(stderr, "--scan needs --out FILE\n");
            return 2;
        }
        TTreePtr root(new TRootDirNode());
        root->SetName(scanPath);
        root->SetGroupFileSize(DefaultGroupFileSize);
        TDirScanOptions options;
        options.GroupFileSize = DefaultGroupFileSize;
        QElapsedTimer timer;
        timer.start();
        {
            TDirScanner scanner(root.get());
            scanner.StartScan(scanPath, options);
        }
        std::printf("scan_seconds: %.3f\n", static_cast<double>(timer.nsecsElapsed()) / 1e9);
        return ExportAndReport(*index, root.get(), CountFolders(root.get()), QString::fromStdString(outFile));
    }

    TTreePtr root = GenerateTree(nodes, shape);
    if (!outFile.empty())
        return ExportAndReport(*index, root.get(), nodes, QString::fromStdString(outFile));
    QTemporaryDir dir;
    return ExportAndReport(*index, root.get(), nodes, dir.filePath(QStringLiteral("export")));
}

const BenchCommandRegistration
    registration("export",
                 "FORMAT (csv|txt|html|xml|xml2) [--nodes N] [--shape balanced|wide|deep] [--out FILE] | "
                 "FORMAT --scan PATH --out FILE",
                 Run);

} // namespace
