// Stand-ins until the reset, clean-up and swap scan and the swap file are
// built. No object is ever reset, asked to clean up or swapped out (the
// scan says so once, when it first runs), so there is never a block to read
// back or release; the status report's swap block says so. Weak: the real
// definitions replace them.
#include "base/debug_log.h"
#include "compiler/program.h"
#include "driver/swap.h"
#include "interpreter/upcalls.h"
#include "values/outbuffer.h"

#define WEAK __attribute__((weak))

WEAK void look_for_objects_to_swap() {
    static bool told;
    if (told) return;
    told = true;
    debug_message("The reset, clean-up and swap scan is not built: no object is reset, cleaned "
                  "up or swapped out.\n");
}
WEAK int swap(object_t *) {
    return 0;
}
WEAK void remove_swap_file(object_t *ob) {
    ob->swap_num = -1;
}
WEAK void unlink_swap_file() {}
// The status report's swap block says that there is nothing to count.
WEAK void print_swap_stats(outbuffer_t *out) {
    outbuf_add(out, "Swap information:\n");
    outbuf_add(out, "-------------------------\n");
    outbuf_add(out, "Swapping is not built: no program is swapped out.\n");
}

WEAK void load_ob_from_swap(object_t *ob) {
    ob->flags &= ~O_SWAPPED;
}
WEAK void load_line_numbers(program_t *) {} // the block is in memory, or there is none
WEAK void remove_line_swap(program_t *prog) {
    prog->line_swap_index = -1;
}
