// Pools of small blocks by size: blocks of up to POOL_MAX_BLOCK bytes come
// from slabs carved per size class and go back to their class's free list,
// with no header of their own; larger blocks go to the allocator.
#pragma once

#include <cstddef>

// Blocks are rounded up to a multiple of 8 bytes; every pool block is 8-byte
// aligned.
constexpr size_t POOL_GRAIN = 8;
constexpr size_t POOL_MAX_BLOCK = 256;

// A block of size bytes (size > 0). Never null: exhaustion is the
// allocator's.
void *pool_alloc(size_t size);
// Gives back a block that pool_alloc made with the same size.
void pool_free(void *p, size_t size);
// Bytes taken from the allocator for slabs so far.
size_t pool_slab_bytes();
