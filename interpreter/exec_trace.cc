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
#include "interpreter/code_runs.h"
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

namespace {

// One instruction of the dump.
struct flat_entry_t {
    const unsigned char *pc;
    int32_t depth_bytes;
    int16_t instr;
};

// The newest TRACE_RING_SIZE instructions pushed, oldest first.
struct flat_ring_t {
    flat_entry_t e[TRACE_RING_SIZE];
    int first = 0, n = 0;
    void push(const flat_entry_t &x) {
        if (n < TRACE_RING_SIZE) {
            e[(first + n++) % TRACE_RING_SIZE] = x;
        } else {
            e[first] = x;
            first = (first + 1) % TRACE_RING_SIZE;
        }
    }
    const flat_entry_t &operator[](int i) const { return e[(first + i) % TRACE_RING_SIZE]; }
};

// Instructions from runs whose code was freed, older than every entry of
// trace_ring.
flat_ring_t frozen;

constexpr int ring_slot(int i) {
    return i & (TRACE_RING_SLOTS - 1);
}

// Walks the instructions of ring entry e: the whole run, its count when it
// was cut, or, when `stop` is given, up to the instruction holding it.
// Calls f(pc, depth_bytes) for each; returns how many, and sets *stopped
// when the walk ended at `stop` inside the run.
template <class F>
int walk_entry(const ring_entry_t &e, const unsigned char *stop, bool *stopped, F f) {
    const unsigned char *p = e.pc;
    int32_t depth = e.depth_bytes;
    int k = 0;
    if (stopped) *stopped = false;
    for (;;) {
        f(p, depth);
        k++;
        int len = instruction_length(p);
        if (e.count && k >= e.count) break;
        if (stop && stop >= p && stop < p + (len > 0 ? len : 1)) {
            if (stopped) *stopped = true;
            break;
        }
        if (len <= 0 || !continues_run(p) || uint32_t(k) >= RUN_TOO_LONG) break;
        depth += run_stack_effect(p) * static_cast<int32_t>(sizeof(svalue_t));
        p += len;
    }
    return k;
}

ring_entry_t *newest_entry() {
    return &trace_ring[ring_slot(static_cast<int>(ring_next - trace_ring) - 1)];
}

// Every instruction the ring holds, oldest first: the frozen ones, then the
// runs; the newest run stops at `at` - 1 when that lies inside it.
void flatten(flat_ring_t *out, const unsigned char *at) {
    for (int i = 0; i < frozen.n; i++)
        out->push(frozen[i]);
    ring_entry_t *newest = newest_entry();
    for (int k = 0; k < TRACE_RING_SLOTS; k++) {
        const ring_entry_t &e = trace_ring[ring_slot(static_cast<int>(ring_next - trace_ring) + k)];
        if (!e.pc) {
            if (e.instr) out->push({nullptr, e.depth_bytes, e.instr});
            continue;
        }
        walk_entry(e, &e == newest && at ? at - 1 : nullptr, nullptr,
                   [&](const unsigned char *p, int32_t d) { out->push({p, d, 0}); });
    }
}

int flat_instr(const flat_entry_t &e) {
    ring_entry_t r{e.pc, e.depth_bytes, 0, e.instr};
    return ring_instr(r);
}

} // namespace

void cut_trace_ring(const unsigned char *at) {
    ring_entry_t *e = newest_entry();
    if (!e->pc || e->count || !at) return;
    bool stopped;
    int k = walk_entry(*e, at - 1, &stopped, [](const unsigned char *, int32_t) {});
    if (stopped) e->count = static_cast<uint16_t>(k);
}

int current_ring_instr(const unsigned char *at) {
    ring_entry_t *e = newest_entry();
    if (!e->pc) return ring_instr(*e);
    const unsigned char *last = e->pc;
    walk_entry(*e, at - 1, nullptr, [&](const unsigned char *p, int32_t) { last = p; });
    ring_entry_t r{last, 0, 0, 0};
    return ring_instr(r);
}

void clear_trace_ring() {
    for (auto &e : trace_ring)
        e = ring_entry_t{};
    ring_next = trace_ring;
    frozen = flat_ring_t{};
}

void forget_trace_ring_code(const unsigned char *code, size_t size) {
    auto start = reinterpret_cast<uintptr_t>(code);
    auto inside = [&](const unsigned char *p) { return reinterpret_cast<uintptr_t>(p) - start < size; };
    bool any = false;
    for (auto &e : trace_ring)
        any |= e.pc && inside(e.pc);
    for (int i = 0; i < frozen.n; i++)
        any |= frozen[i].pc && inside(frozen[i].pc);
    if (!any) return;
    // The newest run may be running still: what is left of it after the
    // current instruction becomes a run entry of its own.
    ring_entry_t *newest = newest_entry();
    ring_entry_t rest{};
    if (newest->pc && !newest->count && pc && !inside(pc - 1)) {
        bool stopped;
        const unsigned char *last = nullptr;
        int32_t depth = 0;
        walk_entry(*newest, pc - 1, &stopped, [&](const unsigned char *p, int32_t d) {
            last = p;
            depth = d;
        });
        if (stopped && continues_run(last))
            rest = ring_entry_t{last + instruction_length(last),
                                depth + run_stack_effect(last) * static_cast<int32_t>(sizeof(svalue_t)),
                                0, 0};
    }
    flat_ring_t all;
    flatten(&all, rest.pc ? pc : nullptr);
    for (int i = 0; i < all.n; i++) {
        flat_entry_t &e = all.e[(all.first + i) % TRACE_RING_SIZE];
        if (e.pc && inside(e.pc)) {
            e.instr = static_cast<int16_t>(flat_instr(e));
            e.pc = nullptr;
        }
    }
    frozen = all;
    for (auto &e : trace_ring)
        e = ring_entry_t{};
    ring_next = trace_ring;
    if (rest.pc) *ring_next++ = rest;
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

void last_instructions() {
    debug_message("Recent instruction trace:\n");
    flat_ring_t all;
    // While code runs, the newest run ends at the instruction running.
    flatten(&all, csp >= control_stack ? pc : nullptr);
    for (int i = 0; i < all.n; i++) {
        const flat_entry_t &e = all[i];
        int instr = flat_instr(e);
        if (instr == 0) continue;
        // The operand, from the distance to the next instruction's address.
        char arg[32] = "";
        if (i + 1 < all.n && e.pc && all[i + 1].pc) {
            const unsigned char *p = e.pc;
            switch (all[i + 1].pc - p) {
            case 2:
                snprintf(arg, sizeof arg, "%d", p[1]);
                break;
            case 3: {
                uint16_t v;
                memcpy(&v, p + 1, 2);
                snprintf(arg, sizeof arg, "%d", v);
                break;
            }
            case 5: {
                int32_t v;
                memcpy(&v, p + 1, 4);
                snprintf(arg, sizeof arg, "%d", v);
                break;
            }
            default:
                break;
            }
        }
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
