// The value stack: one static array of values on which the interpreter passes
// arguments, keeps locals and intermediate results; the push/pop family.
#pragma once

#include "interpreter/svalue.h"

struct outbuffer_t;

constexpr int EVALUATOR_STACK_SIZE = 1000;
// The overflow limit sits five slots short of the array's end.
constexpr int STACK_OVERFLOW_MARGIN = 5;

extern svalue_t start_of_stack[EVALUATOR_STACK_SIZE];
extern svalue_t *const end_of_stack; // start_of_stack + 995
extern svalue_t *sp;                 // top value; start_of_stack - 1 when empty
extern int stack_in_use_as_temporary;
extern int too_deep_error;

// Raises "stack overflow" (uncatchable: sets too_deep_error).
[[noreturn]] void stack_overflow();
// Checks that n more values fit.
inline void check_stack(int n) {
    if (sp + n >= end_of_stack) stack_overflow();
}

void push_number(int32_t n);
void push_real(float n);
void push_undefined();
void push_undefineds(int num);
void push_object(object_t *ob);
void push_array(array_t *v);
void push_refed_array(array_t *v);
void push_mapping(mapping_t *m);
void push_refed_mapping(mapping_t *m);
void push_buffer(buffer_t *b);
void push_refed_buffer(buffer_t *b);
void push_class(array_t *v);
void push_refed_class(array_t *v);
void push_malloced_string(char *p);
void push_shared_string(char *p);
void copy_and_push_string(const char *p);
void share_and_push_string(const char *p);
void push_constant_string(const char *p);
void push_svalue(const svalue_t *v); // a counted copy of v

void push_some_svalues(svalue_t *v, int num);
void transfer_push_some_svalues(svalue_t *v, int num);
void remove_object_from_stack(object_t *ob);

void pop_stack();
void pop_2_elems();
void pop_3_elems();
void pop_n_elems(int n);
