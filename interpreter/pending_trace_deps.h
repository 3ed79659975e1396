// The swapper's service that line-number lookup calls, until the swap file
// is built (its stand-in is in pending_trace_deps.cc).
#pragma once

#include "values/svalue.h"

// Reads a swapped-out line-number block back (file_info stays null when
// the program has none).
void load_line_numbers(program_t *prog);
