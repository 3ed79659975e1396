// Stand-in until the translator to C is built: there is no table of
// translated programs to set up, and every program runs as bytecode. Weak:
// the real definition replaces it.
#include "driver/upcalls.h"

__attribute__((weak)) void init_vyn_to_c() {}
