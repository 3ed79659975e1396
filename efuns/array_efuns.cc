// The efuns that transform arrays and strings through callbacks: filter and
// map (whose mapping forms are in efuns/mapping_efuns.cc) and unique_array.
// Whatever a callback could leave half made sits on the value stack, so that
// an error raised inside one releases it; the argument holds the array or
// string being walked, so no callback can resize or free it.
#include <cstring>

#include "base/errors.h"
#include "compiler/efun_table.h"
#include "efuns/mapping_efuns.h"
#include "interpreter/apply.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/upcalls.h"
#include "values/array.h"
#include "values/mapping.h"
#include "values/object.h"
#include "values/stralloc.h"
#include "values/upcalls.h"
#include "values/value_stack.h"

namespace {

bool is_zero(const svalue_t *v) {
    return v->type == T_NUMBER && v->u.number == 0;
}

// A scratch block of n zeroed items of T on the value stack (a string, so
// that an error releases it).
template <class T> T *push_scratch(size_t n) {
    char *block = int_new_string(n * sizeof(T));
    memset(block, 0, n * sizeof(T));
    push_malloced_string(block);
    return reinterpret_cast<T *>(block);
}

// ==== filter ====

void filter_array(svalue_t *arg, int num_arg) {
    array_t *a = arg->u.arr;
    if (a->size == 0) {
        pop_n_elems(num_arg - 1);
        return;
    }
    function_to_call_t ftc{};
    process_efun_callback(1, &ftc, F_FILTER);
    uint32_t n = a->size;
    char *keep = push_scratch<char>(n);
    int kept = 0;
    for (uint32_t i = 0; i < n; i++) {
        push_svalue(&a->item[i]);
        svalue_t *ret = call_efun_callback(&ftc, 1);
        if (ret && !is_zero(ret)) {
            keep[i] = 1;
            kept++;
        }
    }
    array_t *r = allocate_empty_array(kept);
    for (uint32_t i = 0, k = 0; i < n; i++)
        if (keep[i]) assign_svalue_no_free(&r->item[k++], &a->item[i]);
    push_refed_array(r);
    pop_under_top(num_arg + 1); // the scratch flags and the arguments
}

// The characters pass as signed bytes; the kept ones close up in place.
void filter_string(svalue_t *arg, int num_arg) {
    if (SVALUE_STRLEN(arg) == 0) {
        pop_n_elems(num_arg - 1);
        return;
    }
    function_to_call_t ftc{};
    process_efun_callback(1, &ftc, F_FILTER);
    unlink_string_svalue(arg);
    char *s = const_cast<char *>(arg->u.string);
    size_t len = COUNTED_STRLEN(s), kept = 0;
    for (size_t i = 0; i < len; i++) {
        push_number(static_cast<signed char>(s[i]));
        svalue_t *ret = call_efun_callback(&ftc, 1);
        if (ret && !is_zero(ret)) s[kept++] = s[i];
    }
    if (kept < len) {
        s = extend_string(s, kept);
        s[kept] = '\0';
        arg->u.string = s;
    }
    pop_n_elems(num_arg - 1);
}

// ==== map ====

void map_array(svalue_t *arg, int num_arg) {
    array_t *a = arg->u.arr;
    if (a->size == 0) {
        free_array(a);
        arg->u.arr = &the_null_array;
        pop_n_elems(num_arg - 1);
        return;
    }
    function_to_call_t ftc{};
    process_efun_callback(1, &ftc, F_MAP);
    uint32_t n = a->size;
    push_refed_array(allocate_array(static_cast<int>(n)));
    array_t *r = sp->u.arr;
    for (uint32_t i = 0; i < n; i++) {
        push_svalue(&a->item[i]);
        svalue_t *ret = call_efun_callback(&ftc, 1);
        if (!ret) break; // no such function: the rest stays 0
        assign_svalue_no_free(&r->item[i], ret);
    }
    pop_under_top(num_arg);
}

// The string form decodes its callback itself: a name's object may be given
// as an object or as the name of a loaded object.
void decode_map_string_callback(svalue_t *arg, int num_arg, function_to_call_t *ftc) {
    svalue_t *callback = arg + 1;
    if (callback->type == T_FUNCTION) {
        ftc->ob = nullptr;
        ftc->f.fp = callback->u.fp;
        ftc->narg = num_arg - 2;
        ftc->args = arg + 2;
        return;
    }
    ftc->f.str = callback->u.string;
    if (num_arg < 3) {
        ftc->ob = current_object;
        ftc->narg = 0;
        ftc->args = nullptr;
        return;
    }
    svalue_t *where = arg + 2;
    object_t *ob = nullptr;
    if (where->type == T_OBJECT) {
        if (!(where->u.ob->flags & O_DESTRUCTED)) ob = where->u.ob;
    } else if (where->type == T_STRING) {
        ob = find_object2(where->u.string);
        if (ob && !object_visible(ob)) ob = nullptr;
    }
    if (!ob) error("Bad argument 3 to map_string.\n");
    ftc->ob = ob;
    ftc->narg = num_arg - 3;
    ftc->args = arg + 3;
}

// The characters pass as unsigned bytes; a nonzero number result replaces
// the character by its low byte. A result whose low byte is 0 leaves the
// character, as 0 does: a string never holds a 0 byte.
void map_string(svalue_t *arg, int num_arg) {
    function_to_call_t ftc{};
    decode_map_string_callback(arg, num_arg, &ftc);
    unlink_string_svalue(arg);
    auto *s = reinterpret_cast<unsigned char *>(const_cast<char *>(arg->u.string));
    size_t len = COUNTED_STRLEN(arg->u.string);
    for (size_t i = 0; i < len; i++) {
        push_number(s[i]);
        svalue_t *ret = call_efun_callback(&ftc, 1);
        if (!ret) break;
        if (ret->type == T_NUMBER && (ret->u.number & 0xff)) s[i] = ret->u.number & 0xff;
    }
    pop_n_elems(num_arg - 1);
}

// ==== unique_array ====

// Equality of unique_array: the same type, and then floats by value, strings
// by text (shared strings: by address) and everything else by value word.
bool same_value(const svalue_t *a, const svalue_t *b) {
    if (a->type != b->type) return false;
    if (a->type == T_REAL) return a->u.real == b->u.real;
    if (a->type == T_STRING && a->u.string != b->u.string) {
        size_t len = SVALUE_STRLEN(a);
        return len == SVALUE_STRLEN(b) && memcmp(a->u.string, b->u.string, len) == 0;
    }
    return value_word(a) == value_word(b);
}

// A hash that agrees with same_value on values whose strings are shared.
uint32_t same_value_hash(const svalue_t *v) {
    if (v->type == T_REAL && v->u.real == 0) return 0; // 0.0 and -0.0 are equal
    auto w = static_cast<uint64_t>(value_word(v));
    w ^= w >> 29;
    w *= 0xbf58476d1ce4e5b9ull;
    return static_cast<uint32_t>(w >> 32);
}

// The scratch of unique_array, by item and by group, on the value stack.
struct unique_groups {
    int n;             // items
    uint32_t buckets;  // of the hash table, a power of two above 2n
    int32_t *group_of; // by item: its group, or -1 when it is left out
    int32_t *first;    // by group: its first item
    int32_t *size;     // by group: its items
    int32_t *table;    // by bucket: 1 + a group, or 0

