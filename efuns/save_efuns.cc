// Save efuns: the current object's variables to and from a save file, and
// single values to and from their save text.
#include "compiler/efun_table.h"
#include "driver/save_object.h"
#include "interpreter/frame.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// save_object(file, [save_zeros]) and restore_object(file, [noclear]): the
// back end on the current object, a flag left out counting as 0.
void on_current_object(int (*back_end)(object_t *, const char *, int)) {
    svalue_t *args = sp - st_num_arg + 1;
    int flag = st_num_arg > 1 ? args[1].u.number : 0;
    int r = back_end(current_object, args[0].u.string, flag);
    pop_n_elems(st_num_arg);
    push_number(r);
}

} // namespace

void f_save_object() {
    on_current_object(save_object);
}

void f_restore_object() {
    on_current_object(restore_object);
}

void f_save_variable() {
    char *text = save_variable(sp);
    free_svalue(sp, "f_save_variable");
    *sp = svalue_t{T_STRING, STRING_MALLOC, 0, {.string = text}};
}

void f_restore_variable() {
    svalue_t value;
    restore_variable(&value, sp->u.string); // an error leaves value the number 0
    free_svalue(sp, "f_restore_variable");
    *sp = value;
}
