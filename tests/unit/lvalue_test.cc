// Lvalues and references: indexed and range lvalues, range assignment,
// lvalues into temporaries, and reference records with their lifetimes.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/operators.h"
#include "interpreter/bytecode.h"
#include "operator_fixture.h"

using namespace optest;

namespace {

// Builds interpreter operands on the value stack, runs the lvalue and reference operators on them,
// and checks the resulting variables, error texts and reference counts. The stack order is fixed:
// the value to store goes first, then the index or the two range bounds, then the container or its
// lvalue. The push operators turn the upper entries into one lvalue above the value, and the store
// consumes both. A container pushed as a plain value is kept alive in a separate list until
// release_lvalue_temporaries runs. The reference tests wrap the same lvalues in records linked on
// global_ref_list, whose end depends on the control stack frame in csp.
class Lvalues : public OperatorTest {
  protected:
    // i lv(var k) -> lv of var k [i].
    void index_var(int k, const std::string &index, int code = 0) {
        // The index must lie below the container's lvalue, because push_indexed_lvalue takes the
        // container from the top and leaves one lvalue in place of both. Code 0 counts from the
        // start and code 1 from the end.
        push_spec(index);
        push_var_lvalue(k);
        push_indexed_lvalue(code);
    }
    // F_VOID_ASSIGN: value lv -> (value moved into the target).
    void void_assign() {
        move_to_lvalue(sp->u.lvalue, sp - 1);
        // Both slots are dropped without freeing, since the value now belongs to the target and a
        // free here would release it a second time.
        sp -= 2;
        // This has to follow the store: the lvalue may point into an array, mapping or buffer that
        // the list of temporaries alone keeps alive.
        release_lvalue_temporaries();
    }
    // var k [index] = value.
    std::string store_char(int k, const std::string &index, const std::string &value) {
        // On success outcome() gives the rendering of the pushed 0, so callers compare with "0";
        // on failure it gives the error text. Either way entries may stay on the stack, and the
        // caller clears them.
        return outcome([&] {
            push_spec(value);
            index_var(k, index);
            void_assign();
            push_number(0); // something for outcome() to render
        });
    }
};

// ==== Indexed lvalues ====

TEST_F(Lvalues, CharacterStoreChangesOnlyThatVariable) {
    for (const char *spec : {"'ab'", "h'ab'", "c'ab'"}) {
        SCOPED_TRACE(spec);
        set_var(0, spec);
        // The second holder is what makes the case interesting: both variables have the same text,
        // so a byte written in place for var 0 would also show up in var 1.
        assign_svalue(&vars[1], &vars[0]);
        EXPECT_EQ(store_char(0, "0", "120"), "0");
        EXPECT_EQ(render(&vars[0]), "'xb'");
        EXPECT_EQ(render(&vars[1]), "'ab'");
        // Whatever kind of string the spec built, a character store leaves the variable with a
        // malloced one, the kind that can be written to.
        EXPECT_EQ(vars[0].subtype, STRING_MALLOC);
        while (sp >= start_of_stack)
            pop_stack();
    }
}

TEST_F(Lvalues, PermanentStringIsNeverWrittenInPlace) {
    set_var(0, "'ab'");
    assign_svalue(&vars[1], &vars[0]);
    const char *text = vars[0].u.string;
    // A count of 0 is not above 1, so a check that copies just for counts above 1 would take this
    // text for an unshared one and write into it.
    COUNTED_REF(text) = 0; // permanent, as after a count that reached its maximum
    EXPECT_EQ(store_char(0, "1", "121"), "0");
    EXPECT_EQ(render(&vars[0]), "'ay'");
    EXPECT_STREQ(text, "ab");
    // A changed pointer shows that var 0 moved to a copy, while var 1 still has the old text, as
    // the line above confirms.
    EXPECT_NE(vars[0].u.string, text);
    pop_stack();
    COUNTED_REF(text) = 1; // var 1 is its last holder: let the fixture free it
}

TEST_F(Lvalues, ZeroBytes) {
    set_var(0, "'ab'");
    EXPECT_EQ(store_char(0, "0", "0"), "Strings cannot contain 0 bytes.\n");
    // A character lvalue stores one byte and the low eight bits of 256 are 0, so testing the full
    // number against 0 would let a zero byte through and cut the string short.
    EXPECT_EQ(store_char(0, "0", "256"), "Strings cannot contain 0 bytes.\n");
    EXPECT_EQ(render(&vars[0]), "'ab'");
    while (sp >= start_of_stack)
        pop_stack();
    set_var(1, "buf(1,2)");
    // Buffers carry their own length, so a zero byte is ordinary data there and the string rule
    // does not apply.
    EXPECT_EQ(store_char(1, "1", "0"), "0");
    EXPECT_EQ(render(&vars[1]), "buf(1,0)");
    pop_stack();
    EXPECT_EQ(store_char(1, "0", "'x'"), "Illegal rhs to char lvalue\n");
}

TEST_F(Lvalues, AssignKeepsTheValueVoidAssignMovesIt) {
    set_var(0, "'old'");
    push_spec("({1})");
    assign_to_lvalue(&vars[0], sp);
    // assign_to_lvalue leaves the value usable on the stack, so the array has two holders until
    // the pop below brings it back to one.
    EXPECT_EQ(sp->u.arr->ref, 2u) << "the variable and the expression's value";
    pop_stack();
    push_spec("'new'");
    move_to_lvalue(&vars[0], sp);
    // The pointer is just lowered, because move_to_lvalue has handed the stack's hold on the
    // string to the variable.
    sp--;
    EXPECT_EQ(render(&vars[0]), "'new'");
    // An unfilled result slot leaves the target as it was.
    svalue_t unfilled = {T_INVALID, 0, 0, {.number = 0}};
    move_to_lvalue(&vars[0], &unfilled);
    EXPECT_EQ(render(&vars[0]), "'new'");

    set_var(1, "'ab'");
    push_spec("'x'");
    index_var(1, "0");
    // A character target takes a number. The value lies one below the lvalue, hence sp - 1, and
    // the one-letter string is refused here just as it is by the moving store.
    EXPECT_EQ(outcome([] { assign_to_lvalue(sp->u.lvalue, sp - 1); }),
              "Illegal rhs to char lvalue\n");
}

TEST_F(Lvalues, FromTheEnd) {
    set_var(0, "'abc'");
    push_spec("122");
    // Counting from the end means size minus index: 3 - 1 = 2, which is the 'c', and 122 is the
    // code of 'z'. For the array further down, 3 - 3 = 0 selects the first element.
    index_var(0, "1", 1);
    void_assign();
    EXPECT_EQ(render(&vars[0]), "'abz'");
    set_var(1, "({1,2,3})");
    push_spec("9");
    index_var(1, "3", 1);
    void_assign();
    EXPECT_EQ(render(&vars[1]), "({9,2,3})");
}

TEST_F(Lvalues, IndexErrors) {
    struct error_case {
        const char *container, *index;
        int code;
        // When set, the container is pushed as a value instead of as the variable's lvalue. The
        // two routes report differently: the array bounds message ends in a period for a temporary
        // and has none for a variable.
        bool temporary;
        const char *expected;
    } cases[] = {
        {"'abc'", "3", 0, false, "Index out of bounds in string index lvalue.\n"},
        {"'abc'", "-1", 0, false, "Index out of bounds in string index lvalue.\n"},
        {"'abc'", "0", 1, false, "Index out of bounds in string index lvalue.\n"},
        {"'abc'", "'x'", 0, false, "Illegal type of index\n"},
        {"({1})", "1", 0, false, "Array index out of bounds\n"},
        {"({1})", "2", 1, false, "Array index out of bounds\n"},
        {"({1})", "1.0", 0, false, "Illegal type of index\n"},
        {"({1})", "1", 0, true, "Array index out of bounds.\n"},
        {"buf(1)", "1", 0, false, "Buffer index out of bounds.\n"},
        {"buf(1)", "-1", 0, true, "Buffer index out of bounds.\n"},
        {"([])", "1", 1, false, "Cannot index value of type 'mapping'.\n"},
        {"'abc'", "0", 0, true, "Illegal to make char lvalue from assigned string\n"},
        {"0", "0", 0, false, "Value being indexed is zero.\n"},
        {"u0", "0", 0, true, "Value being indexed is zero.\n"},
        {"1.5", "0", 0, false, "Cannot index value of type 'float'.\n"},
        {"ob", "0", 0, true, "Cannot index value of type 'object'.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.container) + "[" + c.index + "] code " + std::to_string(c.code) +
                     (c.temporary ? " (temporary)" : ""));
        set_var(0, c.container);
        // The rendering is taken before the attempt so that the check afterwards can show that a
        // refused index leaves the container unchanged.
        std::string before = render(&vars[0]);
        std::string got = outcome([&] {
            push_spec(c.index);
            if (c.temporary)
                push_spec(c.container);
            else
                push_var_lvalue(0);
            push_indexed_lvalue(c.code);
        });
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(render(&vars[0]), before);
        // How many operands remain depends on where the operator failed, so the stack is emptied
        // down to its start instead of by a fixed count.
        while (sp >= start_of_stack)
            pop_stack();
    }
}

TEST_F(Lvalues, IndexOfACharacterIsAnError) {
    set_var(0, "'abc'");
    // This is the second index. It goes below everything index_var pushes, so once var0[0] has
    // become an lvalue, the 0 is right beneath it as the next operand.
    push_number(0);
    index_var(0, "0"); // lv of var0[0]; then [0] of that character
    EXPECT_EQ(outcome([] { push_indexed_lvalue(0); }), "Cannot index value of type 'int'.\n");
}

TEST_F(Lvalues, MappingElements) {
    set_var(0, "([1:2])");
    push_spec("5");
    // Key 'k' is absent, so making the lvalue adds the entry that the store then fills. The later
    // store under 1 finds its entry and replaces 2 with 7.
    index_var(0, "'k'");
    void_assign();
    push_spec("7");
    index_var(0, "1");
    void_assign();
    EXPECT_EQ(render(&vars[0]), "(['k':5,1:7])");

    // The limit is set to the two entries already present, so one more key is too many. config_int
    // starts at BASE_CONFIG_INT, hence the subtraction.
    config_int[CFG_MAX_MAPPING_SIZE - BASE_CONFIG_INT] = 2;
    push_spec("1");
    // The error comes while the lvalue is being made, before any store, because that is the step
    // that inserts a missing key.
    EXPECT_EQ(outcome([&] { index_var(0, "'new'"); }),
              "Mapping exceeded maximum allowed size of 2.\n");
    EXPECT_EQ(render(&vars[0]), "(['k':5,1:7])");
}

// ==== Range lvalues ====

struct range_store_case {
    // Specs for push_spec. The bounds are text rather than numbers so that rows can also give a
    // string or a float as a bound.
    const char *container, *from, *to;
    int code;
    const char *value, *expected; // the variable afterwards, or the error
};

TEST_F(Lvalues, RangeAssignments) {
    // The code holds one hex digit per bound. With RR both count from the end: for 'hello', 2 and
    // 1 become 5 - 2 = 3 and 5 - 1 = 4, so "lo" is replaced and the result is 'helXY'.
    constexpr int NN = 0x00, RR = 0x11;
    // A range includes both bounds, so the new length is size - (to - from + 1) + length of the
    // value. The ten-byte buffer row gives 10 - 5 + 3 = 8, where the fourth 7 in the result is the
    // old byte at index 7. The first bound may equal the size, which appends, and the second may
    // be -1, which inserts at the start.
    const range_store_case cases[] = {
        {"'hello'", "1", "3", NN, "'X'", "'hXo'"},
        {"'hello'", "1", "2", NN, "'EL'", "'hELlo'"},
        {"'hello'", "0", "-1", NN, "'abc'", "'abchello'"},
        // A range that ends before it starts is an insertion at its start.
        {"'hello'", "3", "1", NN, "'abc'", "'helabclo'"},
        {"'hello'", "2", "1", RR, "'XY'", "'helXY'"},
        {"'hello'", "5", "4", NN, "'!'", "'hello!'"},
        {"'hello'", "0", "4", NN, "''", "''"},
        {"c'hello'", "0", "0", NN, "'J'", "'Jello'"},
        {"'hello'", "0", "5", NN, "'x'",
         "The 2nd index to range lvalue must be >= -1 and < sizeof(indexed value)\n"},
        {"'hello'", "0", "-2", NN, "'x'",
         "The 2nd index to range lvalue must be >= -1 and < sizeof(indexed value)\n"},
        {"'hello'", "-1", "2", NN, "'x'",
         "The 1st index to range lvalue must be >= 0 and <= sizeof(indexed value)\n"},
        {"'hello'", "6", "4", NN, "'x'",
         "The 1st index to range lvalue must be >= 0 and <= sizeof(indexed value)\n"},
        {"'hello'", "'a'", "1", NN, "'x'", "Illegal 1st index type to range lvalue\n"},
        {"'hello'", "0", "1.0", NN, "'x'", "Illegal 2nd index type to range lvalue\n"},
        {"'hello'", "0", "1", NN, "5", "Illegal rhs to string range lvalue.\n"},
        {"5", "0", "1", NN, "'x'", "Range lvalue on illegal type\n"},
        {"([])", "0", "1", NN, "'x'", "Range lvalue on illegal type\n"},
        {"({1,2,3,4,5})", "1", "3", NN, "({9})", "({1,9,5})"},
        {"({1,2,3})", "1", "1", NN, "({'a'})", "({1,'a',3})"},
        {"({1,2,3})", "3", "2", NN, "({4,5})", "({1,2,3,4,5})"},
        {"({1,2,3})", "0", "2", NN, "({})", "({})"},
        {"({1,2})", "0", "1", NN, "'x'", "Illegal rhs to array range lvalue\n"},
        {"buf(0,1,2,3,4,5,6,7,8,9)", "2", "6", NN, "buf(7,7,7)", "buf(0,1,7,7,7,7,8,9)"},
        {"buf(1,2,3)", "1", "1", NN, "buf(9)", "buf(1,9,3)"},
        {"buf(1,2)", "0", "0", NN, "({})", "Illegal rhs to buffer range lvalue.\n"},
    };
    // Each row runs through both forms of assignment, the one that moves the value into the target
    // and the one that leaves it as the expression's result. Both must give the same variable or
    // the same error.
    for (bool consume : {true, false}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.container) + "[" + c.from + ".." + c.to + "] = " + c.value +
                         (consume ? " (void)" : ""));
            set_var(0, c.container);
            std::string got = outcome([&] {
                push_spec(c.value);
                push_spec(c.from);
                push_spec(c.to);
                push_var_lvalue(0);
                push_lvalue_range(c.code);
                if (consume) {
                    void_assign();
                } else {
                    // Just the value is passed, because the target range was recorded by
                    // push_lvalue_range. The lvalue is still on top, so the value is at sp - 1.
                    assign_lvalue_range(sp - 1);
                    sp--; // F_ASSIGN leaves the value, unchanged
                    // A second value built from the same spec shows that the non-consuming form
                    // did not alter or take over its right-hand side.
                    svalue_t fresh = make(c.value);
                    EXPECT_EQ(render(sp), render(&fresh));
                    free_svalue(&fresh, "test");
                    pop_stack();
                }
            });
            // Error texts end in a newline and no expected rendering contains one, so a newline
            // tells the two kinds of result apart.
            bool failed = got.find('\n') != std::string::npos;
            EXPECT_EQ(failed ? got : render(&vars[0]), c.expected);
            while (sp >= start_of_stack)
                pop_stack();
        }
    }
}

