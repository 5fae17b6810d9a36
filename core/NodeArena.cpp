/*
 * Hands out blocks for the tree's nodes by bumping a pointer through 256 KiB chunks, each mapped
 * at an address that is a multiple of its size. Each thread's cursor holds one reference on its
 * current chunk, and every live block holds one more. Freeing a block masks its address down to
 * the chunk header and drops a reference; the last release unmaps the chunk. GArenaBytes counts
 * the mapped chunks. Sanitizer builds use malloc and free instead.
 */
#include "core/NodeArena.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVEX_NODE_MALLOC 1
#endif

namespace {

std::atomic<size_t> GArenaBytes{0};

#ifndef QUORVEX_NODE_MALLOC
constexpr size_t ArenaChunkSize = 256 * 1024;

struct TArenaChunk
{
    std::atomic<int64_t> Refs; // live nodes, plus one while a thread carves it
    size_t Used;
};
// The header rounded up to a multiple of 16, so the first block starts 16-aligned.
constexpr size_t ArenaHeaderSize = (sizeof(TArenaChunk) + 15) & ~size_t(15);

TArenaChunk* NewArenaChunk()
{
    // Twice the size, then trimmed to an aligned chunk, so that a node finds
    // its chunk header by masking its address.
    void* mapped =
        mmap(nullptr, 2 * ArenaChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    // This rounds up to the next chunk boundary: a start of 0x10001000 gives 0x10040000. The
    // double-sized mapping always holds one whole aligned chunk.
    const uintptr_t aligned = (start + ArenaChunkSize - 1) & ~(uintptr_t(ArenaChunkSize) - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const uintptr_t end = start + 2 * ArenaChunkSize;
    if (end > aligned + ArenaChunkSize)
        munmap(reinterpret_cast<void*>(aligned + ArenaChunkSize), end - (aligned + ArenaChunkSize));
    // Fault the chunk in at once: one call instead of a fault per page.
    madvise(reinterpret_cast<void*>(aligned), ArenaChunkSize, MADV_POPULATE_WRITE);
    GArenaBytes.fetch_add(ArenaChunkSize, std::memory_order_relaxed);
    auto* chunk = ::new (reinterpret_cast<void*>(aligned)) TArenaChunk{};
    // This first reference belongs to the carving thread's cursor.
    chunk->Refs.store(1, std::memory_order_relaxed);
    chunk->Used = ArenaHeaderSize;
    return chunk;
}

void ReleaseArenaChunk(TArenaChunk* chunk)
{
    // A result of 1 means this was the last reference. acq_rel orders every other thread's frees
    // before the unmap.
    if (chunk->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        munmap(chunk, ArenaChunkSize);
        GArenaBytes.fetch_sub(ArenaChunkSize, std::memory_order_relaxed);
    }
}

struct TArenaCursor
{
    TArenaChunk* Chunk = nullptr;
    // At thread exit this drops the cursor's reference, so a chunk with no live blocks is
    // unmapped.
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

void* AllocateNodeMemory(size_t Size)
{
#ifdef QUORVEX_NODE_MALLOC
    void* memory = std::malloc(Size);
    if (!memory)
        throw std::bad_alloc();
    return memory;
#else
    // Rounds up to 8 bytes, so 20 becomes 24.
    Size = (Size + 7) & ~size_t(7);
    if (Size > ArenaChunkSize - ArenaHeaderSize)
        throw std::bad_alloc();
    TArenaCursor& cursor = GArenaCursor;
    // The old chunk's unused tail is abandoned. Its live blocks keep it mapped, and the fresh
    // chunk is made first, so a throw leaves the cursor unchanged.
    if (!cursor.Chunk || cursor.Chunk->Used + Size > ArenaChunkSize) {
        TArenaChunk* fresh = NewArenaChunk();
        if (cursor.Chunk)
            ReleaseArenaChunk(cursor.Chunk);
        cursor.Chunk = fresh;
    }
    TArenaChunk* chunk = cursor.Chunk;
    void* memory = reinterpret_cast<char*>(chunk) + chunk->Used;
    chunk->Used += Size;
    chunk->Refs.fetch_add(1, std::memory_order_relaxed);
    return memory;
#endif
}

void FreeNodeMemory(void* Memory)
{
    if (!Memory)
        return;
#ifdef QUORVEX_NODE_MALLOC
    std::free(Memory);
#else
    // Masking works because each chunk is aligned to its own size.
    ReleaseArenaChunk(reinterpret_cast<TArenaChunk*>(reinterpret_cast<uintptr_t>(Memory) &
                                                     ~(uintptr_t(ArenaChunkSize) - 1)));
#endif
}
