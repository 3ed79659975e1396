// The text description of a compiled program for the program dump: its
// tables, code bytes, disassembly and line-number tables.
#pragma once

#include <cstdio>

#include "values/svalue.h"

// dump_prog's flags.
constexpr int DUMP_DISASSEMBLY = 1;
constexpr int DUMP_LINE_NUMBERS = 2;

// Writes prog's name, inherits, code bytes, functions, variables and
// strings to f; DUMP_DISASSEMBLY adds the disassembly of the whole code,
// DUMP_LINE_NUMBERS the line-number tables.
void write_program_dump(FILE *f, program_t *prog, int flags);

// The two tables of prog's line-number block (read back from the swap file
// when it is swapped out), or "Failed to load line numbers\n" when there is
// no usable block.
void dump_line_numbers(FILE *f, program_t *prog);
