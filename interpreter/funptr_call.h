// Making function pointers (the function-constructor instruction) and
// calling them, plain or under an error context.
#pragma once

#include "values/funptr.h"
#include "values/upcalls.h" // call_function_pointer

funptr_t *make_efun_funp(int opcode, svalue_t *args);
funptr_t *make_simul_funp(int index, svalue_t *args);
funptr_t *make_lfun_funp(int index, svalue_t *args);
funptr_t *make_functional_funp(int num_arg, int num_local, int len, svalue_t *args, int flag);
// A new pointer of f's kind, target and bound arguments, owned by owner,
// with one reference (bind).
funptr_t *copy_funp_for(funptr_t *f, object_t *owner);
int merge_arg_lists(int num_arg, array_t *arr, int start);
svalue_t *safe_call_function_pointer(funptr_t *f, int num_arg);
