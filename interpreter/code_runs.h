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
struct function_t;

// Run-table values: 1 + the instructions of the run after the one the byte
// belongs to; RUN_UNKNOWN while the run holding the byte is not worked out;
// RUN_TOO_LONG for a run too long to count (such a run is charged
// instruction by instruction). Both are at least any budget, so that one
// comparison of the budget with the value tells a run that can be charged
// whole from the others.
constexpr uint32_t RUN_UNKNOWN = 0x7FFFFFFF;
constexpr uint32_t RUN_TOO_LONG = 0x7FFFFFFE;

// True when the instruction at pc continues its run: it goes on to the
// next instruction in the code unless it raises an error, and changes the
// stack depth by run_stack_effect.
bool continues_run(const unsigned char *pc);
int run_stack_effect(const unsigned char *pc);

// What a call of one runtime function index of a program comes to, worked
// out on its first call (alias and inherited slots followed): the defining
// program, its function and run table, and the offsets the call adds to the
// caller's.
struct call_target_t {
    program_t *prog; // null while not worked out
    function_t *funp;
    uintptr_t runs; // code_cache_t::run_base of prog
    const unsigned char *code;
    int32_t function_index_offset;
    int32_t variable_index_offset;
    int32_t table_index;
    uint16_t num_arg;
    uint16_t num_local;
    bool varargs; // the last parameter collects the surplus arguments
    // Defined, not varargs, and not code translated to C: the interpreter
    // makes the frame itself.
    bool plain;
};

// The interpreter's tables of one program, made on first use and dropped
// when its code leaves memory.
struct code_cache_t {
    uintptr_t run_base;       // the run-table entry of the byte at ip is at run_base + 4 * ip
    call_target_t *targets;   // one per runtime function index; null until a call
    uint32_t num_targets;
    uint32_t runs[];          // entry -1 (1, as for the end of a run), then one per code byte
};

// The program's tables, made on first use.
code_cache_t *program_code_cache(program_t *prog);
// Works out the run starting at the instruction at pc (of prog's code).
void fill_run(program_t *prog, const unsigned char *pc);

// Instructions of the current run still to come after the instruction that
// holds the byte before `ip`, in the current program; 0 when ip is not in
// its code or the run is not known.
int run_rest(const program_t *prog, const unsigned char *ip);

// The target of runtime index `index` of prog (below its runtime function
// count), worked out when first asked for.
call_target_t *call_target(program_t *prog, int index);

// Fills t for funp of prog, reached with these offsets; flags are the
// function's own in prog.
void describe_target(call_target_t *t, program_t *prog, function_t *funp, int fio, int vio,
                     int flags, bool defined);

// Drops a program's tables.
void free_program_runs(program_t *prog);
