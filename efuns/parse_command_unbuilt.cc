// Stand-in until parse_command is built: every parse_command raises an
// error that says so. Weak: the real definition replaces it.
#include "base/errors.h"
#include "interpreter/upcalls.h"

__attribute__((weak)) void f_parse_command() {
    error("parse_command is not built yet.\n");
}
