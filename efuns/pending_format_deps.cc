// stand-in until frames, the simul_efun table, the swapper and text delivery are built
#include "efuns/pending_format_deps.h"

#include <cstdio>

#include "compiler/program.h"
#include "driver/errors.h"
#include "driver/object.h"

#define WEAK __attribute__((weak))

WEAK const char *function_name(program_t *prog, int runtime_index) {
    function_t *f = find_func_entry(prog, runtime_index);
    return f ? f->name : "<unknown>";
}

WEAK function_lookup_info_t *simuls;
WEAK int num_simul_efun;

WEAK void load_ob_from_swap(object_t *) {
    fatal("load_ob_from_swap: the swapper is not built\n");
}

// Without text delivery the text goes to standard error, as for an object
// without a connection.
WEAK void tell_object(object_t *, const char *str, int len) {
    fprintf(stderr, "]%.*s", len, str);
}
