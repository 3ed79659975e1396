// stand-in until the swap file is built
#include "interpreter/pending_trace_deps.h"

// Nothing is swapped out yet: a block is in memory or there is none.
__attribute__((weak)) void load_line_numbers(program_t *) {}