    explicit unique_groups(int items) : n(items), buckets(1) {
        while (buckets < 2u * static_cast<uint32_t>(n))
            buckets <<= 1;
        group_of = push_scratch<int32_t>(3 * static_cast<size_t>(n) + buckets);
        first = group_of + n;
        size = first + n;
        table = size + n;
    }

    // Puts every item that has a result into the group of its result, the
    // groups numbered in the order of their first items; returns their count.
    int group(const array_t *results) {
        int groups = 0;
        for (int i = 0; i < n; i++) {
            if (group_of[i] < 0) continue;
            const svalue_t *v = &results->item[i];
            uint32_t h = same_value_hash(v) & (buckets - 1);
            while (table[h] && !same_value(&results->item[first[table[h] - 1]], v))
                h = (h + 1) & (buckets - 1);
            if (!table[h]) {
                first[groups] = i;
                size[groups] = 0;
                table[h] = ++groups;
            }
            group_of[i] = table[h] - 1;
            size[group_of[i]]++;
        }
        return groups;
    }
};

} // namespace

void f_filter() {
    int num_arg = st_num_arg;
    svalue_t *arg = sp - num_arg + 1;
    if (arg->type == T_MAPPING)
        filter_mapping(arg, num_arg);
    else if (arg->type == T_STRING)
        filter_string(arg, num_arg);
    else
        filter_array(arg, num_arg);
}

void f_map() {
    int num_arg = st_num_arg;
    svalue_t *arg = sp - num_arg + 1;
    if (arg->type == T_MAPPING)
        map_mapping(arg, num_arg);
    else if (arg->type == T_STRING)
        map_string(arg, num_arg);
    else
        map_array(arg, num_arg);
}

// unique_array(array, callback[, skip]): the items grouped by the callback's
// result, the groups in the order of their first items. Every result is
// collected before any group is made, so that nothing but values on the
// stack exists while a callback runs.
void f_unique_array() {
    int num_arg = st_num_arg;
    svalue_t *arg = sp - num_arg + 1;
    array_t *a = arg->u.arr;
    if (a->size == 0) {
        pop_n_elems(num_arg - 1);
        return;
    }
    // The argument slots stay as they are while the callbacks run.
    const svalue_t *skip = num_arg == 3 ? &arg[2] : &const0;
    const svalue_t *callback = arg + 1;
    int n = static_cast<int>(a->size);
    push_refed_array(int_allocate_array(n));
    array_t *results = sp->u.arr;
    unique_groups g(n);
    for (int i = 0; i < n; i++) {
        g.group_of[i] = -1;
        svalue_t *ret;
        if (callback->type == T_FUNCTION) {
            push_svalue(&a->item[i]);
            ret = call_function_pointer(callback->u.fp, 1);
        } else {
            const svalue_t *item = &a->item[i];
            if (item->type != T_OBJECT || (item->u.ob->flags & O_DESTRUCTED)) continue;
            ret = apply(callback->u.string, item->u.ob, 0, ORIGIN_EFUN);
        }
        if (!ret || same_value(ret, skip)) continue;
        assign_svalue_no_free(&results->item[i], ret);
        svalue_to_int(&results->item[i]); // a string result is shared in place
        g.group_of[i] = 0;
    }

    int groups = g.group(results);
    push_refed_array(allocate_array(groups));
    array_t *r = sp->u.arr;
    for (int k = 0; k < groups; k++) {
        r->item[k] = svalue_t{T_ARRAY, 0, 0, {.arr = int_allocate_array(g.size[k])}};
        g.size[k] = 0; // from now on, the next position to fill
    }
    for (int i = 0; i < n; i++) {
        int k = g.group_of[i];
        if (k >= 0) assign_svalue_no_free(&r->item[k].u.arr->item[g.size[k]++], &a->item[i]);
    }
    pop_under_top(2 + num_arg); // the scratch, the results and the arguments
}
