// quorvex-bench delete --files N [--rounds R]: a permanent delete of a tree of
// N files in 1,000 folders by our unlinkat walk against `rm -rf` on the same
// tree, in paired runs (the order alternates), medians of each, in a folder
// below /var/tmp (or --dir, e.g. a tmpfs to leave the disk out); then the
// longest gap between GUI-thread timer ticks while ShellDeleteFiles works.
//
// quorvex-bench delete --grouped N [--dir FOLDER]: the delete command on a
// scanned folder of N small files that the scan put into one small-files
// group: the group row is deleted for good. Figures: the time from Del to
// the confirmation, the longest GUI-thread pause while the work runs, and
// the time from the end of the work to the updated tree.
#include "app/DeleteCommand.h"
#include "bench/BenchCommand.h"
#include "bench/BenchScan.h"
#include "core/DirScan.h"
#include "core/TreeTypes.h"
#include "shell/PermanentDelete.h"
#include "shell/ShellDeleteFiles.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, handed unchanged to the spawned rm.
extern char** environ;

namespace {

// Files are spread round-robin over this many folders, so with the default 100,000 files each
// folder gets 100.
constexpr int FolderCount = 1000;

// Creates the root, then FolderCount folders, then AFiles one-byte files, file f going into folder
// f % FolderCount (file 2345 lands in folder345). Failed mkdir calls are ignored, and a file that
// cannot be opened is skipped, so the tree can hold fewer files than asked. The closing sync
// flushes the new tree so its write-back is not counted in the delete timed next.
void MakeTree(const std::string& ARoot, int AFiles)
{
    ::mkdir(ARoot.c_str(), 0755);
    for (int d = 0; d < FolderCount; ++d)
        ::mkdir((ARoot + "/folder" + std::to_string(d)).c_str(), 0755);
    for (int f = 0; f < AFiles; ++f) {
        const std::string path =
            ARoot + "/folder" + std::to_string(f % FolderCount) + "/file" + std::to_string(f);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // The write's result is deliberately dropped; a file that stays empty still counts as
            // an entry to delete.
            [[maybe_unused]] ssize_t written = ::write(fd, "x", 1);
            ::close(fd);
        }
    }
    ::sync();
}

