// The compile driver: one source file to one program, with the compile's
// work areas, its error and warning reports and the switch-label preparation.
#pragma once

#include <cstdint>

#include "compiler/compile_errors.h"
#include "compiler/compile_files.h"
#include "compiler/compile_state.h"
#include "compiler/program.h"

struct parse_node_s;

// ==== Work areas ====
//
// The work areas and their indices are declared with the compile state
// (compile_state.h); each starts at 4096 bytes per compile and doubles as
// needed.
constexpr uint32_t AREA_START_SIZE = 4096;

// Entries of an area viewed as an array of T.
template <typename T> inline T *area_items(int area) {
    return reinterpret_cast<T *>(mem_block[area].block);
}
template <typename T> inline uint32_t area_count(int area) {
    return mem_block[area].current_size / sizeof(T);
}

// ==== Compile globals ====
// An inherited file that must be loaded before this file compiles (a shared
// string, null when none); set when a compile stopped at an unloaded
// inherit. The loader releases it.
extern char *inherit_file;

// The maps of the runtime function index space, built after the parse.
extern int *func_index_map;  // own function (AREA_FUNCTIONS) -> position in the table, -1 dropped
extern uint16_t *prog_flags; // function_flags being built
extern int comp_last_inherited; // runtime slots taken by inherited functions

// At most this many errors are reported per compile; the next one stops it.
constexpr int MAX_REPORTED_ERRORS = 6;

// ==== Interfaces ====

// Compiles the open source file fd (name: no leading "/", ends in ".c").
// Returns a program holding one reference for the caller, or null on
// compile errors or when inherit_file names a program to load first.
program_t *compile_file(int fd, char *name);
// prolog is begin_compile, then the source file fd opened for reading.
void prolog(int fd, char *name);
// The state of a fresh compile of name before any source is read: the
// compile's globals reset, the work areas, the program's strings (the file
// name first), the code generator and the simul_efun object's functions.
void begin_compile(char *name);
program_t *epilog();
void clean_parser();
// Ends a compile that yields no program: everything it holds is released,
// the preprocessor's input and the file name included.
void abandon_compile();

// "/" + name without its last two characters (the ".c"), as a new counted
// string; a name of at most 2 characters is copied unchanged.
char *the_file_name(const char *name);
// add_program_file and save_file_info: compile_files.h.

// Sorts and links the case labels of one switch (the AREA_CASES entries
// from start on), reports duplicates and overlaps, and may turn a number
// switch into a direct one.
void prepare_cases(parse_node_s *switch_node, int start);

// smart_log, which reports compile errors, is in interpreter/upcalls.h.
