// The control stack: opening and closing frames with function profiling,
// binding a frame to a function, arranging arguments and locals.
#include "interpreter/frame.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "compiler/program.h"
#include "base/errors.h"
#include "values/object.h"
#include "interpreter/apply.h"
#include "values/array.h"
#include "values/funptr.h"
#include "interpreter/interpret.h"
#include "interpreter/upcalls.h"
#include "interpreter/bytecode.h"
#include "interpreter/code_runs.h"
#include "values/value_stack.h"

control_stack_t control_stack_area[CONTROL_STACK_SIZE + 1];
control_stack_t *csp = control_stack - 1;

const unsigned char *pc;
svalue_t *fp;
program_t *current_prog;
object_t *current_object;
object_t *previous_ob;
int function_index_offset;
int variable_index_offset;
int st_num_arg;
int num_varargs;
int caller_type;
int32_t eval_cost;
int32_t max_cost;
int max_eval_error;

int tracedepth;

namespace {
char fake_prog_name[] = "<function>";
} // namespace

const unsigned char fake_program[1] = {F_RETURN};
namespace {
constexpr program_t make_fake_prog() {
    program_t p{};
    p.name = fake_prog_name;
    p.program = const_cast<unsigned char *>(fake_program);
    p.line_swap_index = -1;
    p.program_size = 1;
    return p;
}
} // namespace
constinit program_t fake_prog = make_fake_prog();

// ======== Profiling clock ========

bool profile_timing;
bool profile_use_tsc;
uint64_t profile_usec_mult;

uint64_t profile_clock_slow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

namespace {

// The TSC is a usable clock only when it ticks at a constant rate through
// frequency changes and idle states.
bool tsc_is_invariant() {
#if defined(__x86_64__) || defined(__i386__)
    FILE *f = fopen("/proc/cpuinfo", "r");
    if (!f) return false;
    char line[4096];
    bool constant = false, nonstop = false;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, "flags", 5) != 0) continue;
        constant = strstr(line, " constant_tsc") != nullptr;
        nonstop = strstr(line, " nonstop_tsc") != nullptr;
        break;
    }
    fclose(f);
    return constant && nonstop;
#else
    return false;
#endif
}

} // namespace

void init_profile_clock() {
    static bool done;
    if (done) return;
    done = true;
    profile_use_tsc = false;
    profile_usec_mult = (uint64_t{1} << 32) / 1000; // nanoseconds
#if defined(__x86_64__) || defined(__i386__)
    if (!tsc_is_invariant()) return;
    // Calibrate the counter against the monotonic clock over 5 ms.
    uint64_t n0 = profile_clock_slow();
    uint64_t t0 = __builtin_ia32_rdtsc();
    uint64_t n1;
    do {
        n1 = profile_clock_slow();
    } while (n1 - n0 < 5000000);
    uint64_t t1 = __builtin_ia32_rdtsc();
    if (t1 <= t0) return;
    // microseconds per tick = (n1 - n0) / 1000 / (t1 - t0), in 32.32.
    unsigned __int128 m = (static_cast<unsigned __int128>(n1 - n0) << 32) / 1000 / (t1 - t0);
    if (m == 0) return;
    profile_usec_mult = static_cast<uint64_t>(m);
    profile_use_tsc = true;
#endif
}

void profile_frame_time(const control_stack_t *c, program_t *prog) {
    uint32_t dt = profile_usecs(profile_clock()) - profile_usecs(c->entry_time);
    prog->function_table[c->fr.table_index].self += dt;
    // A caller entered while timing was off records no time of its own, so
    // none for its calls either: its self less children never goes negative.
    if (c != control_stack && ((c - 1)->framekind & FRAME_MASK) == FRAME_FUNCTION &&
        (c - 1)->entry_time)
        c->prog->function_table[(c - 1)->fr.table_index].children += dt;
}

void enable_profile_timing() {
    init_profile_clock();
    profile_timing = true;
}

// ======== Frames ========

void too_deep_recursion() {
    too_deep_error = 1;
    error("Too deep recursion.\n");
}

