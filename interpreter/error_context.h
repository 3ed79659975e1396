// Recovery points for run-time errors. error() never returns: the error path
// throws error_unwind, which the innermost open context catches.
#pragma once

#include "base/errors.h"
#include "values/svalue.h"

struct control_stack_t;

struct error_context_t {
    control_stack_t *save_csp;
    svalue_t *save_sp;
    int save_cgsp;
    ref_t *save_refs; // newest live reference when the context opened
    int save_in_use;  // stack_in_use_as_temporary: loop states on the stack
    int save_num_varargs; // a spread that an error interrupts leaves none behind
    error_context_t *save_context;
};

extern error_context_t *current_error_context;
extern svalue_t catch_value;

// Opens a context (0 when the control stack has no room for the frame that a
// catch or protected call needs). Every successful save_context is paired
// with pop_context in the same C++ scope; after catching error_unwind the
// opener calls restore_context first.
int save_context(error_context_t *econ);
void pop_context(error_context_t *econ);
void restore_context(error_context_t *econ);
// After a protected call whose arguments began at first_arg failed (or
// found no room for its context): pops what is left of them. The callee may
// have dropped surplus arguments already, so the stack goes down to where
// the arguments began, never num_arg slots below where it stands.
void pop_arguments_from(svalue_t *first_arg);
// True when econ belongs to a script catch whose frame is still live.
bool is_catch_context(const error_context_t *econ);
void reset_machine(int first);
[[noreturn]] void throw_error();

// Runs body under an error context of its own: 1 when it ran to its end, 0
// when an error ended it (the stacks unwound to where they were when it
// began), -1 when the control stack had no room for a context (body did not
// run).
template <class F> int run_in_own_context(F &&body) {
    error_context_t econ;
    if (!save_context(&econ)) return -1;
    try {
        body();
    } catch (const error_unwind &) {
        restore_context(&econ);
        pop_context(&econ);
        return 0;
    }
    pop_context(&econ);
    return 1;
}

// Runs the catch block at `block` (the F_CATCH instruction); afterwards pc is
// the end address `new_pc_offset` of the current program with the catch's
// value on the stack. Returns 1 instead when a return inside the block is
// leaving the function (the return value is on top of the stack).
int do_catch(const unsigned char *block, int new_pc_offset);
