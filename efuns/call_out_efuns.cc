// Efuns over call-outs: scheduling a delayed call in the current object,
// finding and removing pending calls, and the list of all of them.
#include "compiler/efun_table.h"
#include "driver/call_out.h"
#include "interpreter/frame.h"
#include "values/array.h"
#include "values/object.h"
#include "values/value_stack.h"

namespace {

bool current_object_gone() {
    return !current_object || (current_object->flags & O_DESTRUCTED);
}

} // namespace

// call_out(f, delay, ...): the further arguments move into the call.
void f_call_out() {
    int num_arg = st_num_arg;
    svalue_t *arg = sp - num_arg + 1;
    if (current_object_gone()) {
        pop_n_elems(num_arg);
        push_number(0);
        return;
    }
    int handle = new_call_out(current_object, &arg[0], arg[1].u.number, num_arg - 2, &arg[2]);
    sp = arg + 1; // the further arguments belong to the call now
    pop_2_elems();
    push_number(handle);
}

// remove_call_out(name or handle); without an argument every call-out of the
// current object goes.
void f_remove_call_out() {
    if (st_num_arg == 0) {
        if (current_object) remove_all_call_out(current_object);
        push_number(0);
        return;
    }
    int left = sp->type == T_STRING ? remove_call_out(current_object, sp->u.string)
                                    : remove_call_out_by_handle(current_object, sp->u.number);
    pop_stack();
    push_number(left);
}

void f_find_call_out() {
    int left = sp->type == T_STRING ? find_call_out(current_object, sp->u.string)
                                    : find_call_out_by_handle(current_object, sp->u.number);
    pop_stack();
    push_number(left);
}

void f_call_out_info() {
    push_refed_array(get_all_call_outs());
}
