// The mapping forms of map and filter, which the efuns choose by the type of
// their first argument (efuns/array_efuns.cc).
#pragma once

#include "values/svalue.h"

// arg is the first of num_arg arguments on the top of the value stack (a
// mapping, then the callback); the result takes arg's place.
void map_mapping(svalue_t *arg, int num_arg);
void filter_mapping(svalue_t *arg, int num_arg);
