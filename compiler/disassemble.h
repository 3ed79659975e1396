// The disassembler: a program's bytecode as text, one line per instruction,
// for the program dump.
#pragma once

#include <cstdint>
#include <cstdio>

#include "values/svalue.h"

// Writes one line per instruction of code (prog's, at least end bytes) from
// offset start up to end, each "%04x: " and the offset, the
// instruction's name and its decoded operands; a switch is followed by its
// body and its case table, a function constructor with an inline body by
// that body. With start 0 a header names each own function with code where
// it begins. Nothing outside the range is read: an instruction that does
// not fit is shown as cut short and ends the range it lies in.
void disassemble(FILE *f, const unsigned char *code, uint32_t start, uint32_t end, program_t *prog);

// At most the first 29 characters of s, each newline shown as backslash and
// n, in one static buffer that the next call overwrites; "0" for null.
const char *disassem_string(const char *s);
