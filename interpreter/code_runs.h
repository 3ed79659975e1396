// Straight-line runs of code. A run is a sequence of instructions that
// neither jump, call nor leave the interpreter loop except to raise an
// error, ended by the first instruction that may. The loop charges the
// evaluation budget and records the ring of recent instructions once per
// run entered; the per-program run table says how long the run from each
// instruction is, and the fixed stack effect of the instructions inside a
// run lets the ring be expanded to every instruction again.
#pragma once

#include <cstdint>

struct program_s;
using program_t = struct program_s;

// Run-table values: 0 while the run holding the byte is not worked out;
// otherwise 1 + the instructions of the run after the one the byte belongs
// to; RUN_TOO_LONG for a run too long to count in 16 bits (such a run is
// charged instruction by instruction).
constexpr uint16_t RUN_UNKNOWN = 0;
constexpr uint16_t RUN_TOO_LONG = 0xFFFF;

// True when the instruction at pc continues its run: it goes on to the
// next instruction in the code unless it raises an error, and changes the
// stack depth by run_stack_effect.
bool continues_run(const unsigned char *pc);
int run_stack_effect(const unsigned char *pc);

// The program's run table, made on first use: one entry per code byte and
// one before the code (entry -1 is 1, as for the end of a run), so that
// entry k is at table[k].
uint16_t *program_runs(program_t *prog);
// Works out the run starting at the instruction at pc (of prog's code).
void fill_run(program_t *prog, const unsigned char *pc);

// Instructions of the current run still to come after the instruction that
// holds the byte before `ip`, in the current program; 0 when ip is not in
// its code or the run is not known.
int run_rest(const program_t *prog, const unsigned char *ip);

// Drops a program's run table.
void free_program_runs(program_t *prog);
