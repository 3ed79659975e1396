// Stand-in until the interpreter's argument errors are built: their
// declarations, which the operators use.
#pragma once

#include "interpreter/svalue.h"

[[noreturn]] void bad_arg(int arg, int instr);
[[noreturn]] void bad_argument(svalue_t *val, int type, int arg, int instr);
