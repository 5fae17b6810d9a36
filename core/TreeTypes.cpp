/*
 * Builds and keeps the scanned file tree: a node's timestamp, a recursive futex lock per group
 * node, per-thread arena chunks for node memory, a child list that readers can use while writers
 * hold the parent's lock, and a retire list that delays freeing memory other threads may still
 * read. Nodes come from the arena through the class's operator new and join a parent under that
 * parent's lock. Totals are stored, or summed live from the children while a group is scanning.
 * Trees are freed without recursion by FreeNodeTree, either directly or on a background thread.
 * Replaced names and outgrown child blocks wait in the retire list until DrainRetiredNodes frees
 * them.
 */
#include "core/TreeTypes.h"

#include "core/GnuGettext.h"
#include "core/QxConsts.h"
#include "core/QxFileUtils.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <new>
#include <set>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <typeinfo>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
// Defined when the headers lack it, so the madvise call below compiles. A kernel that does not
// know this advice fails the call, whose result is not checked, and the pages are then faulted in
// on first touch as usual.
#define MADV_POPULATE_WRITE 23
#endif

// ---------------------------------------------------------------------------
// Time stamps

double TTimestamp::ToDateTime() const
{
    // A missing stamp gives -1.0, and so does a failed conversion to local time.
    if (IsMissing())
        return -1.0;
    const time_t t = static_cast<time_t>(Seconds);
    // Only tm_gmtoff is read: the local offset from UTC in seconds at that instant, daylight
    // saving included.
    struct tm local
    {
    };
    // Example: Seconds 0 at an offset of +3600 gives (0 + 3600) / 86400 + 25569 = 25569.0416…, one
    // hour into day 25569.
    if (!localtime_r(&t, &local))
        return -1.0;
    // Days since 1899-12-30 (the Unix epoch is day 25569), in local time.
    return (static_cast<double>(Seconds) + static_cast<double>(local.tm_gmtoff)) / 86400.0 + 25569.0;
}

// Reads only the modification time, without following a symbolic link or triggering an automount.
// An empty path, a failed statx or a kernel that leaves STATX_MTIME out of the mask all give an
// empty TTimestamp. Only whole seconds are kept.
TTimestamp GetFileTimestamp(const std::string& path)
{
    struct statx st
    {
    };
    if (path.empty() ||
        statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MTIME, &st) != 0 ||
        !(st.stx_mask & STATX_MTIME))
        return TTimestamp();
    return TTimestamp(st.stx_mtime.tv_sec);
}

// ---------------------------------------------------------------------------
// Node lock: a futex word, the holder's thread id and a recursion count.

