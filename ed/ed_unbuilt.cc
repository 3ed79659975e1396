// Stand-in until the editor is built: no editor session ever exists, so
// there is never a buffer to save and never a line for one. Weak: the real
// definitions replace them.
#include "base/errors.h"
#include "driver/upcalls.h"
#include "ed/ed.h"

__attribute__((weak)) void save_ed_buffer(object_t *) {}
__attribute__((weak)) void ed_cmd(char *) {
    error("The line editor is not built yet.\n");
}
