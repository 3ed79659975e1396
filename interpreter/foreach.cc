// The foreach instructions: the loop state on the stack, the step to the
// next element or key, and loops by reference.
#include <cstring>

#include "compiler/program.h"
#include "base/errors.h"
#include "values/object.h"
#include "values/array.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/lvalue.h"
#include "values/mapping.h"
#include "interpreter/bytecode.h"
#include "interpreter/lvalue.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

// Loop state, bottom to top:
//   mapping: mapping, key array, cursor, key lvalue, value lvalue or T_REF
//   array or string: container, cursor, element lvalue or T_REF
// The cursor is a T_NUMBER slot whose u points at the next key, element or
// character and whose extra holds the full count still to come.

namespace {

svalue_t *variable_slot(int index, bool global) {
    if (!global) {
        if (index >= csp->num_local_variables) fatal("Tried to push non-existent local\n");
        return fp + index;
    }
    int g = index + variable_index_offset;
    if (g >= static_cast<int>(current_object->prog->num_variables_total))
        fatal("Illegal variable access %d(%d).\n", g,
              static_cast<int>(current_object->prog->num_variables_total));
    return &current_object->variables[g];
}

void push_lvalue(svalue_t *target) {
    check_stack(1);
    sp++;
    sp->type = T_LVALUE;
    sp->subtype = 0;
    sp->u.lvalue = target;
}

void push_cursor(void *next, uint32_t count) {
    check_stack(1);
    sp++;
    *sp = const0;
    sp->extra = count;
    sp->u.lvalue = static_cast<svalue_t *>(next);
}

// The loop's reference record, held by the local and by the stack. It owns
// the container, and a mapping owner stays locked while the loop runs so
// that its value slots stay in place.
void push_loop_ref(int local, svalue_t *container) {
    svalue_t *l = variable_slot(local, false);
    if (l->type == T_REF) {
        free_svalue(l, "foreach");
        *l = const0;
    } else if (l->type != T_NUMBER || l->u.number != 0) {
        fatal("Somehow a reference in foreach acquired a value before coming into scope");
    }
    ref_t *ref = make_ref();
    ref->lvalue = nullptr;
    set_ref_owner(ref, container); // a mapping owner is locked meanwhile
    ref->ref++;                    // the local's count; make_ref gave the stack's
    l->type = T_REF;
    l->subtype = 0;
    l->u.ref = ref;
    check_stack(1);
    sp++;
    sp->type = T_REF;
    sp->subtype = 0;
    sp->u.ref = ref;
}

// The count is spent: the loop ends here, past the branch operand, with
// its state dropped (no F_EXIT_FOREACH follows a loop's test).
int end_of_loop() {
    pc += 2;
    f_exit_foreach();
    return 0;
}

} // namespace

void f_foreach() {
    int flags = *pc++;
    int v1 = *pc++;
    if (flags & FOREACH_MAPPING) {
        int v2 = *pc++;
        if (sp->type != T_MAPPING) bad_argument(sp, T_MAPPING, 2, F_FOREACH);
        svalue_t *container = sp;
        array_t *keys = mapping_indices(container->u.map);
        push_refed_array(keys);
        push_cursor(keys->item, keys->size);
        push_lvalue(variable_slot(v1, flags & FOREACH_LEFT_GLOBAL));
        if (flags & FOREACH_REF)
            push_loop_ref(v2, container);
        else
            push_lvalue(variable_slot(v2, flags & FOREACH_RIGHT_GLOBAL));
    } else {
        if (sp->type == T_LVALUE) {
            // A loop by reference over a variable: the variable's string is
            // made private and the loop writes into it, so that the variable
            // changes. The loop holds a copy of the value like any other.
            svalue_t *var = sp->u.lvalue;
            if (var->type == T_STRING) unlink_string_svalue(var);
            if (var->type == T_LVALUE_BYTE) // a reference to a character
                *sp = svalue_t{T_NUMBER, 0, 0, {.number = lvalue_byte_value(var)}};
            else
                assign_svalue_no_free(sp, var);
        } else if (sp->type == T_STRING && (flags & FOREACH_REF)) {
            // Any other string: a private copy, so that no other holder of
            // the text sees the writes.
            unlink_string_svalue(sp);
        }
        if (sp->type != T_STRING && sp->type != T_ARRAY) {
            bad_argument(sp, T_ARRAY | T_STRING, 2, F_FOREACH);
        }
        svalue_t *container = sp;
        if (container->type == T_ARRAY)
            push_cursor(container->u.arr->item, container->u.arr->size);
        else
            push_cursor(const_cast<char *>(container->u.string),
                        static_cast<uint32_t>(SVALUE_STRLEN(container)));
        if (flags & FOREACH_REF)
            push_loop_ref(v1, container);
        else
            push_lvalue(variable_slot(v1, flags & FOREACH_RIGHT_GLOBAL));
    }
    stack_in_use_as_temporary++;
}

int f_next_foreach() {
    if (sp[-1].type == T_LVALUE) {
        svalue_t *cursor = sp - 2;
        if (cursor->extra == 0) return end_of_loop();
        svalue_t *key = cursor->u.lvalue;
        cursor->u.lvalue = key + 1;
        cursor->extra--;
        assign_svalue(sp[-1].u.lvalue, key);
        svalue_t *slot = find_in_mapping(sp[-4].u.map, key);
        if (sp->type == T_REF)
            sp->u.ref->lvalue = slot == &const0u ? nullptr : slot;
        else
            assign_svalue(sp->u.lvalue, slot);
    } else {
        svalue_t *cursor = sp - 1;
        if (cursor->extra == 0) return end_of_loop();
        cursor->extra--;
        if (sp[-2].type == T_ARRAY) {
            svalue_t *e = cursor->u.lvalue;
            cursor->u.lvalue = e + 1;
            if (sp->type == T_REF)
                sp->u.ref->lvalue = e;
            else
                assign_svalue(sp->u.lvalue, e);
        } else {
            unsigned char *c = cursor->u.lvalue_byte;
            cursor->u.lvalue_byte = c + 1;
            if (sp->type == T_REF) {
                ref_point_at_byte(sp->u.ref, LVALUE_BYTE_STRING, c);
            } else {
                svalue_t n = const0;
                n.u.number = *c;
                assign_svalue(sp->u.lvalue, &n);
            }
        }
    }
    uint16_t back;
    memcpy(&back, pc, 2);
    pc -= back;
    return 1;
}

void f_exit_foreach() {
    int n = sp[-1].type == T_LVALUE ? 5 : 3;
    // The loop's record ends with the loop (a mapping owner is unlocked).
    if (sp->type == T_REF && sp->u.ref->linked) kill_ref(sp->u.ref);
    pop_n_elems(n);
    stack_in_use_as_temporary--;
}