namespace {

// Cached per thread, so gettid is called once per thread. Thread ids are positive, so the 0 that
// Leave stores in FOwner never matches a live thread.
int CurrentThreadId()
{
    thread_local const int id = static_cast<int>(gettid());
    return id;
}

// Sleeps only while the word still holds expected. It may also return early, so every caller loops
// and checks the word again. The private form is for a word that only this process uses.
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeOne(std::atomic<uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace

// FState is 0 when free, 1 when held with no waiter, and 2 when held and a waiter may be asleep.
// The owner check may be relaxed: FOwner can equal this thread's id only when this thread stored
// it itself.
void TNodeLock::Enter()
{
    const int me = CurrentThreadId();
    if (FOwner.load(std::memory_order_relaxed) == me) {
        ++FCount;
        return;
    }
    uint32_t state = 0;
    // Fast path: a free lock is taken with a single compare-and-swap from 0 to 1.
    if (!FState.compare_exchange_strong(state, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        // On contention the word is set to 2 so that the holder's Leave will wake someone. If the
        // exchange returns 0, the lock was released in the meantime and this thread now holds it,
        // marked 2, which costs at most one extra wake.
        if (state != 2)
            state = FState.exchange(2, std::memory_order_acquire);
        while (state != 0) {
            // Sleeps while the word is 2. Each wake-up tries again with an exchange to 2, which
            // keeps the other sleepers' wake-ups due.
            FutexWait(FState, 2);
            state = FState.exchange(2, std::memory_order_acquire);
        }
    }
    // The owner and count are set only after the lock is held, so no other thread can be writing
    // them now.
    FOwner.store(me, std::memory_order_relaxed);
    FCount = 1;
}

// Never sleeps and never sets the word to 2. It fails at once when another thread holds the lock,
// but succeeds for a recursive entry by the holder.
bool TNodeLock::TryEnter()
{
    const int me = CurrentThreadId();
    if (FOwner.load(std::memory_order_relaxed) == me) {
        ++FCount;
        return true;
    }
    uint32_t state = 0;
    if (!FState.compare_exchange_strong(state, 1, std::memory_order_acquire, std::memory_order_relaxed))
        return false;
    FOwner.store(me, std::memory_order_relaxed);
    FCount = 1;
    return true;
}

// Only the owning thread may call this, once for each successful Enter or TryEnter. The owner is
// cleared before the word is released, so the next holder's store of its own id comes after this
// one.
void TNodeLock::Leave()
{
    if (--FCount > 0)
        return;
    FOwner.store(0, std::memory_order_relaxed);
    // A value of 2 means a thread may be asleep, so one is woken. It sets the word back to 2 when
    // it takes the lock, so the remaining sleepers are still woken later.
    if (FState.exchange(0, std::memory_order_release) == 2)
        FutexWakeOne(FState);
}

namespace {

// Holds a node lock for a scope.
class TLockGuard
{
public:
    // Enters in the constructor and leaves in the destructor, so an exception thrown inside the
    // scope still releases the node lock.
    explicit TLockGuard(TNodeLock& lock) : FLock(lock) { FLock.Enter(); }
    ~TLockGuard() { FLock.Leave(); }
    TLockGuard(const TLockGuard&) = delete;
    TLockGuard& operator=(const TLockGuard&) = delete;

private:
    TNodeLock& FLock;
};

} // namespace

// ---------------------------------------------------------------------------
// Node memory. Nodes come from 256 KiB chunks carved by a bump pointer, one
// current chunk per thread; each chunk counts its live nodes and goes back to
// the system when the last one is freed. This saves malloc's per-block
// overhead, which would be a third of a small file node. Sanitizer builds use
// malloc so that use-after-free and races on nodes stay visible.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEX_NODE_MALLOC 1
#endif

namespace {

// Bytes of chunks mapped at the moment. It stays 0 in sanitizer builds, which use malloc instead
// of chunks.
std::atomic<size_t> GArenaBytes{0};

#ifndef QUORVEX_NODE_MALLOC
// A power of two, so masking a node's address with it finds the chunk's start.
constexpr size_t ArenaChunkSize = 256 * 1024;

struct TArenaChunk
{
    // Signed and atomic, because nodes of one chunk may be freed on any thread and concurrently.
    std::atomic<int64_t> Refs; // live nodes, plus one while a thread carves it
    size_t Used;
};
// Rounded up to 16 bytes so that the first node starts 16-byte aligned. For example, a 20-byte
// header would take 32 bytes.
constexpr size_t ArenaHeaderSize = (sizeof(TArenaChunk) + 15) & ~size_t(15);

// Maps 512 KiB, which always contains one 256 KiB window aligned to 256 KiB, then unmaps the rest.
// Example: a mapping at …10000 gives aligned …40000; the head …10000–…40000 (0x30000 bytes) and
// the tail …80000–…90000 (0x10000 bytes) go back.
TArenaChunk* NewArenaChunk()
{
    // Twice the size, then trimmed to an aligned chunk, so that a node finds
    // its chunk header by masking its address.
    void* mapped =
        mmap(nullptr, 2 * ArenaChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + ArenaChunkSize - 1) & ~(uintptr_t(ArenaChunkSize) - 1);
    // Skipped when the mapping is already aligned; the whole second half then forms the tail.
    if (aligned > start)
        munmap(mapped, aligned - start);
    const uintptr_t end = start + 2 * ArenaChunkSize;
    if (end > aligned + ArenaChunkSize)
        munmap(reinterpret_cast<void*>(aligned + ArenaChunkSize), end - (aligned + ArenaChunkSize));
    // Fault the chunk in at once: one call instead of a fault per page.
    madvise(reinterpret_cast<void*>(aligned), ArenaChunkSize, MADV_POPULATE_WRITE);
    GArenaBytes.fetch_add(ArenaChunkSize, std::memory_order_relaxed);
    auto* chunk = ::new (reinterpret_cast<void*>(aligned)) TArenaChunk{};
    // This reference belongs to the carving thread's cursor and is dropped only when that thread
    // moves to a new chunk or exits.
    chunk->Refs.store(1, std::memory_order_relaxed);
    // Carving starts after the header, which must never be overwritten by a node.
    chunk->Used = ArenaHeaderSize;
    return chunk;
}

// The last reference unmaps the chunk. Acquire-release ordering puts every thread's earlier use of
// the chunk's nodes before the unmap.
void ReleaseArenaChunk(TArenaChunk* chunk)
{
    if (chunk->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        munmap(chunk, ArenaChunkSize);
        GArenaBytes.fetch_sub(ArenaChunkSize, std::memory_order_relaxed);
    }
}

// One per thread. At thread exit its destructor drops the carving reference, so a chunk none of
// whose nodes are still alive goes back to the system. A chunk that still holds nodes stays mapped
// until the last of them is freed.
struct TArenaCursor
{
    TArenaChunk* Chunk = nullptr;
    ~TArenaCursor()
    {
        if (Chunk)
            ReleaseArenaChunk(Chunk);
    }
};
thread_local TArenaCursor GArenaCursor;
#endif

} // namespace

size_t NodeArenaBytes()
{
    return GArenaBytes.load(std::memory_order_relaxed);
}

// Example: a 41-byte request becomes 48 bytes. A request larger than a chunk minus its header
// throws std::bad_alloc, as does a failed mmap. Memory comes from the calling thread's current
// chunk, whichever thread frees it later.
void* TFileSystemNode::AllocateNode(size_t Size)
{
#ifdef QUORVEX_NODE_MALLOC
    void* memory = std::malloc(Size);
    if (!memory)
        throw std::bad_alloc();
    return memory;
#else
    Size = (Size + 7) & ~size_t(7);
    if (Size > ArenaChunkSize - ArenaHeaderSize)
        throw std::bad_alloc();
    TArenaCursor& cursor = GArenaCursor;
    // When the current chunk cannot hold the request, a new chunk is mapped before the old one is
    // let go. The old chunk's unused tail is never used again, and it stays mapped while any of
    // its nodes lives.
    if (!cursor.Chunk || cursor.Chunk->Used + Size > ArenaChunkSize) {
        TArenaChunk* fresh = NewArenaChunk();
        if (cursor.Chunk)
            ReleaseArenaChunk(cursor.Chunk);
        cursor.Chunk = fresh;
    }
    TArenaChunk* chunk = cursor.Chunk;
    void* memory = reinterpret_cast<char*>(chunk) + chunk->Used;
    chunk->Used += Size;
    // One reference per allocation; FreeNode removes it again.
    chunk->Refs.fetch_add(1, std::memory_order_relaxed);
    return memory;
#endif
}

// A null pointer is ignored. Every non-null pointer must come from AllocateNode, because the chunk
// is found by masking the address with the chunk size.
void TFileSystemNode::FreeNode(void* Memory)
{
    if (!Memory)
        return;
#ifdef QUORVEX_NODE_MALLOC
    std::free(Memory);
#else
    ReleaseArenaChunk(reinterpret_cast<TArenaChunk*>(reinterpret_cast<uintptr_t>(Memory) &
                                                     ~(uintptr_t(ArenaChunkSize) - 1)));
#endif
}

// Every node class allocates through the arena, or through malloc in sanitizer builds. This is
// also why list blocks of at most 16 KiB can share chunks with the nodes.
void* TFileSystemNode::operator new(size_t Size)
{
    return AllocateNode(Size);
}

// Only returns memory. The node's destructor has already run, and FreeNodeTree has already taken
// out its children.
void TFileSystemNode::operator delete(void* Memory)
{
    FreeNode(Memory);
}

// ---------------------------------------------------------------------------
// TMemNodeList

struct TMemNodeList::TBlock
{
    // The number of slots that follow the header.
    uint32_t Capacity; // items follow the header
    // Tells Free whether to hand the block back to the arena or to std::free.
    uint32_t InArena;  // small blocks live with the nodes, large ones in malloc
    std::atomic<TFileSystemNode*>* Slots()
    {
        return reinterpret_cast<std::atomic<TFileSystemNode*>*>(this + 1);
    }

    // On a 64-bit build this is about 2040 slots; larger blocks use malloc so that they do not
    // take a node chunk's space.
    static constexpr size_t MaxArenaBytes = 16 * 1024;

    static TBlock* Create(size_t capacity)
    {
        // Keeps the capacity well within its uint32_t field.
        if (capacity > UINT32_MAX / 2)
            throw std::bad_alloc();
        const size_t bytes = sizeof(TBlock) + capacity * sizeof(std::atomic<TFileSystemNode*>);
        const bool inArena = bytes <= MaxArenaBytes;
        void* memory = inArena ? TFileSystemNode::AllocateNode(bytes) : std::malloc(bytes);
        if (!memory)
            throw std::bad_alloc();
        auto* block = ::new (memory) TBlock{static_cast<uint32_t>(capacity), inArena ? 1u : 0u};
        auto* items = block->Slots();
        // Every slot starts out null, so Items throws for an unused slot rather than returning an
        // undefined pointer.
        for (size_t i = 0; i < capacity; ++i)
            ::new (&items[i]) std::atomic<TFileSystemNode*>(nullptr);
        return block;
    }
    // Takes void* so that it can be passed to RetireMemory as the free function. Null is ignored.
    static void Free(void* memory)
    {
        auto* block = static_cast<TBlock*>(memory);
        if (!block)
            return;
        if (block->InArena)
            TFileSystemNode::FreeNode(block);
        else
            std::free(block);
    }
};

// An owning list frees the subtrees of the nodes it still holds when it is destroyed or cleared,
// and of any node it deletes.
TMemNodeList::TMemNodeList(bool AOwnsObjects) : FOwnsObjects(AOwnsObjects) {}

// The block is freed at once, not retired. Only the list's own destruction reaches this point, so
// no caller still uses the list.
TMemNodeList::~TMemNodeList()
{
    if (FOwnsObjects)
        for (TFileSystemNode* node : ExtractAll())
            FreeNodeTree(node);
    TBlock::Free(FBlock.load(std::memory_order_relaxed));
}

// Grows by half, to at least Needed and at least 4. Example: capacity 10 and Needed 11 give 15; an
// empty list gives 4. The used slots are copied first and the new block is published with release,
// so a reader that loads it sees the copied items.
void TMemNodeList::Reserve(size_t Needed)
{
    TBlock* old = Block();
    const size_t capacity = old ? old->Capacity : 0;
    if (Needed <= capacity)
        return;
    const size_t count = FCount.load(std::memory_order_relaxed);
    size_t newCapacity = std::max(Needed, capacity + capacity / 2);
    newCapacity = std::max<size_t>(newCapacity, 4);
    TBlock* fresh = TBlock::Create(newCapacity);
    for (size_t i = 0; i < count; ++i)
        fresh->Slots()[i].store(old->Slots()[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    FBlock.store(fresh, std::memory_order_release);
    // A reader in another thread may still be reading the old items.
    if (old)
        RetiredNodes().RetireMemory(old, &TBlock::Free);
}

// The slot is written before the count, both with release, so a reader that sees the new count
// also sees the node in it. Returns the new item's index.
int TMemNodeList::Add(TFileSystemNode* Node)
{
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    Reserve(size_t(count) + 1);
    Block()->Slots()[count].store(Node, std::memory_order_release);
    FCount.store(count + 1, std::memory_order_release);
    return static_cast<int>(count);
}

// Example: 37 nodes into an empty list give a capacity of exactly 37. One more node later asks for
// max(38, 74) = 74 slots.
void TMemNodeList::AddRange(TFileSystemNode* const* Nodes, size_t Count)
{
    if (Count == 0)
        return;
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    const size_t needed = size_t(count) + Count;
    TBlock* block = Block();
    // A batch into an empty list gets exactly its size: most folders are
    // listed in one batch and never grow afterwards.
    if (!block || block->Capacity < needed)
        Reserve(count == 0 ? needed : std::max(needed, size_t(block ? block->Capacity : 0) * 2));
    auto* items = Block()->Slots();
    for (size_t i = 0; i < Count; ++i)
        items[count + i].store(Nodes[i], std::memory_order_release);
    FCount.store(static_cast<uint32_t>(needed), std::memory_order_release);
}

// Index may equal the count, which appends. Items move up from the end so that no slot ever holds
// an empty value, and the count is raised last.
void TMemNodeList::Insert(int Index, TFileSystemNode* Node)
{
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    if (Index < 0 || static_cast<uint32_t>(Index) > count)
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(Index));
    Reserve(size_t(count) + 1);
    auto* items = Block()->Slots();
    for (uint32_t i = count; i > static_cast<uint32_t>(Index); --i)
        items[i].store(items[i - 1].load(std::memory_order_relaxed), std::memory_order_release);
    items[Index].store(Node, std::memory_order_release);
    FCount.store(count + 1, std::memory_order_release);
}

// Throws Exception for an index outside the list. After the shift, the old last slot still holds a
// copy of a live node, but the lowered count hides it.
TFileSystemNode* TMemNodeList::Extract(int Index)
{
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    if (Index < 0 || static_cast<uint32_t>(Index) >= count)
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(Index));
    auto* items = Block()->Slots();
    TFileSystemNode* node = items[Index].load(std::memory_order_relaxed);
    // Shifting leaves a live node in every slot a reader may still look at.
    for (uint32_t i = static_cast<uint32_t>(Index); i + 1 < count; ++i)
        items[i].store(items[i + 1].load(std::memory_order_relaxed), std::memory_order_release);
    FCount.store(count - 1, std::memory_order_release);
    return node;
}

// Frees the taken node only for an owning list. Otherwise the node goes back to no one, and
// whoever deletes it must free it.
void TMemNodeList::Delete(int Index)
{
    TFileSystemNode* node = Extract(Index);
    if (FOwnsObjects)
        FreeNodeTree(node);
}

// The block and its capacity stay. The slots are not cleared, but a count of 0 hides them from
// Items and UnlockedItem.
std::vector<TFileSystemNode*> TMemNodeList::ExtractAll()
{
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    std::vector<TFileSystemNode*> nodes;
    nodes.reserve(count);
    if (TBlock* block = Block())
        for (uint32_t i = 0; i < count; ++i)
            nodes.push_back(block->Slots()[i].load(std::memory_order_relaxed));
    FCount.store(0, std::memory_order_release);
    return nodes;
}

void TMemNodeList::Clear()
{
    std::vector<TFileSystemNode*> nodes = ExtractAll();
    if (FOwnsObjects)
        for (TFileSystemNode* node : nodes)
            FreeNodeTree(node);
}

// Compares pointers in a linear search and returns -1 when Node is absent.
int TMemNodeList::IndexOf(const TFileSystemNode* Node) const
{
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    if (TBlock* block = Block())
        for (uint32_t i = 0; i < count; ++i)
            if (block->Slots()[i].load(std::memory_order_relaxed) == Node)
                return static_cast<int>(i);
    return -1;
}

// Throws Exception for an index outside the count and for a null slot. The acquire load of the
// count pairs with the release store in Add.
TFileSystemNode* TMemNodeList::Items(int Index) const
{
    const uint32_t count = FCount.load(std::memory_order_acquire);
    TFileSystemNode* node = nullptr;
    if (Index >= 0 && static_cast<uint32_t>(Index) < count)
        node = Block()->Slots()[Index].load(std::memory_order_acquire);
    if (!node)
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return node;
}

// Returns null where Items would throw. The block is loaded after the count, so the index is also
// checked against that block's capacity before the slot is read.
TFileSystemNode* TMemNodeList::UnlockedItem(int Index) const
{
    const uint32_t count = FCount.load(std::memory_order_acquire);
    if (Index < 0 || static_cast<uint32_t>(Index) >= count)
        return nullptr;
    TBlock* block = Block();
    if (!block || static_cast<uint32_t>(Index) >= block->Capacity)
        return nullptr;
    return block->Slots()[Index].load(std::memory_order_acquire);
}

// Copies the items out, sorts them stably (equal items keep their order) and writes them back. A
// reader during the write-back sees some live node in every slot, but not necessarily in final
// order. A list without a block is left as it is.
void TMemNodeList::CustomSort(
    const std::function<bool(const TFileSystemNode*, const TFileSystemNode*)>& Compare)
{
    std::vector<TFileSystemNode*> nodes;
    const uint32_t count = FCount.load(std::memory_order_relaxed);
    TBlock* block = Block();
    if (!block)
        return;
    nodes.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        nodes.push_back(block->Slots()[i].load(std::memory_order_relaxed));
    std::stable_sort(nodes.begin(), nodes.end(), Compare);
    for (uint32_t i = 0; i < count; ++i)
        block->Slots()[i].store(nodes[i], std::memory_order_release);
}

namespace {
// Decodes both names with the file-name encoding, then compares them by the user's locale, not
// byte by byte.
int CompareNamesLocale(const TFileSystemNode* a, const TFileSystemNode* b)
{
    const std::string_view na = a->NameView();
    const std::string_view nb = b->NameView();
    return QString::localeAwareCompare(
        QFile::decodeName(QByteArray(na.data(), static_cast<qsizetype>(na.size()))),
        QFile::decodeName(QByteArray(nb.data(), static_cast<qsizetype>(nb.size()))));
}
} // namespace

void TMemNodeList::Sort()
{
    CustomSort(
        [](const TFileSystemNode* a, const TFileSystemNode* b) { return CompareNamesLocale(a, b) < 0; });
}

// ---------------------------------------------------------------------------
// Retire list

TRetireList::~TRetireList()
{
    // Static destruction frees whatever is still retired at that point.
    Drain();
}

// A null Free marks an entry as a node, which Drain frees with its whole subtree.
void TRetireList::RetireNode(TFileSystemNode* Node)
{
    if (!Node)
        return;
    std::lock_guard<std::mutex> guard(FLock);
    FEntries.push_back({Node, nullptr});
}

void TRetireList::RetireMemory(void* Memory, void (*Free)(void*))
{
    if (!Memory)
        return;
    std::lock_guard<std::mutex> guard(FLock);
    FEntries.push_back({Memory, Free});
}

// The entries are taken out under the lock and freed outside it. A free function that retires more
// memory therefore cannot deadlock; that memory waits for the next Drain. Drain does not check
// whether another thread still reads an entry. Returns how many entries were freed.
size_t TRetireList::Drain()
{
    std::vector<TEntry> entries;
    {
        std::lock_guard<std::mutex> guard(FLock);
        entries.swap(FEntries);
    }
    for (const TEntry& entry : entries) {
        if (entry.Free)
            entry.Free(entry.Memory);
        else
            FreeNodeTree(static_cast<TFileSystemNode*>(entry.Memory));
    }
    return entries.size();
}

size_t TRetireList::Count() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FEntries.size();
}

TRetireList& RetiredNodes()
{
    static TRetireList list;
    return list;
}

size_t DrainRetiredNodes()
{
    return RetiredNodes().Drain();
}

// Takes no lock on the groups it empties, so it is only for trees that no other thread can reach
// any more. Example: a folder with a file and a group of three files deletes the folder, then the
// group (after moving its three files onto the stack), then the files.
void FreeNodeTree(TFileSystemNode* Node)
{
    if (!Node)
        return;
    // Children are taken out before their parent is freed, so no destructor
    // ever frees a subtree of its own: depth costs heap, not stack.
    std::vector<TFileSystemNode*> pending{Node};
    while (!pending.empty()) {
        TFileSystemNode* node = pending.back();
        pending.pop_back();
        if (TGroupNode* group = node->AsGroupNode()) {
            std::vector<TFileSystemNode*> children = group->FChildren.ExtractAll();
            pending.insert(pending.end(), children.begin(), children.end());
        }
        delete node;
    }
}

// ---------------------------------------------------------------------------
// TFileSystemNode

TFileSystemNode::TFileSystemNode() = default;

// Frees only a name block the node owns itself; inline and shared names are not released here.
TFileSystemNode::~TFileSystemNode()
{
    const char* name = FName.load(std::memory_order_relaxed);
    if (OwnsNameBlock(name))
        std::free(const_cast<char*>(name));
}

// A node without a name reads as an empty view.
std::string_view TFileSystemNode::NameView() const
{
    const char* name = FName.load(std::memory_order_acquire);
    return name ? std::string_view(name) : std::string_view();
}

// Storage must hold Value.size() + 1 bytes and live as long as the node. An empty value stores a
// null name.
void TFileSystemNode::SetInlineName(char* Storage, std::string_view Value)
{
    std::memcpy(Storage, Value.data(), Value.size());
    Storage[Value.size()] = '\0';
    FNameKind = nkInline;
    FName.store(Value.empty() ? nullptr : Storage, std::memory_order_release);
}

// Clearing first sends an owned old name to the retire list. The shared text is never freed by the
// node.
void TFileSystemNode::SetSharedName(const char* Value)
{
    SetName({});
    FNameKind = nkShared;
    FName.store(Value, std::memory_order_release);
}

// Example: "ab\0c" is stored as "ab". An equal name returns early and keeps its current kind. An
// empty value stores null. A failed allocation throws std::bad_alloc before anything has changed.
void TFileSystemNode::SetName(std::string_view Value)
{
    // Names never hold a NUL byte; cut there so the stored text reads back.
    Value = Value.substr(0, std::min(Value.size(), Value.find('\0')));
    if (NameView() == Value)
        return;
    char* fresh = nullptr;
    if (!Value.empty()) {
        fresh = static_cast<char*>(std::malloc(Value.size() + 1));
        if (!fresh)
            throw std::bad_alloc();
        std::memcpy(fresh, Value.data(), Value.size());
        fresh[Value.size()] = '\0';
    }
    // Swapped in one atomic step, so a reader gets either the whole old text or the whole new one.
    const char* old = FName.exchange(fresh, std::memory_order_acq_rel);
    const bool ownedOld = OwnsNameBlock(old);
    if (FNameKind != nkOwned)
        FNameKind = nkOwned;
    // Another thread may be reading the old text right now.
    if (ownedOld)
        RetiredNodes().RetireMemory(const_cast<char*>(old), &std::free);
}

int64_t TFileSystemNode::GetSize() const
{
    return FSize.load(std::memory_order_relaxed);
}

// A compare-and-swap loop, so concurrent additions are not lost. Should CheckedAdd throw
// EIntOverflow, the size is left unchanged.
void TFileSystemNode::IncSize(int64_t Value)
{
    int64_t current = FSize.load(std::memory_order_relaxed);
    while (!FSize.compare_exchange_weak(current, CheckedAdd(current, Value), std::memory_order_relaxed)) {
    }
}

// A code outside the 16-bit range is stored as 1, which keeps it nonzero.
void TFileSystemNode::SetErrorCode(int Value)
{
    FErrorCode.store(static_cast<int16_t>(Value >= -32768 && Value <= 32767 ? Value : 1),
                     std::memory_order_relaxed);
}

// Example: 40000 is stored as -1.
void TFileSystemNode::SetImageIndex(int Value)
{
    // Out of the 16-bit range means "not looked up" rather than a wrapped index.
    FImageIndex.store(static_cast<int16_t>(Value >= -32768 && Value <= 32767 ? Value : -1),
                      std::memory_order_relaxed);
}

// Climbs the parents, skips file groups (their names are not folders) and stops before the
// computer node. Example: root "/", then "usr", then "lib" gives the parts "lib", "usr", "/",
// which are joined in reverse into "/usr/lib". The reserve counts each part plus one separator.
std::string TFileSystemNode::GetFullPathName() const
{
    std::vector<std::string_view> parts{NameView()};
    for (const TGroupNode* p = Parent(); p; p = p->Parent()) {
        const TFileType type = p->FileType();
        if (type == fstComputer)
            break;
        if (type == fstFileGroup)
            continue;
        parts.push_back(p->NameView());
    }
    size_t length = 0;
    for (std::string_view part : parts)
        length += part.size() + 1;
    std::string path;
    path.reserve(length);
    for (size_t i = parts.size(); i-- > 0;) {
        path.append(parts[i]);
        // Joining never doubles a separator ("/" + "usr" is "/usr").
        if (i > 0 && (path.empty() || path.back() != '/'))
            path.push_back('/');
    }
    return path;
}

// Keeps only the last component, after dropping one trailing "/". Examples: "/home/user/" gives
// "user", "name" stays "name", and "/" stays "/".
void TFileSystemNode::SetFullPathName(const std::string& Value)
{
    std::string_view path = Value;
    if (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const size_t slash = path.find_last_of('/');
    if (slash != std::string_view::npos && !(slash == 0 && path.size() == 1))
        path.remove_prefix(slash + 1);
    SetName(path);
}

// The timestamp is left as it was. The second flag matters only to group nodes.
void TFileSystemNode::DoClear(bool AKeepName, bool)
{
    if (!AKeepName)
        SetName({});
    FSize.store(0, std::memory_order_relaxed);
    FAttributes.store(0, std::memory_order_relaxed);
    FErrorCode.store(0, std::memory_order_relaxed);
    FImageIndex.store(-1, std::memory_order_relaxed);
}

// Copies the parent pointer and the scalar fields. The name is not copied (Clone passes it when
// creating the node), and neither are the children.
void TFileSystemNode::CopyFieldsTo(TFileSystemNode* Target) const
{
    Target->FParent = FParent;
    Target->FSize.store(FSize.load(std::memory_order_relaxed), std::memory_order_relaxed);
    Target->FTimestamp.store(FTimestamp.load(std::memory_order_relaxed), std::memory_order_relaxed);
    Target->FAttributes.store(FAttributes.load(std::memory_order_relaxed), std::memory_order_relaxed);
    Target->FErrorCode.store(FErrorCode.load(std::memory_order_relaxed), std::memory_order_relaxed);
    Target->FImageIndex.store(FImageIndex.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// Always creates a file node. Group classes override Clone to keep their own type.
TFileSystemNode* TFileSystemNode::Clone() const
{
    TFileSystemNode* node = CreateNamed<TFileNode>(NameView());
    CopyFieldsTo(node);
    return node;
}

QString TFileSystemNode::GetDisplayName() const
{
    const std::string_view name = NameView();
    return QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}

// A node without a parent is left alone. RemoveChildNode frees this node and its subtree, so after
// that line only parent may be used.
void TFileSystemNode::Delete()
{
    TGroupNode* parent = Parent();
    if (!parent)
        return;
    // The folder forgets its small-files group before the group is freed.
    if (auto* dir = dynamic_cast<TDirNode*>(parent))
        dir->ForgetSmallFilesGroup(this);
    parent->RemoveChildNode(this);
    // A group whose last file went goes too: an empty group row means nothing.
    if (parent->FileType() == fstFileGroup && !parent->HasChildren() && parent->Parent()) {
        parent->Delete();
        return;
    }
    parent->RecalcSizeAndFileCountUpToRoot();
}

// Walks up to the top node, which must be a TRootNode. Otherwise it throws Exception with the
// demangled class name, or with the mangled name should demangling fail.
TRootNode* TFileSystemNode::GetRootNode() const
{
    const TFileSystemNode* top = this;
    while (top->Parent())
        top = top->Parent();
    if (auto* root = dynamic_cast<const TRootNode*>(top))
        return const_cast<TRootNode*>(root);
    const char* mangled = typeid(*top).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString className = QString::fromUtf8(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    throw Exception(_("The root element has an invalid type: %s").replace(QStringLiteral("%s"), className));
}

// Returns the first sibling after this node for which IsOfClass is true. It gives null for a node
// without a parent and for a node not found in its parent's list. The lock is released on both
// paths by hand.
TFileSystemNode*
TFileSystemNode::GetNextSiblingType(const std::function<bool(const TFileSystemNode*)>& IsOfClass) const
{
    TGroupNode* parent = Parent();
    if (!parent || !parent->HasChildren())
        return nullptr;
    TMemNodeList& list = parent->LockChildren();
    TFileSystemNode* result = nullptr;
    try {
        const int index = list.IndexOf(this);
        if (index >= 0)
            for (int i = index + 1; i < list.Count() && !result; ++i)
                if (IsOfClass(list.Items(i)))
                    result = list.Items(i);
    } catch (...) {
        parent->UnlockChildren();
        throw;
    }
    parent->UnlockChildren();
    return result;
}

// Any later sibling counts.
bool TFileSystemNode::HasNextSibling() const
{
    return GetNextSiblingType([](const TFileSystemNode*) { return true; }) != nullptr;
}

// ---------------------------------------------------------------------------
// TFileNode

TFileSystemNode* TFileNode::Clone() const
{
    return TFileSystemNode::Clone();
}

// ---------------------------------------------------------------------------
// TGroupNode

TGroupNode::TGroupNode() = default;

// Children are taken out under the lock and freed after it is released, so a subtree's freeing
// never runs while this node's lock is held.
TGroupNode::~TGroupNode()
{
    std::vector<TFileSystemNode*> children;
    {
        TLockGuard guard(FLock);
        children = FChildren.ExtractAll();
    }
    for (TFileSystemNode* child : children)
        FreeNodeTree(child);
}

// Sums the children's stored totals. A scanning child group is summed from its own children
// instead, because its stored totals lag behind. With ATryLock a busy top-level lock gives zeros
// instead of waiting. Each entered group stays locked until its frame is finished, and on an
// exception every lock still held is left before rethrowing.
TGroupNode::TSums TGroupNode::ChildSums(bool ATryLock) const
{
    // Iterative so that a scanning chain of any depth costs heap, not stack.
    struct TFrame
    {
        const TGroupNode* Node;
        int Index;
        TSums Sums;
    };
    if (!HasChildren())
        return {};
    if (ATryLock) {
        if (!FLock.TryEnter())
            return {};
    } else {
        FLock.Enter();
    }
    std::vector<TFrame> stack;
    stack.push_back({this, 0, {}});
    try {
        for (;;) {
            TFrame& frame = stack.back();
            const TMemNodeList& list = frame.Node->FChildren;
            // A finished frame releases its group's lock and adds its sums to the frame below it,
            // with overflow checks.
            if (frame.Index >= list.Count()) {
                const TSums sums = frame.Sums;
                frame.Node->FLock.Leave();
                stack.pop_back();
                if (stack.empty())
                    return sums;
                TSums& outer = stack.back().Sums;
                outer.Size = CheckedAdd(outer.Size, sums.Size);
                outer.Count = CheckedAdd32(outer.Count, sums.Count);
                continue;
            }
            // Index is advanced before any push_back, because push_back may move the stack and
            // leave frame pointing at freed memory.
            const TFileSystemNode* child = list.Items(frame.Index++);
            const TGroupNode* group = child->AsGroupNode();
            if (group && group->GetScanning()) {
                // A busy or childless scanning child counts 0.
                if (group->HasChildren() && group->FLock.TryEnter())
                    stack.push_back({group, 0, {}});
                continue;
            }
            // A child that is not scanning contributes its own size and file count; a group's are
            // its stored totals.
            frame.Sums.Size = CheckedAdd(frame.Sums.Size, child->GetSize());
            frame.Sums.Count = CheckedAdd32(frame.Sums.Count, child->GetFileCount());
        }
    } catch (...) {
        for (TFrame& frame : stack)
            frame.Node->FLock.Leave();
        throw;
    }
}

// While scanning, the count is summed live and without waiting for a lock; otherwise the stored
// value is returned.
int TGroupNode::GetFileCount() const
{
    if (GetScanning())
        return ChildSums(true).Count;
    return StoredFileCount();
}

int64_t TGroupNode::GetSize() const
{
    if (GetScanning())
        return ChildSums(true).Size;
    return StoredSize();
}

void TGroupNode::ChildNodeAdded(TMemNodeList&) {}

// The base class accepts every non-null node. Subclasses may refuse one, in which case
// AddChildNode returns -1.
bool TGroupNode::CanAddChildNode(TFileSystemNode* Node, TMemNodeList&)
{
    return Node != nullptr;
}

bool TGroupNode::GetScanning() const
{
    return HasFlag(gnScanning);
}

void TGroupNode::SetScanning(bool Value)
{
    SetFlag(gnScanning, Value);
}

// A compare-and-swap loop like IncSize. CheckedAdd32 throws EIntOverflow and leaves the count
// unchanged.
void TGroupNode::IncFileCount(int Value)
{
    int32_t current = FFileCount.load(std::memory_order_relaxed);
    while (
        !FFileCount.compare_exchange_weak(current, CheckedAdd32(current, Value), std::memory_order_relaxed)) {
    }
}

// Does nothing while scanning. Otherwise it waits for the lock and stores fresh totals.
void TGroupNode::RecalcSizeAndFileCount()
{
    if (GetScanning())
        return;
    const TSums sums = ChildSums(false);
    SetSize(sums.Size);
    SetFileCount(sums.Count);
}

// FParent is set before the lock is taken, and stays set even if CanAddChildNode refuses the node.
int TGroupNode::AddChildNode(TFileSystemNode* Node)
{
    if (Node)
        Node->FParent = this;
    TLockGuard guard(FLock);
    if (!CanAddChildNode(Node, FChildren))
        return -1;
    const int index = FChildren.Add(Node);
    ChildNodeAdded(FChildren);
    return index;
}

// Unlike AddChildNode it does no CanAddChildNode check, and every pointer in Nodes must be
// non-null.
void TGroupNode::AddChildNodes(TFileSystemNode* const* Nodes, size_t Count)
{
    if (Count == 0)
        return;
    for (size_t i = 0; i < Count; ++i)
        Nodes[i]->FParent = this;
    TLockGuard guard(FLock);
    FChildren.AddRange(Nodes, Count);
    ChildNodeAdded(FChildren);
}

TDirNode* TGroupNode::AddChildDir()
{
    auto* node = new TDirNode();
    AddChildNode(node);
    return node;
}

// A node that is not in the list is left alone, since FreeNodeTree ignores null. A node that is
// found is freed after the lock is released.
void TGroupNode::RemoveChildNode(TFileSystemNode* Node)
{
    TFileSystemNode* removed = nullptr;
    {
        TLockGuard guard(FLock);
        const int index = FChildren.IndexOf(Node);
        if (index >= 0)
            removed = FChildren.Extract(index);
    }
    FreeNodeTree(removed);
}

// Takes the node out now but frees it only at the next DrainRetiredNodes, so a reader still
// holding it keeps valid memory.
void TGroupNode::RetireChildNode(TFileSystemNode* Node)
{
    TFileSystemNode* removed = nullptr;
    {
        TLockGuard guard(FLock);
        const int index = FChildren.IndexOf(Node);
        if (index >= 0)
            removed = FChildren.Extract(index);
    }
    RetiredNodes().RetireNode(removed);
}

// Must be paired with UnlockChildren on the same thread. The lock is recursive, so nesting is
// allowed.
TMemNodeList& TGroupNode::LockChildren()
{
    FLock.Enter();
    return FChildren;
}

void TGroupNode::UnlockChildren()
{
    FLock.Leave();
}

// Sets List to null on failure, so a caller cannot use an unlocked list by mistake.
bool TGroupNode::TryLockChildren(TMemNodeList*& List)
{
    if (!FLock.TryEnter()) {
        List = nullptr;
        return false;
    }
    List = &FChildren;
    return true;
}

int TGroupNode::InterlockedChildCount()
{
    TLockGuard guard(FLock);
    return FChildren.Count();
}

// An exact byte comparison; the first match wins. Example: "A" does not find "a".
TFileSystemNode* TGroupNode::FindChildNode(std::string_view Name)
{
    TLockGuard guard(FLock);
    for (int i = 0; i < FChildren.Count(); ++i)
        if (FChildren.Items(i)->NameView() == Name)
            return FChildren.Items(i);
    return nullptr;
}

// Example: below the computer node with drives "/" and "/home", the path "/home/u/x" becomes the
// target "/home/u/x/". The longer drive "/home/" wins with position 6. Then "u" matches at 6,
// giving position 8, and "x" matches at 8, giving position 10, which is the whole target. An empty
// path or a path outside this node gives null.
TFileSystemNode* TGroupNode::FindChildNodePath(const std::string& Path)
{
    if (Path.empty())
        return nullptr;
    const std::string exact = ExcludeTrailingPathDelimiter(Path);
    const std::string target = IncludeTrailingPathDelimiter(exact);
    // Each level's path is a prefix of target; basePos is its length with
    // the "/" after it, so a child's path is compared in place (no copies,
    // however deep the path).
    size_t basePos = 0;
    if (FileType() != fstComputer) {
        const std::string base = IncludeTrailingPathDelimiter(GetFullPathName());
        if (!target.starts_with(base))
            return nullptr;
        basePos = base.size();
    }
    // The child at basePos named name: whether its path plus "/" starts target.
    const auto childPrefix = [&target](size_t pos, std::string_view name) {
        // Requires a "/" right after the name, so that "data" never matches the start of "data2/".
        return !name.empty() && target.size() > pos + name.size() &&
               target.compare(pos, name.size(), name) == 0 && target[pos + name.size()] == '/';
    };
    // Locks are held from this node down to the node searched last (parent
    // before child), and released together at the end.
    std::vector<TGroupNode*> locked;
    const auto unlockAll = [&locked] {
        for (auto it = locked.rbegin(); it != locked.rend(); ++it)
            (*it)->FLock.Leave();
        locked.clear();
    };
    try {
        TGroupNode* node = this;
        for (;;) {
            // Locks pile up along the path, parent before child. Another thread that locks in the
            // same order cannot deadlock with this one.
            node->FLock.Enter();
            locked.push_back(node);
            const bool isComputer = node->FileType() == fstComputer;
            TFileSystemNode* candidate = nullptr;
            size_t candidatePos = 0;
            for (int i = 0; i < node->FChildren.Count(); ++i) {
                TFileSystemNode* child = node->FChildren.Items(i);
                if (isComputer) {
                    // Drives nest ("/" and "/home"): follow the longest match.
                    const std::string drive = IncludeTrailingPathDelimiter(child->Name());
                    if (target.starts_with(drive) && (!candidate || drive.size() > candidatePos)) {
                        candidate = child;
                        candidatePos = drive.size();
                    }
                    continue;
                }
                // The group can match by its own name. Otherwise its files are searched while the
                // group's lock is held, and a match there ends the search.
                if (child->FileType() == fstFileGroup) {
                    // A grouped file has the path of a file directly in the
                    // folder: look through the group at its place.
                    if (childPrefix(basePos, child->NameView())) {
                        candidate = child;
                        candidatePos = basePos + child->NameView().size() + 1;
                        break;
                    }
                    TGroupNode* group = child->AsGroupNode();
                    TLockGuard guard(group->FLock);
                    for (int j = 0; j < group->FChildren.Count() && !candidate; ++j) {
                        TFileSystemNode* file = group->FChildren.Items(j);
                        if (childPrefix(basePos, file->NameView())) {
                            candidate = file;
                            candidatePos = basePos + file->NameView().size() + 1;
                        }
                    }
                    if (candidate)
                        break;
                    continue;
                }
                if (childPrefix(basePos, child->NameView())) {
                    candidate = child;
                    candidatePos = basePos + child->NameView().size() + 1;
                    break;
                }
            }
            TGroupNode* next = candidate ? candidate->AsGroupNode() : nullptr;
            // The whole target consumed: this is the node (exact, case-sensitive).
            if (candidate && candidatePos == target.size()) {
                unlockAll();
                return candidate;
            }
            // A file, a group, or no match at all ends the search without a node, since only
            // folders lead further down.
            if (!next || next->FileType() == fstFileGroup) {
                unlockAll();
                return nullptr;
            }
            node = next;
            basePos = candidatePos;
        }
    } catch (...) {
        unlockAll();
        throw;
    }
}

// Counts fstDirectory groups at every depth below this node, not this node itself. Each group is
// locked alone while its children are listed. Example: a folder holding two folders and a file
// group counts 2.
int TGroupNode::GetDirCount()
{
    int count = 0;
    std::vector<TGroupNode*> pending{this};
    while (!pending.empty()) {
        TGroupNode* node = pending.back();
        pending.pop_back();
        TLockGuard guard(node->FLock);
        for (int i = 0; i < node->FChildren.Count(); ++i)
            if (TGroupNode* group = node->FChildren.Items(i)->AsGroupNode()) {
                if (group->FileType() == fstDirectory)
                    count = CheckedAdd32(count, 1);
                pending.push_back(group);
            }
    }
    return count;
}

void TGroupNode::RecalcSizeAndFileCountUpToRoot()
{
    for (TGroupNode* node = this; node; node = node->Parent())
        node->RecalcSizeAndFileCount();
}

// Sorts every level below this node, locking one group at a time. Sizes that are equal keep their
// order because the sort is stable. Names in descending order use c > 0.
void TGroupNode::Sort(TTreeSortType SortType, TSortDirection Direction)
{
    const bool descending = Direction == sdDescending;
    std::function<bool(const TFileSystemNode*, const TFileSystemNode*)> compare;
    if (SortType == tsFileName)
        compare = [descending](const TFileSystemNode* a, const TFileSystemNode* b) {
            const int c = CompareNamesLocale(a, b);
            return descending ? c > 0 : c < 0;
        };
    else
        compare = [descending](const TFileSystemNode* a, const TFileSystemNode* b) {
            return descending ? a->GetSize() > b->GetSize() : a->GetSize() < b->GetSize();
        };
    std::vector<TGroupNode*> pending{this};
    while (!pending.empty()) {
        TGroupNode* node = pending.back();
        pending.pop_back();
        TLockGuard guard(node->FLock);
        node->FChildren.CustomSort(compare);
        for (int i = 0; i < node->FChildren.Count(); ++i)
            if (TGroupNode* group = node->FChildren.Items(i)->AsGroupNode())
                pending.push_back(group);
    }
}

// Without ARetireChildren the children are freed at once and every group flag is reset. With it
// they wait in the retire list for readers to finish.
void TGroupNode::DoClear(bool AKeepName, bool ARetireChildren)
{
    TFileSystemNode::DoClear(AKeepName, ARetireChildren);
    std::vector<TFileSystemNode*> children;
    {
        TLockGuard guard(FLock);
        children = FChildren.ExtractAll();
    }
    for (TFileSystemNode* child : children) {
        if (ARetireChildren)
            RetiredNodes().RetireNode(child);
        else
            FreeNodeTree(child);
    }
    FFileCount.store(0, std::memory_order_relaxed);
    // A scan thread's clear keeps Expanded, which only the main thread sets
    // (a rescan restores it before the thread starts), and never overwrites
    // a concurrent change of it. It keeps Scanning too: the node was marked
    // as scanning before the thread began, and must not look finished to a
    // rescan or delete while its scan goes on.
    if (ARetireChildren)
        FGroupNodeAttributes.fetch_and(gnExpanded | gnScanning, std::memory_order_relaxed);
    else
        FGroupNodeAttributes.store(0, std::memory_order_relaxed);
}

// True for a scanning group, and for any other node whose parent is scanning. False for null.
bool ScanWillReach(const TFileSystemNode* Node)
{
    if (Node == nullptr)
        return false;
    if (const TGroupNode* group = Node->AsGroupNode())
        return group->GetScanning();
    const TGroupNode* parent = Node->Parent();
    return parent != nullptr && parent->GetScanning();
}

// ---------------------------------------------------------------------------
// TDirNode

TDirNode::TDirNode()
{
    // A new folder counts as empty until something marks it otherwise.
    FGroupNodeAttributes.store(gnEmpty, std::memory_order_relaxed);
}

TDirNode::~TDirNode()
{
    FSmallFilesGroup.store(nullptr, std::memory_order_relaxed);
}

// Built from the translated text on every call.
std::string TDirNode::SmallFilesGroupName()
{
    return "<" + _("Grouped Files").toStdString() + ">";
}

namespace {
// One copy of each group name for all groups: a tree holds one group per
// folder with small files.
const char* InternGroupName(std::string_view name)
{
    // The set only grows, and std::set never moves its strings, so every pointer returned stays
    // valid for the rest of the program.
    static std::mutex lock;
    static std::set<std::string, std::less<>> names;
    std::lock_guard<std::mutex> guard(lock);
    auto it = names.find(name);
    if (it == names.end())
        it = names.emplace(name).first;
    return it->c_str();
}
} // namespace

// A name that is empty or holds a NUL goes through SetName, which stores nothing for the empty one
// and cuts the other at its NUL.
TFileGroupNode* TDirNode::CreateSmallFilesGroup(std::string_view AName)
{
    auto* group = new TFileGroupNode();
    if (!AName.empty() && AName.find('\0') == std::string_view::npos)
        group->SetSharedName(InternGroupName(AName));
    else
        group->SetName(AName);
    return group;
}

void TDirNode::AdoptSmallFilesGroup(TFileGroupNode* AGroup)
{
    FSmallFilesGroup.store(AGroup, std::memory_order_release);
}

// The compare-and-swap clears the pointer only while it still names this group, so a group adopted
// in the meantime is kept.
void TDirNode::ForgetSmallFilesGroup(const TFileSystemNode* ANode)
{
    TFileGroupNode* group = SmallFilesGroup();
    if (group != nullptr && group == ANode)
        FSmallFilesGroup.compare_exchange_strong(group, nullptr, std::memory_order_acq_rel);
}

// Creates the group on first use, adds it as a child, then records it so that the next call finds
// it.
TFileGroupNode* TDirNode::GetSmallFilesGroup()
{
    if (TFileGroupNode* group = SmallFilesGroup())
        return group;
    TFileGroupNode* group = CreateSmallFilesGroup(SmallFilesGroupName());
    AddChildNode(group);
    AdoptSmallFilesGroup(group);
    return group;
}

// Example: with a threshold of 1024, a 1024-byte file goes into the folder and a 1023-byte one
// into the group, unless the folder ignores the threshold.
bool TDirNode::AcceptsFileSize(int64_t Size)
{
    return IgnoreGroupFileSize() || Size >= GetRootNode()->GroupFileSize();
}

// Turning scanning on does nothing more. Turning it off first dissolves a one-file group, then
// recalculates.
void TDirNode::SetScanning(bool Value)
{
    TGroupNode::SetScanning(Value);
    if (Value)
        return;
    DissolveSmallFilesGroup();
    // The listing has ended: the stored totals are made from the children,
    // so nothing that changed below the folder meanwhile leaves them stale.
    RecalcSizeAndFileCount();
}

// Only a group whose stored count is exactly one file is dissolved. A copy of that file joins the
// folder (AddChildNode resets the parent copied from the group's file), and the group is retired.
// The folder then takes later files directly, whatever their size.
void TDirNode::DissolveSmallFilesGroup()
{
    TFileGroupNode* group = SmallFilesGroup();
    if (!group || group->StoredFileCount() != 1)
        return;
    TFileSystemNode* clone = nullptr;
    {
        TLockGuard guard(group->FLock);
        if (group->FChildren.Count() > 0)
            clone = group->FChildren.Items(0)->Clone();
    }
    if (!clone)
        return;
    AddChildNode(clone);
    // The grid may still show the group until its next rebuild.
    RetireChildNode(group);
    FSmallFilesGroup.store(nullptr, std::memory_order_release);
    SetIgnoreGroupFileSize(true);
}

TFileSystemNode* TDirNode::Clone() const
{
    TDirNode* node = CreateNamed<TDirNode>(NameView());
    CopyFieldsTo(node);
    return node;
}

void TDirNode::DoClear(bool AKeepName, bool ARetireChildren)
{
    TGroupNode::DoClear(AKeepName, ARetireChildren);
    FSmallFilesGroup.store(nullptr, std::memory_order_release);
    SetEmpty(true);
}

// ---------------------------------------------------------------------------
// TFileGroupNode

void TFileGroupNode::IncSize(int64_t Value)
{
    // Once its files are scanned, the group's totals no longer follow increments.
    if (!FilesScanned())
        TGroupNode::IncSize(Value);
}

void TFileGroupNode::IncFileCount(int Value)
{
    if (!FilesScanned())
        TGroupNode::IncFileCount(Value);
}

// A group whose files are scanned is not scanning; otherwise it follows its parent.
bool TFileGroupNode::GetScanning() const
{
    const TGroupNode* parent = Parent();
    return !FilesScanned() && parent && parent->GetScanning();
}

bool TFileGroupNode::AcceptsFileSize(int64_t Size)
{
    return Size < GetRootNode()->GroupFileSize();
}

TFileSystemNode* TFileGroupNode::Clone() const
{
    TFileGroupNode* node = CreateNamed<TFileGroupNode>(NameView());
    CopyFieldsTo(node);
    return node;
}

// ---------------------------------------------------------------------------
// TRootDirNode

void TRootDirNode::SetFullPathName(const std::string& Value)
{
    // Unlike the base class, the whole path becomes the name. An empty label leaves any earlier
    // volume name unchanged.
    SetName(Value);
    const std::string name = Name();
    // Only a mount point has a volume label; asking for any other folder
    // would only log a failure.
    if (IsDriveRoot(name)) {
        const TVolumeInfo info = GetVolumeInfo(name);
        if (!info.Name.isEmpty()) {
            std::lock_guard<std::mutex> guard(FVolumeLock);
            FVolumeName = info.Name;
        }
    }
    UpdateFreeDiskSize();
}

// Worked out on first use and cached. DoClear resets it to fstNone so the next call works it out
// again.
TFileType TRootDirNode::FileType() const
{
    TFileType type = FFileType.load(std::memory_order_relaxed);
    if (type == fstNone) {
        type = IsDriveRoot(Name()) ? fstDrive : fstDirectory;
        FFileType.store(type, std::memory_order_relaxed);
    }
    return type;
}

// Example: a label "Data" on "/mnt/d" shows as "Data (/mnt/d)"; without a label only the path
// shows.
QString TRootDirNode::GetDisplayName() const
{
    const QString volume = VolumeName();
    const QString path = TFileSystemNode::GetDisplayName();
    return volume.isEmpty() ? path : volume + QStringLiteral(" (") + path + QStringLiteral(")");
}

void TRootDirNode::RecalcSizeAndFileCount()
{
    TDirNode::RecalcSizeAndFileCount();
    UpdateFreeDiskSize();
}

QString TRootDirNode::VolumeName() const
{
    std::lock_guard<std::mutex> guard(FVolumeLock);
    return FVolumeName;
}

// Does nothing for a root without a name. A failed query leaves the last free size in place.
void TRootDirNode::UpdateFreeDiskSize()
{
    const std::string name = Name();
    if (name.empty())
        return;
    if (const std::optional<TDiskSpace> space = GetDiskSpace(name))
        FFreeDiskSize.store(space->FreeBytesAvailable, std::memory_order_relaxed);
}

// The volume name and the cached type are reset, so both are found again for the next name.
void TRootDirNode::DoClear(bool AKeepName, bool ARetireChildren)
{
    TDirNode::DoClear(AKeepName, ARetireChildren);
    {
        std::lock_guard<std::mutex> guard(FVolumeLock);
        FVolumeName.clear();
    }
    FFileType.store(fstNone, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// TFixedDrivesNode

TFixedDrivesNode::TFixedDrivesNode()
{
    // Lists the fixed drives when the node is made; the second constructor takes the list from its
    // caller.
    AddFixedDrives();
}

TFixedDrivesNode::TFixedDrivesNode(const std::vector<std::string>& Drives)
{
    AddFixedDrives(Drives);
}

QString TFixedDrivesNode::GetDisplayName() const
{
    return LocalDrivesCaption();
}

void TFixedDrivesNode::AddFixedDrives()
{
    if (FilesScanned())
        return;
    std::vector<std::string> drives;
    GetDrives(TDriveTypes{dtFixed}, drives);
    AddFixedDrives(std::move(drives));
}

// Once FilesScanned is set, later calls add nothing. A byte-wise sort puts a mount point before
// every mount below it, because a prefix sorts first.
void TFixedDrivesNode::AddFixedDrives(std::vector<std::string> Drives)
{
    if (FilesScanned())
        return;
    // Mount-path order: "/" before "/home" before "/home/data".
    std::sort(Drives.begin(), Drives.end());
    for (const std::string& drive : Drives) {
        auto* root = new TRootDirNode();
        root->SetName(drive);
        AddChildNode(root);
    }
    SetFilesScanned(true);
}

void TFixedDrivesNode::DoClear(bool AKeepName, bool ARetireChildren)
{
    // The drive roots are not made again.
    TDirNode::DoClear(AKeepName, ARetireChildren);
}

// ---------------------------------------------------------------------------
// TDestroyGroupNodeThread

namespace {

// Self-freeing tree-freeing threads from their start until they are joined.
struct TFreeingThreadRegistry
{
    std::mutex Lock;
    std::vector<TDestroyGroupNodeThread*> Threads;
    ~TFreeingThreadRegistry();
};

// Deletes (and so joins) every registered thread, also those registered
// while it waits.
void JoinFreeingThreads(TFreeingThreadRegistry& Registry)
{
    // Repeats until a round finds the registry empty, since each delete may wait a long time while
    // other threads register more.
    for (;;) {
        std::vector<TDestroyGroupNodeThread*> threads;
        {
            std::lock_guard lock(Registry.Lock);
            threads.swap(Registry.Threads);
        }
        if (threads.empty())
            return;
        for (TDestroyGroupNodeThread* thread : threads)
            delete thread;
    }
}

TFreeingThreadRegistry::~TFreeingThreadRegistry()
{
    // No thread may outlive the program; the freeing touches no static
    // object made after this one, so the rest of static destruction is safe.
    JoinFreeingThreads(*this);
}

// A function-local static, built on first use and destroyed during static destruction.
TFreeingThreadRegistry& FreeingThreadRegistry()
{
    static TFreeingThreadRegistry registry;
    return registry;
}

} // namespace

// A null node is allowed; FreeNodeTree ignores it.
TDestroyGroupNodeThread::TDestroyGroupNodeThread(TGroupNode* AGroupNode) : FGroupNode(AGroupNode) {}

// Returns at once for a thread that was never started; otherwise waits with no time limit.
TDestroyGroupNodeThread::~TDestroyGroupNodeThread()
{
    wait();
}

void TDestroyGroupNodeThread::SetFreeOnTerminate(bool Value)
{
    FFreeOnTerminate = Value;
}

// After the lock the second call returns at once. The registry's lock is held from the clean-up
// through the registration.
void TDestroyGroupNodeThread::start()
{
    {
        std::lock_guard lock(FLock);
        if (FStarted)
            return;
        FStarted = true;
    }
    if (!FFreeOnTerminate) {
        Launch();
        return;
    }
    TFreeingThreadRegistry& registry = FreeingThreadRegistry();
    std::lock_guard lock(registry.Lock);
    // Those that have ended go now, so that the registry stays small.
    auto& threads = registry.Threads;
    // Moves unfinished threads to the front. Each Finished call takes that thread's own lock,
    // inside the registry's lock.
    const auto ended = std::partition(threads.begin(), threads.end(),
                                      [](TDestroyGroupNodeThread* thread) { return !thread->Finished(); });
    for (auto it = ended; it != threads.end(); ++it)
        delete *it;
    threads.erase(ended, threads.end());
    // Registered only once its thread runs: whoever joins the registry finds
    // it complete.
    threads.reserve(threads.size() + 1);
    // The reserve comes first so that push_back cannot throw once the thread is already running.
    Launch();
    threads.push_back(this);
}

// FThread is assigned under FLock, and Execute takes FLock to mark its end. A fast thread
// therefore cannot be marked finished before FThread holds it, so wait always sees it and joins
// it.
void TDestroyGroupNodeThread::Launch()
{
    try {
        std::lock_guard lock(FLock);
        FThread = std::thread([this] {
            // Sets this thread's nice value to 5; a failure is ignored.
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 5);
            Execute();
        });
        return;
    } catch (const std::system_error&) {
        // No thread to be had: the tree is freed here rather than kept.
    }
    // Runs when std::thread could not start. FThread then stays non-joinable, and wait skips the
    // join.
    Execute();
}

// The pointer is taken out first, so the tree is freed only once. The end is marked under the
// lock, after all freeing is done.
void TDestroyGroupNodeThread::Execute()
{
    TGroupNode* node = FGroupNode;
    FGroupNode = nullptr;
    FreeNodeTree(node);
    std::lock_guard lock(FLock);
    FFinished = true;
    FFinishedChanged.notify_all();
}

bool TDestroyGroupNodeThread::Finished()
{
    std::lock_guard lock(FLock);
    return FFinished;
}

// Returns true for a thread that never started, and false on timeout without joining. Otherwise
// the thread is joined once it has marked its end.
bool TDestroyGroupNodeThread::wait(int Milliseconds)
{
    std::unique_lock lock(FLock);
    if (!FStarted)
        return true;
    const auto ended = [this] { return FFinished; };
    if (Milliseconds < 0)
        FFinishedChanged.wait(lock, ended);
    else if (!FFinishedChanged.wait_for(lock, std::chrono::milliseconds(Milliseconds), ended))
        return false;
    // The thread takes the lock no more once it has marked its end.
    if (FThread.joinable())
        FThread.join();
    return true;
}

// Joins and deletes every thread the registry holds at call time, and any that register while it
// waits.
void WaitForTreeFreeingThreads()
{
    JoinFreeingThreads(FreeingThreadRegistry());
}
