// Compound assignments (+=, -=, *=, ...) and increments through the lvalue
// on top of the stack.
#include <cstddef>

#include "base/errors.h"
#include "values/array.h"
#include "values/buffer.h"
#include "interpreter/bytecode.h"
#include "interpreter/lvalue.h"
#include "values/mapping.h"
#include "interpreter/operator_support.h"
#include "interpreter/operators.h"
#include "interpreter/interpret.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

using namespace ops;

namespace {

// Operand layout for the assignments here: the lvalue is on top and the right value just below it,
// at sp - 1.
svalue_t *lvalue_target(const char *op) {
    if (sp->type != T_LVALUE) fatal("non-lvalue argument to %s\n", op);
    return sp->u.lvalue;
}

// Replaces the right value and the lvalue by the target's new value (the
// right value has been released or consumed already).
void leave_target(const svalue_t *target) {
    // The lvalue's slot is dropped and the result overwrites the right value's slot without
    // freeing it. A reference still owned by that slot would leak, so callers must have released
    // it or handed it on.
    sp--;
    assign_svalue_no_free(sp, target);
    release_lvalue_temporaries();
}

// For byte lvalues, whose target describes a place inside another value and so cannot be copied as
// the result.
void leave_number(int32_t n) {
    sp--;
    set_number(sp, n);
    release_lvalue_temporaries();
}

// For an int target combined with a float: the expression yields a float although the variable
// keeps an int.
void leave_real(float f) {
    sp--;
    set_real(sp, f);
    release_lvalue_temporaries();
}

// A right value that the operation took over: its slot owns nothing now.
void consumed(svalue_t *v) {
    // Turning the slot into a plain number keeps a later release of it from freeing the value a
    // second time.
    set_number(v, 0);
}

} // namespace

// The target's type picks the operation, and the right value is checked against it before the
// target changes. Errors do not return, so the code after the switch runs with one result on the
// stack, which the void form then pops.
void f_add_eq(int is_void) {
    svalue_t *target = lvalue_target("+="), *b = sp - 1;
    char buf[64];
    switch (target->type) {
    case T_LVALUE_BYTE:
        if (b->type != T_NUMBER) error("Bad right type to += of char lvalue.\n");
        // The result is what store_lvalue_byte returns, not the sum passed to it.
        leave_number(store_lvalue_byte(target, lvalue_byte_value(target) + b->u.number));
        break;
    case T_NUMBER:
        if (b->type == T_NUMBER)
            set_number(target, add(target->u.number, b->u.number));
        else if (b->type == T_REAL)
            set_number(target, float_to_int(static_cast<float>(target->u.number) + b->u.real));
        else
            error("Left hand side of += is a number (or zero); right side is not a number.\n");
        // Also after adding a float, the result is the int now stored; f_sub_eq leaves a float in
        // that case.
        leave_target(target);
        break;
    case T_REAL:
        if (!is_numeric(b))
            error("Left hand side of += is a number (or zero); right side is not a number.\n");
        target->u.real += as_float(b);
        leave_target(target);
        break;
    case T_STRING:
        if (b->type == T_STRING) {
            append_to_string(target, text_of(b));
            // The text has been appended by now, and leave_target would overwrite this reference
            // without releasing it.
            free_string_svalue(b);
        } else if (is_numeric(b)) {
            // The number is formatted into the local buffer; its slot owns nothing, so there is
            // nothing to release.
            append_to_string(target, format_number(buf, b));
        } else {
            bad_argument(b, T_STRING | T_NUMBER | T_REAL, 2, F_ADD_EQ);
        }
        leave_target(target);
        break;
    case T_ARRAY:
        if (b->type != T_ARRAY) bad_argument(b, T_ARRAY, 2, F_ADD_EQ);
        target->u.arr = add_array(target->u.arr, b->u.arr);
        // add_array has taken over both arrays, so the right slot must not be released as an array
        // again.
        consumed(b);
        leave_target(target);
        break;
    case T_MAPPING:
        if (b->type != T_MAPPING) bad_argument(b, T_MAPPING, 2, F_ADD_EQ);
        // The target mapping is changed in place, so the right mapping's reference is still ours
        // and is dropped next.
        absorb_mapping(target->u.map, b->u.map);
        free_mapping(b->u.map);
        leave_target(target);
        break;
    case T_BUFFER: {
        if (b->type != T_BUFFER) bad_argument(b, T_BUFFER, 2, F_ADD_EQ);
        // The joined buffer is built while both sources are alive; they are released afterwards,
        // the target's before its pointer is replaced.
        buffer_t *nb = concatenate_buffers(target->u.buf, b->u.buf);
        free_buffer(target->u.buf);
        target->u.buf = nb;
        free_buffer(b->u.buf);
        leave_target(target);
        break;
    }
    default:
        bad_arg(1, F_ADD_EQ);
    }
    // Popping releases the copy that leave_target made; the variable keeps its own value.
    if (is_void) pop_stack();
}

