// The efuns that split a string into an array and join an array back:
// explode, and implode with a separator or a folding function. The work is
// done by the array layer's explode_string, implode_string and
// implode_array; these take their arguments from the stack.
#include "base/errors.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "values/array.h"
#include "values/stralloc.h"
#include "values/svalue.h"
#include "values/value_stack.h"

void f_explode() {
    svalue_t *text = sp - 1;
    array_t *pieces = explode_string(text->u.string, static_cast<int>(SVALUE_STRLEN(text)),
                                     sp->u.string, static_cast<int>(SVALUE_STRLEN(sp)));
    pop_n_elems(2);
    push_refed_array(pieces);
}

void f_implode() {
    int num_arg = st_num_arg;
    svalue_t *arr = sp - num_arg + 1;
    svalue_t *how = arr + 1;
    check_for_destr(arr->u.arr);

    if (how->type == T_STRING) {
        if (num_arg == 3) error("Third argument to implode() is illegal with implode(array, string)\n");
        char *joined = implode_string(arr->u.arr, how->u.string, static_cast<int>(SVALUE_STRLEN(how)));
        pop_n_elems(2);
        push_malloced_string(joined);
        return;
    }

    // A fold: the result lands in a slot of its own, then replaces the
    // arguments (the start value, when given, is the stack's top and the
    // fold takes it from there).
    svalue_t result = const0;
    implode_array(how->u.fp, arr->u.arr, &result, num_arg == 3);
    pop_n_elems(num_arg);
    push_refed_value(result);
}
