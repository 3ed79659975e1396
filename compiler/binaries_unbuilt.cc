// Stand-ins until saved compiled programs are built: no program is ever
// saved or loaded back (the save_binary pragma has no effect), and every
// object is compiled from its source. Weak: the real definitions replace
// them.
#include "compiler/binaries.h"

#define WEAK __attribute__((weak))

WEAK void init_binaries(int, char **) {}
WEAK program_t *int_load_binary(char *, vyn_object_t *) {
    return nullptr;
}
