// Stand-in until the editor is built: no editor session ever exists, so
// there is never a buffer to save. Weak: the real definition replaces it.
#include "driver/upcalls.h"

__attribute__((weak)) void save_ed_buffer(object_t *) {}
