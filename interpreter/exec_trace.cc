// Execution traces: the ring of recent instructions and its dump, the
// per-user trace lines, and the stack-depth check of break points.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "compiler/efun_table.h"
#include "base/debug_log.h"
#include "base/errors.h"
#include "base/scope_guard.h"
#include "values/object.h"
#include "interpreter/bytecode.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/trace.h"
#include "interpreter/upcalls.h"
#include "values/value_stack.h"

int trace_users;

alignas(TRACE_RING_ALIGN) ring_entry_t trace_ring[TRACE_RING_SLOTS];

ring_entry_t *ring_next = trace_ring;

int ring_instr(const ring_entry_t &e) {
    if (!e.pc) return e.instr;
    int op = e.pc[0];
    if (op >= F_EFUN0 && op <= F_EFUN3) return EFUN_PREFIX_BASE + e.pc[1];
    if (op == F_EFUNV) return EFUN_PREFIX_BASE + e.pc[2];
    return op;
}

void forget_trace_ring_code(const unsigned char *code, size_t size) {
    auto start = reinterpret_cast<uintptr_t>(code);
    for (auto &e : trace_ring)
        if (reinterpret_cast<uintptr_t>(e.pc) - start < size) {
            e.instr = static_cast<int16_t>(ring_instr(e));
            e.pc = nullptr;
        }
}

namespace {

bool delivering_trace_value; // nothing is traced while it is set

} // namespace

bool trace_test_slow(int bit) {
    if (!command_giver || delivering_trace_value) return false;
    if (!(command_giver_trace_level() & bit)) return false;
    const char *prefix = command_giver_trace_prefix();
    if (!prefix) return true;
    return current_object && current_object->name && strpref(prefix, current_object->name);
}

void do_trace(const char *msg, const char *fname, const char *post) {
    if (!command_giver) return;
    int level = command_giver_trace_level();
    if (current_heart_beat && !(level & TRACE_HEART_BEAT)) return;
    const char *objname = "";
    if (level & TRACE_OBJNAME)
        objname = current_object && current_object->name ? current_object->name : "??";
    char buf[1024];
    int depth = tracedepth < 0 ? 0 : tracedepth > 200 ? 200 : tracedepth;
    int n = snprintf(buf, sizeof buf, "*** %d %*s %s %s %s%s", tracedepth, depth, "", msg, objname,
                     fname, post);
    if (n >= static_cast<int>(sizeof buf)) n = sizeof buf - 1;
    if (n > 0) add_message(command_giver, buf, n);
}

void trace_print_value(svalue_t *value) {
    bool saved = delivering_trace_value;
    delivering_trace_value = true;
    scope_guard restore([saved] { delivering_trace_value = saved; });
    print_svalue(value);
}

void do_trace_return(svalue_t *value) {
    if (!trace_test(TRACE_ARGS)) {
        do_trace("Return", "", "\n");
        return;
    }
    do_trace("Return", "", " with value: ");
    trace_print_value(value);
    add_message(command_giver, "\n", 1);
}

namespace {

constexpr int ring_slot(int i) {
    return i & (TRACE_RING_SLOTS - 1);
}

// The operand of a ring entry, from the distance to the next entry.
void ring_operand(int i, char *buf, size_t size) {
    buf[0] = '\0';
    int next = ring_slot(i + 1);
    if (next == ring_next - trace_ring || !trace_ring[i].pc || !trace_ring[next].pc) return;
    const unsigned char *p = trace_ring[i].pc;
    switch (trace_ring[next].pc - p) {
    case 2:
        snprintf(buf, size, "%d", p[1]);
        break;
    case 3: {
        uint16_t v;
        memcpy(&v, p + 1, 2);
        snprintf(buf, size, "%d", v);
        break;
    }
    case 5: {
        int32_t v;
        memcpy(&v, p + 1, 4);
        snprintf(buf, size, "%d", v);
        break;
    }
    default:
        break;
    }
}

} // namespace

void last_instructions() {
    debug_message("Recent instruction trace:\n");
    for (int k = 0; k < TRACE_RING_SIZE; k++) {
        int i = ring_slot(static_cast<int>(ring_next - trace_ring) - TRACE_RING_SIZE + k);
        const ring_entry_t &e = trace_ring[i];
        int instr = ring_instr(e);
        if (instr == 0) continue;
        char arg[32];
        ring_operand(i, arg, sizeof arg);
        debug_message("%6x: %3d %8s %-25s (%d)\n",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(e.pc)), instr, arg,
                      query_instr_name(instr),
                      e.depth_bytes / static_cast<int>(sizeof(svalue_t)) + 1);
    }
}

void break_point() {
    if (stack_in_use_as_temporary) return;
    if (sp - fp + 1 != csp->num_local_variables) fatal("Bad stack pointer.\n");
}
