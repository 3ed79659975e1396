// The bytecode interpreter: the instruction loop, efun dispatch with its
// argument checks, efun callbacks, simul_efun calls and execution traces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "values/svalue.h"

struct function_t;

// Trace levels of a connection (bits of its trace_level).
constexpr int TRACE_CALL = 0x1;
constexpr int TRACE_CALL_OTHER = 0x2;
constexpr int TRACE_RETURN = 0x4;
constexpr int TRACE_ARGS = 0x8;
constexpr int TRACE_EXEC = 0x10;
constexpr int TRACE_HEART_BEAT = 0x20;
constexpr int TRACE_APPLY = 0x40;
constexpr int TRACE_OBJNAME = 0x80;

// Connections whose trace level is not 0; the trace efuns keep it. While it
// is 0 every trace test is this one load.
extern int trace_users;

// The ring of recent instructions, for post-mortem dumps: for each, its
// address, its instruction number (for a prefixed efun the efun) and the
// stack depth above the frame's locals. The dump shows the newest 60; the
// ring has 64 slots so that stepping it is a mask.
constexpr int TRACE_RING_SIZE = 60;
constexpr int TRACE_RING_SLOTS = 64;
// One straight-line run entered (interpreter/code_runs.h): the address of
// its first instruction and the stack depth above the frame's locals there,
// in bytes. The instructions that ran are worked out again when the ring is
// shown: the whole run, or `count` of them when an error left it early (0:
// not cut), or up to the current pc for the newest entry. The instruction
// numbers are read from the code (ring_instr).
struct ring_entry_t {
    const unsigned char *pc;
    int32_t depth_bytes;
    uint16_t count;
    int16_t instr; // of an instruction whose code was freed (pc is then null)
};
int ring_instr(const ring_entry_t &e);
constexpr size_t TRACE_RING_ALIGN = 2048;
alignas(TRACE_RING_ALIGN) extern ring_entry_t trace_ring[TRACE_RING_SLOTS];
extern ring_entry_t *ring_next; // the next entry to write
// Before code is freed: the ring's instructions become plain records, those
// of that code without their address, so that a later dump never reads it.
void forget_trace_ring_code(const unsigned char *code, size_t size);
// An error at pc: the newest run ends at the instruction that raised it.
void cut_trace_ring(const unsigned char *at);
// The number of the instruction holding at - 1 in the newest run (the one
// running), for messages about it.
int current_ring_instr(const unsigned char *at);
// Empties the ring.
void clear_trace_ring();

// The efun functions the interpreter calls, entry opcode - EFUN_BASE: the
// entries of efun_table (tests put a table of their own in its place).
using efun_function_t = void (*)();
extern const efun_function_t *efun_dispatch;

// Runs code from p in the current frame until the function (or the catch
// block) it was entered for ends.
void eval_instruction(const unsigned char *p);
// Runs the body of a function at code offset `offset` of prog.
void call_program(program_t *prog, int offset);

// The evaluation budget ran out: logs it, refills the budget for the error
// path and raises "Too long evaluation. Execution aborted.\n", which no
// catch takes.
[[noreturn]] void eval_budget_exhausted();

[[noreturn]] void bad_arg(int arg, int instr);
[[noreturn]] void bad_argument(svalue_t *val, int type, int arg, int instr);

// An efun's callback: a function pointer, or a function name in an object.
struct function_to_call_t {
    object_t *ob; // null for a function pointer
    union {
        funptr_t *fp;
        const char *str;
    } f;
    int narg;       // extra arguments
    svalue_t *args; // the first extra argument on the value stack
};

void process_efun_callback(int narg, function_to_call_t *ftc, int f);
svalue_t *call_efun_callback(function_to_call_t *ftc, int n);
void call_simul_efun(int index, int num_arg);

// Checks the leading argument types of an efun call of `num_arg` arguments
// (the top of the stack) against its instruction-table row.
void check_efun_args(int instr, int num_arg, int num_checked);

void f__evaluate();

// True when the command giver traces `bit` and the current object matches
// its trace prefix.
bool trace_test_slow(int bit);
inline bool trace_test(int bit) {
    return trace_users && trace_test_slow(bit);
}
void do_trace(const char *msg, const char *fname, const char *post);
void do_trace_return(svalue_t *value);
// Sends a traced argument or result to the command giver (print_svalue).
// That may run the user's catch_tell, which is not traced itself: tracing
// it would print its argument through catch_tell again, without end.
void trace_print_value(svalue_t *value);
void last_instructions();
void break_point();

// Instruction helpers outside the loop (the operands are read from pc).
void f_foreach();
int f_next_foreach(); // 1 while elements remain (pc has branched back); 0: the loop ended
void f_exit_foreach();
void f_switch();
void f_function_constructor();
void do_expand_varargs(int depth);
int do_loop_cond_local(svalue_t *a, svalue_t *b);
int do_loop_cond_number(svalue_t *a, int32_t n);
