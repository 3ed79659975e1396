// The allocator and its memory reserve.
#include "base/xalloc.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/errors.h"
#include "base/exit_codes.h"

char *reserved_area;
int slow_shut_down_to_do = 0;
int out_of_memory = 0;

namespace {

// Frees the reserve so that the failed request can be tried again; false
// when it is already gone.
bool spend_reserve() {
    if (!reserved_area) return false;
    free(reserved_area);
    reserved_area = nullptr;
    // Straight to descriptor 1: formatting might itself need memory.
    static const char msg[] = "Temporarily out of MEMORY. Freeing reserve.\n";
    ssize_t ignored = write(1, msg, sizeof msg - 1);
    (void)ignored;
    slow_shut_down_to_do = 6;
    return true;
}

[[noreturn]] void totally_out_of_memory() {
    out_of_memory = 1;
    fatal("Totally out of MEMORY.\n");
}

} // namespace

void *xalloc(size_t size) {
    // A request of 0 bytes (n blocks of a size, n 0) gets a block of its
    // own, never a stop of the driver.
    if (size == 0) size = 1;
    for (;;) {
        // The fatal path allocates too; once memory is gone, stop at once.
        if (out_of_memory) exit(EXIT_OUT_OF_MEMORY);
        if (void *p = malloc(size)) return p;
        if (!spend_reserve()) totally_out_of_memory();
    }
}

void *xrealloc(void *p, size_t size) {
    if (size == 0) size = 1;
    for (;;) {
        if (out_of_memory) exit(EXIT_OUT_OF_MEMORY);
        if (void *q = realloc(p, size)) return q;
        if (!spend_reserve()) totally_out_of_memory();
    }
}

void *xcalloc(size_t n, size_t size) {
    size_t total;
    if (__builtin_mul_overflow(n, size, &total))
        fatal("xcalloc: %zu blocks of %zu bytes do not fit in memory.\n", n, size);
    void *p = xalloc(total);
    memset(p, 0, total);
    return p;
}

void xfree(void *p) {
    free(p);
}

void allocate_reserve(size_t size) {
    if (size > 0) reserved_area = static_cast<char *>(malloc(size));
}
