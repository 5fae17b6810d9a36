#include "core/ScanChain.h"

#include "core/GroupNode.h"
#include "core/SysUtils.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The registered chains; readers hold the lock while they read any chain,
// so a chain is never destroyed under a reader.
std::mutex& ChainsLock()
{
    static std::mutex lock;
    return lock;
}

// Changes added to running totals without the folder's lock
// (AdjustBusyFolder) so far; under ChainsLock.
uint64_t& BusyAdjusts()
{
    static uint64_t count = 0;
    return count;
}

std::vector<TScanChain*>& Chains()
{
    static std::vector<TScanChain*> chains;
    return chains;
}

// Reads tried while a chain moves totals; after them a reader takes what it
// read, which may count a leaving folder twice for that moment but never
// misses it.
constexpr int MaxReadAttempts = 1000;

void AddTotals(TScanChain::TTotals& Sum, int64_t Size, int32_t Count)
{
    Sum.Size = CheckedAdd(Sum.Size, Size);
    Sum.Count = CheckedAdd32(Sum.Count, Count);
}

} // namespace

TScanChain::TScanChain()
{
    std::lock_guard<std::mutex> guard(ChainsLock());
    Chains().push_back(this);
}

TScanChain::~TScanChain()
{
    std::lock_guard<std::mutex> guard(ChainsLock());
    std::vector<TScanChain*>& chains = Chains();
    chains.erase(std::remove(chains.begin(), chains.end(), this), chains.end());
}

void TScanChain::Enter(TGroupNode* Folder)
{
    if (FFirst.load(std::memory_order_relaxed) == nullptr)
        FFirst.store(Folder, std::memory_order_relaxed);
    FLast.store(Folder, std::memory_order_release);
}

void TScanChain::Leave(TGroupNode* Folder)
{
    TGroupNode* parent = Folder->Parent();
    const bool first = Folder == FFirst.load(std::memory_order_relaxed);
    // The parent's lock first (the end of its own scan sums its children
    // under it, see TGroupNode::AdjustRunningTotals); readers never wait for
    // it inside the moving step.
    const bool intoParent = parent != nullptr && parent->KeepsRunningTotals();
    if (intoParent)
        parent->FLock.Enter();
    const uint32_t sequence = FSequence.load(std::memory_order_relaxed);
    FSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    std::exception_ptr error;
    try {
        if (intoParent && parent->GetScanning())
            parent->AddRunningTotals(Folder->StoredSize(), Folder->StoredFileCount());
    } catch (...) {
        error = std::current_exception();
    }
    Folder->SetFlag(TGroupNode::gnRunningTotals, false);
    if (first)
        FFirst.store(nullptr, std::memory_order_relaxed);
    FLast.store(first ? nullptr : parent, std::memory_order_release);
    FSequence.store(sequence + 2, std::memory_order_release);
    if (intoParent)
        parent->FLock.Leave();
    if (error)
        std::rethrow_exception(error);
}

void TScanChain::Settle(TGroupNode* Folder)
{
    TGroupNode* parent = Folder->Parent();
    std::exception_ptr error;
    try {
        if (parent != nullptr)
            parent->AdjustRunningTotals(Folder->StoredSize(), Folder->StoredFileCount());
    } catch (...) {
        error = std::current_exception();
    }
    Folder->SetFlag(TGroupNode::gnRunningTotals, false);
    if (error)
        std::rethrow_exception(error);
}

void TScanChain::EndScanning(TGroupNode* Folder)
{
    TNodeLockGuard folderGuard(Folder->FLock);
    std::exception_ptr error;
    TGroupNode::TSums sums;
    for (;;) {
        uint64_t adjusts = 0;
        {
            std::lock_guard<std::mutex> guard(ChainsLock());
            adjusts = BusyAdjusts();
        }
        try {
            // Under the folder's lock: a settled child's change and the move
            // of a rescanned child's totals either are in the sums or find
            // the folder no longer scanning.
            sums = Folder->ChildSums(false);
        } catch (...) {
            error = std::current_exception();
        }
        // Readers of live totals see the running totals with the scanning
        // flag, or the sums without it, never the running totals alone.
        std::lock_guard<std::mutex> guard(ChainsLock());
        // A change that came without the lock during the sum may be missing
        // from it.
        if (!error && BusyAdjusts() != adjusts)
            continue;
        if (!error) {
            Folder->SetSize(sums.Size);
            Folder->SetFileCount(sums.Count);
        }
        // A reader that sees the flag clear sees the sums (see GetSize).
        std::atomic_thread_fence(std::memory_order_release);
        Folder->SetFlag(TGroupNode::gnScanning, false);
        break;
    }
    if (error)
        std::rethrow_exception(error);
}

void TScanChain::AdjustBusyFolder(TGroupNode* Folder, int64_t Size, int32_t Count)
{
    std::lock_guard<std::mutex> guard(ChainsLock());
    if (!Folder->KeepsRunningTotals() || !Folder->GetScanning())
        return;
    ++BusyAdjusts();
    Folder->AddRunningTotals(Size, Count);
}

TScanChain::TTotals TScanChain::TotalsBelow(const TGroupNode* Folder) const
{
    const TGroupNode* last = FLast.load(std::memory_order_acquire);
    const TGroupNode* first = FFirst.load(std::memory_order_relaxed);
    TTotals sum;
    if (last == nullptr || first == nullptr)
        return sum;
    // The chain's own folders below Folder.
    const TGroupNode* node = last;
    for (;;) {
        if (node == Folder)
            return sum;
        AddTotals(sum, node->StoredSize(), node->StoredFileCount());
        if (node == first)
            break;
        node = node->Parent();
        if (node == nullptr)
            return {}; // a chain read while it moved: counts nothing
    }
    // Above the chain: Folder holds it when every folder between still
    // keeps running totals (each of them counts what hangs below it live).
    for (const TGroupNode* above = node->Parent(); above != nullptr; above = above->Parent()) {
        if (above == Folder)
            return sum;
        if (!above->KeepsRunningTotals() || !above->GetScanning())
            return {};
    }
    return {};
}

TScanChain::TTotals TScanChain::LiveTotals(const TGroupNode* Folder)
{
    std::lock_guard<std::mutex> guard(ChainsLock());
    // Its scan has ended: the stored totals are its sums (see EndScanning).
    if (!Folder->GetScanning())
        return {Folder->StoredSize(), Folder->StoredFileCount()};
    const std::vector<TScanChain*>& chains = Chains();
    // A few chains at most (one per running scan).
    std::vector<uint32_t> sequences(chains.size());
    TTotals totals;
    for (int attempt = 0;; ++attempt) {
        bool moving = false;
        for (size_t i = 0; i < chains.size(); ++i) {
            sequences[i] = chains[i]->FSequence.load(std::memory_order_acquire);
            moving |= (sequences[i] & 1) != 0;
        }
        if (moving && attempt < MaxReadAttempts) {
            std::this_thread::yield();
            continue;
        }
        totals = {Folder->StoredSize(), Folder->StoredFileCount()};
        for (const TScanChain* chain : chains) {
            const TTotals below = chain->TotalsBelow(Folder);
            AddTotals(totals, below.Size, below.Count);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        bool same = true;
        for (size_t i = 0; i < chains.size() && same; ++i)
            same = chains[i]->FSequence.load(std::memory_order_relaxed) == sequences[i];
        if (same || attempt >= MaxReadAttempts)
            return totals;
    }
}
