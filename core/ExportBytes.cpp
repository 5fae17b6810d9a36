#include "core/ExportBytes.h"

#include "core/ExportHandOver.h"
#include "core/HugePageAllocator.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stop_token>
#include <thread>
#include <utility>

#include <unistd.h>

// Blocks of fresh memory with every page already touched, made by a worker
// a few blocks ahead of the thread that fills them. Take never waits: a
// block is handed over under the lock, or null is answered.
//
// Threads: Take and the destructor on the owner's thread; the worker only
// allocates, touches and hands over.
class TExportBlockMaker
{
public:
    explicit TExportBlockMaker(size_t ABlockSize) : FBlockSize(ABlockSize), FWorkerCount(WorkerCount())
    {
        for (size_t i = 0; i < FWorkerCount; ++i)
            FWorkers.emplace_back([this](std::stop_token AStop) { Run(AStop); });
    }
    ~TExportBlockMaker()
    {
        for (std::jthread& worker : FWorkers)
            worker.request_stop();
        for (std::jthread& worker : FWorkers)
            worker.join();
        for (char* block : FReady)
            std::free(block);
    }
    TExportBlockMaker(const TExportBlockMaker&) = delete;
    TExportBlockMaker& operator=(const TExportBlockMaker&) = delete;

    char* Take()
    {
        std::lock_guard guard(FLock);
        if (FReady.empty())
            return nullptr;
        char* block = FReady.front();
        FReady.erase(FReady.begin());
        FTaken.notify_one();
        return block;
    }

private:
    // One worker brings memory in more slowly than the export writes its
    // text where the host backs each page on first touch: a few share it.
    static size_t WorkerCount()
    {
        return std::clamp<size_t>(std::thread::hardware_concurrency() / 2, 1, 3);
    }
    // Per worker: enough to cover its slower moments, little enough to free
    // quickly when the export ends.
    static constexpr size_t AheadPerWorker = 4;

    void Run(std::stop_token AStop)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        for (;;) {
            {
                std::unique_lock lock(FLock);
                FTaken.wait(lock, AStop, [this] { return FReady.size() + FMaking < AheadPerWorker * FWorkerCount; });
                ++FMaking;
                if (AStop.stop_requested())
                    return;
            }
            auto* block = static_cast<volatile char*>(AllocateFreshHugePages(FBlockSize));
            if (block == nullptr)
                return; // the owner allocates, and learns of it itself (FMaking stays: no retry)
            // One write per page brings it in; a stop asked for meanwhile
            // is seen within a few pages, so the owner's join is short.
            for (size_t offset = 0; offset < FBlockSize; offset += page) {
                if (offset % (64 * page) == 0 && AStop.stop_requested()) {
                    std::free(const_cast<char*>(block));
                    return;
                }
                block[offset] = 0;
            }
            std::lock_guard guard(FLock);
            --FMaking;
            FReady.push_back(const_cast<char*>(block));
        }
    }

    const size_t FBlockSize;
    const size_t FWorkerCount;
    std::mutex FLock;
    std::condition_variable_any FTaken;
    std::vector<char*> FReady;
    size_t FMaking = 0;                // blocks the workers are bringing in
    std::vector<std::jthread> FWorkers; // last: started when the rest is ready
};

TExportBytes::TExportBytes() = default;

TExportBytes::TExportBytes(std::shared_ptr<TExportHandOver> AHandOver) : FHandOver(std::move(AHandOver)) {}

TExportBytes::~TExportBytes()
{
    if (FHandOver)
        FHandOver->End(false);
    FMaker.reset();
    for (char* block : FBlocks)
        std::free(block);
}

TExportBytes::TExportBytes(TExportBytes&& AOther) noexcept
    : FBlocks(std::move(AOther.FBlocks)), FLastUsed(std::exchange(AOther.FLastUsed, BlockSize)),
      FBlocksBegun(std::exchange(AOther.FBlocksBegun, 0)), FHandedSize(std::exchange(AOther.FHandedSize, 0)),
      FMaker(std::move(AOther.FMaker)), FHandOver(std::move(AOther.FHandOver)),
      FCompleted(std::exchange(AOther.FCompleted, false))
{
    AOther.FBlocks.clear();
}

TExportBytes& TExportBytes::operator=(TExportBytes&& AOther) noexcept
{
    std::swap(FBlocks, AOther.FBlocks);
    std::swap(FLastUsed, AOther.FLastUsed);
    std::swap(FBlocksBegun, AOther.FBlocksBegun);
    std::swap(FHandedSize, AOther.FHandedSize);
    std::swap(FMaker, AOther.FMaker);
    std::swap(FHandOver, AOther.FHandOver);
    std::swap(FCompleted, AOther.FCompleted);
    return *this;
}

void TExportBytes::Complete()
{
    FCompleted = true;
    FMaker.reset();
    if (FHandOver) {
        if (!FBlocks.empty() && FLastUsed > 0)
            HandFullBlock();
        FHandOver->End(true);
        FHandOver.reset();
    }
}

void TExportBytes::HandFullBlock()
{
    FHandOver->Hand(FBlocks.back(), FLastUsed);
    FHandedSize += FLastUsed;
    FBlocks.pop_back();
    FLastUsed = BlockSize;
}

char* TExportBytes::NewBlock()
{
    // A block the writer is done with costs no fresh memory.
    if (FHandOver)
        if (char* written = FHandOver->TakeWritten())
            return written;
    // A file that fits one block never starts a thread, nor does one whose
    // writer keeps up (its blocks come back): bringing blocks in that are
    // not needed costs a small file more than it saves.
    if (!FMaker && !FCompleted && FBlocksBegun >= 1 && (!FHandOver || FHandOver->Waiting() >= WriterLagForMaker))
        FMaker = std::make_unique<TExportBlockMaker>(BlockSize);
    if (FMaker)
        if (char* ready = FMaker->Take())
            return ready;
    char* block = static_cast<char*>(AllocateFreshHugePages(BlockSize));
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void TExportBytes::AppendAcrossBlocks(std::string_view ABytes)
{
    while (!ABytes.empty()) {
        if (FLastUsed == BlockSize) {
            if (FHandOver && !FBlocks.empty())
                HandFullBlock();
            FBlocks.reserve(FBlocks.size() + 1); // no block lost if the list cannot grow
            FBlocks.push_back(NewBlock());
            ++FBlocksBegun;
            FLastUsed = 0;
        }
        const size_t count = std::min(ABytes.size(), BlockSize - FLastUsed);
        std::memcpy(FBlocks.back() + FLastUsed, ABytes.data(), count);
        FLastUsed += count;
        ABytes.remove_prefix(count);
    }
}

std::vector<std::string_view> TExportBytes::Parts() const
{
    std::vector<std::string_view> parts;
    parts.reserve(FBlocks.size() * (BlockSize / PartSize));
    for (size_t i = 0; i < FBlocks.size(); ++i) {
        const size_t used = i + 1 == FBlocks.size() ? FLastUsed : BlockSize;
        for (size_t offset = 0; offset < used; offset += PartSize)
            parts.emplace_back(FBlocks[i] + offset, std::min(PartSize, used - offset));
    }
    return parts;
}

std::string TExportBytes::ToString() const
{
    std::string text;
    text.reserve(Size());
    for (const std::string_view part : Parts())
        text.append(part);
    return text;
}
