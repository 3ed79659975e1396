// Estimates of the memory that values and an object's variables hold, for
// memory_info and the object dump.
#include "driver/data_size.h"

#include <algorithm>
#include <cstdint>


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

size_t size_of(const svalue_t *v);

size_t array_size(const array_t *a) {
    size_t total = array_block_size(a->size);
    for (uint32_t i = 0; i < a->size; i++)
        total += size_of(&a->item[i]);
    return total;
}

size_t size_of(const svalue_t *v) {
    if (visits_left <= 0) return 0;
    visits_left--;
    switch (v->type) {
    case T_STRING:
        return SVALUE_STRLEN(v) + 1;
    case T_NUMBER:
    case T_REAL:
    case T_OBJECT:
        return 0;
    default:
        break;
    }
    if (depth >= MAX_LEVELS) return 0;
    // One nesting level for the duration of this container's estimate.
    depth++;
    scope_guard leave([] { depth--; });
    switch (v->type) {
    case T_ARRAY:
    case T_CLASS:
        return array_size(v->u.arr);
    case T_MAPPING: {
        const mapping_t *m = v->u.map;
        size_t total = sizeof(mapping_t) + (m->table_size + 1) * sizeof(mapping_node_t *);
        for (uint32_t i = 0; i <= m->table_size; i++)
            for (const mapping_node_t *n = m->table[i]; n; n = n->next)
                total += sizeof(mapping_node_t) + size_of(&n->values[0]) + size_of(&n->values[1]);
        return total;
    }
    case T_FUNCTION: {
        const funptr_t *f = v->u.fp;
        size_t total = sizeof(funptr_t);
        if (f->hdr.args) total += array_size(f->hdr.args);
        // The kinds that carry more than a function index.
        switch (f->hdr.type & FP_MASK) {
        case FP_EFUN:
        case FP_SIMUL:
            total += sizeof(uint16_t);
            break;
        case FP_LOCAL:
            if (f->hdr.type & FP_NOT_BINDABLE) total += sizeof(uint32_t);
            break;
        default:
            total += sizeof(functional_t);
            break;
        }
        return total;
    }
    case T_BUFFER:
        return buffer_block_size(v->u.buf->size);
    default:
        fatal("Illegal type: %d\n", v->type);
    }
}

} // namespace

size_t svalue_size(const svalue_t *v) {
    visits_left = MAX_VISITS;
    return size_of(v);
}

int data_size(object_t *ob) {
    if (!ob->prog) return 0;
    size_t total = 0;
    visits_left = MAX_VISITS;
    for (uint32_t i = 0; i < ob->prog->num_variables_total; i++) {
        depth = 0;
        total += sizeof(svalue_t) + size_of(&ob->variables[i]);
    }
    // Shared values count once per holder and can pass 2^31 bytes.
    return static_cast<int>(std::min<size_t>(total, INT32_MAX));
}
