// The mapping efuns that build or transform mappings through values or
// callbacks: allocate_mapping, map and filter over a mapping, and
// unique_mapping. Everything a callback could leave half made sits on the
// value stack, so that an error raised inside one releases it.
#include "efuns/mapping_efuns.h"

#include <cstring>

#include "base/errors.h"
#include "compiler/efun_table.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "values/array.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/upcalls.h"
#include "values/value_stack.h"

namespace {

bool is_zero(const svalue_t *v) {
    return v->type == T_NUMBER && v->u.number == 0;
}

// Stores a counted copy of src into dest, releasing dest's old value after
// the copy so that both may hold the same block.
void replace_value(svalue_t *dest, const svalue_t *src) {
    svalue_t tmp;
    assign_svalue_no_free(&tmp, src);
    free_svalue(dest, "mapping efun");
    *dest = tmp;
}

// Values under keys[i] for every i, a repeated key taking the later value.
mapping_t *mkmapping(array_t *keys, array_t *values) {
    push_refed_mapping(allocate_mapping(static_cast<int>(keys->size)));
    mapping_t *m = sp->u.map;
    for (uint32_t i = 0; i < keys->size; i++)
        replace_value(find_for_insert(m, &keys->item[i], 0), &values->item[i]);
    sp--; // the caller takes over the stack's reference
    return m;
}

// Every key mapped to value, or to the result of value(key) when value is a
// function pointer.
mapping_t *allocate_mapping2(array_t *keys, svalue_t *value) {
    push_refed_mapping(allocate_mapping(static_cast<int>(keys->size)));
    mapping_t *m = sp->u.map;
    for (uint32_t i = 0; i < keys->size; i++) {
        svalue_t *slot = find_for_insert(m, &keys->item[i], 1);
        *slot = const0u; // a repeated key's old value is gone already
        if (value->type != T_FUNCTION) {
            assign_svalue_no_free(slot, value);
            continue;
        }
        push_svalue(&keys->item[i]);
        svalue_t *ret = call_function_pointer(value->u.fp, 1);
        *slot = *ret; // moved out of the result slot
        *ret = const0u;
    }
    sp--;
    return m;
}

// m itself when the argument is its only holder, else a copy in its place,
// so that the walk cannot be disturbed by the callbacks.
mapping_t *private_mapping(svalue_t *arg) {
    mapping_t *m = arg->u.map;
    if (m->ref < 2) return m;
    mapping_t *copy = copyMapping(m);
    arg->u.map = copy;
    free_mapping(m);
    return copy;
}

} // namespace

void f_allocate_mapping() {
    svalue_t *arg = sp - st_num_arg + 1;
    if (st_num_arg == 1) {
        if (arg->type != T_NUMBER) error("Bad argument 1 to allocate_mapping()\n");
        mapping_t *m = allocate_mapping(arg->u.number);
        *arg = svalue_t{T_MAPPING, 0, 0, {.map = m}};
        return;
    }
    if (arg->type != T_ARRAY) error("Bad argument 1 to allocate_mapping()\n");
    array_t *keys = arg->u.arr;
    mapping_t *m;
    if (arg[1].type == T_ARRAY) {
        if (arg[1].u.arr->size != keys->size)
            error("Arrays passed to allocate_mapping() must be the same size\n");
        m = mkmapping(keys, arg[1].u.arr);
    } else {
        m = allocate_mapping2(keys, &arg[1]);
    }
    push_refed_mapping(m);
    pop_under_top(2);
}

void map_mapping(svalue_t *arg, int num_arg) {
    function_to_call_t ftc{};
    process_efun_callback(1, &ftc, F_MAP);
    mapping_t *m = private_mapping(arg);
    for (uint32_t i = m->table_size + 1; i-- > 0;) {
        for (mapping_node_t *n = m->table[i]; n; n = n->next) {
            push_svalue(&n->values[0]);
            push_svalue(&n->values[1]);
            svalue_t *ret = call_efun_callback(&ftc, 2);
            if (!ret) break; // no such function: the rest of this bucket stays
            replace_value(&n->values[1], ret);
        }
    }
    pop_n_elems(num_arg - 1);
}

