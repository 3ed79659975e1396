// Checks of a program block that did not come straight from the compiler (a
// saved program read back from disk): whether every count, offset and index
// that the interpreter, the lookups and the compiler's inheritance trust
// lies inside the block, its tables and its inherited programs.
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
//   the code; every branch, switch case and default lands inside the code;
//   every string, variable, local, class, function, inherit and efun
//   operand names something that exists in the frame or program it runs
//   in; efun calls pass a count of arguments the efun takes.
// Not proved: that the value stack stays balanced or holds the values an
// instruction expects (the interpreter's own depth checks stop a broken
// stack), and the order or the values of switch keys (string keys are
// string indices on disk and addresses in memory).
bool check_program(const program_t *prog, program_check_t *out);

// Only the first of those checks: the parts lie where the header's counts
// put them. Needs no inherit programs; until it passed, nothing but the
// header may be read.
bool check_program_layout(const program_t *prog, program_check_t *out);
