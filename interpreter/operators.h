// The language's operators on values: arithmetic, bitwise, comparison,
// indexing and ranges, the unary operators and the compound assignments.
#pragma once

#include <cstdint>

#include "values/svalue.h"

// Every operator works on the top of the value stack. Binary operators take
// the left operand below the right one, consume both and leave the result in
// the left operand's slot. All of them accept every type combination,
// integers included: the interpreter's inline fast paths are an optimisation,
// never a requirement.
//
// Integer arithmetic wraps at 32 bits. The smallest integer divided by -1 is
// itself, and its remainder 0. Shift counts are taken modulo 32.

// ==== Binary operators (a b -> result) ====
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

// Comparisons leave the number 1 or 0; the conditional branches test it.
void f_eq();
void f_ne();
void f_lt();
void f_le();
void f_gt();
void f_ge();

// ==== Unary operators (a -> result) ====
void f_not();
void f_negate();
void f_compl();

// ==== Indexing and ranges ====
// i x -> x[i] and x[<i].
void f_index();
void f_rindex();
// i j x -> x[i..j]; code bit 0x10: i counts from the end, 0x01: j does.
void f_range(int code);
// i x -> x[i..]; code 1: x[<i..].
void f_extract_range(int code);

// ==== Compound assignments (b lv -> new value of the target) ====
// The lvalue is on top, the right value below it. With is_void (the
// instruction "(void)+=") nothing is left on the stack.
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

// ==== Increments and decrements through the lvalue on top ====
void f_inc();      // lv ->
void f_dec();      // lv ->
void f_pre_inc();  // lv -> new value
void f_pre_dec();  // lv -> new value
void f_post_inc(); // lv -> old value
void f_post_dec(); // lv -> old value

// ==== Helpers shared with efuns ====
// Float to integer: truncation toward zero, saturating at the integer range;
// NaN gives 0.
int32_t float_to_int(float f);
// Equality of two values as "==" decides it.
bool values_equal(const svalue_t *a, const svalue_t *b);