void f_sub_eq() {
    svalue_t *target = lvalue_target("-="), *b = sp - 1;
    // The type constants are bits, so one mask tests the three accepted types. This runs before
    // the target is looked at, so a bad right type is reported first even when the left is bad
    // too.
    if (!(b->type & (T_NUMBER | T_REAL | T_ARRAY))) error("Bad right type to -=\n");
    switch (target->type) {
    case T_LVALUE_BYTE:
        if (b->type != T_NUMBER) error("Arguments to -= do not match in type.\n");
        return leave_number(store_lvalue_byte(target, lvalue_byte_value(target) - b->u.number));
    case T_NUMBER:
        if (b->type == T_NUMBER) {
            set_number(target, sub(target->u.number, b->u.number));
            return leave_target(target);
        }
        if (b->type == T_REAL) {
            // The target stays an int; the expression's value is that int as a float.
            set_number(target, float_to_int(static_cast<float>(target->u.number) - b->u.real));
            return leave_real(static_cast<float>(target->u.number));
        }
        break;
    case T_REAL:
        if (is_numeric(b)) {
            target->u.real -= as_float(b);
            return leave_target(target);
        }
        break;
    case T_ARRAY:
        if (b->type == T_ARRAY) {
            // As with +=, the set operation takes over both arrays and its result becomes the
            // target's.
            target->u.arr = subtract_array(target->u.arr, b->u.arr);
            consumed(b);
            return leave_target(target);
        }
        break;
    default:
        error("Bad left type to -=\n");
    }
    // Reached by the cases that break: the left type supports -= but does not go with this right
    // type.
    error("Arguments to -= do not match in type.\n");
}

void f_mult_eq() {
    svalue_t *target = lvalue_target("*="), *b = sp - 1;
    switch (target->type) {
    case T_NUMBER:
        if (b->type == T_NUMBER) {
            set_number(target, mul(target->u.number, b->u.number));
            return leave_target(target);
        }
        if (b->type == T_REAL) {
            set_number(target, float_to_int(static_cast<float>(target->u.number) * b->u.real));
            // The float is made from the stored int, not from the product, so whatever
            // float_to_int dropped is missing here too.
            return leave_real(static_cast<float>(target->u.number));
        }
        break;
    case T_REAL:
        if (is_numeric(b)) {
            target->u.real *= as_float(b);
            return leave_target(target);
        }
        break;
    case T_MAPPING:
        if (b->type == T_MAPPING) {
            // Works on the target mapping in place, so the right mapping's reference is released
            // separately.
            compose_mapping(target->u.map, b->u.map, 0);
            free_mapping(b->u.map);
            return leave_target(target);
        }
        break;
    }
    // The left side is blamed whenever the right type is one that *= can take: a string times a
    // number reports the left, a number times a string the right. A number times a mapping also
    // reports the left.
    if (b->type & (T_NUMBER | T_REAL | T_MAPPING)) error("Bad left type to *=\n");
    error("Bad right type to *=\n");
}

void f_div_eq() {
    svalue_t *target = lvalue_target("/="), *b = sp - 1;
    if (target->type == T_NUMBER && b->type == T_NUMBER) {
        // Zero is tested before the target is written, so a failed division leaves the variable
        // unchanged. The last two letters of these messages give the left and right types, n for
        // number and r for real.
        if (b->u.number == 0) error("Division by 0nn\n");
        set_number(target, idiv(target->u.number, b->u.number));
        return leave_target(target);
    }
    if (target->type == T_REAL && b->type == T_NUMBER) {
        if (b->u.number == 0) error("Division by 0rn\n");
        target->u.real /= static_cast<float>(b->u.number);
        return leave_target(target);
    }
    if (target->type == T_REAL && b->type == T_REAL) {
        if (b->u.real == 0.0f) error("Division by 0rr\n");
        target->u.real /= b->u.real;
        return leave_target(target);
    }
    if (target->type == T_NUMBER && b->type == T_REAL) {
        if (b->u.real == 0.0f) error("Division by 0nr\n");
        // The division is done in float and then turned back into an int for the variable; the
        // expression's value is that int as a float.
        set_number(target, float_to_int(static_cast<float>(target->u.number) / b->u.real));
        return leave_real(static_cast<float>(target->u.number));
    }
    // Reached when no pair of types matched; a numeric right value means the left one is at fault.
    if (is_numeric(b)) error("Bad left type to /=\n");
    error("Bad right type to /=\n");
}

