// Stand-in until operators and lvalues are built: the declarations of the
// operator, lvalue and reference functions that the interpreter loop calls.
#pragma once

#include <cstdint>

#include "interpreter/svalue.h"

struct control_stack_t;

void f_add();
void f_subtract();
void f_multiply();
void f_divide();
void f_mod();
void f_and();
void f_or();
void f_xor();
void f_lsh();
void f_rsh();
void f_eq();
void f_ne();
void f_lt();
void f_le();
void f_gt();
void f_ge();
void f_not();
void f_negate();
void f_compl();
void f_index();
void f_rindex();
void f_range(int code);
void f_extract_range(int code);
void f_add_eq(int is_void);
void f_sub_eq();
void f_and_eq();
void f_or_eq();
void f_xor_eq();
void f_lsh_eq();
void f_rsh_eq();
void f_mult_eq();
void f_div_eq();
void f_mod_eq();
void f_inc();
void f_dec();
void f_pre_inc();
void f_pre_dec();
void f_post_inc();
void f_post_dec();
int32_t float_to_int(float f);

void assign_to_lvalue(svalue_t *target, svalue_t *from);
void move_to_lvalue(svalue_t *target, svalue_t *from);
extern int num_lvalue_temporaries;
void release_consumed_lvalue_temporaries();
inline void release_lvalue_temporaries() {
    if (num_lvalue_temporaries) release_consumed_lvalue_temporaries();
}

void set_ref_owner(ref_t *ref, const svalue_t *owner);
void ref_point_at_byte(ref_t *ref, int subtype, unsigned char *byte);
void f_make_ref(int producer);
void kill_refs(int n);
void kill_refs_above(control_stack_t *frame);
void kill_refs_newer_than(ref_t *mark);
void push_ref_value(svalue_t *local);
void push_ref_lvalue(svalue_t *local);

// The sscanf and parse_command instructions (operand read from pc).
void f_sscanf();
void f_parse_command();
