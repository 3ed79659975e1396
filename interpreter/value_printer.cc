// The value printer: the "%O" text of any value, with indentation, bounded by
// the builder's cap, a nesting limit and an element budget.
#include "interpreter/value_printer.h"

#include <cstdio>
#include <cstring>

#include "base/scope_guard.h"
#include "compiler/efun_table.h"
#include "compiler/program.h"
#include "values/object.h"
#include "base/xalloc.h"
#include "interpreter/apply.h"
#include "values/array.h"
#include "interpreter/frame.h"
#include "values/funptr.h"
#include "interpreter/lvalue.h"
#include "values/mapping.h"
#include "values/outbuffer.h"
#include "interpreter/upcalls.h"
#include "values/value_stack.h"

namespace {

// Containers nest at most this deep before "..." (indentation grows by 2 or 4
// a level); the same text marks values beyond the budget.
constexpr int MAX_INDENT = 20;
// Function pointers print their bound arguments without more indentation, so
// a chain of pointers bound to pointers is cut by nesting depth instead.
constexpr int MAX_NESTING = 64;
// The fewest characters one more mapping entry adds ("k : v,\n").
constexpr int MIN_ENTRY_CHARS = 7;

int64_t budget_left = VALUE_PRINT_BUDGET;
bool budget_active = false; // a print_budget_scope is open
int nesting = 0;            // svalue_to_string calls running
bool no_applies = false;    // a print_without_applies scope is open
bool unprotected = false;   // a print_applies_unprotected scope is open

inline bool is_full(const outbuffer_t *outbuf) {
    return outbuf->real_size >= OUTBUF_MAX;
}

void add_blanks(outbuffer_t *outbuf, int n) {
    static const char blanks[] = "                                ";
    constexpr int chunk = sizeof blanks - 1;
    while (n > 0 && !is_full(outbuf)) {
        int k = n < chunk ? n : chunk;
        int granted = outbuf_extend(outbuf, k);
        if (granted > k) granted = k;
        memset(outbuf->buffer + outbuf->real_size, ' ', size_t(granted));
        outbuf->real_size += granted;
        outbuf->buffer[outbuf->real_size] = '\0';
        n -= k;
    }
}

// Decimal digits; when the builder is nearly full the leading digits that fit.
void numadd(outbuffer_t *outbuf, int32_t n) {
    char digits[16];
    snprintf(digits, sizeof digits, "%d", n);
    outbuf_add(outbuf, digits);
}

// Whether an element loop must stop before its next element. A spent budget
// leaves a visible "..." in place of the rest.
bool stop_before_element(outbuffer_t *outbuf, int indent) {
    if (is_full(outbuf)) return true;
    if (budget_left > 0) return false;
    add_blanks(outbuf, indent);
    outbuf_add(outbuf, "...");
    return true;
}

// One reference to a container for the time of its walk: code that runs
// during the walk (the master's object_name apply) cannot free it under us.
struct held_value {
    svalue_t v;
    explicit held_value(const svalue_t *from) { assign_svalue_no_free(&v, from); }
    ~held_value() { free_svalue(&v, "svalue_to_string"); }
    held_value(const held_value &) = delete;
    held_value &operator=(const held_value &) = delete;
};

// The entries of a mapping, copied with references before they are printed,
// so that changes made by the master's apply meanwhile cannot pull nodes out
// from under the walk. Only as many entries as can still reach the builder
// are copied.
struct mapping_snapshot {
    svalue_t *pairs = nullptr;
    uint32_t count = 0;
    mapping_snapshot(mapping_t *m, uint32_t limit) {
        uint32_t n = MAP_COUNT(m);
        if (n > limit) n = limit;
        if (n == 0) return;
        pairs = static_cast<svalue_t *>(xalloc(sizeof(svalue_t) * 2 * n));
        for (uint32_t i = m->table_size + 1; i-- > 0 && count < n;)
            for (mapping_node_t *node = m->table[i]; node && count < n; node = node->next) {
                assign_svalue_no_free(&pairs[2 * count], &node->values[0]);
                assign_svalue_no_free(&pairs[2 * count + 1], &node->values[1]);
                count++;
            }
    }
    ~mapping_snapshot() {
        if (!pairs) return;
        for (uint32_t i = 2 * count; i-- > 0;)
            free_svalue(&pairs[i], "svalue_to_string");
        xfree(pairs);
    }
    mapping_snapshot(const mapping_snapshot &) = delete;
    mapping_snapshot &operator=(const mapping_snapshot &) = delete;
};

// What a reference or an lvalue designates; a character of a string or a
// byte of a buffer is shown as its number.
void print_designated(svalue_t *target, outbuffer_t *outbuf, int indent, int trailing) {
    if (!target) {
        outbuf_add(outbuf, "<invalid>");
        return;
    }
    if (target->type == T_LVALUE_BYTE) {
        svalue_t byte = {T_NUMBER, 0, 0, {.number = lvalue_byte_value(target)}};
        svalue_to_string(&byte, outbuf, indent, trailing, 0);
        return;
    }
    svalue_to_string(target, outbuf, indent, trailing, 0);
}

void print_object(outbuffer_t *outbuf, object_t *ob) {
    if (!ob || (ob->flags & O_DESTRUCTED)) {
        outbuf_add(outbuf, "0");
        return;
    }
    outbuf_add(outbuf, "/");
    outbuf_add(outbuf, ob->name);
    // A runaway evaluation is being stopped: no more script code runs.
    if (too_deep_error || max_eval_error || no_applies || is_full(outbuf)) return;
    push_object(ob);
    master_result_t ret = unprotected ? apply_master_ob(APPLY_OBJECT_NAME, 1)
                                      : safe_apply_master_ob(APPLY_OBJECT_NAME, 1);
    if (ret.called() && ret.value->type == T_STRING) {
        outbuf_add(outbuf, " (\"");
        outbuf_add(outbuf, ret.value->u.string);
        outbuf_add(outbuf, "\")");
    }
}

void print_array(outbuffer_t *outbuf, array_t *a, int indent) {
    if (a->size == 0) {
        outbuf_add(outbuf, "({ })");
        return;
    }
    outbuf_add(outbuf, "({ /* sizeof() == ");
    numadd(outbuf, int32_t(a->size));
    outbuf_add(outbuf, " */\n");
    for (uint32_t i = 0; i < a->size; i++) {
        if (stop_before_element(outbuf, indent + 2)) break;
        svalue_to_string(&a->item[i], outbuf, indent + 2, i + 1 < a->size, 0);
    }
    outbuf_add(outbuf, "\n");
    add_blanks(outbuf, indent);
    outbuf_add(outbuf, "})");
}

void print_class(outbuffer_t *outbuf, array_t *a, int indent) {
    outbuf_add(outbuf, "CLASS( ");
    numadd(outbuf, int32_t(a->size));
    outbuf_add(outbuf, a->size == 1 ? " element\n" : " elements\n");
    for (uint32_t i = 0; i < a->size; i++) {
        if (stop_before_element(outbuf, indent + 2)) break;
        svalue_to_string(&a->item[i], outbuf, indent + 2, i + 1 < a->size, 0);
    }
    outbuf_add(outbuf, "\n");
    add_blanks(outbuf, indent);
    outbuf_add(outbuf, " )");
}

void print_mapping(outbuffer_t *outbuf, mapping_t *m, int indent) {
    uint32_t count = MAP_COUNT(m);
    if (count == 0) {
        outbuf_add(outbuf, "([ ])");
        return;
    }
    outbuf_add(outbuf, "([ /* sizeof() == ");
    numadd(outbuf, int32_t(count));
    outbuf_add(outbuf, " */\n");
    int64_t room = (OUTBUF_MAX - int64_t(outbuf->real_size)) / MIN_ENTRY_CHARS + 1;
    if (room > budget_left) room = budget_left > 0 ? budget_left : 0;
    mapping_snapshot entries(m, room < int64_t(count) ? uint32_t(room) : count);
    uint32_t i = 0;
    for (; i < entries.count; i++) {
        if (stop_before_element(outbuf, indent + 2)) break;
        svalue_to_string(&entries.pairs[2 * i], outbuf, indent + 2, 0, 0);
        outbuf_add(outbuf, " : ");
        svalue_to_string(&entries.pairs[2 * i + 1], outbuf, indent + 4, 1, 1);
    }
    // Every printed entry ends its line; so does the mark of a cut.
    bool cut =
        i < entries.count || (entries.count < count && stop_before_element(outbuf, indent + 2));
    if (cut) outbuf_add(outbuf, "\n");
    add_blanks(outbuf, indent);
    outbuf_add(outbuf, "])");
}

// The name part of a function pointer: what it calls.
void print_function_target(outbuffer_t *outbuf, funptr_t *f) {
    switch (f->hdr.type & FP_MASK) {
    case FP_LOCAL: {
        object_t *owner = f->hdr.owner;
        if (!owner || (owner->flags & O_DESTRUCTED)) {
            outbuf_add(outbuf, "0");
            return;
        }
        if (owner->flags & O_SWAPPED) load_ob_from_swap(owner);
        program_t *prog = owner->prog;
        if (prog && f->f.local.index < num_runtime_functions(prog))
            outbuf_add(outbuf, function_name(prog, int(f->f.local.index)));
        else
            outbuf_add(outbuf, "<unknown>");
        return;
    }
    case FP_EFUN:
        outbuf_add(outbuf, query_instr_name(f->f.efun.index));
        return;
    case FP_SIMUL: {
        int index = f->f.simul.index;
        function_t *func = index < num_simul_efun && simuls ? simuls[index].func : nullptr;
        outbuf_add(outbuf, func ? func->name : "<unknown>");
        return;
    }
    case FP_FUNCTIONAL: {
        outbuf_add(outbuf, "<code>(");
        int n = f->f.functional.num_arg;
        for (int i = 1; i <= n; i++)
            outbuf_addv(outbuf, i < n ? "$%i, " : "$%i", i);
        outbuf_add(outbuf, ")");
        return;
    }
    default:
        outbuf_add(outbuf, "<unknown>");
        return;
    }
}

void print_function(outbuffer_t *outbuf, funptr_t *f, int indent) {
    outbuf_add(outbuf, "(: ");
    print_function_target(outbuf, f);
    if (array_t *args = f->hdr.args) {
        for (uint32_t i = 0; i < args->size; i++) {
            if (stop_before_element(outbuf, 0)) break;
            outbuf_add(outbuf, ", ");
            svalue_to_string(&args->item[i], outbuf, indent, 0, 0);
        }
    }
    outbuf_add(outbuf, " :)");
}

} // namespace

