// stand-in until the object table, the swap file and the master and
// simul_efun objects are built: no object is loaded, nothing is swapped.
// Every definition is weak, so that the real one replaces it.
#include "driver/pending_compiler_deps.h"

#define WEAK __attribute__((weak))

WEAK object_t *master_ob;
WEAK object_t *simul_efun_ob;
WEAK function_lookup_info_t *simuls;
WEAK int num_simul_efun;

WEAK object_t *find_object2(const char *) {
    return nullptr;
}
WEAK void load_ob_from_swap(object_t *ob) {
    ob->flags &= ~O_SWAPPED;
}
