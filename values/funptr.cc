// Function pointer records: their references and their release.
#include "values/funptr.h"

#include "base/xalloc.h"
#include "values/array.h"
#include "values/object.h"
#include "values/upcalls.h"
#include "values/value_stack.h"

namespace {

void release_funp(void *block) {
    auto *f = static_cast<funptr_t *>(block);
    program_t *prog = nullptr;
    switch (f->hdr.type & FP_MASK) {
    case FP_LOCAL:
        // Read before free_object below, which may release the owner. After release_funp_owner the
        // owner is null and the pin already dropped, so prog stays null and is not unpinned twice.
        if (f->hdr.owner) prog = f->hdr.owner->prog;
        break;
    case FP_FUNCTIONAL:
        // A functional records its own program, so release_funp_owner leaves that pin for this
        // routine to drop.
        prog = f->f.functional.prog;
        break;
    default:
        break;
    }
    if (f->hdr.owner) free_object(f->hdr.owner, "free_funp");
    if (f->hdr.args) free_array(f->hdr.args);
    if (prog) unpin_program(prog);
    xfree(f);
}

} // namespace

void dealloc_funp(funptr_t *f) {
    release_block_later(release_funp, f);
}

void release_funp_owner(funptr_t *f) {
    object_t *owner = f->hdr.owner;
    if (!owner) return;
    // A pointer to a function of its owner holds the owner's program.
    if ((f->hdr.type & FP_MASK) == FP_LOCAL) unpin_program(owner->prog);
    // Cleared before free_object, so f never points at an owner being released and a second call
    // returns early.
    f->hdr.owner = nullptr;
    free_object(owner, "release_funp_owner");
}

void free_funp(funptr_t *f) {
    if (--f->hdr.ref == 0) dealloc_funp(f);
}

void push_funp(funptr_t *f) {
    f->hdr.ref++;
    push_refed_funp(f);
}

// The stack slot takes over the caller's reference, whereas push_funp first adds one for it.
void push_refed_funp(funptr_t *f) {
    check_stack(1);
    sp++;
    sp->type = T_FUNCTION;
    sp->subtype = 0;
    sp->u.fp = f;
}
