// Small-block pools: blocks of every size keep their contents, never overlap,
// stay aligned, and come back after being given back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/block_pool.h"

namespace {

struct Held {
    unsigned char *p;
    size_t size;
    unsigned char fill;
};

void fill(Held &h) {
    memset(h.p, h.fill, h.size);
}

bool intact(const Held &h) {
    for (size_t i = 0; i < h.size; i++)
        if (h.p[i] != h.fill) return false;
    return true;
}

// Enough blocks of each size to fill several slabs of the class, so that
// blocks meet at slab ends as well as inside slabs.
TEST(BlockPool, BlocksOfEverySizeKeepTheirContents) {
    std::vector<Held> held;
    for (int round = 0; round < 3; round++)
        for (size_t size = 0; size <= POOL_MAX_BLOCK + 8; size++)
            for (int k = 0; k < 40; k++) {
                Held h{static_cast<unsigned char *>(pool_alloc(size)), size,
                       static_cast<unsigned char>(held.size() * 31 + 7)};
                ASSERT_EQ(reinterpret_cast<uintptr_t>(h.p) % POOL_GRAIN, 0u) << "size " << size;
                fill(h);
                held.push_back(h);
            }
    for (const Held &h : held)
        ASSERT_TRUE(intact(h)) << "a block of " << h.size << " bytes was overwritten";

    // Give back every other block, take new ones of the same sizes, and
    // check that nothing still held was touched.
    for (size_t i = 0; i < held.size(); i += 2)
        pool_free(held[i].p, held[i].size);
    for (size_t i = 0; i < held.size(); i += 2) {
        held[i].p = static_cast<unsigned char *>(pool_alloc(held[i].size));
        held[i].fill = static_cast<unsigned char>(~held[i].fill);
        fill(held[i]);
    }
    for (const Held &h : held)
        EXPECT_TRUE(intact(h)) << "a block of " << h.size << " bytes was overwritten";
    for (const Held &h : held)
        pool_free(h.p, h.size);
}

#if !defined(__SANITIZE_ADDRESS__)
// A block given back is the next one handed out for a size of its class
// (under AddressSanitizer every block is the allocator's).
TEST(BlockPool, AGivenBackBlockIsReusedWithinItsClass) {
    void *a = pool_alloc(17);
    pool_free(a, 17);
    EXPECT_EQ(pool_alloc(24), a) << "17 and 24 bytes share the class of 24";
    pool_free(a, 24);
    void *b = pool_alloc(25);
    EXPECT_NE(b, a) << "25 bytes is the next class";
    pool_free(b, 25);
    size_t slabs = pool_slab_bytes();
    void *big = pool_alloc(POOL_MAX_BLOCK + 1);
    EXPECT_EQ(pool_slab_bytes(), slabs) << "a large block takes no slab";
    pool_free(big, POOL_MAX_BLOCK + 1);
}
#endif

} // namespace