void f_mod_eq() {
    svalue_t *target = lvalue_target("%="), *b = sp - 1;
    if (target->type != T_NUMBER) error("Bad left type to %%=\n");
    if (b->type != T_NUMBER) error("Bad right type to %%=\n");
    // Checked after both types and before imod, so the variable is untouched on error.
    if (b->u.number == 0) error("Modulo by 0\n");
    set_number(target, imod(target->u.number, b->u.number));
    leave_target(target);
}

namespace {

// The integer-only compound assignments: ^=, <<=, >>=.
template <class Op> void integer_eq(const char *op, Op apply) {
    svalue_t *target = lvalue_target(op), *b = sp - 1;
    if (target->type != T_NUMBER) error("Bad left type to %s\n", op);
    if (b->type != T_NUMBER) error("Bad right type to %s\n", op);
    // The target is the first operand: x <<= 3 calls apply(x, 3). Both operands are numbers here,
    // so no reference needs releasing.
    set_number(target, apply(target->u.number, b->u.number));
    leave_target(target);
}

// &= and |=: numbers, or arrays through the set operation given.
template <class Op>
void integer_or_array_eq(const char *op, Op apply, array_t *(*set_op)(array_t *, array_t *)) {
    svalue_t *target = lvalue_target(op), *b = sp - 1;
    if (target->type == T_NUMBER) {
        if (b->type != T_NUMBER) error("Bad right type to %s\n", op);
        set_number(target, apply(target->u.number, b->u.number));
    } else if (target->type == T_ARRAY) {
        if (b->type != T_ARRAY) error("Bad right type to %s\n", op);
        // The target array goes first and both references are given up to set_op, whose result the
        // target then owns.
        target->u.arr = set_op(target->u.arr, b->u.arr);
        consumed(b);
    } else {
        // Does not return, so leave_target runs just for the two accepted pairs.
        error("Bad left type to %s\n", op);
    }
    leave_target(target);
}

} // namespace

void f_and_eq() {
    // x &= y keeps the items of y that occur in x.
    integer_or_array_eq(
        "&=", [](int32_t a, int32_t b) { return a & b; }, intersect_array);
}
void f_or_eq() {
    integer_or_array_eq(
        "|=", [](int32_t a, int32_t b) { return a | b; }, union_array);
}
void f_xor_eq() {
    integer_eq("^=", [](int32_t a, int32_t b) { return a ^ b; });
}
void f_lsh_eq() {
    // The type checks and the storing are done by integer_eq; lsh sees two plain integers.
    integer_eq("<<=", lsh);
}
void f_rsh_eq() {
    integer_eq(">>=", rsh);
}

// ==== Increments and decrements ====

namespace {

// Chooses what replaces the lvalue on the stack: with x at 5, x++ stores 6 and leaves 5, ++x
// leaves 6, and the statement form leaves nothing.
enum class yields { nothing, new_value, old_value };

// Both the old and the new value are kept in locals before the lvalue's slot is reused. They are
// numbers or reals, so plain structure copies need no reference counting.
void step(int delta, yields what) {
    bool up = delta > 0;
    if (sp->type != T_LVALUE)
        fatal(up ? "non-lvalue argument to ++\n" : "non-lvalue argument to --\n");
    svalue_t *target = sp->u.lvalue;
    svalue_t before, after;
    switch (target->type) {
    case T_NUMBER:
        set_number(&before, target->u.number);
        set_number(target, add(target->u.number, delta));
        after = *target;
        break;
    case T_REAL:
        set_real(&before, target->u.real);
        target->u.real += static_cast<float>(delta);
        after = *target;
        break;
    case T_LVALUE_BYTE: {
        int old = lvalue_byte_value(target);
        set_number(&before, old);
        // The new value is the one store_lvalue_byte returns, so ++ on a byte yields what the
        // store reports.
        set_number(&after, store_lvalue_byte(target, old + delta));
        break;
    }
    default:
        error(up ? "++ of non-numeric argument\n" : "-- of non-numeric argument\n");
    }
    // A value takes the lvalue's own slot, leaving the depth unchanged, while the statement form
    // lowers it by one. run_stack_effect reports exactly these changes, so the two must stay in
    // step.
    switch (what) {
    case yields::nothing:
        sp--;
        break;
    case yields::new_value:
        *sp = after;
        break;
    case yields::old_value:
        *sp = before;
        break;
    }
    release_lvalue_temporaries();
}

} // namespace

void f_inc() {
    step(1, yields::nothing);
}
void f_dec() {
    step(-1, yields::nothing);
}
void f_pre_inc() {
    step(1, yields::new_value);
}
void f_pre_dec() {
    step(-1, yields::new_value);
}
void f_post_inc() {
    step(1, yields::old_value);
}
void f_post_dec() {
    step(-1, yields::old_value);
}
