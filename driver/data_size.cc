// Estimates of the memory that values and an object's variables hold, for
// memory_info, memory_summary and the object dump. One walk serves both
// kinds of estimate; a rule says what each kind of value counts.
#include "driver/data_size.h"

#include <climits>

#include "base/scope_guard.h"
#include "compiler/program.h"
#include "base/errors.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/funptr.h"
#include "values/mapping.h"
#include "values/stralloc.h"

namespace {

// Containers nested deeper than this count nothing (cyclic values end).
constexpr int MAX_LEVELS = 100;
int depth;
// Values one estimate visits at most; the rest count nothing. The level
// limit alone ends a cycle only after 100 levels, and an array that holds
// itself twice would take 2^100 steps to get there.
constexpr int64_t MAX_VISITS = 1000000;
int64_t visits_left;

// The bytes a value holds beyond its own slot.
struct bytes_rule {
    static size_t string(const svalue_t *v) { return SVALUE_STRLEN(v) + 1; }
    static size_t buffer(const buffer_t *b) { return buffer_block_size(b->size); }
    static size_t other(const svalue_t *v) {
        switch (v->type) {
        case T_NUMBER:
        case T_REAL:
        case T_OBJECT:
            return 0;
        default:
            fatal("Illegal type: %d\n", v->type);
        }
    }
    static size_t array(const array_t *a, size_t items) {
        return array_block_size(a->size) + items;
    }
    static size_t entry(size_t key, size_t value) { return sizeof(mapping_node_t) + key + value; }
    static size_t mapping(const mapping_t *m, size_t entries) {
        return sizeof(mapping_t) + (m->table_size + 1) * sizeof(mapping_node_t *) + entries;
    }
    // args: the estimate of the bound-argument array, or null without one.
    static size_t funptr(const funptr_t *f, const size_t *args) {
        size_t total = sizeof(funptr_t) + (args ? *args : 0);
        // The kinds that carry more than a function index.
        switch (f->hdr.type & FP_MASK) {
        case FP_EFUN:
        case FP_SIMUL:
            return total + sizeof(uint16_t);
        case FP_LOCAL:
            return total + ((f->hdr.type & FP_NOT_BINDABLE) ? sizeof(uint32_t) : 0);
        default:
            return total + sizeof(functional_t);
        }
    }
};

// A value's share of the memory it uses, its own slot included: each block
// counts divided among its holders, so the shares of all holders add up to
// the block.
struct share_rule {
    static constexpr size_t SLOT = 8;
    // A count of 0 (a permanent string) counts as one holder.
    static size_t holders(uint32_t ref) { return ref ? ref : 1; }
    static size_t string(const svalue_t *v) {
        size_t n = SVALUE_STRLEN(v);
        switch (v->subtype) {
        case STRING_MALLOC:
            return (n + 5) / holders(COUNTED_REF(v->u.string)) + SLOT;
        case STRING_SHARED:
            return (n + 9) / holders(COUNTED_REF(v->u.string)) + SLOT;
        default:
            return SLOT;
        }
    }
    static size_t buffer(const buffer_t *b) { return (b->size + 11) / holders(b->ref) + SLOT; }
    static size_t other(const svalue_t *) { return SLOT; }
    static size_t array(const array_t *a, size_t items) {
        return (12 + items) / holders(a->ref) + SLOT;
    }
    static size_t entry(size_t key, size_t value) { return 4 + key + value; }
    static size_t mapping(const mapping_t *m, size_t entries) {
        return (20 + entries) / holders(m->ref) + SLOT;
    }
    static size_t funptr(const funptr_t *f, const size_t *args) {
        size_t own = args ? *args + 8 : 16;
        switch (f->hdr.type & FP_MASK) {
        case FP_LOCAL:
        case FP_EFUN:
        case FP_SIMUL:
            own += 2;
            break;
        default:
            own += 16;
            break;
        }
        return own / holders(f->hdr.ref) + SLOT;
    }
};

template <class Rule> size_t estimate(const svalue_t *v) {
    if (visits_left <= 0) return 0;
    visits_left--;
    switch (v->type) {
    case T_STRING:
        return Rule::string(v);
    case T_BUFFER:
        return Rule::buffer(v->u.buf);
    case T_ARRAY:
    case T_CLASS:
    case T_MAPPING:
    case T_FUNCTION:
        break;
    default:
        return Rule::other(v);
    }
    if (depth >= MAX_LEVELS) return 0;
    // One nesting level for the duration of this container's estimate, also
    // when it is cut off below.
    depth++;
    scope_guard leave([] { depth--; });
    switch (v->type) {
    case T_MAPPING: {
        const mapping_t *m = v->u.map;
        size_t entries = 0;
        for (uint32_t i = 0; i <= m->table_size; i++)
            for (const mapping_node_t *n = m->table[i]; n; n = n->next)
                entries += Rule::entry(estimate<Rule>(&n->values[0]),
                                       estimate<Rule>(&n->values[1]));
        return Rule::mapping(m, entries);
    }
    case T_FUNCTION: {
        const funptr_t *f = v->u.fp;
        if (!f->hdr.args) return Rule::funptr(f, nullptr);
        svalue_t args{T_ARRAY, 0, 0, {.arr = f->hdr.args}};
        size_t size = estimate<Rule>(&args);
        return Rule::funptr(f, &size);
    }
    default: { // an array or a class instance
        const array_t *a = v->u.arr;
        size_t items = 0;
        for (uint32_t i = 0; i < a->size; i++)
            items += estimate<Rule>(&a->item[i]);
        return Rule::array(a, items);
    }
    }
}

int clamp_int(size_t n) {
    return n > size_t(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

} // namespace

size_t svalue_size(const svalue_t *v) {
    visits_left = MAX_VISITS;
    return estimate<bytes_rule>(v);
}

int data_size(object_t *ob) {
    if (!ob->prog) return 0;
    size_t total = 0;
    visits_left = MAX_VISITS;
    for (uint32_t i = 0; i < ob->prog->num_variables_total; i++) {
        depth = 0;
        total += sizeof(svalue_t) + estimate<bytes_rule>(&ob->variables[i]);
    }
    return clamp_int(total);
}

int memory_share(const svalue_t *v) {
    visits_left = MAX_VISITS;
    return clamp_int(estimate<share_rule>(v));
}
