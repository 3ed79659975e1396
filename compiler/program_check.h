// Checks of a program block before anything runs it (a fresh compile, or a
// saved program read back from disk): whether every count, offset and index
// that the interpreter, the lookups and the compiler's inheritance trust
// lies inside the block, its tables and its inherited programs, and what
// the code does to the value stack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/program.h"

struct program_check_t {
    // Code offsets of the F_SWITCH opcodes whose tables have string keys,
    // ascending (their keys are not judged: see check_program).
    std::vector<uint32_t> string_switches;
    // Why the block was refused; empty when it passed.
    std::string problem;
    // False when the caller needs no list of string switches (a fresh
    // compile, whose keys are addresses already).
    bool list_string_switches = true;
};

// True when prog may be used as a compiled program; false with
// out->problem set otherwise. The block's pointers must be in place
// (locate_in) and each inherit record must point at its program, which
// counts as checked; names and strings are not read.
//
// What passing means:
// - the parts lie where the layout of the header's counts puts them, and
//   the block is exactly as long as that layout;
// - the runtime function slots are consistent: aliases name a slot that is
//   not an alias, inherited slots lie in the inherit that holds them, the
//   inherits' offsets follow from their programs, and so do the counts of
//   runtime slots and variables; heart_beat names a slot;
// - classes, class members and argument types stay inside their tables;
// - the code reachable from every own function that can run, and from every
//   inline function body, decodes into known instructions that end inside
//   the code; every branch, switch case and default lands inside the code,
//   where an instruction starts (never inside another one or a switch
//   table); every string, variable, local, class, function, inherit and
//   efun operand names something that exists in the frame or program it
//   runs in; efun calls pass a count of arguments the efun takes;
// - the value stack: every instruction finds at least the values it takes
//   above the frame's locals, every way into a place arrives with the same
//   depth, and no frame needs more than the value stack holds; a catch
//   block ends at the depth it started at, a loop's end finds its loop
//   state on top, and the values of an argument spread are all counted by
//   the call or aggregate right after it. So the interpreter need not test
//   operand ranges or the stack's depth as it runs.
// Not proved: the types of the values an instruction finds (the handlers
// test those), and the order or the values of switch keys (string keys are
// string indices on disk and addresses in memory).
bool check_program(const program_t *prog, program_check_t *out);

// Only the first of those checks: the parts lie where the header's counts
// put them. Needs no inherit programs; until it passed, nothing but the
// header may be read.
bool check_program_layout(const program_t *prog, program_check_t *out);
