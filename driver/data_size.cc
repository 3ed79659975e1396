// Estimates of the memory that values and an object's variables hold, for
// memory_info and the object dump.
#include "driver/data_size.h"

#include "compiler/program.h"
#include "driver/errors.h"
#include "interpreter/array.h"
#include "interpreter/buffer.h"
#include "interpreter/funptr.h"
#include "interpreter/mapping.h"
#include "interpreter/stralloc.h"

namespace {

// Containers nested deeper than this count nothing (cyclic values end).
constexpr int MAX_LEVELS = 100;
int depth;
// Containers one estimate visits at most: a value that holds the same
// block twice at every level (a = ({ a, a }) repeated) would otherwise take
// 2^100 steps. Containers beyond the budget count nothing.
constexpr int64_t MAX_CONTAINERS = 1 << 20;
int64_t containers_left;

// Counts one nesting level for the duration of a container's estimate.
struct level_t {
    level_t() { depth++; }
    ~level_t() { depth--; }
};

size_t size_of(const svalue_t *v);

size_t array_size(const array_t *a) {
    size_t total = array_block_size(a->size);
    for (uint32_t i = 0; i < a->size; i++)
        total += size_of(&a->item[i]);
    return total;
}

size_t size_of(const svalue_t *v) {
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
    if (depth >= MAX_LEVELS || containers_left <= 0) return 0;
    containers_left--;
    level_t level;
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
    containers_left = MAX_CONTAINERS;
    return size_of(v);
}

int64_t data_size(object_t *ob) {
    if (!ob->prog) return 0;
    size_t total = 0;
    containers_left = MAX_CONTAINERS;
    for (uint32_t i = 0; i < ob->prog->num_variables_total; i++) {
        depth = 0;
        total += sizeof(svalue_t) + size_of(&ob->variables[i]);
    }
    return static_cast<int64_t>(total);
}
