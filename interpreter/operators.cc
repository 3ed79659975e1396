// The binary and unary operators: arithmetic, bitwise, comparison and
// equality on the two values on top of the stack.
#include "interpreter/operators.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/config.h"
#include "base/errors.h"
#include "values/array.h"
#include "values/buffer.h"
#include "interpreter/bytecode.h"
#include "values/mapping.h"
#include "interpreter/operator_support.h"
#include "interpreter/interpret.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

using namespace ops;

// ==== Shared helpers ====

namespace ops {

// The view borrows the string's own bytes, so it must be used before the value is freed or its
// block is extended.
std::string_view text_of(const svalue_t *s) {
    return {s->u.string, SVALUE_STRLEN(s)};
}

std::string_view format_number(char (&buf)[64], const svalue_t *v) {
    int n = v->type == T_NUMBER ? snprintf(buf, sizeof buf, "%d", v->u.number)
                                : snprintf(buf, sizeof buf, "%f", static_cast<double>(v->u.real));
    // snprintf reports the length the full text needs, so the clamp keeps the view inside buf. The
    // longest float text, the largest negative float under %f, takes 47 characters (sign, 39
    // digits, point, 6 decimals) and fits.
    return {buf, static_cast<size_t>(n < static_cast<int>(sizeof buf) ? n : sizeof buf - 1)};
}

// Runs before any allocation or change to an operand, so a concatenation that is too long leaves
// both values as they were.
static void check_concatenation(size_t a, size_t b) {
    if (a + b > static_cast<size_t>(max_string_length))
        error("Maximum string length exceeded in concatenation.\n");
}

// The value is changed in place only when it holds the sole reference. In x + x both stack slots
// hold the same string, so its count is at least 2 and the copying path is taken; tail therefore
// can't point into a block that is being extended.
void append_to_string(svalue_t *s, std::string_view tail) {
    std::string_view head = text_of(s);
    check_concatenation(head.size(), tail.size());
    size_t len = head.size() + tail.size();
    if (s->subtype == STRING_MALLOC && COUNTED_REF(s->u.string) == 1) {
        // The block may move, so from here on only head.size() is used and the returned pointer is
        // stored back. The old text is already in place; only the tail and the terminator are
        // written.
        char *p = extend_string(const_cast<char *>(s->u.string), len);
        memcpy(p + head.size(), tail.data(), tail.size());
        p[len] = '\0';
        s->u.string = p;
        return;
    }
    char *p = int_new_string(len);
    memcpy(p, head.data(), head.size());
    memcpy(p + head.size(), tail.data(), tail.size());
    p[len] = '\0';
    // Released only after both copies, because head points into the old string.
    free_string_svalue(s);
    s->subtype = STRING_MALLOC;
    s->u.string = p;
}

// The type of dest is written last. An error in the length check thus leaves dest as it was, for
// instance still the number that f_add passes in as its left operand.
void make_concatenation(svalue_t *dest, std::string_view head, std::string_view tail) {
    check_concatenation(head.size(), tail.size());
    size_t len = head.size() + tail.size();
    char *p = int_new_string(len);
    memcpy(p, head.data(), head.size());
    memcpy(p + head.size(), tail.data(), tail.size());
    p[len] = '\0';
    dest->type = T_STRING;
    dest->subtype = STRING_MALLOC;
    dest->u.string = p;
}

buffer_t *concatenate_buffers(const buffer_t *a, const buffer_t *b) {
    // In 64 bits: two large buffers must not wrap into a small request.
    uint64_t n = static_cast<uint64_t>(a->size) + b->size;
    // A negative limit counts as 0; cast directly to 64 unsigned bits it would become huge and let
    // every size through.
    if (n > static_cast<uint64_t>(max_buffer_size < 0 ? 0 : max_buffer_size))
        error("Maximum buffer size exceeded in concatenation.\n");
    buffer_t *r = allocate_buffer(static_cast<int>(n));
    if (n) {
        memcpy(r->item, a->item, a->size);
        memcpy(r->item + a->size, b->item, b->size);
    }
    return r;
}

} // namespace ops

