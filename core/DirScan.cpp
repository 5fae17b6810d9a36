#include "core/DirScan.h"

#include "core/DebugOutput.h"
#include "core/QxProfiler.h"
#include "core/ScanChain.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace {

// Timer of the scanner's private profiler.
constexpr int ScanTimerId = 0x2000;
// Entries of a folder collected before they are appended under its lock.
constexpr size_t FlushEvery = 4096;
// Folders on the walk's stack that keep their handle open; deeper ones are
// reopened through ".." on the way back, so depth never exhausts handles.
constexpr size_t MaxOpenHandles = 48;

void ReportFolderError(int code, const std::string& path)
{
    OutputDebugLine("ErrorCode " + std::to_string(code) + ": " + path);
}

// The overflow of a folder's totals, naming the folder.
[[noreturn]] void ThrowTotalsOverflow(const TGroupNode* Folder)
{
    throw EIntOverflow(QStringLiteral("Integer overflow in the totals of ") +
                       OneLineText(Folder->GetFullPathName()));
}

} // namespace

// One scan: a depth-first walk with an explicit stack. Each folder is listed
// completely (files, subfolder nodes, small-files group) before the walk
// descends into its subfolders in listing order.
class TDirScanner::TWalk final : private TDirEntrySink
{
public:
    TWalk(TDirScanner& AScanner, TDirListing& AListing)
        : FScanner(AScanner), FListing(AListing), FGroupFileSize(AScanner.FScanOptions.GroupFileSize),
          FGroupName(AScanner.FScanOptions.SmallFilesGroupName.empty()
                         ? std::string(DefaultSmallFilesGroupName)
                         : AScanner.FScanOptions.SmallFilesGroupName)
    {
    }

    ~TWalk()
    {
        // Reached with frames left only when an error passes through: end
        // every folder's listing without letting anything escape.
        DropBatch();
        while (!FFrames.empty()) {
            TFrame& frame = FFrames.back();
            // The frame being listed has its subfolders up to the end so far.
            const size_t end = FListingNode == frame.Node ? FSubDirs.size() : frame.SubEnd;
            FListingNode = nullptr;
            for (size_t i = frame.Next; i < end; ++i)
                AbandonSubDir(FSubDirs[i].Node);
            FSubDirs.resize(std::min(FSubDirs.size(), frame.SubBegin));
            try {
                LeaveFolder(frame.Node);
            } catch (...) {
            }
            FListing.Close(frame.Handle);
            FFrames.pop_back();
        }
    }

    void Run(const std::string& APath)
    {
        TDirNode* root = FScanner.FRootNode;
        if (Stopped()) {
            // A stop that came before the start: nothing is listed.
            root->SetScanCanceled(true);
            root->SetScanning(false);
            return;
        }
        const std::string path = ExcludeTrailingPathDelimiter(APath);
        root->ClearForScan();
        root->SetFullPathName(path);
        SetPath(path);
        root->SetScanning(true);
        root->StartRunningTotals();
        FChain.Enter(root);
        int handle = -1;
        TDirIdentity id;
        if (const int error = FListing.OpenRoot(path, handle, id)) {
            root->SetErrorCode(error);
            ReportFolderError(error, path);
            LeaveFolder(root);
            return;
        }
        root->SetIdentity(id);
        FFrames.push_back({root, handle, id, 0, 0, 0, path.size()});
        ListTop(path);
        Walk();
    }

private:
    struct TFrame
    {
        TDirNode* Node;
        int Handle; // -1 while closed to bound the open handles
        TDirIdentity Id;
        size_t SubBegin, SubEnd, Next; // its subfolders in FSubDirs
        size_t PathLength;
    };

    bool Stopped() const { return FScanner.StopRequested(); }

    void Walk()
    {
        while (!FFrames.empty()) {
            if (Stopped()) {
                Unwind();
                return;
            }
            TFrame& frame = FFrames.back();
            if (frame.Next < frame.SubEnd) {
                const TSubDir child = FSubDirs[frame.Next++];
                Enter(child.Node, child.Id);
                continue;
            }
            TDirNode* node = frame.Node;
            node->SetScanCanceled(Stopped());
            PopFrame();
            LeaveFolder(node);
        }
    }

