// stand-in until the interpreter's argument errors and frames are built
#include "interpreter/pending_operator_deps.h"

#include <string>

#include "compiler/efun_table.h"
#include "driver/errors.h"
#include "interpreter/frame.h"

__attribute__((weak)) control_stack_t control_stack[CONTROL_STACK_SIZE];
__attribute__((weak)) control_stack_t *csp = nullptr;

__attribute__((weak)) void bad_arg(int arg, int instr) {
    error("Bad Argument %d to %s()\n", arg, query_instr_name(instr));
}

// The value is shown by its type name only; the real one prints it.
__attribute__((weak)) void bad_argument(svalue_t *val, int type, int arg, int instr) {
    static const char *const names[] = {"int",      "string", "array",  "object", "mapping",
                                        "function", "float",  "buffer", "class"};
    std::string expected;
    for (int bit = 0; bit < 9; bit++) {
        if (!(type & (T_NUMBER << bit))) continue;
        if (!expected.empty()) expected += " or ";
        expected += names[bit];
    }
    error("Bad argument %d to %s%s\nExpected: %s Got: %s.\n", arg, query_instr_name(instr),
          instr >= EFUN_BASE ? "()" : "", expected.c_str(), type_name(val->type));
}
