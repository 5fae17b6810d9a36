#pragma once

// Memory of the tree's nodes. Nodes come from 256 KiB chunks carved by a bump
// pointer, one current chunk per thread; each chunk counts its live blocks
// and goes back to the system when the last one is freed. This saves malloc's
// per-block overhead, which would be a third of a small file node. Sanitizer
// builds use malloc so that use-after-free and races on nodes stay visible.
//
// Any thread may allocate and free; a block may be freed on another thread
// than the one that allocated it.

#include <cstddef>

// A block of Size bytes, aligned to 8; throws std::bad_alloc.
void* AllocateNodeMemory(size_t Size);
// Gives back a block of AllocateNodeMemory; nullptr is ignored.
void FreeNodeMemory(void* Memory);
// Bytes the node arena holds from the system at the moment (0 in sanitizer
// builds, whose nodes come from malloc so that the sanitizers see them).
size_t NodeArenaBytes();
