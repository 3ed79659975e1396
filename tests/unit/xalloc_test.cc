// The allocator: zero-size requests, the memory reserve spent once, and
// the exit once memory is gone. The cases that stop run in a child process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include "base/xalloc.h"
#include "tests/unit/driver_fixture.h"

namespace {

using Xalloc = driver_test::DriverTest;

// A computed size of 0 (no elements) gets a usable block of its own.
TEST_F(Xalloc, ZeroBytesGetABlock) {
    void *a = xalloc(0);
    void *b = xcalloc(0, 8);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    a = xrealloc(a, 0);
    ASSERT_NE(a, nullptr);
    a = xrealloc(a, 16);
    memset(a, 1, 16);
    xfree(a);
    xfree(b);
}

TEST_F(Xalloc, CallocZeroesAndRefusesOverflow) {
    auto *p = static_cast<unsigned char *>(xcalloc(100, 3));
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(p[i], 0) << i;
    xfree(p);
    EXPECT_EXIT(xcalloc(SIZE_MAX / 2, 4), testing::KilledBySignal(SIGABRT), "do not fit in memory");
}

TEST_F(Xalloc, ExitsOnceMemoryIsGone) {
    EXPECT_EXIT(
        {
            out_of_memory = 1;
            xalloc(16);
        },
        testing::ExitedWithCode(3), "");
}

#if !defined(__SANITIZE_ADDRESS__)
// Bytes of address space the process maps now.
size_t mapped_bytes() {
    FILE *f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f) {
        if (fscanf(f, "%lu", &pages) != 1) pages = 0;
        fclose(f);
    }
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}
#endif

// Under a limit of address space, a request that fails spends the reserve
// and succeeds; the next failure, with no reserve left, is fatal.
TEST_F(Xalloc, ReserveIsSpentOnceThenExhaustionIsFatal) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory defeats an address-space limit";
#else
    constexpr size_t MB = 1 << 20;
    EXPECT_EXIT(
        {
            dup2(2, 1); // the reserve message goes to descriptor 1
            allocate_reserve(64 * MB);
            if (!reserved_area) _exit(10);
            struct rlimit lim;
            getrlimit(RLIMIT_AS, &lim);
            lim.rlim_cur = mapped_bytes() + 16 * MB;
            if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(11);
            void *p = xalloc(48 * MB);
            if (!p || reserved_area || slow_shut_down_to_do != 6) _exit(12);
            memset(p, 1, 48 * MB);
            xalloc(48 * MB);
            _exit(13);
        },
        testing::KilledBySignal(SIGABRT),
        "^Temporarily out of MEMORY\\. Freeing reserve\\.\n.*Totally out of MEMORY\\.");
#endif
}

} // namespace
