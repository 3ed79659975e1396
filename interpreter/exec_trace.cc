// Execution traces: the ring of recent instructions and its dump, the
// per-user trace lines, and the stack-depth check of break points.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "compiler/efun_table.h"
#include "driver/debug_log.h"
#include "driver/errors.h"
#include "driver/object.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/pending.h"
#include "interpreter/value_stack.h"

int trace_users;

int previous_instruction[TRACE_RING_SIZE];
const unsigned char *previous_pc[TRACE_RING_SIZE];
int stack_size[TRACE_RING_SIZE];
int last;

bool trace_test_slow(int bit) {
    if (!command_giver) return false;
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
    if (level & TRACE_OBJNAME) objname = current_object && current_object->name ? current_object->name : "??";
    char buf[1024];
    int depth = tracedepth < 0 ? 0 : tracedepth > 200 ? 200 : tracedepth;
    int n = snprintf(buf, sizeof buf, "*** %d %*s %s %s %s%s", tracedepth, depth, "", msg, objname, fname, post);
    if (n >= static_cast<int>(sizeof buf)) n = sizeof buf - 1;
    if (n > 0) add_message(command_giver, buf, n);
}

void do_trace_return(svalue_t *value) {
    if (!trace_test(TRACE_ARGS)) {
        do_trace("Return", "", "\n");
        return;
    }
    do_trace("Return", "", " with value: ");
    print_svalue(value);
    add_message(command_giver, "\n", 1);
}

namespace {

// The operand of a ring entry, from the distance to the next entry.
void ring_operand(int i, char *buf, size_t size) {
    buf[0] = '\0';
    int next = (i + 1) % TRACE_RING_SIZE;
    if (next == last || !previous_pc[i] || !previous_pc[next]) return;
    const unsigned char *p = previous_pc[i];
    switch (previous_pc[next] - p) {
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
    int i = last;
    do {
        if (previous_instruction[i] != 0) {
            char arg[32];
            ring_operand(i, arg, sizeof arg);
            debug_message("%6x: %3d %8s %-25s (%d)\n",
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(previous_pc[i])),
                          previous_instruction[i], arg, query_instr_name(previous_instruction[i]),
                          stack_size[i] + 1);
        }
        i = (i + 1) % TRACE_RING_SIZE;
    } while (i != last);
}

void break_point() {
    if (stack_in_use_as_temporary) return;
    if (sp - fp + 1 != csp->num_local_variables) fatal("Bad stack pointer.\n");
}
