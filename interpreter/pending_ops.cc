// stand-in until operators, lvalues, sscanf and parse_command are built
#include <cmath>
#include "driver/errors.h"
#include "interpreter/lvalue.h"
#include "interpreter/pending_ops.h"

// Gives the interpreter loop something to link against for operators, lvalues and references. The
// instruction handlers stop with fatal and name themselves, so reaching one ends the run instead
// of leaving a wrong value on the stack. Only float_to_int, set_ref_owner, ref_point_at_byte and
// the empty kill_refs_newer_than return to their caller. Being weak, each definition gives way on
// its own to an ordinary one of the same name, so a program can hold a mix of both.
#define WEAK __attribute__((weak))

// Starts at zero, which makes the inline release_lvalue_temporaries() skip its call; a nonzero
// count would lead into the fatal below.
WEAK int num_lvalue_temporaries;
WEAK void f_add() { fatal("f_add: not built\n"); }
WEAK void f_subtract() { fatal("f_subtract: not built\n"); }
WEAK void f_multiply() { fatal("f_multiply: not built\n"); }
WEAK void f_divide() { fatal("f_divide: not built\n"); }
WEAK void f_mod() { fatal("f_mod: not built\n"); }
WEAK void f_and() { fatal("f_and: not built\n"); }
WEAK void f_or() { fatal("f_or: not built\n"); }
WEAK void f_xor() { fatal("f_xor: not built\n"); }
WEAK void f_lsh() { fatal("f_lsh: not built\n"); }
WEAK void f_rsh() { fatal("f_rsh: not built\n"); }
WEAK void f_eq() { fatal("f_eq: not built\n"); }
WEAK void f_ne() { fatal("f_ne: not built\n"); }
WEAK void f_lt() { fatal("f_lt: not built\n"); }
WEAK void f_le() { fatal("f_le: not built\n"); }
WEAK void f_gt() { fatal("f_gt: not built\n"); }
WEAK void f_ge() { fatal("f_ge: not built\n"); }
WEAK void f_not() { fatal("f_not: not built\n"); }
WEAK void f_negate() { fatal("f_negate: not built\n"); }
WEAK void f_compl() { fatal("f_compl: not built\n"); }
WEAK void f_index() { fatal("f_index: not built\n"); }
WEAK void f_rindex() { fatal("f_rindex: not built\n"); }
WEAK void f_sub_eq() { fatal("f_sub_eq: not built\n"); }
WEAK void f_and_eq() { fatal("f_and_eq: not built\n"); }
WEAK void f_or_eq() { fatal("f_or_eq: not built\n"); }
WEAK void f_xor_eq() { fatal("f_xor_eq: not built\n"); }
WEAK void f_lsh_eq() { fatal("f_lsh_eq: not built\n"); }
WEAK void f_rsh_eq() { fatal("f_rsh_eq: not built\n"); }
WEAK void f_mult_eq() { fatal("f_mult_eq: not built\n"); }
WEAK void f_div_eq() { fatal("f_div_eq: not built\n"); }
WEAK void f_mod_eq() { fatal("f_mod_eq: not built\n"); }
WEAK void f_inc() { fatal("f_inc: not built\n"); }
WEAK void f_dec() { fatal("f_dec: not built\n"); }
WEAK void f_pre_inc() { fatal("f_pre_inc: not built\n"); }
WEAK void f_pre_dec() { fatal("f_pre_dec: not built\n"); }
WEAK void f_post_inc() { fatal("f_post_inc: not built\n"); }
WEAK void f_post_dec() { fatal("f_post_dec: not built\n"); }
WEAK void release_consumed_lvalue_temporaries() { fatal("release_consumed_lvalue_temporaries: not built\n"); }
WEAK void f_sscanf() { fatal("f_sscanf: not built\n"); }
WEAK void f_parse_command() { fatal("f_parse_command: not built\n"); }
WEAK void f_range(int) { fatal("f_range: not built\n"); }
WEAK void f_extract_range(int) { fatal("f_extract_range: not built\n"); }
WEAK void f_add_eq(int) { fatal("f_add_eq: not built\n"); }
WEAK void f_make_ref(int) { fatal("f_make_ref: not built\n"); }
WEAK void kill_refs(int) { fatal("kill_refs: not built\n"); }
WEAK int32_t float_to_int(float f) {
    // NaN must go first: it fails both range comparisons and would reach the cast, which is
    // undefined for it.
    if (std::isnan(f)) return 0;
    // The bound is exactly 2^31. The next float below it is 2147483520, so whatever passes this
    // test fits the integer range at the top.
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    // Drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int32_t>(f);
}
WEAK void assign_to_lvalue(svalue_t *, svalue_t *) { fatal("assign_to_lvalue: not built\n"); }
WEAK void move_to_lvalue(svalue_t *, svalue_t *) { fatal("move_to_lvalue: not built\n"); }
// Overwrites the record's owner without freeing it, so the previous value must be one that needs
// no release.
WEAK void set_ref_owner(ref_t *ref, const svalue_t *owner) { assign_svalue_no_free(&ref->sv, owner); }
WEAK void ref_point_at_byte(ref_t *ref, int subtype, unsigned char *byte) {
    ref->byte_lvalue.type = T_LVALUE_BYTE;
    ref->byte_lvalue.subtype = static_cast<int16_t>(subtype);
    ref->byte_lvalue.u.lvalue_byte = byte;
    // The lvalue points into the record itself, so a bytewise copy of the record would still refer
    // to the first one.
    ref->lvalue = &ref->byte_lvalue;
}
WEAK void kill_refs_above(control_stack_t *) { fatal("kill_refs_above: not built\n"); }
// Returns quietly instead of stopping: the make_ref below never adds a record to the list.
WEAK void kill_refs_newer_than(ref_t *) {}
WEAK void push_ref_value(svalue_t *) { fatal("push_ref_value: not built\n"); }
WEAK void push_ref_lvalue(svalue_t *) { fatal("push_ref_lvalue: not built\n"); }
WEAK ref_t *make_ref() { fatal("make_ref: not built\n"); }
WEAK void push_indexed_lvalue(int) { fatal("push_indexed_lvalue: not built\n"); }
WEAK void push_lvalue_range(int) { fatal("push_lvalue_range: not built\n"); }
WEAK void assign_lvalue_range(svalue_t *) { fatal("assign_lvalue_range: not built\n"); }
WEAK void copy_lvalue_range(svalue_t *) { fatal("copy_lvalue_range: not built\n"); }
WEAK ref_t *global_ref_list;
WEAK svalue_t lv_owner;
