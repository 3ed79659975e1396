// The end of a compile: the runtime function index space of the new
// program, and the program block assembled from the compile's work areas.
#pragma once

#include <cstdint>

#include "compiler/program.h"

// The runtime function slots that the inherits entered so far take: the
// slot where the next inherit's (or the own functions') begin.
uint32_t inherited_slots();

// Sorts the own functions and fills func_index_map, comp_def_index_map,
// prog_flags and comp_last_inherited. False (with an error reported) when
// the functions do not fit the program's fields.
bool build_function_index_space();

// Assembles the program from the work areas, with one reference for the
// caller and one on each direct inherit. The program takes over the names
// and strings of the work areas. Null (with an error reported) when the
// program does not fit the fields of its saved and swapped forms.
program_t *assemble_program();

// After an error left the compile during assembly: frees the program being
// finished, if there is one.
void discard_partial_program();
