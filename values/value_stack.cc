// The value stack and the push/pop functions that are not in line.
#include "values/value_stack.h"

#include <cstring>

#include "base/errors.h"
#include "values/object.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/mapping.h"
#include "values/stralloc.h"

// Moves values on and off one fixed array through the shared pointer sp, which pushes raise and
// pops lower. Pushes test the room with check_stack before they fill the slot above sp, and
// multi-value pops test the depth before they release anything. Running out of room raises an
// error, while popping too much is fatal.
svalue_t value_stack_area[EVALUATOR_STACK_SIZE + 1];
svalue_t *sp = start_of_stack - 1;
int stack_in_use_as_temporary;
int too_deep_error;

void stack_overflow() {
    // Must come first, because error does not return.
    too_deep_error = 1;
    error("stack overflow");
}

void stack_overflow_releasing(svalue_t v) {
    free_svalue(&v, "stack_overflow");
    stack_overflow();
}

void stack_underflow() {
    fatal("Stack underflow.\n");
}

// ==== Pushes ====

void push_undefineds(int num) {
    check_stack(num);
    for (int i = 0; i < num; i++)
        *++sp = const0u;
}

void push_object(object_t *ob) {
    check_stack(1);
    // A destructed object is pushed as the undefined zero and gains no reference.
    if (!ob || (ob->flags & O_DESTRUCTED)) {
        *++sp = const0u;
        return;
    }
    ob->ref++;
    *++sp = svalue_t{T_OBJECT, 0, 0, {.ob = ob}};
}

void push_array(array_t *v) {
    check_stack(1);
    v->ref++;
    *++sp = svalue_t{T_ARRAY, 0, 0, {.arr = v}};
}

void push_mapping(mapping_t *m) {
    check_stack(1);
    m->ref++;
    *++sp = svalue_t{T_MAPPING, 0, 0, {.map = m}};
}

void push_buffer(buffer_t *b) {
    check_stack(1);
    b->ref++;
    *++sp = svalue_t{T_BUFFER, 0, 0, {.buf = b}};
}

void push_class(array_t *v) {
    check_stack(1);
    v->ref++;
    *++sp = svalue_t{T_CLASS, 0, 0, {.arr = v}};
}

void push_shared_string(char *p) {
    check_stack(1);
    *++sp = svalue_t{T_STRING, STRING_SHARED, 0, {.string = ref_string(p)}};
}

// The room is checked before the copy is made, so an overflow leaks nothing.
void copy_and_push_string(const char *p) {
    check_stack(1);
    *++sp = svalue_t{T_STRING, STRING_MALLOC, 0, {.string = int_string_copy(p)}};
}

void share_and_push_string(const char *p) {
    check_stack(1);
    *++sp = svalue_t{T_STRING, STRING_SHARED, 0, {.string = make_shared_string(p)}};
}

void push_svalue(const svalue_t *v) {
    check_stack(1);
    // The copy is finished above the top before sp moves to cover it.
    assign_svalue_no_free(sp + 1, v);
    sp++;
}

void push_some_svalues(svalue_t *v, int num) {
    check_stack(num);
    for (int i = 0; i < num; i++) {
        assign_svalue_no_free(sp + 1, &v[i]);
        sp++;
    }
}

void transfer_push_some_svalues(svalue_t *v, int num) {
    // A negative num would turn into a huge size_t in the memmove below.
    if (num <= 0) return;
    check_stack(num);
    // Reference counts stay as they are, so the caller must not release the source slots
    // afterwards.
    memmove(sp + 1, v, size_t(num) * sizeof(svalue_t));
    sp += num;
}

void remove_object_from_stack(object_t *ob) {
    for (svalue_t *s = start_of_stack; s <= sp; s++) {
        if (s->type == T_OBJECT && s->u.ob == ob) {
            free_object(ob, "remove_object_from_stack");
            *s = svalue_t{T_NUMBER, 0, 0, {.number = 0}};
        }
    }
}

// ==== Pops ====

namespace {

// The room for n pops is checked before anything is released.
inline void pop_checked(int n, const char *tag) {
    // With two values sp - start_of_stack is 1, so n = 2 passes and n = 3 underflows.
    if (sp - start_of_stack < n - 1) stack_underflow();
    for (int i = 0; i < n; i++)
        free_svalue(sp--, tag);
}

} // namespace

void pop_2_elems() {
    pop_checked(2, "pop_2_elems");
}
void pop_3_elems() {
    pop_checked(3, "pop_3_elems");
}

void pop_n_elems(int n) {
    // A negative n would pass pop_checked unnoticed and release nothing.
    if (n < 0) fatal("pop_n_elems: %d elements.\n", n);
    pop_checked(n, "pop_stack");
}

void pop_under_top(int n) {
    if (n < 0) fatal("pop_under_top: %d elements.\n", n);
    // The top is lifted off without a release, so its reference survives: a, b, c with n = 2
    // leaves just c.
    svalue_t top = *sp--;
    pop_checked(n, "pop_under_top");
    *++sp = top;
}
