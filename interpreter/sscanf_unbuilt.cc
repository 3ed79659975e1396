// Stand-in until sscanf is built: every sscanf raises an error that says
// so. Weak: the real definition replaces it.
#include "base/errors.h"
#include "interpreter/sscanf.h"

__attribute__((weak)) void f_sscanf() {
    error("sscanf is not built yet.\n");
}
