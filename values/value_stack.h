// The value stack: one static array of values on which the interpreter passes
// arguments, keeps locals and intermediate results; the push/pop family.
#pragma once

#include "values/svalue.h"

struct outbuffer_t;

constexpr int EVALUATOR_STACK_SIZE = 1000;
// The overflow limit sits five slots short of the array's end.
constexpr int STACK_OVERFLOW_MARGIN = 5;

// The stack's storage has one slot below the stack proper, where sp rests
// when the stack is empty (so that position is a valid address).
extern svalue_t value_stack_area[EVALUATOR_STACK_SIZE + 1];
inline constexpr svalue_t *start_of_stack = value_stack_area + 1;
inline constexpr svalue_t *end_of_stack =
    start_of_stack + (EVALUATOR_STACK_SIZE - STACK_OVERFLOW_MARGIN);
extern svalue_t *sp; // top value; start_of_stack - 1 when empty
extern int stack_in_use_as_temporary;
extern int too_deep_error;

// Raises "stack overflow" (uncatchable: sets too_deep_error).
[[noreturn]] void stack_overflow();
// The same, after releasing a value whose reference the failed push took over.
[[noreturn]] void stack_overflow_releasing(svalue_t v);
[[noreturn]] void stack_underflow();

// Checks that n more values fit: the last of them must stay below end_of_stack.
inline void check_stack(int n) {
    if (n >= end_of_stack - sp) stack_overflow();
}

// ==== Pushes ====

inline void push_number(int32_t n) {
    check_stack(1);
    *++sp = svalue_t{T_NUMBER, 0, 0, {.number = n}};
}
inline void push_real(float n) {
    check_stack(1);
    *++sp = svalue_t{T_REAL, 0, 0, {.real = n}};
}
inline void push_undefined() {
    check_stack(1);
    *++sp = const0u;
}
inline void push_constant_string(const char *p) {
    check_stack(1);
    *++sp = svalue_t{T_STRING, STRING_CONSTANT, 0, {.string = p}};
}

// Pushes that take over the caller's reference; an overflow releases it.
inline void push_refed_value(svalue_t v) {
    if (1 >= end_of_stack - sp) stack_overflow_releasing(v);
    *++sp = v;
}
inline void push_refed_array(array_t *v) {
    push_refed_value(svalue_t{T_ARRAY, 0, 0, {.arr = v}});
}
inline void push_refed_mapping(mapping_t *m) {
    push_refed_value(svalue_t{T_MAPPING, 0, 0, {.map = m}});
}
inline void push_refed_buffer(buffer_t *b) {
    push_refed_value(svalue_t{T_BUFFER, 0, 0, {.buf = b}});
}
inline void push_refed_class(array_t *v) {
    push_refed_value(svalue_t{T_CLASS, 0, 0, {.arr = v}});
}
inline void push_malloced_string(char *p) {
    push_refed_value(svalue_t{T_STRING, STRING_MALLOC, 0, {.string = p}});
}

void push_undefineds(int num);
void push_object(object_t *ob);
// An efun's object result: the object, or the plain 0 when there is none.
inline void push_object_or_zero(object_t *ob) {
    if (ob)
        push_object(ob);
    else
        push_number(0);
}
void push_array(array_t *v);
void push_mapping(mapping_t *m);
void push_buffer(buffer_t *b);
void push_class(array_t *v);
void push_shared_string(char *p);
void copy_and_push_string(const char *p);
void share_and_push_string(const char *p);
void push_svalue(const svalue_t *v); // a counted copy of v

// Copies (references added) or moves (ownership passes) num values; the room
// for all of them is checked before anything is written.
void push_some_svalues(svalue_t *v, int num);
void transfer_push_some_svalues(svalue_t *v, int num);
void remove_object_from_stack(object_t *ob);

// ==== Pops ====

inline void pop_stack() {
    if (sp < start_of_stack) stack_underflow();
    free_svalue(sp--, "pop_stack");
}
void pop_2_elems();
void pop_3_elems();
void pop_n_elems(int n);
// Releases the n values under the top one, which then takes their place:
// an efun's result replacing its arguments.
void pop_under_top(int n);
