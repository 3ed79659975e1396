// stand-in until the swap file is built
#include "compiler/program.h"

// Nothing is ever swapped out yet, so there is no block to release.
void remove_line_swap(program_t *prog) {
    prog->line_swap_index = -1;
}
