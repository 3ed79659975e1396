// Recovery points for run-time errors. error() never returns: the error path
// throws error_unwind, which the innermost open context catches.
#pragma once

#include "interpreter/svalue.h"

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

// Thrown by the error path; caught only where an error context is open.
struct error_unwind {};

extern error_context_t *current_error_context;
extern svalue_t catch_value;

// Opens a context (0 when the control stack has no room for the frame that a
// catch or protected call needs). Every successful save_context is paired
// with pop_context in the same C++ scope; after catching error_unwind the
// opener calls restore_context first.
int save_context(error_context_t *econ);
void pop_context(error_context_t *econ);
void restore_context(error_context_t *econ);
// After restore_context of a protected call opened with num_arg arguments
// on the stack: pops what is left of them. The callee may have dropped
// surplus arguments already, so the stack goes down to where the arguments
// began, never num_arg slots below where it stands.
void pop_arguments_of_failed_call(const error_context_t *econ, int num_arg);
// True when econ belongs to a script catch whose frame is still live.
bool is_catch_context(const error_context_t *econ);
void reset_machine(int first);
[[noreturn]] void throw_error();

// Runs the catch block at `block` (the F_CATCH instruction); afterwards pc is
// the end address `new_pc_offset` of the current program with the catch's
// value on the stack. Returns 1 instead when a return inside the block is
// leaving the function (the return value is on top of the stack).
int do_catch(const unsigned char *block, int new_pc_offset);
