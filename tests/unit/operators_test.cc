// The operators on every kind of operand: results, wrapping, and the exact
// error texts, with every operand released.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <string>

#include "interpreter/operators.h"
#include "operator_fixture.h"

using namespace optest;

namespace {

using op_fn = void (*)();

// Maps the spelling used in the tables to the function under test. The map is built on first use,
// and a spelling it lacks makes at() throw instead of being skipped.
const std::map<std::string, op_fn> &binary_ops() {
    static const std::map<std::string, op_fn> ops = {
        {"+", f_add},  {"-", f_subtract}, {"*", f_multiply}, {"/", f_divide},
        {"%", f_mod},  {"&", f_and},      {"|", f_or},       {"^", f_xor},
        {"<<", f_lsh}, {">>", f_rsh},     {"==", f_eq},      {"!=", f_ne},
        {"<", f_lt},   {"<=", f_le},      {">", f_gt},       {">=", f_ge},
    };
    return ops;
}

struct binary_case {
    // The operands are texts for make(). The expected text is either a value in the notation of
    // render() or an error message.
    const char *op, *left, *right, *expected;
};

class Operators : public OperatorTest {};

// Runs a binary operator on two fresh operands and checks what it leaves.
// On an error the operands stay on the stack, owned as before, and the
// fixture's release must balance.
void check_binary(const binary_case &c) {
    SCOPED_TRACE(std::string(c.left) + " " + c.op + " " + c.right);
    // The stack height before the operands, against which both the result check and the clean-up
    // are measured.
    svalue_t *base = sp;
    push_spec(c.left);
    push_spec(c.right);
    std::string got = outcome(binary_ops().at(c.op));
    expect_outcome(c.expected, got);
    // A newline marks an error: the messages expected in these tables contain one, while rendered
    // results do not. The height is checked only for results, since after an error the operands
    // are still there.
    if (got.find('\n') == std::string::npos) {
        EXPECT_EQ(sp, base + 1) << "a result replaces both operands";
    }
    // Pops one slot after a result and both operands after an error, so the next case starts from
    // the same height.
    while (sp > base)
        pop_stack();
}

// Integers are 32 bits wide and wrap: 2147483647 + 1 gives -2147483648, and 65536 * 65536 is 2^32,
// which leaves 0. Dividing -2147483648 by -1 has no 32-bit result and is undefined for a plain C++
// int, so the operators must handle it apart; the quotient wraps to itself and the remainder is 0.
// Division truncates towards zero (-7 / 2 is -3) and a remainder takes the sign of the left
// operand. One float operand makes the result a float.
TEST_F(Operators, Arithmetic) {
    const binary_case cases[] = {
        {"+", "1", "2", "3"},
        {"+", "2147483647", "1", "-2147483648"},
        {"+", "1", "1.5", "f:2.5"},
        {"+", "1.5", "1", "f:2.5"},
        {"+", "0.25", "0.5", "f:0.75"},
        {"-", "5", "7", "-2"},
        {"-", "-2147483648", "1", "2147483647"},
        {"-", "1", "0.5", "f:0.5"},
        {"-", "0.5", "1.5", "f:-1"},
        {"*", "65536", "65536", "0"},
        {"*", "-2147483648", "-1", "-2147483648"},
        {"*", "3", "1.5", "f:4.5"},
        {"/", "7", "2", "3"},
        {"/", "-7", "2", "-3"},
        {"/", "-2147483648", "-1", "-2147483648"},
        {"/", "7", "2.0", "f:3.5"},
        {"/", "7.0", "2", "f:3.5"},
        {"%", "-7", "2", "-1"},
        {"%", "7", "-2", "1"},
        {"%", "-2147483648", "-1", "0"},
    };
    for (const auto &c : cases)
        check_binary(c);
}

// A number joined to a string is written in decimal, a float with six places, so 'x' + 1.5 ends in
// 1.500000. When two mappings share a key the right one wins: key 1 ends with 5. Array subtraction
// removes every occurrence, here both 2s. Multiplying mappings chains them: 1 leads to 2 and 2 to
// 'x', giving 1:'x', while 3 leads to 4, which the right mapping lacks, so that pair is dropped.
TEST_F(Operators, AdditionOfStringsArraysMappingsBuffers) {
    const binary_case cases[] = {
        {"+", "'ab'", "'cd'", "'abcd'"},
        {"+", "c'ab'", "h'cd'", "'abcd'"},
        {"+", "'ab'", "1", "'ab1'"},
        {"+", "1", "'ab'", "'1ab'"},
        {"+", "'x'", "-2147483648", "'x-2147483648'"},
        {"+", "'x'", "1.5", "'x1.500000'"},
        {"+", "1.5", "'x'", "'1.500000x'"},
        {"+", "({1})", "({2,3})", "({1,2,3})"},
        {"+", "({})", "({'a'})", "({'a'})"},
        {"+", "([1:2])", "([3:4,1:5])", "([1:5,3:4])"},
        {"+", "buf(1,2)", "buf(3)", "buf(1,2,3)"},
        {"+", "buf()", "buf()", "buf()"},
        {"-", "({1,2,2,3})", "({2})", "({1,3})"},
        {"*", "([1:2,3:4])", "([2:'x'])", "([1:'x'])"},
    };
    for (const auto &c : cases)
        check_binary(c);
}

// The messages are compared to the letter, so the double spaces and the full stops that differ
// between similar texts are part of what is pinned. Division by zero has different wording by
// operand: 1 / 0.0 says "0.0", but 1.0 / 0.0 says "zero". Negative zero counts as zero. For 'a' -
// 'a' both sides are wrong and the left one is named.
TEST_F(Operators, ArithmeticErrors) {
    const binary_case cases[] = {
        // "+": the right operand's type picks one of three texts.
        {"+", "1", "({1})", "Bad type argument to +. Had int and array\n"},
        {"+", "ob", "'a'", "Bad type argument to +. Had object and string\n"},
        {"+", "({})", "([])", "Bad type argument to +. Had array and mapping\n"},
        {"+", "ob", "1.5", "Bad type argument to +. Had object and float\n"},
        {"+", "1", "buf(1)", "Bad type argument to +. Had int and buffer.\n"},
        {"+", "({1})", "1", "Bad type argument to +.  Had array and int.\n"},
        {"+", "'a'", "ob", "Bad type argument to +.  Had string and object.\n"},
        {"+", "buf()", "({})", "Bad type argument to +. Had buffer and array\n"},
        {"-", "({1})", "1", "Arguments to - do not have compatible types.\n"},
        {"-", "1.5", "({1})", "Arguments to - do not have compatible types.\n"},
        {"-", "1", "'a'", "Bad right type to -.\n"},
        {"-", "'a'", "1", "Bad left type to -.\n"},
        {"-", "'a'", "'a'", "Bad left type to -.\n"},
        {"*", "'a'", "1", "Bad argument 1 to *\nExpected: int or mapping or float Got: "},
        {"*", "1", "'a'", "Bad argument 2 to *\nExpected: int or mapping or float Got: "},
        {"*", "1", "([])", "Args to * are not compatible.\n"},
        {"*", "([])", "1.5", "Args to * are not compatible.\n"},
        {"/", "'a'", "1", "Bad argument 1 to /\nExpected: int or float Got: "},
        {"/", "1", "({})", "Bad argument 2 to /\nExpected: int or float Got: "},
        {"/", "1", "0", "Division by zero\n"},
        {"/", "1.0", "0", "Division by zero\n"},
        {"/", "1", "0.0", "Division by 0.0\n"},
        {"/", "1", "-0.0", "Division by 0.0\n"},
        {"/", "1.0", "0.0", "Division by zero\n"},
        {"%", "1", "0", "Modulus by zero.\n"},
        {"%", "1.0", "1", "Bad argument 1 to %\nExpected: int Got: "},
        {"%", "1", "1.0", "Bad argument 2 to %\nExpected: int Got: "},
    };
    for (const auto &c : cases)
        check_binary(c);
}

// A count of 33 shifts by 1, and -1 modulo 32 is 31, so 1 << -1 sets the sign bit. Right shifts
// copy the sign: -8 >> 1 is -4, and -1 stays -1 at any count. The union of arrays keeps all of the
// left operand and appends the items of the right one that the left lacks, repetitions included:
// 3, 2, 3 adds two 3s to 1, 1, 2.
TEST_F(Operators, Bitwise) {
    const binary_case cases[] = {
        {"&", "12", "10", "8"},
        {"|", "12", "3", "15"},
        {"^", "12", "10", "6"},
        // x & y keeps x's items (with x's repetitions) that occur in y.
        {"&", "({1,2,2})", "({2})", "({2,2})"},
        {"&", "({2})", "({1,2,2})", "({2})"},
        {"|", "({1,1,2})", "({3,2,3})", "({1,1,2,3,3})"},
        // Shift counts are taken modulo 32.
        {"<<", "1", "33", "2"},
        {"<<", "1", "31", "-2147483648"},
        {"<<", "1", "-1", "-2147483648"},
        {"<<", "-1", "32", "-1"},
        {">>", "-8", "1", "-4"},
        {">>", "-1", "63", "-1"},
        {">>", "8", "32", "8"},
        {">>", "-2147483648", "31", "-1"},
        {"&", "1", "({1})", "Bad argument 2 to &\nExpected: int Got: "},
        {"&", "({1})", "1", "Bad argument 1 to &\nExpected: int Got: "},
        {"|", "'a'", "'b'", "Bad argument 1 to |\nExpected: int Got: "},
        {"^", "1", "1.0", "Bad argument 2 to ^\nExpected: int Got: "},
        {"<<", "({})", "1", "Bad argument 1 to <<\nExpected: int Got: "},
        {">>", "1", "'a'", "Bad argument 2 to >>\nExpected: int Got: "},
    };
    for (const auto &c : cases)
        check_binary(c);
}

// Equality of unlike types is 0 and not an error, whereas the ordering operators raise one.
// Strings compare by content whatever their kind of storage; arrays, mappings and buffers compare
// by block, so two equal-looking fresh ones differ. 16777217 is 2^24 + 1, which a float cannot
// hold; it rounds to 16777216 and so compares equal. In the ordering errors the left operand
// decides what the right may be: a string needs a string, a number needs a number.
TEST_F(Operators, EqualityAndOrder) {
    const binary_case cases[] = {
        {"==", "1", "1.0", "1"},
        {"==", "'1'", "1", "0"},
        {"==", "u0", "0", "1"},
        {"==", "'ab'", "c'ab'", "1"},
        {"==", "h'ab'", "'ab'", "1"},
        {"==", "'ab'", "'abc'", "0"},
        {"==", "'ab'", "'ac'", "0"},
        {"==", "({1})", "({1})", "0"},
        {"==", "([])", "([])", "0"},
        {"==", "buf(1)", "buf(1)", "0"},
        {"==", "ob", "ob", "1"},
        {"==", "nan", "nan", "0"},
        {"==", "0.0", "-0.0", "1"},
        {"==", "16777217", "16777216.0", "1"}, // the integer is converted to float
        {"!=", "1", "2", "1"},
        {"!=", "'a'", "'a'", "0"},
        {"!=", "0", "({})", "1"},
        {"<", "1", "2", "1"},
        {"<", "2", "1.5", "0"},
        {"<", "-2147483648", "2147483647", "1"},
        {"<", "'a'", "'b'", "1"},
        {"<", "'ab'", "'a'", "0"},
        {"<", "'a'", "'ab'", "1"},
        {"<", "'\xe9'", "'a'", "0"}, // bytes compare unsigned
        {"<", "nan", "1", "0"},
        {"<=", "2", "2", "1"},
        {"<=", "'b'", "'a'", "0"},
        {">", "2.5", "2", "1"},
        {">", "'b'", "h'a'", "1"},
        {">=", "1", "1.0", "1"},
        {">=", "'a'", "'b'", "0"},
        {"<", "ob", "1", "Bad argument 1 to <\nExpected: int or string or float Got: "},
        {"<=", "({})", "({})", "Bad argument 1 to <=\nExpected: int or string or float Got: "},
        {">", "1", "'a'", "Bad argument 2 to >\nExpected: int or float Got: "},
        {">=", "1.5", "ob", "Bad argument 2 to >=\nExpected: int or float Got: "},
        {"<", "'a'", "1", "Bad argument 2 to <\nExpected: string Got: "},
    };
    for (const auto &c : cases)
        check_binary(c);
}

// The counterpart of the rows above in which two fresh containers differ: here both operands are
// references to one block.
TEST_F(Operators, SameBlockIsEqual) {
    for (const char *spec : {"({1})", "([1:2])", "buf(1)"}) {
        SCOPED_TRACE(spec);
        push_spec(spec);
        // Adds a second reference to the value just pushed. The comparison must release both,
        // which the counters in TearDown() confirm.
        push_svalue(sp);
        f_eq();
        EXPECT_EQ(render(sp), "1");
        pop_stack();
    }
}

// Only the integer zero, defined or not, is false to "!"; 0.0 and an empty array count as true.
// Negating -2147483648 wraps back to itself, as 2147483648 does not fit in 32 bits.
TEST_F(Operators, Unary) {
    struct unary_case {
        op_fn op;
        const char *name, *operand, *expected;
    } cases[] = {
        {f_not, "!", "0", "1"},
        {f_not, "!", "u0", "1"},
        {f_not, "!", "7", "0"},
        {f_not, "!", "'x'", "0"},
        {f_not, "!", "c''", "0"},
        {f_not, "!", "({})", "0"},
        {f_not, "!", "0.0", "0"},
        {f_negate, "-", "5", "-5"},
        {f_negate, "-", "-2147483648", "-2147483648"},
        {f_negate, "-", "1.5", "f:-1.5"},
        {f_negate, "-", "'a'", "Bad argument to unary minus\n"},
        {f_compl, "~", "0", "-1"},
        {f_compl, "~", "-2147483648", "2147483647"},
        {f_compl, "~", "1.0", "Bad argument to ~\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + c.operand);
        push_spec(c.operand);
        expect_outcome(c.expected, outcome(c.op));
        // One pop serves both outcomes: a result takes the operand's slot, and after an error the
        // operand is still in it.
        pop_stack();
    }
}

TEST_F(Operators, NumberResultsAreDefined) {
    // The undefined zero as an operand gives an ordinary number.
    push_spec("u0");
    // The left operand is the undefined one; if its slot were reused for the sum without clearing
    // the subtype, the result would still read as undefined.
    push_spec("0");
    f_add();
    EXPECT_EQ(sp->subtype, 0);
    pop_stack();
}

// The limit is inclusive: four characters pass and five fail. Numbers count by their written
// length, so 'abc' and 10 make 3 + 2 = 5, and 'a' with 1.5 makes 1 + 8 = 9. Setting the limit here
// affects this test alone, because SetUp() sets it anew for each one.
TEST_F(Operators, ConcatenationLimit) {
    max_string_length = 4;
    const binary_case cases[] = {
        {"+", "'ab'", "'cd'", "'abcd'"},
        {"+", "'ab'", "'cde'", "Maximum string length exceeded in concatenation.\n"},
        {"+", "'abc'", "10", "Maximum string length exceeded in concatenation.\n"},
        {"+", "10", "'abc'", "Maximum string length exceeded in concatenation.\n"},
        {"+", "'a'", "1.5", "Maximum string length exceeded in concatenation.\n"},
    };
    for (const auto &c : cases)
        check_binary(c);
}

// The same inclusive limit for buffers: 2 + 2 bytes fit in 4, 2 + 3 do not.
TEST_F(Operators, BufferConcatenationLimit) {
    max_buffer_size = 4;
    const binary_case cases[] = {
        {"+", "buf(1,2)", "buf(3,4)", "buf(1,2,3,4)"},
        {"+", "buf(1,2)", "buf(3,4,5)", "Maximum buffer size exceeded in concatenation.\n"},
    };
    for (const auto &c : cases)
        check_binary(c);
}

TEST_F(Operators, ConcatenationGrowsAPrivateStringInPlace) {
    // A malloced left operand with one reference is extended; another holder
    // of a shared left operand keeps its text.
    push_spec("'ab'");
    push_spec("'cd'");
    f_add();
    // The result has exactly one holder, the stack slot. A larger count would mean that the
    // addition kept a reference to its operand.
    EXPECT_EQ(COUNTED_REF(sp->u.string), 1u);
    EXPECT_EQ(render(sp), "'abcd'");

    svalue_t other;
    // The variable is uninitialised, so the form that does not release an old value is needed.
    // From here the text has two holders, and the next addition may no longer write into it.
    assign_svalue_no_free(&other, sp);
    push_spec("'ef'");
    f_add();
    EXPECT_EQ(render(sp), "'abcdef'");
    EXPECT_EQ(render(&other), "'abcd'");
    // TearDown() knows nothing of this local, so its reference is released by hand.
    free_svalue(&other, "test");
    pop_stack();
}

TEST_F(Operators, ConcatenationLeavesAPermanentStringAlone) {
    push_spec("'ab'");
    // Kept to compare both the address and the contents after the addition: the result must be a
    // new block and the old text must be unchanged.
    const char *text = sp->u.string;
    COUNTED_REF(text) = 0; // permanent: any number of holders share it
    // A count of 0 is not 1, so the test for a sole holder must not treat this string as free to
    // extend.
    push_spec("'cd'");
    f_add();
    EXPECT_NE(sp->u.string, text);
    EXPECT_EQ(render(sp), "'abcd'");
    EXPECT_STREQ(text, "ab");
    pop_stack();
    // Make it freeable again so that the test leaks nothing.
    COUNTED_REF(text) = 1;
    // The counters are raised by one string and its 3 bytes, two letters and the terminating NUL,
    // to match what the release below takes off again. Without this the string count in TearDown()
    // would not balance.
    allocd_strings++;
    allocd_bytes += 3;
    // Built by hand to own the single reference set above, so that freeing it returns the block.
    svalue_t v = {T_STRING, STRING_MALLOC, 0, {.string = text}};
    free_svalue(&v, "test");
}

// ==== Indexing and ranges ====

struct index_case {
    const char *container, *index;
    // True runs the x[<n] form, which counts from the end with 1 as the last item.
    bool from_end;
    const char *expected;
};

// For a string, the index equal to its length is allowed and gives 0: 'abc'[3] and 'abc'[<0] are
// both 0, and 4 is an error. Arrays and buffers have no such extra position, so index 0 from the
// end fails. Characters come back unsigned, hence 233. A missing key in a mapping gives the
// undefined zero and not an error, and a mapping cannot be indexed from the end. A container that
// is itself 0 has its own message, apart from the one for other numbers.
TEST_F(Operators, Indexing) {
    const index_case cases[] = {
        {"'abc'", "1", false, "98"},
        {"'abc'", "3", false, "0"},
        {"'abc'", "4", false, "String index out of bounds.\n"},
        {"'abc'", "-1", false, "String index out of bounds.\n"},
        {"'abc'", "'x'", false, "String indexes must be integers.\n"},
        {"'\xe9'", "0", false, "233"},
        {"'abc'", "1", true, "99"},
        {"'abc'", "0", true, "0"},
        {"'abc'", "3", true, "97"},
        {"'abc'", "4", true, "String index out of bounds.\n"},
        {"'abc'", "1.0", true, "Indexing a string with an illegal type.\n"},
        {"({1,2,3})", "0", false, "1"},
        {"({1,'b',3})", "1", false, "'b'"},
        {"({1,2,3})", "3", false, "Array index out of bounds.\n"},
        {"({1,2,3})", "-1", false, "Array index must be positive or zero.\n"},
        {"({1,2,3})", "1.0", false, "Array indexes must be integers.\n"},
        {"({1,2,3})", "1", true, "3"},
        {"({1,2,3})", "3", true, "1"},
        {"({1,2,3})", "0", true, "Array index out of bounds.\n"},
        {"({1,2,3})", "4", true, "Array index out of bounds.\n"},
        {"({1,2,3})", "'x'", true, "Indexing an array with an illegal type\n"},
        {"buf(1,2,3,4)", "3", false, "4"},
        {"buf(1,2,3,4)", "4", false, "Buffer index out of bounds.\n"},
        {"buf(1,2,3,4)", "'x'", false, "Buffer indexes must be integers.\n"},
        {"buf(1,2,3,4)", "4", true, "1"},
        {"buf(1,2,3,4)", "0", true, "Buffer index out of bounds.\n"},
        {"buf(1,2,3,4)", "'x'", true, "Indexing a buffer with an illegal type.\n"},
        {"([1:2,'k':'v'])", "1", false, "2"},
        {"([1:2,'k':'v'])", "'k'", false, "'v'"},
        {"([1:2,'k':'v'])", "5", false, "u0"},
        {"([1:2])", "1", true, "Cannot index value of type 'mapping'.\n"},
        {"0", "0", false, "Value being indexed is zero.\n"},
        {"u0", "0", true, "Value being indexed is zero.\n"},
        {"1", "0", false, "Cannot index value of type 'int'.\n"},
        {"1.5", "0", false, "Cannot index value of type 'float'.\n"},
        {"ob", "0", false, "Cannot index value of type 'object'.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.container) + (c.from_end ? "[<" : "[") + c.index + "]");
        svalue_t *base = sp;
        // The operators expect the container on top, so the index is pushed first, the reverse of
        // the order in the source expression.
        push_spec(c.index);
        push_spec(c.container);
        expect_outcome(c.expected, outcome(c.from_end ? f_rindex : f_index));
        while (sp > base)
            pop_stack();
    }
}

TEST_F(Operators, IndexingReplacesADestructedObject) {
    // The index, below the array on the stack: element 0 is the object.
    push_number(0);
    push_spec("({ob,1})");
    array_t *a = sp->u.arr;
    a->ref++; // a second holder, to look at the array afterwards
    // Raised only after the array is built, because parsing "ob" clears the flags again.
    test_object()->flags |= O_DESTRUCTED;
    f_index();
    // The object is shared by all tests, so the flag is taken off at once, before any expectation
    // is looked at.
    test_object()->flags &= ~O_DESTRUCTED;
    EXPECT_EQ(render(sp), "u0");
    // Reading the element must also overwrite it inside the array, not just hand out a zero, so
    // that the array lets go of the destructed object.
    EXPECT_EQ(a->item[0].type, T_NUMBER);
    EXPECT_EQ(a->item[0].subtype, NUMBER_UNDEFINED);
    pop_stack();
    // Gives back the extra reference taken above; the operator released only the one on the stack.
    free_array(a);
}

struct range_case {
    const char *container, *from, *to; // to null: x[from..]
    // Which bounds count from the end. With two bounds, 0x10 applies to the start and 0x01 to the
    // end; for the open form x[from..], 1 applies to the start.
    int code;
    const char *expected;
};

void check_range(const range_case &c) {
    SCOPED_TRACE(std::string(c.container) + "[" + c.from + ".." + (c.to ? c.to : "") + "] code " +
                 std::to_string(c.code));
    svalue_t *base = sp;
    push_spec(c.from);
    // The open form takes one bound fewer, so nothing may be pushed in its place. As with
    // indexing, the container goes on top.
    if (c.to) push_spec(c.to);
    push_spec(c.container);
    // The missing end bound chooses the operator, which must agree with the number of values
    // pushed above.
    std::string got = outcome([&] { c.to ? f_range(c.code) : f_extract_range(c.code); });
    expect_outcome(c.expected, got);
    if (got.find('\n') == std::string::npos) {
        EXPECT_EQ(sp, base + 1) << "the result replaces all";
    }
    while (sp > base)
        pop_stack();
}

// Bounds outside the value are clipped and are not errors: -5 to 1 gives the first two items, an
// end of 100 stops at the last one, and a start past the end gives an empty result. From the end,
// 'hello'[<3..<2] means positions 5 - 3 = 2 to 5 - 2 = 3, which is 'll'. The extreme bounds are
// there because 5 - (-2147483648) does not fit in 32 bits; the start must come out past the end
// and not wrap to a negative position.
TEST_F(Operators, Ranges) {
    constexpr int NN = 0x00, RN = 0x10, RR = 0x11, NR = 0x01;
    const range_case cases[] = {
        {"'hello'", "1", "2", NN, "'el'"},
        {"'hello'", "3", "1", NN, "''"},
        {"'hello'", "-5", "1", NN, "'he'"},
        {"'hello'", "1", "100", NN, "'ello'"},
        {"'hello'", "5", "9", NN, "''"},
        {"'hello'", "3", "3", RN, "'ll'"},
        {"'hello'", "3", "2", RR, "'ll'"},
        {"'hello'", "0", "1", NR, "'hello'"},
        {"'hello'", "-2147483648", "2147483647", RR, "''"},
        {"'hello'", "2", nullptr, 1, "'lo'"},
        {"'hello'", "10", nullptr, 0, "''"},
        {"'hello'", "-3", nullptr, 0, "'hello'"},
        {"({1,2,3,4,5})", "1", "2", NN, "({2,3})"},
        {"({1,2,3,4,5})", "3", "1", NN, "({})"},
        {"({1,2,3,4,5})", "-5", "1", NN, "({1,2})"},
        {"({1,2,3,4,5})", "1", "1000", NN, "({2,3,4,5})"},
        {"({1,2,3,4,5})", "2", "4", RN, "({4,5})"},
        {"({1,2,3,4,5})", "-2147483648", "2147483647", NN, "({1,2,3,4,5})"},
        {"({1,2,3,4,5})", "-2147483648", "-2147483648", RR, "({})"},
        {"({1,2,3,4,5})", "3", nullptr, 0, "({4,5})"},
        {"({1,2,3,4,5})", "1", nullptr, 1, "({5})"},
        {"({1,2,3,4,5})", "9", nullptr, 0, "({})"},
        {"buf(1,2,3,4,5)", "1", "2", NN, "buf(2,3)"},
        {"buf(1,2,3,4,5)", "3", "1", NN, "buf()"},
        {"buf(1,2,3,4,5)", "-9", "99", NN, "buf(1,2,3,4,5)"},
        {"buf(1,2,3,4,5)", "2", "1", RR, "buf(4,5)"},
        {"buf(1,2,3,4,5)", "2", nullptr, 0, "buf(3,4,5)"},
        {"buf(1,2,3,4,5)", "2", nullptr, 1, "buf(4,5)"},
        {"buf(1,2,3,4,5)", "9", nullptr, 0, "buf()"},
        {"buf(1,2,3,4,5)", "-2", nullptr, 0, "buf(1,2,3,4,5)"},
        {"'x'", "'a'", "1", NN, "Start of range [ .. ] interval must be a number.\n"},
        {"'x'", "0", "'a'", NN, "End of range [ .. ] interval must be a number.\n"},
        {"'x'", "1.0", nullptr, 0, "Start of range [ .. ] interval must be a number.\n"},
        {"5", "0", "1", NN, "Cannot index type 'int' using [ .. ] operator.\n"},
        {"([])", "0", "1", RN, "Cannot index type 'mapping' using [ .. ] operator.\n"},
        {"([])", "0", nullptr, 0, "Bad argument to [ .. ] range operator.\n"},
    };
    for (const auto &c : cases)
        check_range(c);
}

// Unlike concatenation, a range that is too long for the limit is shortened without an error: five
// characters from 0 become 'hel', and four from 1 become 'ell'.
TEST_F(Operators, SubstringIsCutAtTheStringLimit) {
    max_string_length = 3;
    check_range({"'hello'", "0", "4", 0, "'hel'"});
    check_range({"'hello'", "1", nullptr, 0, "'ell'"});
}

// ==== Compound assignments ====

struct compound_case {
    // The value is what the expression leaves on the stack and after is what the variable then
    // holds; the two can differ in type. In rows that expect an error, after is not looked at.
    const char *op, *target, *right, *value, *after;
};

// The addition takes an argument saying whether its result is unused; 0 keeps the value on the
// stack like the other operators do. The lambda captures nothing, so it converts to the plain
// function pointer the map stores.
const std::map<std::string, op_fn> &compound_ops() {
    static const std::map<std::string, op_fn> ops = {
        {"+=", [] { f_add_eq(0); }},
        {"-=", f_sub_eq},
        {"*=", f_mult_eq},
        {"/=", f_div_eq},
        {"%=", f_mod_eq},
        {"&=", f_and_eq},
        {"|=", f_or_eq},
        {"^=", f_xor_eq},
        {"<<=", f_lsh_eq},
        {">>=", f_rsh_eq},
    };
    return ops;
}

class CompoundAssignments : public OperatorTest {
  protected:
    // target op= right through an lvalue of variable 0: the expression's value
    // (or error) and the variable afterwards (unchanged after an error).
    void check(const compound_case &c) {
        SCOPED_TRACE(std::string(c.target) + " " + c.op + " " + c.right);
        set_var(0, c.target);
        // Rendered before the operator runs, because the variable may be changed in place and
        // could not be compared with itself later.
        std::string before = render(&vars[0]);
        svalue_t *base = sp;
        // The right operand lies below the lvalue, which the operators expect on top.
        push_spec(c.right);
        push_var_lvalue(0);
        std::string got = outcome(compound_ops().at(c.op));
        expect_outcome(c.value, got);
        bool failed = got.find('\n') != std::string::npos;
        if (!failed) {
            EXPECT_EQ(sp, base + 1);
        }
        // After an error the variable must be as it was: an operator has to check types, divisors
        // and limits before it writes to its target.
        EXPECT_EQ(render(&vars[0]), failed ? before : c.after);
        while (sp > base)
            pop_stack();
    }
};

// The target keeps its type, so a float result is truncated into an integer variable. The value
// left differs by operator: 1 += 1.5 stores 2 and leaves the integer 2, while 3 -= 0.5 stores 2
// and leaves the float 2. Results outside the integer range saturate when they come from a float,
// yet wrap when both operands are integers: 1 += 2147483648.0 gives 2147483647, but 2147483647 +=
// 1 gives -2147483648. NaN is stored as 0.
TEST_F(CompoundAssignments, Numbers) {
    const compound_case cases[] = {
        {"+=", "1", "2", "3", "3"},
        {"+=", "2147483647", "1", "-2147483648", "-2147483648"},
        {"+=", "1", "1.5", "2", "2"}, // the target stays an int, and so does the value
        {"+=", "1", "2147483648.0", "2147483647", "2147483647"},
        {"+=", "1", "-inf", "-2147483648", "-2147483648"},
        {"+=", "0", "nan", "0", "0"},
        {"+=", "1.5", "1", "f:2.5", "f:2.5"},
        {"+=", "1.5", "0.25", "f:1.75", "f:1.75"},
        {"+=", "u0", "0", "0", "0"},
        {"-=", "5", "7", "-2", "-2"},
        {"-=", "3", "0.5", "f:2", "2"}, // the value is the truncated int as a float
        {"-=", "1.5", "1", "f:0.5", "f:0.5"},
        {"*=", "3", "4", "12", "12"},
        {"*=", "2", "1.5", "f:3", "3"},
        {"*=", "1.5", "2", "f:3", "f:3"},
        {"*=", "65536", "65536", "0", "0"},
        {"/=", "7", "2", "3", "3"},
        {"/=", "7", "2.0", "f:3", "3"},
        {"/=", "7.0", "2", "f:3.5", "f:3.5"},
        {"/=", "7.0", "2.0", "f:3.5", "f:3.5"},
        {"/=", "-2147483648", "-1", "-2147483648", "-2147483648"},
        {"%=", "-7", "2", "-1", "-1"},
        {"%=", "-2147483648", "-1", "0", "0"},
        {"&=", "12", "10", "8", "8"},
        {"|=", "12", "3", "15", "15"},
        {"^=", "12", "10", "6", "6"},
        {"<<=", "1", "33", "2", "2"},
        {">>=", "-8", "1", "-4", "-4"},
        {">>=", "-8", "33", "-4", "-4"},
    };
    for (const auto &c : cases)
        check(c);
}

// The value and the variable must agree here, each with its own reference to the result. The two
// "&=" rows mirror those of "&" but give other repetitions: ({2}) &= ({1,2,2}) is ({2,2}), where
// the plain operator gives ({2}). A caller cannot replace x &= y by x = x & y without changing
// results.
TEST_F(CompoundAssignments, Containers) {
    const compound_case cases[] = {
        {"+=", "'ab'", "'cd'", "'abcd'", "'abcd'"},
        {"+=", "h'ab'", "c'cd'", "'abcd'", "'abcd'"},
        {"+=", "'ab'", "1", "'ab1'", "'ab1'"},
        {"+=", "'ab'", "1.5", "'ab1.500000'", "'ab1.500000'"},
        {"+=", "({1})", "({2})", "({1,2})", "({1,2})"},
        {"+=", "([1:2])", "([3:4,1:5])", "([1:5,3:4])", "([1:5,3:4])"},
        {"+=", "buf(1)", "buf(2)", "buf(1,2)", "buf(1,2)"},
        {"-=", "({1,2,2,3})", "({2})", "({1,3})", "({1,3})"},
        {"*=", "([1:2,3:4])", "([2:5])", "([1:5])", "([1:5])"},
        // x &= y keeps the items of y that occur in x.
        {"&=", "({1,2,2})", "({2})", "({2})", "({2})"},
        {"&=", "({2})", "({1,2,2})", "({2,2})", "({2,2})"},
        {"|=", "({1,1,2})", "({3,2,3})", "({1,1,2,3,3})", "({1,1,2,3,3})"},
    };
    for (const auto &c : cases)
        check(c);
}

// The wording differs from that of the plain operators and is pinned separately. In the division
// messages the two letters after the 0 stand for the target and the divisor, n for an integer and
// r for a float: 1.0 /= 0 ends in "rn" and 1 /= -0.0 in "nr".
TEST_F(CompoundAssignments, Errors) {
    // Given once because an integer and a float target share the text.
    const char *not_number =
        "Left hand side of += is a number (or zero); right side is not a number.\n";
    const compound_case cases[] = {
        {"+=", "1", "'a'", not_number, ""},
        {"+=", "1.5", "({})", not_number, ""},
        {"+=", "'a'", "({})", "Bad argument 2 to +=\nExpected: int or string or float Got: ", ""},
        {"+=", "({})", "1", "Bad argument 2 to +=\nExpected: array Got: ", ""},
        {"+=", "([])", "({})", "Bad argument 2 to +=\nExpected: mapping Got: ", ""},
        {"+=", "buf()", "'a'", "Bad argument 2 to +=\nExpected: buffer Got: ", ""},
        {"+=", "ob", "1", "Bad Argument 1 to +=()\n", ""},
        {"-=", "1", "'a'", "Bad right type to -=\n", ""},
        {"-=", "'a'", "1", "Bad left type to -=\n", ""},
        {"-=", "ob", "({})", "Bad left type to -=\n", ""},
        {"-=", "1", "({1})", "Arguments to -= do not match in type.\n", ""},
        {"-=", "({1})", "1.5", "Arguments to -= do not match in type.\n", ""},
        {"*=", "'a'", "1", "Bad left type to *=\n", ""},
        {"*=", "1", "([])", "Bad left type to *=\n", ""},
        {"*=", "1", "'a'", "Bad right type to *=\n", ""},
        {"*=", "([])", "({})", "Bad right type to *=\n", ""},
        {"/=", "1", "0", "Division by 0nn\n", ""},
        {"/=", "1.0", "0", "Division by 0rn\n", ""},
        {"/=", "1.0", "0.0", "Division by 0rr\n", ""},
        {"/=", "1", "-0.0", "Division by 0nr\n", ""},
        {"/=", "'a'", "1", "Bad left type to /=\n", ""},
        {"/=", "1", "'a'", "Bad right type to /=\n", ""},
        {"%=", "1", "0", "Modulo by 0\n", ""},
        {"%=", "1.0", "1", "Bad left type to %=\n", ""},
        {"%=", "1", "1.0", "Bad right type to %=\n", ""},
        {"&=", "'a'", "1", "Bad left type to &=\n", ""},
        {"&=", "1", "({})", "Bad right type to &=\n", ""},
        {"|=", "({})", "1", "Bad right type to |=\n", ""},
        {"^=", "1.0", "1", "Bad left type to ^=\n", ""},
        {"<<=", "'a'", "1", "Bad left type to <<=\n", ""},
        {">>=", "1", "'a'", "Bad right type to >>=\n", ""},
    };
    for (const auto &c : cases)
        check(c);
}

// Both limits are inclusive, as for the plain addition. The failing rows also show that a target
// is not partly extended before the length is checked.
TEST_F(CompoundAssignments, LimitsOnStringsAndBuffers) {
    max_string_length = 4;
    max_buffer_size = 4;
    const compound_case cases[] = {
        {"+=", "'ab'", "'cd'", "'abcd'", "'abcd'"},
        {"+=", "'abc'", "'de'", "Maximum string length exceeded in concatenation.\n", ""},
        {"+=", "'abc'", "10", "Maximum string length exceeded in concatenation.\n", ""},
        {"+=", "buf(1,2)", "buf(3,4)", "buf(1,2,3,4)", "buf(1,2,3,4)"},
        {"+=", "buf(1,2)", "buf(3,4,5)", "Maximum buffer size exceeded in concatenation.\n", ""},
    };
    for (const auto &c : cases)
        check(c);
}

// The buffer is both target and right operand, so each successful round doubles it: 3, 6, 12 and
// so on up to 768 after eight rounds. The ninth would need 1536 bytes and must be refused.
TEST_F(CompoundAssignments, DoublingABufferStopsAtTheLimit) {
    max_buffer_size = 1000;
    set_var(0, "buf(1,2,3)");
    std::string last;
    // The loop ends at the first error. The bound of 40 only makes sure that it ends if the limit
    // is never applied.
    for (int k = 0; k < 40 && last.empty(); k++) {
        push_svalue(&vars[0]);
        push_var_lvalue(0);
        last = outcome([] { f_add_eq(1); });
        // Emptied after a round without an error, since a non-empty text is what stops the loop.
        if (last.find('\n') == std::string::npos) last.clear();
        // A successful round leaves nothing, but the refused one leaves the operand and the
        // lvalue, and the extra reference to the buffer with them.
        while (sp >= start_of_stack)
            pop_stack();
    }
    EXPECT_EQ(last, "Maximum buffer size exceeded in concatenation.\n");
    EXPECT_EQ(vars[0].u.buf->size, 768u); // 3 * 2^8, the last size within 1000
}

TEST_F(CompoundAssignments, VoidAddLeavesNothing) {
    set_var(0, "'a'");
    push_spec("'b'");
    push_var_lvalue(0);
    // The height before the two pushes above, to which the stack must return when the result is
    // not wanted.
    svalue_t *base = sp - 2;
    f_add_eq(1);
    EXPECT_EQ(sp, base);
    EXPECT_EQ(render(&vars[0]), "'ab'");
}

TEST_F(CompoundAssignments, StringTargetSharedWithAnotherHolder) {
    set_var(0, "'ab'");
    // Both variables now hold the same string block, so extending it in place would change the
    // second one too.
    assign_svalue(&vars[1], &vars[0]);
    push_spec("'c'");
    push_var_lvalue(0);
    f_add_eq(1);
    EXPECT_EQ(render(&vars[0]), "'abc'");
    EXPECT_EQ(render(&vars[1]), "'ab'");
}

TEST_F(CompoundAssignments, ArrayAddedToItself) {
    set_var(0, "({1,2})");
    // The right operand is the very block held by the target. The addition has to copy from it
    // before giving up either reference, and must not reuse it as if it had one holder.
    push_svalue(&vars[0]);
    push_var_lvalue(0);
    f_add_eq(0);
    EXPECT_EQ(render(sp), "({1,2,1,2})");
    EXPECT_EQ(render(&vars[0]), "({1,2,1,2})");
    pop_stack();
    // With the result popped, the variable is the only holder; a higher count would reveal a
    // reference that was not released.
    EXPECT_EQ(vars[0].u.arr->ref, 1u);
}

// ==== Bytes and increments ====

struct byte_case {
    const char *op, *container; // variable 0 holds the container; index 0 is the target
    // Here after is spelled out for errors as well, because it is compared directly and not
    // replaced by an earlier rendering.
    const char *right, *value, *after;
};

// The target is one byte, so results are cut to 8 bits: 97 + 257 = 354, and 354 - 256 = 98, the
// letter b. A string may not receive a 0 byte, so 97 + 159 = 256 and 97 - 97 are both refused with
// the text unchanged. Buffers have no such rule and wrap: 255 + 1 gives 0 and 0 - 1 gives 255.
TEST_F(CompoundAssignments, CharactersAndBytes) {
    const byte_case cases[] = {
        {"+=", "'abc'", "1", "98", "'bbc'"},
        {"+=", "'abc'", "257", "98", "'bbc'"}, // 8 bits
        {"-=", "'abc'", "1", "96", "'`bc'"},
        {"+=", "'abc'", "159", "Strings cannot contain 0 bytes.\n", "'abc'"},
        {"-=", "'abc'", "97", "Strings cannot contain 0 bytes.\n", "'abc'"},
        {"+=", "'abc'", "'x'", "Bad right type to += of char lvalue.\n", "'abc'"},
        {"-=", "'abc'", "1.0", "Arguments to -= do not match in type.\n", "'abc'"},
        {"+=", "buf(255)", "1", "0", "buf(0)"},
        {"-=", "buf(0)", "1", "255", "buf(255)"},
        {"*=", "buf(2)", "2", "Bad left type to *=\n", "buf(2)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.container) + "[0] " + c.op + " " + c.right);
        set_var(0, c.container);
        push_spec(c.right);
        // Index first, then the lvalue of the container, and the call below makes them into an
        // lvalue of the byte itself. The right operand must already lie beneath them.
        push_number(0);
        push_var_lvalue(0);
        push_indexed_lvalue(0);
        std::string got = outcome(compound_ops().at(c.op));
        EXPECT_EQ(got, c.value);
        EXPECT_EQ(render(&vars[0]), c.after);
        while (sp >= start_of_stack)
            pop_stack();
    }
}

struct step_case {
    op_fn op;
    // Target and after are texts of variable 0 before and after the step.
    const char *name, *target, *value, *after; // value null: nothing left
};

// The prefix forms leave the new value and the postfix forms the old one, while f_inc and f_dec
// leave none. The old value of an undefined zero comes back as an ordinary 0. Integers wrap at
// both ends of the range, floats step by 1.0, and a value of another type is refused unchanged.
TEST_F(CompoundAssignments, IncrementsAndDecrements) {
    const step_case cases[] = {
        {f_pre_inc, "++x", "1", "2", "2"},
        {f_post_inc, "x++", "1", "1", "2"},
        {f_pre_dec, "--x", "1", "0", "0"},
        {f_post_dec, "x--", "u0", "0", "-1"},
        {f_inc, "inc", "2147483647", nullptr, "-2147483648"},
        {f_dec, "dec", "-2147483648", nullptr, "2147483647"},
        {f_pre_inc, "++x", "1.5", "f:2.5", "f:2.5"},
        {f_post_dec, "x--", "1.5", "f:1.5", "f:0.5"},
        {f_pre_inc, "++x", "'a'", "++ of non-numeric argument\n", "'a'"},
        {f_dec, "dec", "({})", "-- of non-numeric argument\n", "({})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on " + c.target);
        set_var(0, c.target);
        push_var_lvalue(0);
        // The height without the lvalue, which is where the forms that leave no value must end.
        svalue_t *base = sp - 1;
        std::string got = outcome(c.op);
        if (c.value) {
            EXPECT_EQ(got, c.value);
        } else {
            EXPECT_EQ(sp, base);
        }
        EXPECT_EQ(render(&vars[0]), c.after);
        while (sp >= start_of_stack)
            pop_stack();
    }
}

// A step that would put a 0 byte into a string is refused: 255 + 1 wraps to 0, and so does 1 - 1.
// In a buffer the same steps go through and wrap. The value is the byte as a number, so the
// postfix step on 'b' leaves 98 and stores 'a'.
TEST_F(CompoundAssignments, IncrementsOfCharactersAndBytes) {
    const step_case cases[] = {
        {f_pre_inc, "++x", "'a'", "98", "'b'"},
        {f_post_dec, "x--", "'b'", "98", "'a'"},
        {f_pre_inc, "++x", "'\xff'", "Strings cannot contain 0 bytes.\n", "'\xff'"},
        {f_dec, "dec", "'\x01'", "Strings cannot contain 0 bytes.\n", "'\x01'"},
        {f_pre_inc, "++x", "buf(255)", "0", "buf(0)"},
        {f_post_dec, "x--", "buf(0)", "0", "buf(255)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on " + c.target + "[0]");
        set_var(0, c.target);
        push_number(0);
        push_var_lvalue(0);
        push_indexed_lvalue(0);
        EXPECT_EQ(outcome(c.op), c.value);
        EXPECT_EQ(render(&vars[0]), c.after);
        while (sp >= start_of_stack)
            pop_stack();
    }
}

// In C++ a plain cast is undefined for NaN and for values beyond the integer range, so the
// conversion has to test for them first. In-range values are truncated towards zero, so -1.9 gives
// -1. The two last cases sit at the edges: -2^31 converts exactly, and just below 2^31 floats are
// 128 apart, which gives 2147483520.
TEST_F(CompoundAssignments, FloatToIntConversionSaturates) {
    EXPECT_EQ(float_to_int(1.9f), 1);
    EXPECT_EQ(float_to_int(-1.9f), -1);
    EXPECT_EQ(float_to_int(NAN), 0);
    EXPECT_EQ(float_to_int(INFINITY), INT32_MAX);
    EXPECT_EQ(float_to_int(-INFINITY), INT32_MIN);
    EXPECT_EQ(float_to_int(3e9f), INT32_MAX);
    EXPECT_EQ(float_to_int(-3e9f), INT32_MIN);
    EXPECT_EQ(float_to_int(-2147483648.0f), INT32_MIN);
    EXPECT_EQ(float_to_int(2147483520.0f), 2147483520); // the largest float below 2^31
}

using CompoundAssignmentsDeathTest = CompoundAssignments;

TEST_F(CompoundAssignmentsDeathTest, IncrementNeedsAnLvalue) {
    // In this style the child process starts the test program afresh and runs just this test,
    // instead of going on from a fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    push_number(1);
    // The message is a regular expression, so the plus signs are escaped. The call runs in the
    // child, so the number pushed above is still on this process's stack for the second check and
    // for the single pop at the end.
    EXPECT_DEATH(f_pre_inc(), "non-lvalue argument to \\+\\+");
    EXPECT_DEATH(f_post_dec(), "non-lvalue argument to --");
    pop_stack();
}

} // namespace
