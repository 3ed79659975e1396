// Stand-in until the line editor is built (weak; the real one replaces it).
// No editor session can be open yet, so a line never reaches this.
#include "driver/errors.h"

__attribute__((weak)) void ed_cmd(char *) {
    error("The line editor is not built yet.\n");
}