namespace {

// Pops the current frame, giving the caller its registers back.
void restore_caller_registers() {
    control_stack_t *c = csp;
    current_object = c->ob;
    previous_ob = c->prev_ob;
    current_prog = c->prog;
    pc = c->pc;
    fp = c->fp;
    function_index_offset = c->function_index_offset;
    variable_index_offset = c->variable_index_offset;
    caller_type = c->caller_type;
    csp = c - 1;
}

} // namespace

void pop_control_stack() {
    if (csp == control_stack - 1) fatal("Popped out of the control stack\n");
    if ((csp->framekind & FRAME_MASK) == FRAME_FUNCTION) profile_frame(csp, current_prog);
    restore_caller_registers();
}

void setup_variables(int actual, int local, int num_arg) {
    if (actual > num_arg) {
        pop_n_elems(actual - num_arg);
    } else if (actual < num_arg) {
        push_undefineds(num_arg - actual);
    }
    if (local) push_undefineds(local);
    csp->num_local_variables = num_arg + local;
    fp = sp - (num_arg + local) + 1;
}

void setup_varargs_variables(int actual, int local, int num_arg) {
    if (actual >= num_arg) {
        // The last parameter collects the surplus, in order.
        int n = actual - num_arg + 1;
        array_t *arr = int_allocate_empty_array(n);
        memcpy(static_cast<void *>(arr->item), sp - n + 1, n * sizeof(svalue_t));
        sp -= n;
        push_refed_array(arr);
    } else {
        if (num_arg - actual > 1) push_undefineds(num_arg - actual - 1);
        push_refed_array(allocate_empty_array(0));
    }
    if (local) push_undefineds(local);
    csp->num_local_variables = num_arg + local;
    fp = sp - (num_arg + local) + 1;
}

namespace {

// Binds the current frame to runtime `index` of current_prog (offsets
// already set), arranges arguments and locals and traces the call.
function_t *bind_frame(int index) {
    const call_target_t *t = call_target(current_prog, index);
    function_index_offset += t->function_index_offset;
    variable_index_offset += t->variable_index_offset;
    program_t *prog = t->prog;
    current_prog = prog;
    function_t *funp = t->funp;
    // Set before anything can raise: unwinding profiles this frame.
    csp->fr.table_index = t->table_index;
    csp->entry_time = frame_entry_time();
    funp->calls++;
    if (t->varargs)
        setup_varargs_variables(csp->num_local_variables, funp->num_local, funp->num_arg);
    else
        setup_variables(csp->num_local_variables, funp->num_local, funp->num_arg);
    tracedepth++;
    if (trace_test(TRACE_CALL)) do_trace_call(funp);
    return funp;
}

} // namespace

function_t *setup_new_frame(int index) {
    function_index_offset = 0;
    variable_index_offset = 0;
    return bind_frame(index);
}

function_t *setup_inherited_frame(int index) {
    return bind_frame(index);
}

void setup_fake_frame(funptr_t *fun) {
    push_control_stack(FRAME_FAKE | FRAME_OB_CHANGE);
    csp->fr.funp = fun;
    csp->num_local_variables = 0;
    previous_ob = current_object;
    current_object = fun->hdr.owner;
    pc = fake_program;
    current_prog = &fake_prog;
    caller_type = ORIGIN_FUNCTION_POINTER;
}

void remove_fake_frame() {
    if (csp == control_stack - 1) fatal("Popped out of the control stack\n");
    restore_caller_registers();
}

void do_trace_call(function_t *funp) {
    if (!trace_test(TRACE_ARGS)) {
        do_trace("Call direct ", funp->name, "\n");
        return;
    }
    char buf[64];
    snprintf(buf, sizeof buf, " with %d arguments: ", funp->num_arg);
    do_trace("Call direct ", funp->name, buf);
    for (int i = 0; i < funp->num_arg; i++) {
        trace_print_value(&fp[i]);
        add_message(command_giver, " ", 1);
    }
    add_message(command_giver, "\n", 1);
}
