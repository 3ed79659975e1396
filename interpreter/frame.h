// Call frames of the control stack, the interpreter registers shared by all
// subsystems, call origins, frame set-up and the profiling clock.
#pragma once

#include <cstdint>

#include "values/svalue.h"
#include "values/value_stack.h"

struct function_t;

constexpr int FRAME_FUNCTION = 0;
constexpr int FRAME_FUNP = 1;
constexpr int FRAME_CATCH = 2;
constexpr int FRAME_FAKE = 3;
constexpr int FRAME_MASK = 3;
constexpr int FRAME_OB_CHANGE = 4;
constexpr int FRAME_EXTERNAL = 8;
constexpr int FRAME_RETURNED_FROM_CATCH = 0x10;
// The interpreter's own mark of a call_other it set up without a nested
// evaluation: the return also drops the object and name below the result.
constexpr int FRAME_CALL_OTHER = 0x20;

constexpr int ORIGIN_DRIVER = 1;
constexpr int ORIGIN_LOCAL = 2;
constexpr int ORIGIN_CALL_OTHER = 4;
constexpr int ORIGIN_SIMUL_EFUN = 8;
constexpr int ORIGIN_INTERNAL = 16;
constexpr int ORIGIN_EFUN = 32;
constexpr int ORIGIN_FUNCTION_POINTER = 64;
constexpr int ORIGIN_FUNCTIONAL = 128;

constexpr int CONTROL_STACK_SIZE = 50;

struct control_stack_t {
    uint64_t entry_time; // cheap clock at entry, for function profiles
    int16_t framekind;
    union {
        int table_index;
        funptr_t *funp;
    } fr;
    object_t *ob;
    object_t *prev_ob;
    program_t *prog;
    int num_local_variables;
    const unsigned char *pc;
    svalue_t *fp;
    int function_index_offset;
    int variable_index_offset;
    int caller_type;
    // stack_in_use_as_temporary when the frame was opened: a return gives it
    // back, so loop states and time measurements that the returning code
    // left on its stack stop counting with it.
    int in_use_at_entry;
    // The caller's run-table base (code_cache_t::run_base of prog) when the
    // interpreter loop opened the frame, so that its return need not look it
    // up; 0 when opened elsewhere.
    uintptr_t runs;
};

// The frames, with one slot below the first frame where csp rests when the
// stack is empty (so that position is a valid address).
extern control_stack_t control_stack_area[CONTROL_STACK_SIZE + 1];
inline constexpr control_stack_t *control_stack = control_stack_area + 1;
extern control_stack_t *csp; // current frame; control_stack - 1 when empty

// Registers.
extern const unsigned char *pc;
extern svalue_t *fp;
extern program_t *current_prog;
extern object_t *current_object;
extern object_t *previous_ob;
extern int function_index_offset;
extern int variable_index_offset;
extern int st_num_arg;
extern int num_varargs;
extern int caller_type;
extern int32_t eval_cost;
extern int32_t max_cost;
extern int max_eval_error;

extern int tracedepth;
extern program_t fake_prog;                 // "<function>", no code
extern const unsigned char fake_program[1]; // one F_RETURN

// ---- Profiling clock ----
// Function profiles count calls always; the time spent is recorded once
// profile timing is on (enable_profile_timing: the first request for a
// profile turns it on), because reading a clock at every call and return
// would cost more than the call itself. The clock is the time-stamp counter
// where it runs at a constant rate, else CLOCK_MONOTONIC (nanoseconds,
// through the vDSO); neither is a system call.
extern bool profile_timing;
extern bool profile_use_tsc;
extern uint64_t profile_usec_mult; // microseconds per tick, 32.32 fixed point
uint64_t profile_clock_slow();
inline uint64_t profile_clock() {
#if defined(__x86_64__) || defined(__i386__)
    if (profile_use_tsc) return __builtin_ia32_rdtsc();
#endif
    return profile_clock_slow();
}
// Microseconds since an arbitrary origin, modulo 2^32. Profiles add the
// difference of two such truncated readings, which is exact on average even
// for calls far shorter than a microsecond.
inline uint32_t profile_usecs(uint64_t clock) {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(clock) * profile_usec_mult) >> 32);
}
// The entry stamp of a new frame: 0 while timing is off.
inline uint64_t frame_entry_time() {
    return profile_timing ? profile_clock() : 0;
}
// Adds the time of a function frame that is being popped to its function's
// self and, when its caller is a function frame that records time too, to
// the caller's children (frames entered while timing was off add nothing).
inline void profile_frame(const control_stack_t *c, program_t *prog);
// Chooses the clock and calibrates it (a few milliseconds, once).
void init_profile_clock();
void enable_profile_timing();

void profile_frame_time(const control_stack_t *c, program_t *prog);
inline void profile_frame(const control_stack_t *c, program_t *prog) {
    if (c->entry_time) profile_frame_time(c, prog);
}

// ---- Frames ----
[[noreturn]] void too_deep_recursion();

// Opens a frame of the given kind, saving the caller's registers.
inline void push_control_stack(int kind) {
    if (csp == &control_stack[CONTROL_STACK_SIZE - 1]) too_deep_recursion();
    control_stack_t *c = ++csp;
    c->framekind = static_cast<int16_t>(kind);
    c->ob = current_object;
    c->prev_ob = previous_ob;
    c->prog = current_prog;
    c->pc = pc;
    c->fp = fp;
    c->function_index_offset = function_index_offset;
    c->variable_index_offset = variable_index_offset;
    c->caller_type = caller_type;
    c->in_use_at_entry = stack_in_use_as_temporary;
    c->runs = 0;
}
void pop_control_stack();

function_t *setup_new_frame(int index);
function_t *setup_inherited_frame(int index);
void setup_variables(int actual, int local, int num_arg);
void setup_varargs_variables(int actual, int local, int num_arg);
void setup_fake_frame(funptr_t *fun);
void remove_fake_frame();

// "Call direct " trace of a new frame (only when the command giver traces).
void do_trace_call(function_t *funp);
