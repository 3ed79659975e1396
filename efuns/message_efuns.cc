// Efuns of the command giver and of text delivery: this_player, write and
// tell_object.
#include "compiler/efun_table.h"
#include "driver/command_giver.h"
#include "values/object.h"
#include "interpreter/frame.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

// this_player(flag): the command giver, or with a flag the current
// interactive user; 0 when there is none, the undefined zero when it is
// destructed.
void f_this_player() {
    object_t *ob = sp->u.number ? current_interactive : command_giver;
    pop_stack();
    if (ob)
        push_object(ob);
    else
        push_number(0);
}

void f_write() {
    do_write(sp);
    pop_stack();
}

void f_tell_object() {
    object_t *ob = (sp - 1)->type == T_OBJECT ? (sp - 1)->u.ob : nullptr;
    tell_object(ob, sp->u.string, static_cast<int>(SVALUE_STRLEN(sp)));
    pop_2_elems();
}