TEST_F(Lvalues, RangeLimits) {
    max_string_length = 6;
    max_buffer_size = 3;
    // The limits are inclusive and apply to the resulting size. For the string, 5 - 1 + 2 = 6
    // still fits and 5 - 1 + 3 = 7 does not; for the buffer, 2 + 1 = 3 fits and 2 + 2 = 4 does
    // not.
    const range_store_case cases[] = {
        {"'hello'", "1", "1", 0, "'ab'", "'habllo'"},
        {"'hello'", "1", "1", 0, "'abc'", "Maximum string length exceeded in range assignment.\n"},
        {"buf(1,2)", "0", "-1", 0, "buf(3)", "buf(3,1,2)"},
        {"buf(1,2)", "0", "-1", 0, "buf(3,4)", "Illegal buffer size.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.container) + " = " + c.value);
        set_var(0, c.container);
        std::string got = outcome([&] {
            push_spec(c.value);
            push_spec(c.from);
            push_spec(c.to);
            push_var_lvalue(0);
            push_lvalue_range(0);
            void_assign();
        });
        EXPECT_EQ(got.find('\n') != std::string::npos ? got : render(&vars[0]), c.expected);
        while (sp >= start_of_stack)
            pop_stack();
    }
}

TEST_F(Lvalues, ArrayRangeOfEqualLengthIsSeenByEveryHolder) {
    set_var(0, "({1,2,3})");
    assign_svalue(&vars[1], &vars[0]);
    // Two elements replace two, so the array is written in place. Arrays are shared by reference,
    // unlike strings, so var 1 must see the change.
    push_spec("({8,9})");
    push_spec("0");
    push_spec("1");
    push_var_lvalue(0);
    push_lvalue_range(0);
    void_assign();
    EXPECT_EQ(render(&vars[1]), "({8,9,3})");
    // Another length makes a new array for this variable only.
    push_spec("({7})");
    push_spec("0");
    push_spec("1");
    push_var_lvalue(0);
    push_lvalue_range(0);
    void_assign();
    // The new size is 3 - 2 + 1 = 2, which the old block cannot take on without changing for var 1
    // as well.
    EXPECT_EQ(render(&vars[0]), "({7,3})");
    EXPECT_EQ(render(&vars[1]), "({8,9,3})");
}

TEST_F(Lvalues, StringRangeLeavesOtherHoldersAlone) {
    set_var(0, "h'hello'");
    assign_svalue(&vars[1], &vars[0]);
    // One character replaces one, the case that writes in place for arrays. The text has a second
    // holder, so the string must be copied even though its length stays the same.
    push_spec("'J'");
    push_spec("0");
    push_spec("0");
    push_var_lvalue(0);
    push_lvalue_range(0);
    void_assign();
    EXPECT_EQ(render(&vars[0]), "'Jello'");
    EXPECT_EQ(render(&vars[1]), "'hello'");
}

TEST_F(Lvalues, RangeOfAnArrayIntoItself) {
    set_var(0, "({1,2,3})");
    // Value and target are the same array. The middle element gives way to all three, so the size
    // becomes 3 - 1 + 3 = 5, and the old elements must stay readable until the new array has been
    // filled from both roles.
    push_svalue(&vars[0]);
    push_spec("1");
    push_spec("1");
    push_var_lvalue(0);
    push_lvalue_range(0);
    void_assign();
    EXPECT_EQ(render(&vars[0]), "({1,1,2,3,3})");
}

// ==== Lvalues into temporaries ====

TEST_F(Lvalues, TemporaryArrayIsReleasedAfterTheStore) {
    push_spec("1");
    push_spec("0");
    push_spec("({0,0,0})"); // a function result: nobody else holds it
    push_indexed_lvalue(0);
    // The operands are gone from the stack by now, so the extra array in the count is held through
    // the list of temporaries. Without that hold the lvalue would point into freed memory.
    EXPECT_EQ(num_arrays, arrays + 1) << "kept alive for the store";
    void_assign();
    EXPECT_EQ(num_arrays, arrays) << "released once the store is done";
}

TEST_F(Lvalues, TemporaryHeldElsewhereIsStoredInto) {
    set_var(0, "({0,0})");
    push_spec("5");
    push_spec("1");
    push_svalue(&vars[0]);
    push_indexed_lvalue(0);
    void_assign();
    EXPECT_EQ(render(&vars[0]), "({0,5})");
    // The pushed copy added a second hold on the array. A count of 1 shows that the store gave it
    // back without freeing what the variable still uses.
    EXPECT_EQ(vars[0].u.arr->ref, 1u);

    set_var(1, "([])");
    push_spec("1");
    push_spec("'k'");
    push_svalue(&vars[1]);
    push_indexed_lvalue(0);
    void_assign();
    EXPECT_EQ(render(&vars[1]), "(['k':1])");
    EXPECT_EQ(vars[1].u.map->ref, 1u);
}

TEST_F(Lvalues, NestedLvalueThroughATemporary) {
    // ({ var0 })[0][1] = 9 changes var0's array; the outer array goes.
    set_var(0, "({1,2})");
    array_t *outer = int_allocate_empty_array(1);
    // The slot in the new outer array has no earlier value to release, so the plain assign, which
    // frees the old value first, would be wrong here.
    assign_svalue_no_free(&outer->item[0], &vars[0]);
    push_spec("9");
    // The indexes go on in reverse: the 0 next to the container is used first, on the outer array,
    // and the 1 below it is used on the element that results.
    push_spec("1");
    push_spec("0");
    push_refed_array(outer);
    push_indexed_lvalue(0);
    push_indexed_lvalue(0);
    void_assign();
    EXPECT_EQ(render(&vars[0]), "({1,9})");
    EXPECT_EQ(vars[0].u.arr->ref, 1u);
    // The one array above the baseline is var 0's own, so the outer one has been freed.
    EXPECT_EQ(num_arrays, arrays + 1);

    // With an inner array that only the temporary holds, both stay alive for
    // the store and both go afterwards.
    push_spec("9");
    push_spec("1");
    push_spec("0");
    push_spec("({({1,2})})");
    push_indexed_lvalue(0);
    push_indexed_lvalue(0);
    // Three arrays are above the baseline: var 0's, the temporary outer one and the inner one it
    // holds. Freeing the outer one before the store would take the inner one, and the target slot,
    // with it.
    EXPECT_EQ(num_arrays, arrays + 3);
    void_assign();
    EXPECT_EQ(num_arrays, arrays + 1);
}

TEST_F(Lvalues, PendingLvaluesKeepTheirTemporaries) {
    // Result slots pushed before any store, as sscanf's are.
    push_spec("0");
    push_spec("({0})");
    push_indexed_lvalue(0);
    push_spec("0");
    push_spec("([])");
    push_indexed_lvalue(0);
    push_spec("0");
    push_spec("buf(1)");
    push_indexed_lvalue(0);
    EXPECT_EQ(num_arrays, arrays + 1);
    EXPECT_EQ(num_mappings, mappings + 1);
    svalue_t five = {T_NUMBER, 0, 0, {.number = 5}};
    // Each container and its index have shrunk to one lvalue, so the three targets are the top
    // three slots. One number can be used for all of them because it carries no reference to hand
    // over.
    for (svalue_t *lv = sp; lv > sp - 3; lv--)
        move_to_lvalue(lv->u.lvalue, &five);
    sp -= 3;
    // A single call lets go of all three containers, so it must come after the last store and not
    // between stores.
    release_lvalue_temporaries();
    EXPECT_EQ(num_arrays, arrays);
    EXPECT_EQ(num_mappings, mappings);
    EXPECT_EQ(num_lvalue_temporaries, 0);
}

TEST_F(Lvalues, UnwoundLvalueReleasesItsTemporary) {
    push_spec("0");
    push_spec("({0})");
    push_indexed_lvalue(0);
    pop_stack(); // an error unwinds the stack past the lvalue
    // The stack entry and the hold on the array are separate, so popping the lvalue is not enough
    // and error handling has to empty the list as well.
    release_lvalue_temporaries();
    EXPECT_EQ(num_arrays, arrays);
}

TEST_F(Lvalues, CompoundAssignmentThroughATemporary) {
    push_spec("2");
    push_spec("0");
    push_spec("({40})");
    push_indexed_lvalue(0);
    // The operator reads the old 40, stores 42 and leaves the result on the stack. It releases the
    // temporary itself, as the test makes no release call before checking the count.
    f_add_eq(0);
    EXPECT_EQ(render(sp), "42");
    EXPECT_EQ(num_arrays, arrays);
    pop_stack();
}

// ==== References ====

class References : public Lvalues {
  protected:
    // ref var k (a variable's lvalue): the T_REF value is moved into local l.
    ref_t *ref_to_var(int k, int l) {
        push_var_lvalue(k);
        f_make_ref(F_LOCAL_LVALUE);
        return take_ref(l);
    }
    // ref var k [index]: the T_REF value is moved into local l.
    ref_t *ref_to_element(int k, const std::string &index, int l) {
        index_var(k, index);
        f_make_ref(F_INDEX_LVALUE);
        return take_ref(l);
    }
    ref_t *take_ref(int l) {
        EXPECT_EQ(sp->type, T_REF);
        free_svalue(&vars[l], "test");
        // The value is moved bit by bit with no count change, so the local now owns the hold. The
        // returned pointer is borrowed and stays usable while that local, or a handle added by the
        // test, keeps the record.
        vars[l] = *sp--;
        return vars[l].u.ref;
    }
    // local l = value, through its reference.
    void store_through(int l, const std::string &value) {
        push_spec(value);
        push_ref_lvalue(&vars[l]);
        void_assign();
    }
    std::string read_through(int l) {
        std::string r = outcome([&] { push_ref_value(&vars[l]); });
        // After an error no value was pushed, so popping then would remove an entry that belongs
        // to the caller.
        if (r.find('\n') == std::string::npos) pop_stack();
        return r;
    }
};

TEST_F(References, ToAVariable) {
    set_var(0, "5");
    ref_t *r = ref_to_var(0, 2);
    EXPECT_EQ(r->sv.type, T_NUMBER) << "a variable's reference has no owner";
    EXPECT_EQ(read_through(2), "5");
    store_through(2, "7");
    EXPECT_EQ(render(&vars[0]), "7");
    // Killing unlinks the record and clears its target, but the value in local 2 still keeps its
    // memory. That is why later uses can report an invalid reference instead of following a
    // dangling pointer.
    kill_refs(1);
    EXPECT_EQ(global_ref_list, nullptr);
    EXPECT_EQ(read_through(2), "Reference is invalid.\n");
    EXPECT_EQ(outcome([&] { push_ref_lvalue(&vars[2]); }), "Reference is invalid.\n");
}

TEST_F(References, NonReferenceLocal) {
    set_var(2, "5");
    EXPECT_EQ(read_through(2), "Non-reference value passed as reference argument.\n");
    EXPECT_EQ(outcome([&] { push_ref_lvalue(&vars[2]); }),
              "Non-reference value passed as reference argument.\n");
}

TEST_F(References, ToARangeIsRefused) {
    set_var(0, "'abc'");
    push_spec("0");
    push_spec("1");
    push_var_lvalue(0);
    push_lvalue_range(0);
    EXPECT_EQ(outcome([] { f_make_ref(F_INDEX_LVALUE); }), "Illegal to make reference to range\n");
    // The refusal has to come before a record is linked, or a useless one would stay on the list.
    EXPECT_EQ(global_ref_list, nullptr);
}

TEST_F(References, MappingStaysLockedWhileAnyReferenceIntoItLives) {
    set_var(0, "([1:2,3:4])");
    mapping_t *m = vars[0].u.map;
    ref_t *a = ref_to_element(0, "1", 2);
    EXPECT_TRUE(m->count & MAP_LOCKED);
    EXPECT_EQ(a->sv.u.map, m);
    ref_t *b = ref_to_element(0, "3", 3);
    // Both records have the same mapping as owner. The lock is a single flag and not a count, so
    // ending one record must look for others into that mapping before clearing it.
    kill_ref(b);
    EXPECT_TRUE(m->count & MAP_LOCKED) << "the other reference still lives";
    EXPECT_EQ(read_through(2), "2");
    kill_ref(a);
    EXPECT_FALSE(m->count & MAP_LOCKED);
    EXPECT_EQ(m->ref, 1u);
}

TEST_F(References, ElementReferenceSurvivesADeletedKey) {
    set_var(0, "([1:'x'])");
    ref_to_element(0, "1", 2);
    svalue_t key = {T_NUMBER, 0, 0, {.number = 1}};
    // The reference has locked the mapping, so the deleted node is set aside instead of freed. The
    // key is gone for lookups at once, yet the reference can still write to its value slot.
    mapping_delete(vars[0].u.map, &key);
    store_through(2, "'y'"); // the parked value slot, not freed memory
    EXPECT_EQ(read_through(2), "'y'");
    EXPECT_EQ(render(&vars[0]), "([])");
    kill_refs(1);
}

TEST_F(References, CharacterReferenceKeepsItsOwnByte) {
    set_var(0, "'ab'");
    ref_t *r = ref_to_element(0, "0", 2);
    // A character lvalue needs a small descriptor of the byte it points at. The record has its
    // own, because the shared global one is overwritten by the next character lvalue, as the store
    // into var 1 does below.
    EXPECT_EQ(r->lvalue, &r->byte_lvalue);
    // Another character lvalue re-points global_lvalue_byte.
    set_var(1, "'zz'");
    EXPECT_EQ(store_char(1, "0", "121"), "0");
    pop_stack();
    store_through(2, "113");
    EXPECT_EQ(render(&vars[0]), "'qb'");
    EXPECT_EQ(render(&vars[1]), "'yz'");
    EXPECT_EQ(read_through(2), "113");
    EXPECT_EQ(outcome([&] { store_through(2, "0"); }), "Strings cannot contain 0 bytes.\n");
    while (sp >= start_of_stack)
        pop_stack();

    // The record holds the text: with the variable given a new string, a
    // write through the reference goes into memory that is still alive.
    set_var(0, "'other'");
    store_through(2, "120");
    EXPECT_EQ(read_through(2), "120");
    kill_refs(1);
}

TEST_F(References, BufferByteReference) {
    set_var(0, "buf(1,2)");
    ref_to_element(0, "1", 2);
    store_through(2, "0");
    EXPECT_EQ(render(&vars[0]), "buf(1,0)");
    kill_refs(1);
}

TEST_F(References, ReferenceIntoATemporaryHoldsIt) {
    push_spec("0");
    push_spec("({5})");
    push_indexed_lvalue(0);
    f_make_ref(F_INDEX_LVALUE);
    take_ref(2);
    EXPECT_EQ(num_lvalue_temporaries, 0) << "the record holds the array now";
    EXPECT_EQ(num_arrays, arrays + 1);
    EXPECT_EQ(read_through(2), "5");
    // Killing the record gives up the array even though local 2 still holds the reference value,
    // because the hold is the record's and not the value's.
    kill_refs(1);
    EXPECT_EQ(num_arrays, arrays);
}

TEST_F(References, KillRefsEndsTheRecordsOfTheCall) {
    control_stack_t *caller = &control_stack[1], *callee = &control_stack[2];
    // csp decides which frame a new record belongs to, so it is switched by hand to act out the
    // call and the return.
    csp = caller;
    set_var(0, "1");
    set_var(1, "2");
    ref_t *loop = ref_to_var(1, 3); // a foreach by reference running in the caller
    // f(ref var0): the argument is pushed, the callee runs a foreach by
    // reference and returns without ending its record.
    push_var_lvalue(0);
    f_make_ref(F_LOCAL_LVALUE);
    svalue_t arg = *sp;
    arg.u.ref->ref++; // a test handle on the record
    csp = callee;
    ref_t *stale = make_ref();
    // The target is set before the record's last value is released. Without one the record would
    // end at that release, as the InvalidLiveRecord test shows, and there would be nothing stale
    // to clear.
    stale->lvalue = &vars[0];
    svalue_t stale_value = {T_REF, 0, 0, {.ref = stale}};
    free_svalue(&stale_value, "test");
    csp = caller;
    pop_stack(); // the callee's argument local
    // The 1 counts records of the current frame. The callee's record is newer and goes without
    // being counted, then the argument's record uses up the 1, and the search stops before the
    // foreach record.
    kill_refs(1);
    EXPECT_EQ(arg.u.ref->lvalue, nullptr) << "the call's own record is killed";
    EXPECT_EQ(loop->lvalue, &vars[1]) << "an older record of the caller survives";
    EXPECT_EQ(global_ref_list, loop) << "the callee's stale record is gone";
    free_svalue(&arg, "test");
    kill_ref(loop);
}

TEST_F(References, UnwindingKillsOnlyRecordsNewerThanTheContext) {
    set_var(0, "1");
    ref_t *loop = ref_to_var(0, 2);
    ref_t *mark = global_ref_list;
    // In the catch block, a reference for a pending call, then an error.
    csp = &control_stack[2];
    push_var_lvalue(0);
    f_make_ref(F_LOCAL_LVALUE);
    ref_t *pending = sp->u.ref;
    // The extra hold lets the test look at the record after the pop and the kill have dropped the
    // others.
    pending->ref++;
    pop_stack();
    csp = &control_stack[1];
    // New records go to the front of the list, so ending everything ahead of the saved head
    // removes just what was made since the context opened.
    kill_refs_newer_than(mark);
    EXPECT_EQ(pending->lvalue, nullptr);
    EXPECT_EQ(loop->lvalue, &vars[0]);
    EXPECT_EQ(global_ref_list, loop);
    svalue_t v = {T_REF, 0, 0, {.ref = pending}};
    free_svalue(&v, "test");

    kill_refs_newer_than(nullptr); // a context opened with no record alive
    EXPECT_EQ(global_ref_list, nullptr);
    EXPECT_EQ(loop->lvalue, nullptr);
}

TEST_F(References, KillRefsAboveAFrame) {
    set_var(0, "1");
    ref_t *own = ref_to_var(0, 1);
    csp = &control_stack[2];
    ref_to_var(0, 2);
    csp = &control_stack[3];
    ref_to_var(0, 3);
    csp = &control_stack[1];
    // Frames 2 and 3 each made one record and both must end, while the record of frame 1 itself
    // stays.
    kill_refs_above(&control_stack[1]);
    EXPECT_EQ(global_ref_list, own);
    EXPECT_EQ(vars[2].u.ref->lvalue, nullptr);
    EXPECT_EQ(vars[3].u.ref->lvalue, nullptr);
    kill_refs(1);
}

TEST_F(References, OwnerOfAForeachRecordLocksTheMapping) {
    set_var(0, "([1:2])");
    mapping_t *m = vars[0].u.map;
    ref_t *r = make_ref();
    // Owning the mapping means two things here, a reference that keeps it alive and the lock that
    // keeps deleted nodes. Killing the record must undo both, even while a value still holds the
    // record itself.
    set_ref_owner(r, &vars[0]);
    EXPECT_TRUE(m->count & MAP_LOCKED);
    EXPECT_EQ(m->ref, 2u);
    kill_ref(r); // the loop's stack hold still points at it
    EXPECT_FALSE(m->count & MAP_LOCKED);
    EXPECT_EQ(m->ref, 1u);
    svalue_t hold = {T_REF, 0, 0, {.ref = r}};
    free_svalue(&hold, "test");
}

TEST_F(References, InvalidLiveRecordGoesWithItsLastValue) {
    // A foreach record pointed at a missing mapping value is invalid but
    // still linked; releasing its last value ends it.
    ref_t *r = make_ref();
    // make_ref returns the record with one hold, which this value takes over, so no count is
    // raised.
    svalue_t hold = {T_REF, 0, 0, {.ref = r}};
    free_svalue(&hold, "test");
    EXPECT_EQ(global_ref_list, nullptr);
}

} // namespace