print_budget_scope::print_budget_scope(int64_t elements)
    : saved_left_(budget_left), saved_active_(budget_active) {
    budget_left = elements;
    budget_active = true;
}

print_budget_scope::~print_budget_scope() {
    budget_left = saved_left_;
    budget_active = saved_active_;
}

print_call_budget::print_call_budget()
    : opened_(!budget_active && nesting == 0), saved_left_(budget_left) {
    if (!opened_) return;
    budget_left = VALUE_PRINT_BUDGET;
    budget_active = true;
}

print_call_budget::~print_call_budget() {
    if (!opened_) return;
    budget_left = saved_left_;
    budget_active = false;
}

int64_t print_budget_left() {
    return budget_left;
}

print_applies_unprotected::print_applies_unprotected() : saved_(unprotected) {
    unprotected = true;
}

print_applies_unprotected::~print_applies_unprotected() {
    unprotected = saved_;
}

print_without_applies::print_without_applies() : saved_(no_applies) {
    no_applies = true;
}

print_without_applies::~print_without_applies() {
    no_applies = saved_;
}

void svalue_to_string(svalue_t *obj, outbuffer_t *outbuf, int indent, int trailing, int indent2) {
    if (!outbuf || is_full(outbuf)) return;
    // The running calls are counted; the outermost one of a print without a
    // budget scope starts a fresh budget.
    if (nesting++ == 0 && !budget_active) budget_left = VALUE_PRINT_BUDGET;
    scope_guard leave([] { nesting--; });
    if (indent > MAX_INDENT || nesting > MAX_NESTING || budget_left <= 0) {
        outbuf_add(outbuf, "...");
        return;
    }
    budget_left--;
    if (!indent2) add_blanks(outbuf, indent);

    switch (obj->type & ~T_FREED) {
    case T_NUMBER:
        numadd(outbuf, obj->u.number);
        break;
    case T_REAL:
        outbuf_addv(outbuf, "%f", double(obj->u.real));
        break;
    case T_STRING:
        outbuf_add(outbuf, "\"");
        outbuf_add(outbuf, obj->u.string);
        outbuf_add(outbuf, "\"");
        break;
    case T_ARRAY: {
        held_value hold(obj);
        print_array(outbuf, hold.v.u.arr, indent);
        break;
    }
    case T_CLASS: {
        held_value hold(obj);
        print_class(outbuf, hold.v.u.arr, indent);
        break;
    }
    case T_MAPPING: {
        held_value hold(obj);
        print_mapping(outbuf, hold.v.u.map, indent);
        break;
    }
    case T_OBJECT:
        print_object(outbuf, obj->u.ob);
        break;
    case T_FUNCTION: {
        held_value hold(obj);
        print_function(outbuf, hold.v.u.fp, indent);
        break;
    }
    case T_BUFFER:
        outbuf_add(outbuf, "<buffer>");
        break;
    case T_REF: {
        outbuf_add(outbuf, "ref: ");
        held_value hold(obj);
        print_designated(hold.v.u.ref->lvalue, outbuf, indent + 2, trailing);
        break;
    }
    case T_LVALUE:
        outbuf_add(outbuf, "lvalue: ");
        print_designated(obj->u.lvalue, outbuf, indent + 2, trailing);
        break;
    case T_INVALID:
        outbuf_add(outbuf, "T_INVALID");
        break;
    default:
        outbuf_add(outbuf, "!ERROR: GARBAGE SVALUE!");
        break;
    }
    if (trailing) outbuf_add(outbuf, ",\n");
}
