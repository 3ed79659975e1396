// Stand-ins until program replacement is built: replace_program raises
// "not built yet", so no replacement is ever pending. Weak: the real
// definitions replace them.
#include "driver/replace_program.h"
#include "interpreter/upcalls.h"

#define WEAK __attribute__((weak))

WEAK void replace_programs() {}
WEAK int replace_program_pending(object_t *) {
    return 0;
}