    // The walk leaves a folder of its chain: its scan ends and its totals
    // move into its parent's, also when the end of its scan fails.
    void LeaveFolder(TDirNode* node)
    {
        try {
            node->SetScanning(false);
        } catch (const EIntOverflow&) {
            FChain.Leave(node);
            ThrowTotalsOverflow(node);
        } catch (...) {
            FChain.Leave(node);
            throw;
        }
        try {
            FChain.Leave(node);
        } catch (const EIntOverflow&) {
            ThrowTotalsOverflow(node->Parent());
        }
    }

    // The child is scanning since its parent's listing found it; it stays so
    // until its frame is left, or is released here when it cannot be entered.
    void Enter(TDirNode* child, TDirIdentity id)
    {
        const size_t parentLength = FScanner.FPath.size();
        int handle = -1;
        int error = 0;
        try {
            PushComponent(child->NameView());
            if (FScanner.FOnFind)
                FScanner.FOnFind(FScanner.FPath, static_cast<int>(FFrames.size()) - 1);
            error = FListing.OpenChild(FFrames.back().Handle, child->NameView(), FScanner.FPath, handle, id);
            if (!error) {
                if (!child->Identity().IsKnown())
                    child->SetIdentity(id);
                FFrames.push_back({child, handle, id, 0, 0, 0, FScanner.FPath.size()});
                FChain.Enter(child);
            }
        } catch (...) {
            FListing.Close(handle);
            AbandonSubDir(child);
            throw;
        }
        const std::string& path = FScanner.FPath;
        if (error) {
            child->SetErrorCode(error);
            ReportFolderError(error, path);
            AbandonSubDir(child);
            TruncatePath(parentLength);
            return;
        }
        if (FFrames.size() > MaxOpenHandles) {
            // The root's handle stays: it anchors reopening by path.
            TFrame& old = FFrames[FFrames.size() - 1 - MaxOpenHandles];
            if (&old != &FFrames.front() && old.Handle >= 0) {
                FListing.Close(old.Handle);
                old.Handle = -1;
            }
        }
        ListTop(path);
    }

    // Lists the top frame's folder completely.
    void ListTop(const std::string& path)
    {
        TFrame& frame = FFrames.back();
        FGroup = nullptr;
        FGroupPending = false;
        FSawEntry = false;
        frame.SubBegin = frame.SubEnd = frame.Next = FSubDirs.size();
        FListingNode = frame.Node;
        const int error = FListing.List(frame.Handle, frame.Id, path, *this);
        Flush(true);
        FListingNode = nullptr;
        TFrame& top = FFrames.back();
        top.SubEnd = FSubDirs.size();
        // A read that failed part-way: what was listed stays, and the folder
        // says that it is incomplete.
        if (error) {
            top.Node->SetErrorCode(error);
            ReportFolderError(error, path);
        }
    }