// Cuts toward zero (-2.7 gives -2) and clamps what does not fit, since converting an out-of-range
// float or a NaN is undefined in C++. The upper bound is written as 2^31 because INT32_MAX has no
// exact float; the largest float below it is 2147483520.
int32_t float_to_int(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

// ==== Addition and subtraction ====

namespace {

// The right operand's type alone picks among three spellings that differ in spacing and final
// period. With a string on the right there is one space after "+." and no period; a buffer adds
// the period; a number gives two spaces and the period.
[[noreturn]] void bad_add_types(const svalue_t *l, const svalue_t *r) {
    const char *lt = type_name(l->type), *rt = type_name(r->type);
    if (r->type & (T_REAL | T_STRING | T_ARRAY | T_MAPPING))
        error("Bad type argument to +. Had %s and %s\n", lt, rt);
    if (r->type == T_BUFFER) error("Bad type argument to +. Had %s and %s.\n", lt, rt);
    error("Bad type argument to +.  Had %s and %s.\n", lt, rt);
}

// The result replaces the left operand; the right one is already consumed.
void drop_right() {
    // Only moves the stack pointer. Whatever the right slot owned must have been freed or handed
    // over before; numbers and floats own nothing.
    sp--;
}

} // namespace

// Dispatches on the left type, then on the right. Each supported pair writes its result into the
// left slot and returns; every other pair breaks out to the error at the end with both operands
// still on the stack.
void f_add() {
    svalue_t *l = sp - 1, *r = sp;
    char buf[64];
    switch (l->type) {
    case T_NUMBER:
        if (r->type == T_NUMBER) {
            set_number(l, add(l->u.number, r->u.number));
            return drop_right();
        }
        if (r->type == T_REAL) {
            set_real(l, static_cast<float>(l->u.number) + r->u.real);
            return drop_right();
        }
        if (r->type == T_STRING) {
            // The number's text is written to buf before the call, so the left slot can safely be
            // overwritten with the string: 1 + "a" gives "1a".
            make_concatenation(l, format_number(buf, l), text_of(r));
            free_string_svalue(r);
            return drop_right();
        }
        break;
    case T_REAL:
        if (is_numeric(r)) {
            set_real(l, l->u.real + as_float(r));
            return drop_right();
        }
        if (r->type == T_STRING) {
            make_concatenation(l, format_number(buf, l), text_of(r));
            free_string_svalue(r);
            return drop_right();
        }
        break;
    case T_STRING:
        if (r->type == T_STRING) {
            // When the left slot holds the only reference, the string grows in place instead of
            // being copied whole.
            append_to_string(l, text_of(r));
            free_string_svalue(r);
            return drop_right();
        }
        if (is_numeric(r)) {
            append_to_string(l, format_number(buf, r));
            return drop_right();
        }
        break;
    case T_ARRAY:
        if (r->type == T_ARRAY) {
            // Neither array is freed here: add_array is given both references, and its result
            // takes over the left slot.
            l->u.arr = add_array(l->u.arr, r->u.arr);
            return drop_right();
        }
        break;
    case T_MAPPING:
        if (r->type == T_MAPPING) {
            // Unlike the array case, the operands keep their references through the call, so both
            // are released here once the result exists.
            mapping_t *m = add_mapping(l->u.map, r->u.map);
            free_mapping(l->u.map);
            l->u.map = m;
            free_mapping(r->u.map);
            return drop_right();
        }
        break;
    case T_BUFFER:
        if (r->type == T_BUFFER) {
            // The result is built before either operand is released, so an error for excessive
            // size finds both still intact on the stack.
            buffer_t *b = concatenate_buffers(l->u.buf, r->u.buf);
            free_buffer(l->u.buf);
            l->u.buf = b;
            free_buffer(r->u.buf);
            return drop_right();
        }
        break;
    }
    bad_add_types(l, r);
}

namespace {
// Used by f_subtract only to choose the error message.
bool subtractable(const svalue_t *v) {
    return v->type & (T_NUMBER | T_REAL | T_ARRAY);
}
} // namespace

void f_subtract() {
    svalue_t *l = sp - 1, *r = sp;
    // Two integers are handled before the float case so that they stay exact and wrap; as a float,
    // 16777217 would already have become 16777216.
    if (l->type == T_NUMBER && r->type == T_NUMBER) {
        set_number(l, sub(l->u.number, r->u.number));
        return drop_right();
    }
    if (is_numeric(l) && is_numeric(r)) {
        set_real(l, as_float(l) - as_float(r));
        return drop_right();
    }
    if (l->type == T_ARRAY && r->type == T_ARRAY) {
        l->u.arr = subtract_array(l->u.arr, r->u.arr);
        return drop_right();
    }
    // An array minus a number ends here, as each type is allowed but not the pair. An array minus
    // a string reports the right operand, and a string on the left reports the left one whatever
    // is on the right.
    if (subtractable(l) && subtractable(r)) error("Arguments to - do not have compatible types.\n");
    if (subtractable(l)) error("Bad right type to -.\n");
    error("Bad left type to -.\n");
}

// ==== Multiplication, division, remainder ====

void f_multiply() {
    svalue_t *l = sp - 1, *r = sp;
    // Both operands are checked singly against this mask, so only a mapping paired with a number
    // or float can reach the final error.
    constexpr int ok = T_NUMBER | T_MAPPING | T_REAL;
    if (!(l->type & ok)) bad_argument(l, ok, 1, F_MULTIPLY);
    if (!(r->type & ok)) bad_argument(r, ok, 2, F_MULTIPLY);
    if (l->type == T_NUMBER && r->type == T_NUMBER) {
        set_number(l, mul(l->u.number, r->u.number));
        return drop_right();
    }
    if (is_numeric(l) && is_numeric(r)) {
        set_real(l, as_float(l) * as_float(r));
        return drop_right();
    }
    if (l->type == T_MAPPING && r->type == T_MAPPING) {
        mapping_t *m = compose_mapping(l->u.map, r->u.map, 1);
        free_mapping(l->u.map);
        l->u.map = m;
        free_mapping(r->u.map);
        return drop_right();
    }
    error("Args to * are not compatible.\n");
}

void f_divide() {
    svalue_t *l = sp - 1, *r = sp;
    constexpr int ok = T_NUMBER | T_REAL;
    if (!(l->type & ok)) bad_argument(l, ok, 1, F_DIVIDE);
    if (!(r->type & ok)) bad_argument(r, ok, 2, F_DIVIDE);
    // The right type selects the branch, so the zero test comes before any division. Two integers
    // cut toward zero, -7 / 2 giving -3, while 7.0 / 2 gives 3.5.
    if (r->type == T_NUMBER) {
        if (r->u.number == 0) error("Division by zero\n");
        if (l->type == T_NUMBER)
            set_number(l, idiv(l->u.number, r->u.number));
        else
            set_real(l, l->u.real / static_cast<float>(r->u.number));
        return drop_right();
    }
    // Negative zero compares equal to 0.0 and is caught too. The message depends on the left
    // operand: 1 / 0.0 says "Division by 0.0", 1.0 / 0.0 says "Division by zero".
    if (r->u.real == 0.0f) {
        if (l->type == T_NUMBER) error("Division by 0.0\n");
        error("Division by zero\n");
    }
    set_real(l, as_float(l) / r->u.real);
    drop_right();
}

namespace {

// Both operands must be numbers; argument 1 is checked first.
void need_numbers(int instr) {
    if (sp[-1].type != T_NUMBER) bad_argument(sp - 1, T_NUMBER, 1, instr);
    if (sp->type != T_NUMBER) bad_argument(sp, T_NUMBER, 2, instr);
}

} // namespace

void f_mod() {
    need_numbers(F_MOD);
    // imod special-cases only -1, so zero must be stopped here. The remainder takes the sign of
    // the left operand: -7 % 3 gives -1.
    if (sp->u.number == 0) error("Modulus by zero.\n");
    set_number(sp - 1, imod(sp[-1].u.number, sp->u.number));
    drop_right();
}

// ==== Bitwise operators ====

namespace {

// "&" and "|" take two numbers or two arrays.
void need_numbers_or_arrays(int instr) {
    svalue_t *l = sp - 1, *r = sp;
    // A mixed pair falls through to the number checks: array & number is reported as argument 1,
    // number & array as argument 2.
    if (l->type == T_ARRAY && r->type == T_ARRAY) return;
    if (l->type != T_NUMBER) bad_argument(l, T_NUMBER, 1, instr);
    if (r->type != T_NUMBER) bad_argument(r, T_NUMBER, 2, instr);
}

} // namespace

void f_and() {
    need_numbers_or_arrays(F_AND);
    svalue_t *l = sp - 1, *r = sp;
    // After the check above both operands have the same type, so testing the left one is enough.
    if (l->type == T_ARRAY) {
        // The right array is the one searched: x & y keeps x's items.
        l->u.arr = intersect_array(r->u.arr, l->u.arr);
        return drop_right();
    }
    set_number(l, l->u.number & r->u.number);
    drop_right();
}

void f_or() {
    need_numbers_or_arrays(F_OR);
    svalue_t *l = sp - 1, *r = sp;
    if (l->type == T_ARRAY) {
        l->u.arr = union_array(l->u.arr, r->u.arr);
        return drop_right();
    }
    set_number(l, l->u.number | r->u.number);
    drop_right();
}

void f_xor() {
    need_numbers(F_XOR);
    set_number(sp - 1, sp[-1].u.number ^ sp->u.number);
    drop_right();
}

void f_lsh() {
    need_numbers(F_LSH);
    // The count is masked to 5 bits, so 33 shifts by 1 and -1 shifts by 31.
    set_number(sp - 1, lsh(sp[-1].u.number, sp->u.number));
    drop_right();
}

void f_rsh() {
    need_numbers(F_RSH);
    // The sign bit is copied in from the left: -8 >> 1 gives -4.
    set_number(sp - 1, rsh(sp[-1].u.number, sp->u.number));
    drop_right();
}

// ==== Equality and order ====

bool values_equal(const svalue_t *a, const svalue_t *b) {
    // A number and a float are compared as floats, so 16777217 equals 16777216.0. Any other
    // difference of type means unequal, without an error.
    if (a->type != b->type) {
        if (a->type == T_NUMBER && b->type == T_REAL)
            return static_cast<float>(a->u.number) == b->u.real;
        if (a->type == T_REAL && b->type == T_NUMBER)
            return a->u.real == static_cast<float>(b->u.number);
        return false;
    }
    switch (a->type) {
    case T_NUMBER:
        return a->u.number == b->u.number;
    case T_REAL:
        return a->u.real == b->u.real;
    case T_STRING: {
        // A shared string is equal to itself without reading its text.
        if (a->u.string == b->u.string) return true;
        // Counted strings of different lengths differ without a look at the text.
        if ((a->subtype & b->subtype & STRING_COUNTED) &&
            COUNTED_STRLEN(a->u.string) != COUNTED_STRLEN(b->u.string))
            return false;
        return text_of(a) == text_of(b);
    }
    default:
        // The remaining types compare by identity: two separate arrays with the same items are not
        // equal.
        return a->u.refed == b->u.refed;
    }
}

namespace {

// Frees both operands, so the caller must have finished the comparison and pass only its outcome.
// The left slot then becomes 0 or 1 and the top of the stack.
void leave_truth(bool t) {
    svalue_t *l = sp - 1;
    free_svalue(sp, "comparison");
    free_svalue(l, "comparison");
    set_number(l, t);
    sp = l;
}

// Byte-wise order of two texts, as unsigned characters.
int compare_texts(std::string_view a, std::string_view b) {
    // Only the common length is compared; if that part is equal the shorter text comes first, so
    // "ab" against "abc" gives -1. Callers may rely on the sign alone, as memcmp can return any
    // nonzero value.
    size_t n = a.size() < b.size() ? a.size() : b.size();
    int c = memcmp(a.data(), b.data(), n);
    if (c) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size();
}

// cmp is generic: it receives two integers, two floats, or a text order and 0. For "abc" < "abd"
// the order is negative, and negative < 0 is true. Integer pairs are kept out of the float path so
// that large neighbouring values stay distinct.
template <class Cmp> void ordered(int instr, Cmp cmp) {
    svalue_t *l = sp - 1, *r = sp;
    bool t;
    if (is_numeric(l)) {
        if (!is_numeric(r)) bad_argument(r, T_NUMBER | T_REAL, 2, instr);
        if (l->type == T_NUMBER && r->type == T_NUMBER)
            t = cmp(l->u.number, r->u.number);
        else
            t = cmp(as_float(l), as_float(r));
    } else if (l->type == T_STRING) {
        if (r->type != T_STRING) bad_argument(r, T_STRING, 2, instr);
        t = cmp(compare_texts(text_of(l), text_of(r)), 0);
    } else {
        // This path relies on bad_argument not returning, since t has no value here.
        bad_argument(l, T_NUMBER | T_STRING | T_REAL, 1, instr);
    }
    leave_truth(t);
}

} // namespace

void f_eq() {
    leave_truth(values_equal(sp - 1, sp));
}
void f_ne() {
    leave_truth(!values_equal(sp - 1, sp));
}
void f_lt() {
    ordered(F_LT, [](auto a, auto b) { return a < b; });
}
void f_le() {
    ordered(F_LE, [](auto a, auto b) { return a <= b; });
}
void f_gt() {
    ordered(F_GT, [](auto a, auto b) { return a > b; });
}
void f_ge() {
    ordered(F_GE, [](auto a, auto b) { return a >= b; });
}

// ==== Unary operators ====

void f_not() {
    // Only the integer 0 gives 1; 0.0 and an empty string give 0. The test is taken before the
    // value is freed and its slot overwritten.
    bool t = sp->type == T_NUMBER && sp->u.number == 0;
    free_svalue(sp, "f_not");
    set_number(sp, t);
}

void f_negate() {
    // Negation wraps, so -2147483648 stays itself.
    if (sp->type == T_NUMBER)
        set_number(sp, neg(sp->u.number));
    else if (sp->type == T_REAL)
        sp->u.real = -sp->u.real;
    else
        error("Bad argument to unary minus\n");
}

void f_compl() {
    if (sp->type != T_NUMBER) error("Bad argument to ~\n");
    // The result replaces the operand in place and the stack height stays the same: ~5 gives -6.
    set_number(sp, ~sp->u.number);
}
