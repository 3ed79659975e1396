// The allocator.
#include "driver/xalloc.h"

#include <cstdlib>

#include "driver/errors.h"

// Thin wrappers over the C heap: a failed request ends in fatal, so callers can use the result
// unchecked, and xcalloc gets its zero-size and exhaustion checks by going through xalloc.
int slow_shut_down_to_do = 0;

void *xalloc(size_t size) {
    if (size == 0) fatal("Tried to allocate 0 bytes.\n");
    void *p = malloc(size);
    if (!p) fatal("Totally out of MEMORY.\n");
    return p;
}

void *xrealloc(void *p, size_t size) {
    void *q = realloc(p, size);
    if (!q) fatal("Totally out of MEMORY.\n");
    return q;
}

void *xcalloc(size_t n, size_t size) {
    void *p = xalloc(n * size);
    __builtin_memset(p, 0, n * size);
    return p;
}

void xfree(void *p) { free(p); }

void allocate_reserve(size_t) {}
