// Lists of objects by where they are: all_inventory.
#include "compiler/efun_table.h"
#include "driver/destruct.h"
#include "interpreter/frame.h"
#include "values/array.h"
#include "values/object.h"
#include "values/value_stack.h"

// all_inventory(ob): the objects directly inside ob, in inventory order;
// hidden ones only when the master's valid_hide allows the current object,
// asked once and only when a hidden object is there (before the walk, so
// that its code cannot change the inventory under it).
void f_all_inventory() {
    object_t *ob = sp->u.ob;
    bool any_hidden = false;
    for (object_t *o = ob->contains; o; o = o->next_inv)
        any_hidden |= (o->flags & O_HIDDEN) != 0;
    bool show_hidden = any_hidden && valid_hide(current_object);
    int n = 0;
    for (object_t *o = ob->contains; o; o = o->next_inv)
        if (show_hidden || !(o->flags & O_HIDDEN)) n++;
    array_t *a = n ? int_allocate_empty_array(n) : &the_null_array;
    int k = 0;
    for (object_t *o = ob->contains; o && k < n; o = o->next_inv) {
        if (!show_hidden && (o->flags & O_HIDDEN)) continue;
        o->ref++;
        a->item[k++] = svalue_t{T_OBJECT, 0, 0, {.ob = o}};
    }
    pop_stack();
    push_refed_array(a);
}
