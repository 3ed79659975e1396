// parse_command: the engine behind its instruction (f_parse_command, which
// interpreter/upcalls.h declares for the interpreter).
#pragma once

#include "interpreter/upcalls.h"
#include "values/svalue.h"

// Matches the command cmd (a string) against pattern (a string), finding
// objects among ob_or_array (an array of candidates, or an object whose
// deep inventory with itself first is). The value of position k goes into
// stack_args[num_arg - 1 - k]; values past num_arg are released. 1 when the
// whole command matched, else 0 (the values found so far stay in place).
int parse(svalue_t *cmd, svalue_t *ob_or_array, svalue_t *pattern, svalue_t *stack_args,
          int num_arg);
