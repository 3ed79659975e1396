// stand-in until swapping and program replacement are built
#include "base/errors.h"
#include "values/object.h"
#include "interpreter/pending.h"

#define WEAK __attribute__((weak))

// Nothing is ever swapped out yet.
WEAK void load_ob_from_swap(object_t *ob) {
    ob->flags &= ~O_SWAPPED;
}
WEAK void unlink_swap_file() {}
WEAK int replace_program_pending(object_t *) {
    return 0;
}
