// The driver's allocator: never returns null, spends the memory reserve once
// and then treats exhaustion as fatal.
#pragma once

#include <cstddef>

void *xalloc(size_t size);
void *xrealloc(void *p, size_t size);
void *xcalloc(size_t n, size_t size);
void xfree(void *p);

void allocate_reserve(size_t size);
extern int slow_shut_down_to_do;
