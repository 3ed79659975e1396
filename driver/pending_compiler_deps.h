// Services of the object core and the master/simul_efun objects that the
// compiler calls but that are not built yet; they move to their own headers
// (load_object.h, master.h) when those are built. Stand-ins are in
// driver/pending_compiler_deps.cc.
#pragma once

#include "driver/object.h"

struct function_t;

// Object table: an object by name, without loading it.
object_t *find_object2(const char *name);
// Swap file: brings a swapped-out program back.
void load_ob_from_swap(object_t *ob);

// The simul_efun table, by simul index.
struct function_lookup_info_t {
    function_t *func;
    int index;
};
extern function_lookup_info_t *simuls;
extern int num_simul_efun;
