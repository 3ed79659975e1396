// Small-block pools: a free list per size class of 8 bytes, refilled from
// slabs that are never given back (later blocks of the class reuse them).
// Under AddressSanitizer every block goes to the allocator instead, so that a
// use after free is still caught.
#include "base/block_pool.h"

#include "base/xalloc.h"

#if defined(__SANITIZE_ADDRESS__)

void *pool_alloc(size_t size) {
    return xalloc(size);
}

void pool_free(void *p, size_t) {
    xfree(p);
}

size_t pool_slab_bytes() {
    return 0;
}

#else

namespace {

constexpr size_t NUM_CLASSES = POOL_MAX_BLOCK / POOL_GRAIN + 1;
constexpr size_t SLAB_BYTES = 32 * 1024;

struct free_block {
    free_block *next;
};

struct size_class {
    free_block *free;
    char *carve; // the unused rest of the class's newest slab
    char *end;
};

size_class classes[NUM_CLASSES];
size_t slab_bytes;

// Class 0 would hand out empty blocks: a request of 0 bytes counts as 1.
inline size_t class_of(size_t size) {
    return size ? (size + POOL_GRAIN - 1) / POOL_GRAIN : 1;
}

[[gnu::noinline]] void *carve_new_slab(size_class &c, size_t block) {
    c.carve = static_cast<char *>(xalloc(SLAB_BYTES));
    // The few bytes a slab cannot fill with whole blocks stay unused.
    c.end = c.carve + SLAB_BYTES - SLAB_BYTES % block;
    slab_bytes += SLAB_BYTES;
    void *p = c.carve;
    c.carve += block;
    return p;
}

} // namespace

void *pool_alloc(size_t size) {
    if (size > POOL_MAX_BLOCK) return xalloc(size);
    size_class &c = classes[class_of(size)];
    if (free_block *b = c.free) {
        c.free = b->next;
        return b;
    }
    size_t block = class_of(size) * POOL_GRAIN;
    if (static_cast<size_t>(c.end - c.carve) >= block) {
        void *p = c.carve;
        c.carve += block;
        return p;
    }
    return carve_new_slab(c, block);
}

void pool_free(void *p, size_t size) {
    if (size > POOL_MAX_BLOCK) return xfree(p);
    size_class &c = classes[class_of(size)];
    auto *b = static_cast<free_block *>(p);
    b->next = c.free;
    c.free = b;
}

size_t pool_slab_bytes() {
    return slab_bytes;
}

#endif
