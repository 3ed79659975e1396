// The sort_array efun: a sorted copy of an array, in the built-in order or
// by a script callback.
#include <algorithm>
#include <cstring>

#include "base/scope_guard.h"
#include "compiler/efun_table.h"
#include "base/errors.h"
#include "values/object.h"
#include "values/array.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "values/value_stack.h"

namespace {

// The callback of the running sort; saved and restored around each sort, so
// that a callback may sort in turn.
function_to_call_t *sort_array_ftc;

// The built-in order of two items of one type.
int builtin_order(const svalue_t *a, const svalue_t *b) {
    if (a->type == T_ARRAY && b->type == T_ARRAY) {
        if (a->u.arr->size == 0 || b->u.arr->size == 0)
            error("Illegal to have empty array in array for sort_array()\n");
        const svalue_t *x = &a->u.arr->item[0], *y = &b->u.arr->item[0];
        if (x->type != y->type || !(x->type & (T_NUMBER | T_STRING | T_REAL)))
            error("sort_array() cannot handle arrays of arrays whose 1st elems\naren't "
                  "strings/ints/floats\n");
        return builtin_order(x, y);
    }
    if (a->type != b->type)
        error("built-in sort_array() can only handle homogeneous arrays of "
              "strings/ints/floats/arrays\n");
    switch (a->type) {
    case T_NUMBER:
        return (a->u.number > b->u.number) - (a->u.number < b->u.number);
    case T_REAL:
        return (a->u.real > b->u.real) - (a->u.real < b->u.real);
    case T_STRING:
        return strcmp(a->u.string, b->u.string);
    default:
        error("built-in sort_array() can only handle homogeneous arrays of "
              "strings/ints/floats/arrays\n");
    }
}

int ascending(void *a, void *b) {
    return builtin_order(static_cast<svalue_t *>(a), static_cast<svalue_t *>(b));
}
int descending(void *a, void *b) {
    return builtin_order(static_cast<svalue_t *>(b), static_cast<svalue_t *>(a));
}

// Plain integers alone, or strings alone, sort without comparator calls: equal
// items of these kinds cannot be told apart and none of their comparisons
// fails, so every correct order is the one quickSort would give.
bool sort_plainly(array_t *r, bool down) {
    svalue_t *begin = r->item, *end = r->item + r->size;
    int type = begin->type;
    if (type != T_NUMBER && type != T_STRING) return false;
    // The undefined zero and the plain 0 are equal but told apart by
    // undefinedp, so only plain numbers qualify.
    for (svalue_t *v = begin; v != end; v++)
        if (v->type != type || (type == T_NUMBER && v->subtype != 0)) return false;
    if (type == T_NUMBER) {
        if (down)
            std::sort(begin, end,
                      [](const svalue_t &a, const svalue_t &b) { return a.u.number > b.u.number; });
        else
            std::sort(begin, end,
                      [](const svalue_t &a, const svalue_t &b) { return a.u.number < b.u.number; });
    } else if (down) {
        std::sort(begin, end, [](const svalue_t &a, const svalue_t &b) {
            return strcmp(a.u.string, b.u.string) > 0;
        });
    } else {
        std::sort(begin, end, [](const svalue_t &a, const svalue_t &b) {
            return strcmp(a.u.string, b.u.string) < 0;
        });
    }
    return true;
}

int by_callback(void *a, void *b) {
    push_svalue(static_cast<svalue_t *>(a));
    push_svalue(static_cast<svalue_t *>(b));
    svalue_t *r = call_efun_callback(sort_array_ftc, 2);
    return r && r->type == T_NUMBER ? r->u.number : 0;
}

} // namespace

void f_sort_array() {
    int num_arg = st_num_arg;
    svalue_t *arg = sp - num_arg + 1;
    array_t *a = arg->u.arr;
    for (uint32_t i = 0; i < a->size; i++) {
        svalue_t *v = &a->item[i];
        if (v->type == T_OBJECT && (v->u.ob->flags & O_DESTRUCTED)) {
            free_object(v->u.ob, "sort_array");
            *v = const0u;
        }
    }
    function_to_call_t ftc{};
    bool by_number = arg[1].type == T_NUMBER;
    if (!by_number) process_efun_callback(1, &ftc, F_SORT_ARRAY);
    // The copy is sorted on the stack, so that an error releases it.
    push_refed_array(copy_array(a));
    array_t *r = sp->u.arr;
    if (r->size > 1) {
        if (by_number) {
            if (!sort_plainly(r, arg[1].u.number < 0))
                quickSort(r->item, static_cast<int>(r->size), sizeof(svalue_t),
                          arg[1].u.number < 0 ? descending : ascending);
        } else {
            function_to_call_t *saved = sort_array_ftc;
            scope_guard restore([saved] { sort_array_ftc = saved; });
            sort_array_ftc = &ftc;
            quickSort(r->item, static_cast<int>(r->size), sizeof(svalue_t), by_callback);
        }
    }
    sp--; // the result leaves the stack, its reference taken along
    pop_n_elems(num_arg);
    push_refed_array(r);
}
