#pragma once

// TDirScanner walks one folder and builds the scan tree below a folder node:
// a folder node per subfolder, a file node per file, the per-folder group of
// small files, stored totals, an error code per folder that could not be
// listed and ScanCanceled on folders whose listing a stop cut short. It runs
// in the thread that calls StartScan; StopScan, CurrentDir, Scanning and
// ScanSeconds may be used from any thread.

#include "core/DirListing.h"
#include "core/TreeTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

struct TDirScanOptions
{
    // Files smaller than this many bytes go into their folder's small-files
    // group; 0 switches grouping off.
    int64_t GroupFileSize = 0;
    // Filled by the scan thread; the scanner does not read it.
    uint16_t MaxNumberOfTopItems = 0;
    // Name of the small-files groups, translated by the GUI thread (workers
    // never translate); empty: DefaultSmallFilesGroupName.
    std::string SmallFilesGroupName;
};

// The group name of a scan that was given none (untranslated).
inline constexpr const char* DefaultSmallFilesGroupName = "<Grouped Files>";

// Fired for each subfolder before it is listed: its path and depth.
using TFindEvent = std::function<void(const std::string& APath, int ALevel)>;

class TDirScanner
{
public:
    // AListing: the file-system layer (the system's when null).
    explicit TDirScanner(TDirNode* ARootNode, TDirListing* AListing = nullptr);
    ~TDirScanner();
    TDirScanner(const TDirScanner&) = delete;
    TDirScanner& operator=(const TDirScanner&) = delete;

    // Scans APath into the root node and returns when the scan has ended,
    // completely or by a stop. A stop requested earlier, even before this
    // call, is kept: the scanner then lists nothing. Errors other than those
    // of the listing (memory, overflow) pass on to the caller.
    void StartScan(const std::string& APath, const TDirScanOptions& AOptions);
    // Asks the scan to stop and returns at once; it ends within one entry.
    void StopScan() { FStopScan.store(true, std::memory_order_release); }
    bool StopRequested() const { return FStopScan.load(std::memory_order_acquire); }

    // Path of the folder the scan entered last (empty before the first
    // subfolder); kept after the scan.
    std::string CurrentDir() const;
    // True from the start to the end of StartScan.
    bool Scanning() const { return FScanning.load(std::memory_order_acquire); }
    // Duration of the last scan in seconds; 0 while a scan runs.
    double ScanSeconds() const { return FScanSeconds.load(std::memory_order_acquire); }
    TDirNode* RootNode() const { return FRootNode; }

    const TFindEvent& OnFind() const { return FOnFind; }
    void SetOnFind(TFindEvent Value) { FOnFind = std::move(Value); }

private:
    class TWalk;
    friend class TWalk;

    TDirNode* FRootNode;
    TDirListing* FListing;
    TDirScanOptions FScanOptions;
    std::atomic<bool> FScanning{false};
    std::atomic<bool> FStopScan{false};
    std::atomic<double> FScanSeconds{0.0};
    TFindEvent FOnFind;

    // CurrentDir: while the scan runs it is a prefix of the walk's path
    // buffer (FCurrentLength bytes); it is copied into FCurrentDir before the
    // buffer changes below that length, so deep trees cost no repeated copies.
    mutable std::mutex FLock;
    std::string FPath;         // the walk's current path, changed under FLock
    size_t FCurrentLength = 0; // > 0: CurrentDir is FPath's first bytes
    std::string FCurrentDir;   // otherwise this
};
