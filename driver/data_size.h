// Estimates of the memory that values and an object's variables hold.
#pragma once

#include <cstddef>

#include "values/object.h"
#include "values/svalue.h"

// Every estimate stops in the same two ways: containers deeper than 100
// levels, and everything after the first million values it visits, count
// nothing, so a value that holds itself (or one block many times) ends
// promptly.

// Bytes held by v beyond its own slot; containers count their contents.
size_t svalue_size(const svalue_t *v);
// Bytes held by the variables of ob: one slot each plus what they hold (at
// most the largest int).
int data_size(object_t *ob);

// v's share of the memory it uses, its own 8-byte slot included: every
// string, buffer and container counts its bytes divided by its reference
// count (memory_summary's estimate).
int memory_share(const svalue_t *v); // at most the largest int
