// Services of subsystems not built yet that formatted output and the value
// printer call: their declarations (the stand-ins are in
// pending_format_deps.cc). Each moves to its subsystem's header when built.
#pragma once

#include "interpreter/svalue.h"

struct function_t;

// Function names for traces and printed function pointers.
const char *function_name(program_t *prog, int runtime_index);

// The simul_efun table.
struct function_lookup_info_t {
    function_t *func;
    int index;
};
extern function_lookup_info_t *simuls;
extern int num_simul_efun;

// Brings the program of a swapped-out object back.
void load_ob_from_swap(object_t *ob);

// Delivers text to an object (its catch_tell), or to standard error.
void tell_object(object_t *ob, const char *str, int len);
