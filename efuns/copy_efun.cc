// The copy efun: a deep copy of arrays, class instances, mappings and
// buffers; strings, objects and function pointers are shared.
//
// A block that occurs twice in the value is copied twice, so a value that
// holds one block along many paths could make a copy exponentially larger
// than itself. Each copied block is therefore charged to the evaluation
// budget by its size, and the nesting depth is a parameter of the recursion
// (no counter can stay raised after an error).
#include <cstring>

#include "compiler/efun_table.h"
#include "base/errors.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/class.h"
#include "values/mapping.h"
#include "values/value_stack.h"

namespace {

// Containers that may be nested in the value copied.
constexpr int MAX_COPY_DEPTH = 25;
// Bytes of new blocks per unit of the evaluation budget (16 value slots);
// every block costs at least one unit.
constexpr size_t BYTES_PER_COST = 256;

void deep_copy_svalue(svalue_t *from, svalue_t *to, int depth);

// Charges a block of the given size before it is made; an exhausted budget
// raises the runaway error.
void charge(size_t bytes) {
    int64_t left = int64_t(eval_cost) - 1 - int64_t(bytes / BYTES_PER_COST);
    eval_cost = left > 0 ? int32_t(left) : 0;
    if (eval_cost <= 0) eval_budget_exhausted();
}

// The depth of a container met at depth (the number of containers around
// it), charged for n items of item_bytes each.
int enter_container(int depth, size_t n, size_t item_bytes) {
    if (depth + 1 > MAX_COPY_DEPTH)
        error("Mappings, arrays and/or classes nested too deep (%d) for copy()\n",
              MAX_COPY_DEPTH);
    charge(n * item_bytes);
    return depth + 1;
}

// A copy being filled; released when an error leaves it unfinished.
template <void (*Release)(array_t *)> struct held_items {
    array_t *block;
    ~held_items() {
        if (block) Release(block);
    }
    array_t *take() {
        array_t *b = block;
        block = nullptr;
        return b;
    }
};

// Fills copy (zeroed items) with copies of the items of a.
void copy_items(array_t *a, array_t *copy, int depth) {
    for (uint32_t i = 0; i < a->size; i++)
        deep_copy_svalue(&a->item[i], &copy->item[i], depth);
}

array_t *deep_copy_array(array_t *a, int depth) {
    depth = enter_container(depth, a->size, sizeof(svalue_t));
    held_items<free_array> copy{int_allocate_array(static_cast<int>(a->size))};
    copy_items(a, copy.block, depth);
    return copy.take();
}

array_t *deep_copy_class(array_t *c, int depth) {
    depth = enter_container(depth, c->size, sizeof(svalue_t));
    held_items<free_class> copy{allocate_class_by_size(static_cast<int>(c->size))};
    copy_items(c, copy.block, depth);
    return copy.take();
}

struct mapping_copy {
    mapping_t *to;
    int depth;
};

// One entry: the same key, a copy of the value. Inserting raises the size
// error when the copy reaches the maximum mapping size.
int doCopy(mapping_t *, mapping_node_t *node, void *extra) {
    auto *c = static_cast<mapping_copy *>(extra);
    svalue_t *slot = find_for_insert(c->to, &node->values[0], 0);
    deep_copy_svalue(&node->values[1], slot, c->depth);
    return 0;
}

mapping_t *deep_copy_mapping(mapping_t *m, int depth) {
    uint32_t count = MAP_COUNT(m);
    depth = enter_container(depth, count, sizeof(mapping_node_t));
    mapping_copy c{allocate_mapping(static_cast<int>(count)), depth};
    struct release {
        mapping_t *&m;
        ~release() {
            if (m) free_mapping(m);
        }
    } hold{c.to};
    mapTraverse(m, doCopy, &c);
    mapping_t *copy = c.to;
    c.to = nullptr;
    return copy;
}

buffer_t *copy_buffer(buffer_t *b) {
    charge(b->size);
    buffer_t *copy = allocate_buffer(static_cast<int>(b->size));
    if (b->size) memcpy(copy->item, b->item, b->size);
    return copy;
}

// Stores a copy of *from in *to (which holds nothing that needs releasing);
// *to is written only once the copy is complete.
void deep_copy_svalue(svalue_t *from, svalue_t *to, int depth) {
    switch (from->type) {
    case T_ARRAY:
        *to = svalue_t{T_ARRAY, 0, 0, {.arr = deep_copy_array(from->u.arr, depth)}};
        return;
    case T_CLASS:
        *to = svalue_t{T_CLASS, 0, 0, {.arr = deep_copy_class(from->u.arr, depth)}};
        return;
    case T_MAPPING:
        *to = svalue_t{T_MAPPING, 0, 0, {.map = deep_copy_mapping(from->u.map, depth)}};
        return;
    case T_BUFFER:
        *to = svalue_t{T_BUFFER, 0, 0, {.buf = copy_buffer(from->u.buf)}};
        return;
    default:
        assign_svalue_no_free(to, from);
        return;
    }
}

} // namespace

void f_copy() {
    svalue_t copy;
    deep_copy_svalue(sp, &copy, 0);
    free_svalue(sp, "f_copy");
    *sp = copy;
}
