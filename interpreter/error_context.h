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
    error_context_t *save_context;
};

// Thrown by the error path; caught only where an error context is open.
struct error_unwind {};

extern error_context_t *current_error_context;
extern svalue_t catch_value;

int save_context(error_context_t *econ);
void pop_context(error_context_t *econ);
void restore_context(error_context_t *econ);
void reset_machine(int first);
[[noreturn]] void throw_error();
