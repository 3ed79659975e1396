// Efuns over function pointers: rebinding one to another owner, and asking
// who owns it.
#include "base/errors.h"
#include "compiler/efun_table.h"
#include "interpreter/frame.h"
#include "interpreter/funptr_call.h"
#include "interpreter/upcalls.h"
#include "values/funptr.h"
#include "values/object.h"
#include "values/value_stack.h"

// bind(f, ob): a copy of f owned by ob, which the master's valid_bind must
// allow (before a master exists every bind is allowed).
void f_bind() {
    object_t *ob = sp->u.ob;
    funptr_t *f = (sp - 1)->u.fp;
    if (f->hdr.owner == ob) {
        pop_stack();
        return;
    }
    if (f->hdr.type & FP_NOT_BINDABLE) {
        if ((f->hdr.type & FP_MASK) == FP_LOCAL)
            error("Illegal to rebind a pointer to a local function.\n");
        error("Illegal to rebind a functional that references globals or local functions.\n");
    }
    push_object(current_object);
    push_object(f->hdr.owner);
    push_object(ob);
    master_result_t r = apply_master_ob(APPLY_VALID_BIND, 3);
    if (!permission_rule_a(r)) error("Master object denied permission to bind() function pointer.\n");
    funptr_t *copy = copy_funp_for(f, ob);
    pop_stack();
    free_svalue(sp, "bind");
    *sp = svalue_t{T_FUNCTION, 0, 0, {.fp = copy}};
}

void f_function_owner() {
    object_t *owner = sp->u.fp->hdr.owner;
    if (owner && (owner->flags & O_DESTRUCTED)) owner = nullptr;
    // The owner keeps its reference through the pointer until it is released.
    if (owner) owner->ref++;
    free_svalue(sp, "function_owner");
    if (owner)
        *sp = svalue_t{T_OBJECT, 0, 0, {.ob = owner}};
    else
        *sp = const0;
}
