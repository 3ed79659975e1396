// Estimates of the memory that values and an object's variables hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/object.h"
#include "interpreter/svalue.h"

// Bytes held by v beyond its own slot; containers count their contents (at
// most 100 levels deep and 2^20 containers in all).
size_t svalue_size(const svalue_t *v);
// Bytes held by the variables of ob: one slot each plus what they hold,
// within the same limits for all of them together.
int64_t data_size(object_t *ob);
