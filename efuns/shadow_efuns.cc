// Efuns over shadows: laying the current object over another object, and
// asking and undoing who shadows whom.
#include "base/errors.h"
#include "compiler/efun_table.h"
#include "efuns/efun_results.h"
#include "interpreter/apply.h"
#include "interpreter/frame.h"
#include "values/object.h"
#include "values/value_stack.h"

// shadow(ob, flag): with flag 0 only asks who shadows ob. Otherwise the
// current object goes on top of ob's chain; the result is the object it
// now shadows directly, or 0 when refused.
void f_shadow() {
    int flag = sp->u.number;
    pop_stack();
    object_t *ob = sp->u.ob;
    if (flag == 0) {
        put_object_result(ob->shadowed());
        return;
    }
    if (ob == current_object) error("shadow: Can't shadow self\n");
    if (!validate_shadowing(ob) || (current_object->flags & O_DESTRUCTED)) {
        put_object_result(nullptr);
        return;
    }
    object_t *top = ob;
    while (top->shadowed())
        top = top->shadowed();
    current_object->set_shadowing(top);
    top->set_shadowed(current_object);
    put_object_result(top);
}

void f_query_shadowing() {
    put_object_result(sp->u.ob->shadowing());
}

// Takes ob out of its chain, joining its neighbours; 0 when it is in none.
void f_remove_shadow() {
    object_t *ob = sp->u.ob;
    int removed = 0;
    if (ob->shadowing() || ob->shadowed()) {
        if (ob->shadowing()) ob->shadowing()->set_shadowed(ob->shadowed());
        if (ob->shadowed()) ob->shadowed()->set_shadowing(ob->shadowing());
        ob->set_shadowing(nullptr);
        ob->set_shadowed(nullptr);
        removed = 1;
    }
    pop_stack();
    push_number(removed);
}
