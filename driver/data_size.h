// Estimates of the memory that values and an object's variables hold.
#pragma once

#include <cstddef>

#include "values/object.h"
#include "values/svalue.h"

// Bytes held by v beyond its own slot; containers count their contents.
// Containers deeper than 100 levels, and everything after the first million
// values an estimate visits, count nothing: a value that holds itself ends
// promptly.
size_t svalue_size(const svalue_t *v);
// Bytes held by the variables of ob: one slot each plus what they hold (at
// most the largest int).
int data_size(object_t *ob);
