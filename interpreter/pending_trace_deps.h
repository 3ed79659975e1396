// Services of subsystems not built yet that traces and line-number lookup
// call: their declarations (the stand-ins are in pending_trace_deps.cc).
// Each moves to its subsystem's header when built.
#pragma once

#include "interpreter/svalue.h"

// The program of fake frames, named "<function>", without code.
extern program_t fake_prog;

// Name and counts of function `index` of prog's own function table.
void get_trace_details(program_t *prog, int index, const char **name, int *num_arg, int *num_local);

// Writes the ring of recent instructions to the debug log.
void last_instructions();

// Reads a swapped-out line-number block back (file_info stays null when
// the program has none).
void load_line_numbers(program_t *prog);
