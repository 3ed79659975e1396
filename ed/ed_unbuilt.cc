// Stand-in until the editor is built: no editor session ever exists, so
// there is never a buffer to save, never a line for one and never a file
// name to tell. Weak: the real definitions replace them.
#include "base/errors.h"
#include "driver/upcalls.h"
#include "ed/ed.h"

__attribute__((weak)) void save_ed_buffer(object_t *) {}
__attribute__((weak)) void ed_cmd(char *) {
    error("The line editor is not built yet.\n");
}
__attribute__((weak)) const char *ed_file_name(const ed_buffer_s *) {
    fatal("ed_file_name: the line editor is not built, so no session can exist");
}
