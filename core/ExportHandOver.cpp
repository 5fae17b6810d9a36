/*
 * Moves the blocks of an export file from the making thread to the writing thread under one mutex
 * and one condition variable. Hand queues filled blocks in file order; Next gives the writer the
 * front block in slices of at most TExportBytes::PartSize and puts each block it has finished on a
 * list that TakeWritten hands back to the maker for refilling. End records whether the file is
 * complete or given up and wakes the writer; Leave drops whatever is still queued so that later
 * Hand calls recycle their blocks at once. Blocks are always freed outside the lock, and
 * WriteHandedBytes runs Next through WriteFileAtomically and then calls Leave.
 */
#include "core/ExportHandOver.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

void FreeBlocks(const std::vector<char*>& ABlocks)
{
    for (char* block : ABlocks)
        std::free(block);
}

} // namespace

// Frees whatever is still held: blocks queued, blocks waiting to be refilled, and the block the
// writer was in the middle of.
TExportHandOver::~TExportHandOver()
{
    for (const TBlock& block : FHanded)
        std::free(block.Data);
    FreeBlocks(FWritten);
    std::free(FCurrent.Data);
}

void TExportHandOver::Hand(char* ABlock, size_t ASize)
{
    {
        std::lock_guard guard(FLock);
        // After Leave no writer will take this block, so it goes straight back for refilling;
        // nothing waits on it, so there is no notify.
        if (FLeft) {
            FWritten.push_back(ABlock); // nobody writes it: it is filled again
            return;
        }
        FHanded.push_back({ABlock, ASize});
    }
    // Notified after the lock is released, so the woken writer does not at once block on the
    // mutex.
    FHandedOrEnded.notify_one();
}

char* TExportHandOver::TakeWritten()
{
    std::lock_guard guard(FLock);
    // Null tells the maker to allocate a fresh block.
    if (FWritten.empty())
        return nullptr;
    char* block = FWritten.back();
    FWritten.pop_back();
    return block;
}

size_t TExportHandOver::Waiting()
{
    std::lock_guard guard(FLock);
    return FHanded.size();
}

void TExportHandOver::End(bool AComplete)
{
    std::vector<char*> unused;
    {
        std::lock_guard guard(FLock);
        FEnded = true;
        FComplete = AComplete;
        // After End the maker refills nothing, so these blocks are moved out here and freed once
        // the lock is released.
        unused.swap(FWritten);
    }
    FHandedOrEnded.notify_one();
    FreeBlocks(unused); // outside the lock: the writer never waits for a free
}

TNextPart TExportHandOver::Next(std::string_view& APart)
{
    // A block written in full goes back to the maker, or is freed once the
    // maker has ended.
    char* written = nullptr;
    // The current block is finished once every byte of it has gone out in parts; it is taken from
    // the writer's own fields before locking.
    if (FCurrent.Data != nullptr && FOffset == FCurrent.Size)
        written = std::exchange(FCurrent, TBlock{nullptr, 0}).Data;
    bool givenUp = false;
    {
        std::unique_lock lock(FLock);
        // Once the maker has ended it takes no more blocks back, so the block stays in written and
        // is freed below.
        if (written != nullptr && !FEnded)
            FWritten.push_back(std::exchange(written, nullptr));
        if (FCurrent.Data == nullptr) {
            // Waits only when no block is in progress; the predicate covers spurious wakeups.
            FHandedOrEnded.wait(lock, [this] { return !FHanded.empty() || FEnded; });
            // A given-up hand-over takes no further block; a queued one stays in FHanded until
            // Leave or the destructor frees it.
            if (!FHanded.empty() && !(FEnded && !FComplete)) {
                FCurrent = FHanded.front();
                FHanded.pop_front();
                FOffset = 0;
            }
        }
        // Given up: nothing more is written, whatever is still here.
        givenUp = FEnded && !FComplete;
    }
    std::free(written); // outside the lock: the maker never waits for a free
    if (givenUp)
        return TNextPart::GivenUp;
    // Reached only when the queue is empty and the maker ended complete: the file is done.
    if (FCurrent.Data == nullptr)
        return TNextPart::End;
    // A block holding two and a half parts goes out as two full parts and then a half part, and is
    // returned on the next call.
    const size_t size = std::min(TExportBytes::PartSize, FCurrent.Size - FOffset);
    APart = std::string_view(FCurrent.Data + FOffset, size);
    FOffset += size;
    return TNextPart::Part;
}

void TExportHandOver::Leave()
{
    std::deque<TBlock> waiting;
    // FCurrent belongs to the writer alone, so it is taken without the lock.
    char* current = std::exchange(FCurrent, TBlock{nullptr, 0}).Data;
    {
        std::lock_guard guard(FLock);
        FLeft = true;
        waiting.swap(FHanded);
        // A partly written block also goes back for refilling, unless the maker has ended; then it
        // is freed below.
        if (current != nullptr && !FEnded)
            FWritten.push_back(std::exchange(current, nullptr));
    }
    std::free(current);
    for (const TBlock& block : waiting)
        std::free(block.Data);
}

TAtomicWriteResult WriteHandedBytes(const std::string& AFileName, TExportHandOver& AHandOver,
                                    const std::atomic<bool>* AStop)
{
    const TAtomicWriteResult result = WriteFileAtomically(
        AFileName, [&AHandOver](std::string_view& APart) { return AHandOver.Next(APart); }, AStop);
    // Called whatever the result (written, failed or stopped), so that blocks handed later are not
    // queued for a writer that is gone.
    AHandOver.Leave();
    return result;
}
