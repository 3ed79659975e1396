// The inventory efuns: all_inventory and deep_inventory. valid_hide is asked
// at most once, before the tree is walked, because the master's code may
// move or destruct the objects being listed. The walks follow the tree's own
// links, so a deep nesting needs no recursion.
#include "efuns/inventory.h"

#include "compiler/efun_table.h"
#include "driver/destruct.h"
#include "interpreter/frame.h"
#include "values/array.h"
#include "values/object.h"
#include "values/value_stack.h"

namespace {

bool hidden(const object_t *ob) {
    return (ob->flags & O_HIDDEN) != 0;
}

// The next object after o in a depth-first walk below top, not entering o's
// contents when skip_contents is set; null at the end.
object_t *next_in_walk(object_t *o, const object_t *top, bool skip_contents) {
    if (!skip_contents && o->contains) return o->contains;
    while (o != top && !o->next_inv)
        o = o->super;
    return o == top ? nullptr : o->next_inv;
}

// Whether anything below top is hidden.
bool any_hidden_inside(object_t *top) {
    for (object_t *o = top->contains; o; o = next_in_walk(o, top, false))
        if (hidden(o)) return true;
    return false;
}

void put_array_result(array_t *v) {
    pop_stack();
    push_refed_array(v);
}

} // namespace

array_t *deep_inventory(object_t *ob, int take_top) {
    bool show_hidden = any_hidden_inside(ob) && valid_hide(current_object);
    // Two walks over a tree that nothing can change in between: count, fill.
    int n = take_top ? 1 : 0;
    for (object_t *o = ob->contains; o;) {
        bool listed = show_hidden || !hidden(o);
        n += listed;
        o = next_in_walk(o, ob, !listed);
    }
    if (n == 0) return &the_null_array;
    array_t *a = int_allocate_empty_array(n);
    int k = 0;
    if (take_top) {
        ob->ref++;
        a->item[k++] = svalue_t{T_OBJECT, 0, 0, {.ob = ob}};
    }
    for (object_t *o = ob->contains; o;) {
        bool listed = show_hidden || !hidden(o);
        if (listed) {
            o->ref++;
            a->item[k++] = svalue_t{T_OBJECT, 0, 0, {.ob = o}};
        }
        o = next_in_walk(o, ob, !listed);
    }
    return a;
}

void f_all_inventory() {
    object_t *ob = sp->u.ob;
    bool any_hidden = false;
    for (object_t *o = ob->contains; o; o = o->next_inv)
        any_hidden |= hidden(o);
    bool show_hidden = any_hidden && valid_hide(current_object);
    int n = 0;
    for (object_t *o = ob->contains; o; o = o->next_inv)
        n += show_hidden || !hidden(o);
    if (n == 0) {
        put_array_result(&the_null_array);
        return;
    }
    array_t *a = int_allocate_empty_array(n);
    int k = 0;
    for (object_t *o = ob->contains; o; o = o->next_inv) {
        if (!show_hidden && hidden(o)) continue;
        o->ref++;
        a->item[k++] = svalue_t{T_OBJECT, 0, 0, {.ob = o}};
    }
    put_array_result(a);
}

void f_deep_inventory() {
    put_array_result(deep_inventory(sp->u.ob, 0));
}
