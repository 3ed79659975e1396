// The driver's allocator: never returns null, spends the memory reserve once
// and then treats exhaustion as fatal.
#pragma once

#include <cstddef>

void *xalloc(size_t size);
void *xrealloc(void *p, size_t size);
void *xcalloc(size_t n, size_t size);
void xfree(void *p);

// Sets aside the reserve that the first failed allocation spends (plain
// malloc: the reserve exists before anything else is allocated).
void allocate_reserve(size_t size);
extern char *reserved_area; // null when there is none or once it is spent

// Minutes of the slow shutdown that spending the reserve asks for; the main
// loop hands it on and clears it.
extern int slow_shut_down_to_do;
// Set once memory ran out with no reserve left: any later allocation exits.
extern int out_of_memory;