// Wall seconds since AStart on the steady clock, so clock adjustments do not skew the figures.
double Seconds(std::chrono::steady_clock::time_point AStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

// Times DeletePermanently on the whole tree with default options. A failure is reported on stderr,
// but its time is still returned and enters the medians.
double TimeOurs(const std::string& ARoot)
{
    const auto start = std::chrono::steady_clock::now();
    const TPermanentDeleteResult result = DeletePermanently(ARoot, {});
    const double took = Seconds(start);
    if (result.FirstError != 0)
        std::fprintf(stderr, "delete failed: code %d\n", result.FirstError);
    return took;
}

// The time includes spawning rm and waiting for it to exit. The exit status is not examined.
// Returns -1 when the spawn itself fails.
double TimeRm(const std::string& ARoot)
{
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // argv needs non-const char*, hence the char arrays and the mutable copy of the path.
    char rm[] = "rm";
    char flags[] = "-rf";
    std::string root = ARoot;
    char* argv[] = {rm, flags, root.data(), nullptr};
    // posix_spawnp looks rm up along PATH.
    if (::posix_spawnp(&pid, "rm", nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return Seconds(start);
}

// Auto-confirming dialogs for the GUI-thread measurement.
class TBenchDialogs : public TDeleteDialogs
{
public:
    // Counts ShowProgress calls, printed as progress_updates_shown.
    int Shown = 0;
    // Confirms every delete without asking, so no dialog blocks the measurement.
    bool ConfirmDelete(const std::vector<TDeleteItem>&, bool) override { return true; }
    // Declines the permanent-delete question, and cancels on any error.
    bool AskDeletePermanently(const std::string&) override { return false; }
    TDeleteErrorAnswer AskOnError(const std::string&, int) override { return TDeleteErrorAnswer::Cancel; }
    void BeginProgress(bool, std::function<void()>) override {}
    void ShowProgress(const std::string&) override { ++Shown; }
    void EndProgress() override {}
};

// Dialogs that say Yes and note when the confirmation was asked.
class TTimedDialogs : public TBenchDialogs
{
public:
    // Keeps a reference to the clock, so the clock must outlive the dialogs.
    explicit TTimedDialogs(const QElapsedTimer& AClock) : FClock(AClock) {}
    // Stays -1 until the confirmation is asked.
    qint64 ConfirmedAt = -1;
    bool ConfirmDelete(const std::vector<TDeleteItem>&, bool) override
    {
        ConfirmedAt = FClock.elapsed();
        return true;
    }

private:
    const QElapsedTimer& FClock;
};

// Fills a temporary folder with AFiles one-byte files and scans it with a 1024-byte group size, so
// the files land in the root's small-files group. It then runs TDeleteCommand on that group node
// while a 5 ms ticker records when the event loop gets to run.
int RunGroupedDelete(int AFiles, const std::string& AWhere)
{
    std::string pattern = AWhere + "/quorvex-bench-grouped-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created folder's name.
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = pattern;
    for (int f = 0; f < AFiles; ++f) {
        const std::string path = folder + "/file" + std::to_string(f);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] ssize_t written = ::write(fd, "x", 1);
            ::close(fd);
        }
    }

    auto* root = new TRootDirNode();
    root->SetName(folder);
    TDirScanOptions options;
    options.GroupFileSize = 1024;
    // The group size is given both to the root and to the scan options.
    root->SetGroupFileSize(options.GroupFileSize);
    TDirScanner(root).StartScan(folder, options);
    TFileSystemNode* group = root->GetSmallFilesGroup();
    // The scan's own count, printed beside AFiles to show how many files really went into the
    // group.
    const int grouped = group->AsGroupNode()->InterlockedChildCount();

    QElapsedTimer clock;
    std::vector<qint64> ticks;
    QTimer ticker;
    // A tick is recorded only when the event loop runs, so a long gap between recorded ticks means
    // the GUI thread was busy.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticks.push_back(clock.elapsed()); });
    TTimedDialogs dialogs(clock);
    qint64 workEnded = -1;
    int code = -1;
    // The first two callbacks return fixed answers. The third does the real work through
    // ShellDeleteFiles with the timed dialogs, keeping its code and the moment it returned.
    TDeleteCommand command([](const TFileSystemNode*) { return false; }, [] { return true; },
                           [&](const std::vector<TDeleteItem>& AItems, bool AAllowUndo, bool& AAborted,
                               std::vector<TDeleteOutcome>& AOutcomes) {
                               code = ShellDeleteFiles(AItems, AAllowUndo, dialogs, AAborted, {}, &AOutcomes);
                               workEnded = clock.elapsed();
                               return code;
                           });
    ticker.start(5);
    clock.start();
    // A tick at time zero, so the list is never empty.
    ticks.push_back(0);
    const TDeleteCommand::TResult result = command.Execute(root, {group});
    const qint64 treeUpdated = clock.elapsed();
    ticker.stop();

    // The longest pause between ticks while the work ran (from the
    // confirmation to its end).
    qint64 workGap = 0;
    // Gaps are measured from the confirmation on. Ticks before it or after the work ended are
    // skipped. For example, confirmation at 12, ticks at 15, 20 and 48, and work ending at 50 give
    // gaps 3, 5, 28 and 2, so the figure is 28.
    qint64 previous = dialogs.ConfirmedAt;
    for (const qint64 tick : ticks) {
        if (tick <= dialogs.ConfirmedAt || tick > workEnded)
            continue;
        workGap = std::max(workGap, tick - previous);
        previous = tick;
    }
    // Adds the closing gap from the last tick to the end of the work, but only if the work
    // callback ran.
    if (workEnded >= 0)
        workGap = std::max(workGap, workEnded - previous);
    // Read before FreeNodeTree releases the nodes.
    const int left = root->InterlockedChildCount();
    FreeNodeTree(root);
    ::rmdir(folder.c_str());

    std::printf("grouped_files: %d\nscanned_into_group: %d\n", AFiles, grouped);
    std::printf("confirmation_after_ms: %lld\n", static_cast<long long>(dialogs.ConfirmedAt));
    // Includes whatever the command does between the confirmation and the start of
    // ShellDeleteFiles.
    std::printf("work_ms: %lld\n", static_cast<long long>(workEnded - dialogs.ConfirmedAt));
    std::printf("gui_max_gap_during_work_ms: %lld\n", static_cast<long long>(workGap));
    std::printf("tree_updated_after_work_ms: %lld\n", static_cast<long long>(treeUpdated - workEnded));
    std::printf("removed_nodes: %d\nroot_children_left: %d\ndelete_code: %d\n", result.RemovedNodes, left,
                code);
    return 0;
}

// A --grouped with a value anywhere in the arguments selects the grouped mode. In that mode only
// --dir is honoured besides it.
int RunDelete(const std::vector<std::string>& AArgs)
{
    for (size_t i = 0; i + 1 < AArgs.size(); ++i) {
        if (AArgs[i] != "--grouped")
            continue;
        std::string where = "/var/tmp";
        for (size_t j = 0; j + 1 < AArgs.size(); ++j)
            if (AArgs[j] == "--dir")
                where = AArgs[j + 1];
        // atoi yields 0 for non-numeric text, which the check below rejects.
        const int files = std::atoi(AArgs[i + 1].c_str());
        if (files <= 0) {
            std::fprintf(stderr, "usage: quorvex-bench delete --grouped N [--dir FOLDER]\n");
            return 2;
        }
        return RunGroupedDelete(files, where);
    }

    int files = 100000;
    int rounds = 5;
    std::string where = "/var/tmp";
    // Unknown arguments are ignored, as is a flag that stands last without a value.
    for (size_t i = 0; i + 1 < AArgs.size(); ++i) {
        if (AArgs[i] == "--files")
            files = std::atoi(AArgs[i + 1].c_str());
        else if (AArgs[i] == "--rounds")
            rounds = std::atoi(AArgs[i + 1].c_str());
        else if (AArgs[i] == "--dir")
            where = AArgs[i + 1];
    }
    if (files <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: quorvex-bench delete --files N [--rounds R] [--dir FOLDER]\n");
        return 2;
    }
    std::string pattern = where + "/quorvex-bench-delete-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string base = pattern;

    std::vector<double> ours, rm, ratios;
    // Each round builds two fresh identical trees. Even rounds time ours first and odd rounds time
    // rm first, so the effect of running first is split between the two.
    for (int r = 0; r < rounds; ++r) {
        const std::string a = base + "/ours";
        const std::string b = base + "/rm";
        MakeTree(a, files);
        MakeTree(b, files);
        double o = 0, m = 0;
        if (r % 2 == 0) {
            o = TimeOurs(a);
            m = TimeRm(b);
        } else {
            m = TimeRm(b);
            o = TimeOurs(a);
        }
        ours.push_back(o);
        rm.push_back(m);
        // A per-round ratio below 1 means our delete was faster in that round.
        ratios.push_back(o / m);
    }

    // The GUI thread during a delete: a 10 ms timer keeps ticking.
    const std::string gui = base + "/gui";
    // A third tree, deleted through the shell path for the GUI-thread figure.
    MakeTree(gui, files);
    TBenchDialogs dialogs;
    QElapsedTimer clock;
    qint64 last = 0, maxGap = 0;
    QTimer ticker;
    // Each tick keeps the largest gap since the previous tick. last starts at 0, so the first gap
    // counts from the clock's start.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        maxGap = std::max(maxGap, now - last);
        last = now;
    });
    ticker.start(10);
    clock.start();
    bool aborted = false;
    const auto start = std::chrono::steady_clock::now();
    // AAllowUndo false makes this a permanent delete. It runs on this thread, so the ticker fires
    // only when ShellDeleteFiles lets events run.
    const int code = ShellDeleteFiles({gui}, false, dialogs, aborted);
    const double guiDelete = Seconds(start);
    ticker.stop();
    ::rmdir(base.c_str());

    std::printf("files: %d\nfolders: %d\nrounds: %d\n", files, FolderCount, rounds);
    for (size_t r = 0; r < ours.size(); ++r)
        std::printf("round_%zu_ours_s: %.4f\nround_%zu_rm_rf_s: %.4f\n", r, ours[r], r, rm[r]);
    std::printf("ours_median_s: %.4f\nrm_rf_median_s: %.4f\n", Median(ours), Median(rm));
    // The ratio of medians compares typical times. The median of paired ratios compares runs made
    // under the same round's conditions.
    std::printf("ratio_of_medians: %.3f\nmedian_of_paired_ratios: %.3f\n", Median(ours) / Median(rm),
                Median(ratios));
    std::printf("shell_delete_files_s: %.4f\nshell_delete_files_code: %d\n", guiDelete, code);
    std::printf("gui_timer_max_gap_ms: %lld\nprogress_updates_shown: %d\n", static_cast<long long>(maxGap),
                dialogs.Shown);
    return 0;
}

// Registered at static initialisation, under the name main() dispatches on.
const BenchCommandRegistration Registration("delete",
                                            "--files N [--rounds R] [--dir FOLDER] | --grouped N [--dir FOLDER]",
                                            RunDelete);

} // namespace
