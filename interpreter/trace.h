// Where code is: code addresses to files and lines over a program's
// line-number block, the location text of messages, and call-stack traces
// (to the debug log, and as values for the master's error handler).
#pragma once

#include <cstddef>
#include <cstdint>

#include "values/svalue.h"

// Results of find_line.
constexpr int FIND_LINE_FOUND = 0;
constexpr int FIND_LINE_NO_PROGRAM = 1;
constexpr int FIND_LINE_FAKE_PROGRAM = 2;
constexpr int FIND_LINE_COMPILED = 3;   // translated to C: no bytecode
constexpr int FIND_LINE_NO_NUMBERS = 4; // no line-number block, or one that is inconsistent

// The file name and line of code address p in progp. The line-number block
// is checked against its own size word before anything in it is read; a
// block whose parts do not fit, or that does not cover the address, counts
// as having no line numbers. An address outside the code is fatal.
int find_line(const unsigned char *p, const program_t *progp, const char **ret_file, int *ret_line);

// The line-number block: u16 total size in bytes, u16 index in words of the
// first line record, file pairs {u16 lines, u16 file} (4 bytes), line
// records {u8 bytes, i32 line} (5 bytes, little-endian). Nothing is read
// before it has been checked to lie inside the size the block states.
constexpr size_t LINE_RECORD_SIZE = 5;

struct line_block_t {
    const unsigned char *base;
    uint32_t size; // bytes
    const uint16_t *pairs;
    uint32_t num_pairs;
    const unsigned char *records;
    uint32_t num_records; // whole records inside the block
};

// The parts of a block, or false when its header does not describe a block
// that fits its own size.
bool open_line_block(const uint16_t *file_info, line_block_t *b);

// Absolute line to (file index from 1, line in that file), over the file
// pairs of a line-number block (header included). Returns 0, or 1 when the
// block is inconsistent or its pairs do not cover the line.
int translate_absolute_line(int abs_line, const uint16_t *file_info, int *ret_file, int *ret_line);
// The same over num_pairs bare pairs {lines, file} (the compiler's work area).
int translate_absolute_line_pairs(int abs_line, const uint16_t *pairs, uint32_t num_pairs,
                                  int *ret_file, int *ret_line);

// The location as text in a static buffer, valid until the next call:
// "(no program)", "" (fake program), "(compiled program)", "(no line
// numbers)", or "/file:line".
const char *get_line_number(const unsigned char *p, const program_t *progp);

// File (the program's name when no file is known) and line of pc in
// current_prog, or of address p in prog.
void get_line_number_info(const char **ret_file, int *ret_line);
void get_explicit_line_number_info(const unsigned char *p, const program_t *prog,
                                   const char **ret_file, int *ret_line);

// Writes the call-stack trace to the debug log, after the recent
// instructions when `how` is set (the report of a runaway or fatal error:
// objects then print without the master's object_name). Returns the name of the object whose
// heart_beat is innermost on the stack, or null. The values it prints share
// one element and text budget, so no argument can make the trace slow or
// its log lines unbounded.
const char *dump_trace(int how);
void dump_trace_line(const char *fname, const char *pname, const char *obname, const char *where);

// Elements and characters of argument and local values one trace prints.
constexpr int64_t TRACE_PRINT_BUDGET = 10000;
constexpr int64_t TRACE_TEXT_BUDGET = 256 * 1024;

// The trace as an array of mappings, oldest frame first, for the master's
// error handler. Both traces show argument and local values only when the
// configuration turns them on (trace_arguments, trace_locals). The array comes with one reference,
// which the caller takes over (the empty array when nothing runs).
array_t *get_svalue_trace();

// 1 when s begins with p (an empty p always matches), else 0.
int strpref(const char *p, const char *s);
