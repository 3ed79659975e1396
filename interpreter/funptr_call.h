// Making function pointers (the function-constructor instruction) and
// calling them, plain or under an error context.
#pragma once

#include "values/funptr.h"
#include "values/upcalls.h" // call_function_pointer

funptr_t *make_efun_funp(int opcode, svalue_t *args);
funptr_t *make_simul_funp(int index, svalue_t *args);
funptr_t *make_lfun_funp(int index, svalue_t *args);
funptr_t *make_functional_funp(int num_arg, int num_local, int len, svalue_t *args, int flag);
int merge_arg_lists(int num_arg, array_t *arr, int start);
svalue_t *safe_call_function_pointer(funptr_t *f, int num_arg);
