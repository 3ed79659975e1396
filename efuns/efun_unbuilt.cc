// Weak definitions of every efun function: until an efun's own file is
// linked in (its strong definition wins), calling it is a run-time error.
#include "compiler/efun_table.h"
#include "base/errors.h"

void efun_not_built(const char *name) {
    error("The efun %s() is not built yet.\n", visible_efun_name(name));
}

#define EFUN(name, ...)                                                                            \
    __attribute__((weak)) void f_##name() {                                                        \
        efun_not_built(#name);                                                                     \
    }
#include "compiler/efun_defs.h"
