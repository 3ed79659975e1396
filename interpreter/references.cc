// Reference records: made for ref arguments and foreach by reference, used
// through the locals that hold them, and killed exactly when their use ends.
#include "base/errors.h"
#include "values/object.h"
#include "base/xalloc.h"
#include "values/upcalls.h"
#include "interpreter/bytecode.h"
#include "interpreter/frame.h"
#include "interpreter/lvalue.h"
#include "values/mapping.h"
#include "values/value_stack.h"

// Keeps the live reference records in a doubly linked list, newest first, each stamped with the
// control frame that made it. f_make_ref turns the lvalue on the stack into a record, the push
// functions reach its target through a local, and the kill functions end records by frame, by
// number or back to a mark. Ending a record and freeing its memory are separate: a killed record
// with counts left stays allocated with a null lvalue, which ref_target reports as an error.
ref_t *global_ref_list;

ref_t *make_ref() {
    auto *r = static_cast<ref_t *>(xalloc(sizeof(ref_t)));
    r->ref = 1;
    r->linked = 1;
    r->prev = nullptr;
    r->next = global_ref_list;
    if (global_ref_list) global_ref_list->prev = r;
    global_ref_list = r;
    r->csp = csp;
    r->lvalue = nullptr;
    r->sv = {T_NUMBER, 0, 0, {.number = 0}};
    r->byte_lvalue = {T_INVALID, 0, 0, {.lvalue_byte = nullptr}};
    return r;
}

namespace {

bool mapping_owned_by_live_ref(const mapping_t *m) {
    for (ref_t *r = global_ref_list; r; r = r->next)
        if (r->sv.type == T_MAPPING && r->sv.u.map == m) return true;
    return false;
}

} // namespace

void release_ref(ref_t *ref) {
    // A valid record lives on until its frame ends it (kill_ref).
    if (--ref->ref == 0 && !ref->lvalue) kill_ref(ref);
}

// Ends the record if it is still linked, then frees it if no count is left. A later call from
// release_ref finds it unlinked and only frees the memory.
void kill_ref(ref_t *ref) {
    if (ref->linked) {
        if (ref->prev)
            ref->prev->next = ref->next;
        else
            global_ref_list = ref->next;
        if (ref->next) ref->next->prev = ref->prev;
        ref->linked = 0;
        ref->next = ref->prev = nullptr;
        ref->lvalue = nullptr;
        // Several records may point into one mapping, so the lock goes only with the last of them.
        // This record is already off the list and does not find itself.
        if (ref->sv.type == T_MAPPING && (ref->sv.u.map->count & MAP_LOCKED) &&
            !mapping_owned_by_live_ref(ref->sv.u.map))
            unlock_mapping(ref->sv.u.map);
        // The owner is moved out first, so the record no longer holds it while free_svalue runs.
        svalue_t owner = ref->sv;
        ref->sv = {T_NUMBER, 0, 0, {.number = 0}};
        free_svalue(&owner, "kill_ref");
    }
    if (ref->ref == 0) xfree(ref);
}

void set_ref_owner(ref_t *ref, const svalue_t *owner) {
    free_svalue(&ref->sv, "set_ref_owner");
    assign_svalue_no_free(&ref->sv, owner);
    // The owner's value slots must stay in place while the record points into them.
    if (ref->sv.type == T_MAPPING) ref->sv.u.map->count |= MAP_LOCKED;
}

void ref_point_at_byte(ref_t *ref, int subtype, unsigned char *byte) {
    ref->byte_lvalue = {T_LVALUE_BYTE, static_cast<int16_t>(subtype), 0, {.lvalue_byte = byte}};
    ref->lvalue = &ref->byte_lvalue;
}

void f_make_ref(int producer) {
    if (sp->type != T_LVALUE) fatal("non-lvalue argument to make_ref\n");
    svalue_t *target = sp->u.lvalue;
    if (target->type == T_LVALUE_RANGE) error("Illegal to make reference to range\n");
    ref_t *r = make_ref();
    if (target->type == T_LVALUE_BYTE)
        // Its own copy: global_lvalue_byte is re-pointed by the next byte lvalue.
        ref_point_at_byte(r, target->subtype, target->u.lvalue_byte);
    else
        r->lvalue = target;
    // The three excluded producers need no owner; for the others the record holds lv_owner, the
    // value its target lies in.
    if (producer != F_LOCAL_LVALUE && producer != F_GLOBAL_LVALUE && producer != F_REF_LVALUE)
        set_ref_owner(r, &lv_owner);
    // The stack slot is reused in place and takes over the count of 1 from make_ref.
    sp->type = T_REF;
    sp->u.ref = r;
    release_lvalue_temporaries();
}

void kill_refs_above(control_stack_t *frame) {
    for (ref_t *r = global_ref_list, *next; r; r = next) {
        // Read before the kill, which may free r.
        next = r->next;
        if (r->csp > frame) kill_ref(r);
    }
}

// Ends the records of deeper frames, then the n newest of the current one: with A, B and C made in
// that order, n = 2 kills C and B.
void kill_refs(int n) {
    kill_refs_above(csp);
    for (ref_t *r = global_ref_list, *next; r && n > 0; r = next) {
        next = r->next;
        if (r->csp == csp) {
            kill_ref(r);
            n--;
        }
    }
}

void kill_refs_newer_than(ref_t *mark) {
    // A null mark stands for the empty end of the list, so every record goes. A mark no longer
    // listed skips the loop below, which would otherwise run past the end.
    bool present = mark == nullptr;
    for (ref_t *r = global_ref_list; r && !present; r = r->next)
        present = r == mark;
    if (present)
        while (global_ref_list != mark)
            kill_ref(global_ref_list);
    kill_refs_above(csp);
}

// ==== Use through a local ====

namespace {

svalue_t *ref_target(svalue_t *local) {
    if (local->type != T_REF) error("Non-reference value passed as reference argument.\n");
    svalue_t *t = local->u.ref->lvalue;
    if (!t) error("Reference is invalid.\n");
    return t;
}

} // namespace

void push_ref_value(svalue_t *local) {
    svalue_t *t = ref_target(local);
    if (t->type == T_LVALUE_BYTE) return push_number(lvalue_byte_value(t));
    // The target itself is overwritten, so the referenced variable loses the destructed object
    // too.
    if (t->type == T_OBJECT && (t->u.ob->flags & O_DESTRUCTED)) {
        free_svalue(t, "F_REF");
        *t = const0u;
    }
    push_svalue(t);
}

void push_ref_lvalue(svalue_t *local) {
    svalue_t *t = ref_target(local);
    check_stack(1);
    ++sp;
    sp->type = T_LVALUE;
    // Points at the original target, so an assignment through it changes the referenced variable
    // and not the local.
    sp->u.lvalue = t;
}