void filter_mapping(svalue_t *arg, int num_arg) {
    function_to_call_t ftc{};
    process_efun_callback(1, &ftc, F_FILTER);
    mapping_t *m = private_mapping(arg);
    push_refed_mapping(allocate_mapping(0));
    mapping_t *kept = sp->u.map;
    for (uint32_t i = m->table_size + 1; i-- > 0;) {
        for (mapping_node_t *n = m->table[i]; n; n = n->next) {
            push_svalue(&n->values[0]);
            push_svalue(&n->values[1]);
            svalue_t *ret = call_efun_callback(&ftc, 2);
            if (!ret) break;
            if (is_zero(ret)) continue;
            replace_value(find_for_insert(kept, &n->values[0], 0), &n->values[1]);
        }
    }
    pop_under_top(num_arg);
}

// unique_mapping(array, callback, extra...): the items grouped by the
// callback's result, each key mapped to its items, the last item first.
// Every result is collected before any group is made, so that nothing but
// values on the stack exists while a callback runs. The argument holds the
// array, so no callback can resize it in place.
void f_unique_mapping() {
    int num_arg = st_num_arg;
    svalue_t *arg = sp - num_arg + 1;
    array_t *a = arg->u.arr;
    if (a->size == 0) {
        push_refed_mapping(allocate_mapping(0));
        pop_under_top(num_arg);
        return;
    }
    function_to_call_t ftc{};
    process_efun_callback(1, &ftc, F_UNIQUE_MAPPING);
    int n = static_cast<int>(a->size);

    // The callback's result by item; the items without one are marked.
    push_refed_array(int_allocate_array(n));
    array_t *results = sp->u.arr;
    auto *group_of = reinterpret_cast<int32_t *>(int_new_string(3 * sizeof(int32_t) * n));
    push_malloced_string(reinterpret_cast<char *>(group_of));
    for (int i = n; i-- > 0;) {
        group_of[i] = -1;
        push_svalue(&a->item[i]);
        svalue_t *ret = call_efun_callback(&ftc, 1);
        if (!ret) continue; // no such function: the item belongs to no group
        replace_value(&results->item[i], ret);
        svalue_to_int(&results->item[i]); // a string result is shared in place
        group_of[i] = 0;
    }

    // Grouping by the key equality of mappings: a mapping from each key to
    // its group's number; first and size by group number.
    int32_t *first = group_of + n, *size = first + n;
    push_refed_mapping(allocate_mapping(n));
    mapping_t *numbers = sp->u.map;
    int groups = 0;
    for (int i = n; i-- > 0;) {
        if (group_of[i] < 0) continue;
        svalue_t *number = find_for_insert_unlimited(numbers, &results->item[i]);
        if (number->subtype == NUMBER_UNDEFINED) { // a new key
            *number = svalue_t{T_NUMBER, 0, 0, {.number = groups}};
            first[groups] = i;
            size[groups++] = 0;
        }
        group_of[i] = number->u.number;
        size[group_of[i]]++;
    }

    // Building: the result keeps one array per group, filled from the last
    // item to the first; it is not held to the maximum mapping size.
    push_refed_mapping(allocate_mapping(2 * groups));
    mapping_t *m = sp->u.map;
    push_refed_array(int_allocate_array(groups));
    array_t *parts = sp->u.arr;
    for (int k = 0; k < groups; k++) {
        parts->item[k] = svalue_t{T_ARRAY, 0, 0, {.arr = int_allocate_array(size[k])}};
        assign_svalue_no_free(find_for_insert_unlimited(m, &results->item[first[k]]),
                              &parts->item[k]);
        size[k] = 0; // from now on, the next position to fill
    }
    for (int i = n; i-- > 0;) {
        int k = group_of[i];
        if (k >= 0) replace_value(&parts->item[k].u.arr->item[size[k]++], &a->item[i]);
    }
    pop_stack(); // the parts
    // Below the result: the numbers, the marks, the results and the arguments.
    pop_under_top(3 + num_arg);
}