    bool Entry(const TDirListingEntry& AEntry) override
    {
        TDirNode* node = FListingNode;
        if (!FSawEntry) {
            FSawEntry = true;
            node->SetEmpty(false);
        }
        if (AEntry.Attributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A folder node; a link or mount stub stays empty and is not entered.
            std::unique_ptr<TDirNode> dir(
                TFileSystemNode::CreateNamed<TDirNode>(AEntry.Name, AEntry.Timestamp, AEntry.Attributes));
            dir->SetIdentity(AEntry.Id);
            // A folder the walk will enter is scanning from now on, before
            // anyone can see it: no rescan or delete may take it meanwhile.
            // Its totals count in its parent's once its walk has ended.
            if (AEntry.IsFolder()) {
                dir->SetScanning(true);
                dir->StartRunningTotals();
            }
            FBatch.push_back(dir.get());
            TDirNode* raw = dir.release();
            if (AEntry.IsFolder())
                FSubDirs.push_back({raw, AEntry.Id});
        } else {
            std::unique_ptr<TFileNode> file(
                TFileSystemNode::CreateNamed<TFileNode>(AEntry.Name, AEntry.Timestamp, AEntry.Attributes));
            const int64_t size = (AEntry.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? 0 : AEntry.Size;
            file->SetSize(size);
            if (size < FGroupFileSize) {
                // The group's place: made when the batch is appended, unless
                // it would hold one file only (see Flush).
                if (!FGroup && !FGroupPending) {
                    FGroupPending = true;
                    FGroupSlot = FBatch.size();
                    FBatch.push_back(nullptr);
                }
                FGroupBatch.push_back(file.get());
                file.release();
                FGroupSize = CheckedAdd(FGroupSize, size);
                ++FGroupCount;
            } else {
                FBatch.push_back(file.get());
                file.release();
                // An overflow is found again file by file when the batch is counted.
                FBatchOverflow |= __builtin_add_overflow(FBatchSize, size, &FBatchSize);
                ++FBatchCount;
            }
        }
        if (FBatch.size() + FGroupBatch.size() >= FlushEvery)
            Flush(false);
        return !Stopped();
    }

    // Appends the collected entries: the group's files first, then the
    // folder's own entries (the group among them at its place). AFinal: the
    // folder's listing has ended.
    void Flush(bool AFinal)
    {
        if (FGroupPending) {
            FGroupPending = false;
            if (AFinal && FGroupBatch.size() == 1) {
                // A group of one file would be dissolved when the folder ends,
                // its file appended after the other children: do that at once,
                // before anyone could see the group.
                FBatch.erase(FBatch.begin() + static_cast<std::ptrdiff_t>(FGroupSlot));
                FBatch.push_back(FGroupBatch.front());
                FGroupBatch.clear();
                FBatchOverflow |= __builtin_add_overflow(FBatchSize, FGroupSize, &FBatchSize);
                FBatchCount += FGroupCount;
                FGroupSize = 0;
                FGroupCount = 0;
                FListingNode->AddChildNodes(FBatch.data(), FBatch.size());
                FListingNode->SetIgnoreGroupFileSize(true);
                CountAppendedBatch();
                return;
            }
            FGroup = TDirNode::CreateSmallFilesGroup(FGroupName);
            FBatch[FGroupSlot] = FGroup;
        }
        // Appended first, then counted: what the totals hold is in the tree.
        if (!FGroupBatch.empty()) {
            FGroup->AddChildNodes(FGroupBatch.data(), FGroupBatch.size());
            FGroup->IncSize(FGroupSize);
            FGroup->IncFileCount(FGroupCount);
        }
        if (!FBatch.empty())
            FListingNode->AddChildNodes(FBatch.data(), FBatch.size());
        CountAppendedBatch();
    }

    // Adds the appended batch's totals (summed while listed) to the folder's
    // running totals and empties the batch. An overflow is found file by
    // file, so that the folder keeps the totals it had before the file that
    // overflowed them.
    void CountAppendedBatch()
    {
        TDirNode* node = FListingNode;
        bool overflow = FBatchOverflow;
        try {
            if (!overflow)
                node->AddRunningTotals(CheckedAdd(FBatchSize, FGroupSize), CheckedAdd32(FBatchCount, FGroupCount));
        } catch (const EIntOverflow&) {
            overflow = true;
        }
        if (overflow) {
            try {
                for (const std::vector<TFileSystemNode*>* list : {&FBatch, &FGroupBatch})
                    for (const TFileSystemNode* file : *list)
                        if (file != nullptr && file->AsGroupNode() == nullptr) // subfolders count when they settle
                            node->AddRunningTotals(file->GetSize(), 1);
            } catch (const EIntOverflow&) {
            }
        }
        // The nodes are in the tree now: never freed as an unappended batch.
        FBatch.clear();
        FGroupBatch.clear();
        FBatchSize = FGroupSize = 0;
        FBatchCount = FGroupCount = 0;
        FBatchOverflow = false;
        if (overflow)
            ThrowTotalsOverflow(node);
    }

    // A listed subfolder the walk will not enter: its (empty) totals settle.
    static void AbandonSubDir(TDirNode* node)
    {
        if (!node)
            return;
        try {
            node->SetScanning(false);
        } catch (...) {
        }
        try {
            TScanChain::Settle(node);
        } catch (...) {
        }
    }

    // Frees entries collected but not yet appended (an error passed through).
    void DropBatch()
    {
        for (TFileSystemNode* node : FGroupBatch)
            FreeNodeTree(node);
        FGroupBatch.clear();
        for (TFileSystemNode* node : FBatch) {
            if (!node)
                continue; // the place kept for the group
            // Subfolder nodes not yet appended are listed in FSubDirs too.
            for (auto it = FSubDirs.rbegin(); it != FSubDirs.rend(); ++it)
                if (it->Node == node) {
                    it->Node = nullptr;
                    break;
                }
            FreeNodeTree(node);
        }
        FBatch.clear();
    }

    // A stop: every folder still on the stack gets ScanCanceled, and so do
    // its subfolders that were listed but not entered (they hold nothing).
    void Unwind()
    {
        while (!FFrames.empty()) {
            TFrame& frame = FFrames.back();
            for (size_t i = frame.Next; i < frame.SubEnd; ++i) {
                FSubDirs[i].Node->SetScanCanceled(true);
                AbandonSubDir(FSubDirs[i].Node);
            }
            frame.Next = frame.SubEnd;
            TDirNode* node = frame.Node;
            node->SetScanCanceled(true);
            PopFrame();
            LeaveFolder(node);
        }
    }

    // Leaves the top folder: the folder below it gets its handle back.
    void PopFrame()
    {
        TFrame top = FFrames.back();
        if (FFrames.size() >= 2) {
            TFrame& parent = FFrames[FFrames.size() - 2];
            if (parent.Handle < 0)
                Reopen(FFrames.size() - 2, top.Handle);
        }
        FListing.Close(top.Handle);
        FSubDirs.resize(top.SubBegin);
        FFrames.pop_back();
        if (!FFrames.empty())
            TruncatePath(FFrames.back().PathLength);
    }

    // Opens frame index's folder again, through ".." of its child when that
    // is still the same folder, else down from the nearest open ancestor.
    void Reopen(size_t index, int childHandle)
    {
        TFrame& frame = FFrames[index];
        int handle = -1;
        TDirIdentity id;
        if (childHandle >= 0 && FListing.OpenParent(childHandle, handle, id) == 0) {
            if (id == frame.Id) {
                frame.Handle = handle;
                return;
            }
            FListing.Close(handle);
        }
        size_t anchor = index;
        while (anchor > 0 && FFrames[anchor].Handle < 0)
            --anchor;
        int current = FFrames[anchor].Handle;
        int error = current < 0 ? EBADF : 0;
        for (size_t i = anchor + 1; i <= index && !error; ++i) {
            const std::string path = FScanner.FPath.substr(0, FFrames[i].PathLength);
            id = TDirIdentity(); // ask the file system: the folder may have moved
            error = FListing.OpenChild(current, FFrames[i].Node->NameView(), path, handle, id);
            if (current != FFrames[anchor].Handle)
                FListing.Close(current);
            current = -1;
            if (!error && id != FFrames[i].Id) {
                FListing.Close(handle);
                error = ENOENT;
            }
            if (!error)
                current = handle;
        }
        if (!error) {
            frame.Handle = current;
            return;
        }
        // The folder moved away while its subfolders were scanned: the ones
        // still to come cannot be reached.
        for (size_t i = frame.Next; i < frame.SubEnd; ++i) {
            FSubDirs[i].Node->SetErrorCode(error);
            ReportFolderError(error,
                              JoinPath(FScanner.FPath.substr(0, frame.PathLength), FSubDirs[i].Node->Name()));
            AbandonSubDir(FSubDirs[i].Node);
        }
        frame.Next = frame.SubEnd;
    }

    // The path buffer changes only under the scanner's lock, where
    // CurrentDir reads it.
    void SetPath(const std::string& path)
    {
        std::lock_guard<std::mutex> guard(FScanner.FLock);
        Materialize();
        FScanner.FPath = path;
    }

    void PushComponent(std::string_view name)
    {
        std::lock_guard<std::mutex> guard(FScanner.FLock);
        AppendPathComponent(FScanner.FPath, name);
        FScanner.FCurrentLength = FScanner.FPath.size();
    }

    void TruncatePath(size_t length)
    {
        std::lock_guard<std::mutex> guard(FScanner.FLock);
        if (FScanner.FCurrentLength > length)
            Materialize();
        FScanner.FPath.resize(length);
    }

    void Materialize()
    {
        if (FScanner.FCurrentLength > 0) {
            FScanner.FCurrentDir.assign(FScanner.FPath, 0, FScanner.FCurrentLength);
            FScanner.FCurrentLength = 0;
        }
    }

public:
    void EndPath()
    {
        std::lock_guard<std::mutex> guard(FScanner.FLock);
        Materialize();
        FScanner.FPath.clear();
        FScanner.FPath.shrink_to_fit();
    }

private:
    TDirScanner& FScanner;
    TDirListing& FListing;
    // The folders the walk is inside of, for live totals.
    TScanChain FChain;
    const int64_t FGroupFileSize;
    std::string FGroupName;
    std::vector<TFrame> FFrames;
    struct TSubDir
    {
        TDirNode* Node;
        TDirIdentity Id;
    };
    std::vector<TSubDir> FSubDirs;

    // The folder being listed and its collected entries.
    TDirNode* FListingNode = nullptr;
    bool FSawEntry = false;
    std::vector<TFileSystemNode*> FBatch;
    TFileGroupNode* FGroup = nullptr;
    bool FGroupPending = false; // small files seen, group not made yet
    size_t FGroupSlot = 0;      // its place in FBatch
    std::vector<TFileSystemNode*> FGroupBatch;
    int64_t FGroupSize = 0;
    int32_t FGroupCount = 0;
    // Totals of the batch's files that are not grouped.
    int64_t FBatchSize = 0;
    int32_t FBatchCount = 0;
    bool FBatchOverflow = false;
};

TDirScanner::TDirScanner(TDirNode* ARootNode, TDirListing* AListing)
    : FRootNode(ARootNode), FListing(AListing ? AListing : &SystemDirListing())
{
}

TDirScanner::~TDirScanner() = default;

void TDirScanner::StartScan(const std::string& APath, const TDirScanOptions& AOptions)
{
    TLLProfiler profiler;
    profiler.StartTimer(ScanTimerId);
    FScanSeconds.store(0.0, std::memory_order_release);
    FScanning.store(true, std::memory_order_release);
    FScanOptions = AOptions;
    // Whatever happens, the scanner ends idle with the time it took.
    struct TEnd
    {
        TDirScanner& Scanner;
        TLLProfiler& Profiler;
        ~TEnd()
        {
            double seconds = 0.0;
            try {
                if (Profiler.Frequency() > 0)
                    seconds = static_cast<double>(Profiler.StopTimer(ScanTimerId)) /
                              static_cast<double>(Profiler.Frequency());
            } catch (...) {
            }
            Scanner.FScanSeconds.store(seconds, std::memory_order_release);
            Scanner.FScanning.store(false, std::memory_order_release);
        }
    } end{*this, profiler};
    TWalk walk(*this, *FListing);
    try {
        walk.Run(APath);
    } catch (...) {
        walk.EndPath();
        throw;
    }
    walk.EndPath();
}

std::string TDirScanner::CurrentDir() const
{
    std::lock_guard<std::mutex> guard(FLock);
    if (FCurrentLength > 0)
        return FPath.substr(0, FCurrentLength);
    return FCurrentDir;
}
