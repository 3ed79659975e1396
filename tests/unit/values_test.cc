// Values: copying and releasing under the ownership contract, type names, and
// the value stack with its push/pop family and overflow.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/config.h"
#include "base/errors.h"
#include "base/version.h"
#include "values/object.h"
#include "base/xalloc.h"
#include "values/array.h"
#include "interpreter/error_context.h"
#include "interpreter/lvalue.h"
#include "values/stralloc.h"
#include "values/svalue.h"
#include "values/value_stack.h"
#include "tests/unit/driver_fixture.h"

namespace {

// Fake blocks: only their counts and flags are looked at here, and no test
// takes a count to zero (their owners' release is not exercised).
struct FakeObject {
    // The wrapper owns this zero-filled block; values made from it borrow the pointer, and the
    // count is an ordinary field that the test sets and reads.
    object_t *ob;
    explicit FakeObject(uint32_t ref, uint16_t flags = 0)
        : ob(static_cast<object_t *>(xcalloc(1, sizeof(object_t)))) {
        ob->ref = ref;
        ob->flags = flags;
    }
    // Frees the block whatever its count says. A test's locals die when its body ends, before
    // TearDown pops the stack, so a test that leaves a fake on the stack must pop it first.
    ~FakeObject() { xfree(ob); }
};

// An array block with room for size items, zero-filled at first. The destructor frees the block
// alone and does not release what the items refer to.
struct FakeArray {
    array_t *arr;
    explicit FakeArray(uint32_t ref, uint32_t size = 0)
        : arr(static_cast<array_t *>(xcalloc(1, array_block_size(size)))) {
        arr->ref = ref;
        // Must equal the number that sized the allocation, since code given the array can learn
        // its length only from here.
        arr->size = size;
    }
    ~FakeArray() { xfree(arr); }
};

// Subtype 0 makes this a plain number; an undefined value is also a T_NUMBER holding 0 and differs
// only by NUMBER_UNDEFINED.
svalue_t number(int32_t n) {
    return svalue_t{T_NUMBER, 0, 0, {.number = n}};
}
// Raises no count: the value stands for a reference the caller already holds. Releasing it gives
// up that reference, so two values built from one fresh string must not both be released.
svalue_t string_value(const char *s, int subtype) {
    return svalue_t{T_STRING, int16_t(subtype), 0, {.string = s}};
}
// Takes no reference and accepts null, which the copying test uses to build a value for a missing
// object.
svalue_t object_value(object_t *ob) {
    return svalue_t{T_OBJECT, 0, 0, {.ob = ob}};
}
svalue_t array_value(array_t *a) {
    return svalue_t{T_ARRAY, 0, 0, {.arr = a}};
}

// Counts references to strings, while num_distinct_strings counts blocks: two holders of one text
// add two here and one there.
int32_t holders() {
    return allocd_strings;
}
// sp points at the top value itself, not past it. On an empty stack it is start_of_stack - 1, so
// the result is 0.
int depth() {
    return int(sp - start_of_stack + 1);
}

// Each test starts on an empty stack and must leave every string released.
class Values : public driver_test::DriverTest {
  protected:
    // The baselines are read after the base SetUp, so strings it creates are not charged to the
    // test.
    void SetUp() override {
        DriverTest::SetUp();
        max_string_length = 1000;
        strings_before = holders();
        blocks_before = num_distinct_strings;
    }
    void TearDown() override {
        // A test may end with strings still on the stack; they have to be popped before the
        // counters are compared, or they would look like leaks.
        pop_n_elems(depth());
        EXPECT_EQ(holders(), strings_before) << "string references leaked or over-released";
        EXPECT_EQ(num_distinct_strings, blocks_before) << "string blocks leaked";
    }
    int32_t strings_before = 0, blocks_before = 0;
};

using ValuesDeathTest = Values;

using ValueConstants = driver_test::DriverTest;

TEST_F(ValueConstants, FixedValues) {
    // The table below holds references to the constants, so its checks read what this call stored.
    // const0 and const0u both hold 0 and differ only in subtype.
    init_constant_values();
    struct Case {
        const svalue_t &v;
        int number, subtype;
    } cases[] = {{const0, 0, 0}, {const1, 1, 0}, {const0u, 0, NUMBER_UNDEFINED}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.v.type, T_NUMBER);
        EXPECT_EQ(c.v.u.number, c.number);
        EXPECT_EQ(c.v.subtype, c.subtype);
    }
}

using TypeName = driver_test::DriverTest;

// Codes are bits, so the table also tries combinations. T_FREED is named only when it stands
// alone: T_FREED | T_ARRAY gives "array". A pair of internal types such as T_LVALUE | T_REF has no
// name.
TEST_F(TypeName, EveryCode) {
    struct Case {
        int code;
        const char *name;
    } cases[] = {
        {T_NUMBER, "int"},
        {T_STRING, "string"},
        {T_ARRAY, "array"},
        {T_OBJECT, "object"},
        {T_MAPPING, "mapping"},
        {T_FUNCTION, "function"},
        {T_REAL, "float"},
        {T_BUFFER, "buffer"},
        {T_CLASS, "class"},
        {T_INVALID, "*invalid*"},
        {T_LVALUE, "*lvalue*"},
        {T_LVALUE_BYTE, "*lvalue_byte*"},
        {T_LVALUE_RANGE, "*lvalue_range*"},
        {T_ERROR_HANDLER, "*error_handler*"},
        {T_FREED, "*freed*"},
        {T_REF, "*ref*"},
        {T_FREED | T_ARRAY, "array"}, // a moved local is named by its real type
        {T_FREED | T_STRING, "string"},
        {T_ARRAY | T_STRING, "string"}, // the lowest real bit decides
        {0x8000, "*unknown*"},
        {T_LVALUE | T_REF, "*unknown*"},
    };
    // A failing code is printed in hex, where its single bits can be read off.
    for (const Case &c : cases)
        EXPECT_STREQ(type_name(c.code), c.name) << std::hex << c.code;
}

using Naming = driver_test::DriverTest;

// The slash is added without looking for one already there, so "/already" becomes "//already" and
// an empty name becomes "/". "<function>" comes back unchanged, yet still as a new string that the
// caller must free.
TEST_F(Naming, AddSlash) {
    struct Case {
        const char *name, *shown;
    } cases[] = {{"std/room", "/std/room"},
                 {"<function>", "<function>"},
                 {"", "/"},
                 {"/already", "//already"}};
    for (const Case &c : cases) {
        char *p = add_slash(c.name);
        EXPECT_STREQ(p, c.shown);
        // The length stored with the string has to match the text: "std/room" has 8 characters and
        // its result must record 9.
        EXPECT_EQ(COUNTED_STRLEN(p), strlen(c.shown));
        EXPECT_EQ(COUNTED_REF(p), 1u);
        free_malloc_string(p);
    }
}

TEST_F(Naming, Version) {
    char buff[80];
    // No size is passed, so the caller has to supply a buffer that holds the whole version text.
    get_version(buff);
    EXPECT_EQ(std::string(buff), std::string("Orvex ") + ORVEX_VERSION);
}

// ==== Copying and releasing ====

TEST_F(Values, StringCopiesCountByKind) {
    // Both counted strings start with one reference, which the entries in kinds take over. Copying
    // raises each to 2, releasing the copies brings them back to 1, and releasing the originals
    // ends them.
    char *mal = int_string_copy("malloced");
    char *sh = make_shared_string("shared");
    svalue_t kinds[] = {string_value(mal, STRING_MALLOC), string_value(sh, STRING_SHARED),
                        string_value("constant", STRING_CONSTANT)};
    // Only two entries: the constant is a plain literal with no count in front of it to read.
    uint32_t counted_before[] = {COUNTED_REF(mal), COUNTED_REF(sh)};
    // These slots are uninitialised, so they must be filled with assign_svalue_no_free;
    // assign_svalue would first try to release whatever bytes they contain.
    svalue_t copies[3];
    for (int i = 0; i < 3; i++)
        assign_svalue_no_free(&copies[i], &kinds[i]);
    EXPECT_EQ(COUNTED_REF(mal), counted_before[0] + 1);
    EXPECT_EQ(COUNTED_REF(sh), counted_before[1] + 1);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(copies[i].type, T_STRING);
        EXPECT_EQ(copies[i].subtype, kinds[i].subtype);
        // Compares pointers, not text: a copy shares the block instead of duplicating it.
        EXPECT_EQ(copies[i].u.string, kinds[i].u.string);
    }
    for (svalue_t &c : copies)
        free_svalue(&c, "copy");
    for (svalue_t &c : copies)
        EXPECT_EQ(c.type, T_FREED);
    EXPECT_STREQ(copies[0].u.string, "copy") << "the slot holds the releasing caller's tag";
    EXPECT_EQ(COUNTED_REF(mal), 1u);
    EXPECT_EQ(COUNTED_REF(sh), 1u);
    // The last references go here, so the shared string must also leave the table that findstring
    // searches.
    for (svalue_t &k : kinds)
        free_svalue(&k, "original");
    EXPECT_EQ(findstring("shared"), nullptr);
}

// A count of 0 marks a string as permanent: copying does not raise it and releasing does not lower
// it, so the block outlives both values.
TEST_F(Values, PermanentStringIsCopiedWithoutCounting) {
    char *perm = int_string_copy("permanent");
    COUNTED_REF(perm) = 0;
    svalue_t v = string_value(perm, STRING_MALLOC), copy;
    assign_svalue_no_free(&copy, &v);
    EXPECT_EQ(COUNTED_REF(perm), 0u);
    free_svalue(&copy, "copy");
    free_svalue(&v, "original");
    EXPECT_EQ(COUNTED_REF(perm), 0u) << "never lowered, never freed";
    // With the count back at 1, free_malloc_string sees one last holder and really frees the
    // block. The reference statistics went +1 for creation, +1 for the copy and -2 for the
    // releases, so one is added back for this final free to take away.
    COUNTED_REF(perm) = 1;
    // The statistics counted both holders; hand the block back by hand.
    allocd_strings += 1;
    // The bytes include the terminator: "permanent" counts as 9 + 1 = 10.
    allocd_bytes += int32_t(strlen(perm) + 1);
    free_malloc_string(perm);
}

TEST_F(Values, NumbersAndFloatsCopyBare) {
    // The first assignment must be the no_free form because "to" is still uninitialised; after it,
    // assign_svalue can release the old number. 2.5 is exact in binary, so comparing with == is
    // sound.
    svalue_t n = number(-7), r{T_REAL, 0, 0, {.real = 2.5f}}, to;
    assign_svalue_no_free(&to, &n);
    EXPECT_EQ(to.type, T_NUMBER);
    EXPECT_EQ(to.u.number, -7);
    assign_svalue(&to, &r);
    EXPECT_EQ(to.type, T_REAL);
    EXPECT_EQ(to.u.real, 2.5f);
    free_svalue(&to, "test");
}

// The T_FREED bit beside a real type means the slot no longer owns its reference. Copying drops
// the bit and takes a new reference, 1 to 2; releasing the slot itself leaves the count at 2.
TEST_F(Values, MovedLocalCopiesAsItsRealType) {
    char *s = int_string_copy("moved");
    svalue_t local = string_value(s, STRING_MALLOC);
    local.type |= T_FREED; // a slot marked moved that still points at live text
    svalue_t copy;
    assign_svalue_no_free(&copy, &local);
    EXPECT_EQ(copy.type, T_STRING);
    EXPECT_EQ(COUNTED_REF(s), 2u);
    free_svalue(&local, "moved_local"); // releases nothing
    EXPECT_EQ(COUNTED_REF(s), 2u);
    EXPECT_EQ(local.type, T_FREED);
    free_svalue(&copy, "copy");
    // Releasing the marked slot gave nothing back, so the creating reference is still held after
    // the copy is gone and is dropped by hand.
    free_malloc_string(s);
}

TEST_F(Values, SelfAssignmentKeepsTheOnlyReference) {
    svalue_t v = string_value(int_string_copy("only holder"), STRING_MALLOC);
    // With a count of 1, releasing the destination before copying the source would free the text
    // that is about to be copied.
    assign_svalue(&v, &v);
    EXPECT_EQ(v.type, T_STRING);
    EXPECT_STREQ(v.u.string, "only holder");
    EXPECT_EQ(COUNTED_REF(v.u.string), 1u);
    free_svalue(&v, "test");
}

TEST_F(Values, AssignReplacesAndReleases) {
    svalue_t dest = string_value(int_string_copy("old"), STRING_MALLOC);
    svalue_t src = string_value(make_shared_string("new"), STRING_SHARED);
    // Taken once both strings exist, so the drop by one can only come from "old"; "new" gains a
    // holder but no block.
    int32_t blocks = num_distinct_strings;
    assign_svalue(&dest, &src);
    EXPECT_EQ(num_distinct_strings, blocks - 1) << "the old text was freed";
    EXPECT_EQ(dest.u.string, src.u.string);
    EXPECT_EQ(COUNTED_REF(src.u.string), 2u);
    free_svalue(&dest, "test");
    free_svalue(&src, "test");
}

// Copying a value whose object is destructed or null yields an undefined number instead of an
// object, so no new reference to a dead object arises.
TEST_F(Values, ObjectCopiesAndDestructedObjects) {
    FakeObject live(1), dead(1, O_DESTRUCTED);
    svalue_t lv = object_value(live.ob), dv = object_value(dead.ob), nv = object_value(nullptr),
             copy;
    assign_svalue_no_free(&copy, &lv);
    EXPECT_EQ(copy.type, T_OBJECT);
    EXPECT_EQ(live.ob->ref, 2u);
    free_svalue(&copy, "test");
    EXPECT_EQ(live.ob->ref, 1u);
    for (svalue_t *v : {&dv, &nv}) {
        // Reusing the slot without releasing it loses nothing: it was freed above, and the number
        // from the first pass holds no reference.
        assign_svalue_no_free(&copy, v);
        EXPECT_EQ(copy.type, T_NUMBER);
        EXPECT_EQ(copy.u.number, 0);
        EXPECT_EQ(copy.subtype, NUMBER_UNDEFINED);
    }
    EXPECT_EQ(dead.ob->ref, 1u) << "a destructed object's count is not raised";
}

TEST_F(Values, BlockCountsRiseAndFall) {
    FakeArray a(1);
    svalue_t v = array_value(a.arr), copies[3];
    for (svalue_t &c : copies)
        assign_svalue_no_free(&c, &v);
    EXPECT_EQ(a.arr->ref, 4u);
    for (svalue_t &c : copies)
        free_svalue(&c, "test");
    EXPECT_EQ(a.arr->ref, 1u);
    // Counts are 32 bits: passing 65535 does not wrap to 0.
    a.arr->ref = 65535;
    assign_svalue_no_free(&copies[0], &v);
    EXPECT_EQ(a.arr->ref, 65536u);
    // Goes back to 65535, well above zero, so the array is not deallocated behind the wrapper that
    // owns it.
    free_svalue(&copies[0], "test");
}

TEST_F(Values, TheNullArrayIsNeverFreed) {
    // the_null_array is shared by the whole program. Its count is forced to 1 so that one release
    // reaches 0, and put back afterwards for the other users.
    uint32_t saved = the_null_array.ref;
    the_null_array.ref = 1;
    svalue_t v = array_value(&the_null_array);
    free_svalue(&v, "test"); // its count reaches 0: dealloc_array must not run
    EXPECT_EQ(the_null_array.ref, 0u);
    the_null_array.ref = saved;
}

TEST_F(Values, ValidReferenceOutlivesItsLastValue) {
    ref_t *r = static_cast<ref_t *>(xcalloc(1, sizeof(ref_t)));
    svalue_t target = number(1);
    r->ref = 1;
    // The record points at a live target, which makes it valid. Its count may then reach 0 without
    // the record being freed, so the test frees it at the end.
    r->lvalue = &target;
    svalue_t v{T_REF, 0, 0, {.ref = r}};
    free_svalue(&v, "test"); // a valid record waits for its frame: kill_ref is not called
    EXPECT_EQ(r->ref, 0u);
    xfree(r);
}

// The handler is a plain function without arguments, so its calls can only be recorded in a
// global. The test resets it so that a repeated run starts from 0.
int handler_runs = 0;
void count_handler_run() {
    handler_runs++;
}

TEST_F(Values, ErrorHandlerRunsWhenReleased) {
    handler_runs = 0;
    svalue_t v{T_ERROR_HANDLER, 0, 0, {.error_handler = count_handler_run}};
    free_svalue(&v, "test");
    EXPECT_EQ(handler_runs, 1);
    EXPECT_EQ(v.type, T_FREED);
}

TEST_F(Values, FreeSomeSvaluesReleasesAllAndTheArray) {
    // Must come from xalloc because free_some_svalues frees the array as well as its three values;
    // v must not be touched after that call.
    auto *v = static_cast<svalue_t *>(xalloc(3 * sizeof(svalue_t)));
    v[0] = string_value(int_string_copy("one"), STRING_MALLOC);
    v[1] = number(2);
    v[2] = string_value(make_shared_string("three"), STRING_SHARED);
    free_some_svalues(v, 3); // ASan reports the array if it leaks
    EXPECT_EQ(findstring("three"), nullptr);
}

TEST_F(Values, CheckForDestrReplacesDestructedObjects) {
    // The counts include the references held by the items: dead has two slots plus one of its own,
    // so 3 - 2 = 1 remains. live has one slot plus one, and stays at 2.
    FakeObject live(2), dead(3, O_DESTRUCTED);
    FakeArray a(1, 4);
    a.arr->item[0] = object_value(dead.ob);
    a.arr->item[1] = number(5);
    a.arr->item[2] = object_value(live.ob);
    a.arr->item[3] = object_value(dead.ob);
    check_for_destr(a.arr);
    EXPECT_EQ(dead.ob->ref, 1u) << "both slots released their reference";
    EXPECT_EQ(live.ob->ref, 2u);
    for (int i : {0, 3}) {
        EXPECT_EQ(a.arr->item[i].type, T_NUMBER);
        EXPECT_EQ(a.arr->item[i].subtype, NUMBER_UNDEFINED);
    }
    EXPECT_EQ(a.arr->item[1].u.number, 5);
    EXPECT_EQ(a.arr->item[2].u.ob, live.ob);
}

// EXPECT_DEATH runs its statement in a child process, so the abort leaves the parent's value and
// stack as they were.
TEST_F(ValuesDeathTest, ReleasingTwiceIsFatal) {
    svalue_t v = number(3);
    free_svalue(&v, "first_release");
    EXPECT_DEATH(free_svalue(&v, "second_release"),
                 "T_FREED svalue freed\\.  Previously freed by first_release\\.");
    push_number(1);
    pop_stack();
    // Popping leaves the released slot just above the top with its tag, so releasing it again
    // names pop_stack as the earlier releaser.
    EXPECT_DEATH(free_svalue(sp + 1, "again"), "Previously freed by pop_stack\\.");
}

TEST_F(ValuesDeathTest, CorruptCopiesAreFatal) {
    svalue_t ok = number(1), bad = number(1), to;
    bad.type = T_NUMBER | T_STRING;
    EXPECT_DEATH(assign_svalue_no_free(&to, nullptr),
                 "Attempt to assign_svalue\\(\\) from a null ptr\\.");
    EXPECT_DEATH(assign_svalue_no_free(nullptr, &ok),
                 "Attempt to assign_svalue\\(\\) to a null ptr\\.");
    EXPECT_DEATH(assign_svalue_no_free(&to, &bad), "from->type is corrupt; >1 bit set\\.");
    // The cast gives -32768, the sign bit of a 16-bit type. Widened to int it has all the higher
    // bits set too, and it must be refused like a mixture of types.
    bad.type = int16_t(0x8000);
    EXPECT_DEATH(assign_svalue_no_free(&to, &bad), "from->type is corrupt; >1 bit set\\.");
}

// ==== The value stack ====

TEST_F(Values, StackBounds) {
    // The 995 usable slots run from start_of_stack to end_of_stack - 1, so end_of_stack itself is
    // one past the last usable slot.
    EXPECT_EQ(end_of_stack - start_of_stack, 995);
    EXPECT_EQ(sp, start_of_stack - 1);
}

TEST_F(Values, NineHundredNinetyFivePushesFitTheNextOverflows) {
    for (int i = 0; i < 995; i++)
        push_number(i);
    EXPECT_EQ(sp->u.number, 994);
    // Filling the last slot is no error; the flag may change only with the push after it.
    EXPECT_EQ(too_deep_error, 0);
    svalue_t *top = sp;
    EXPECT_THROW(push_number(995), error_unwind);
    EXPECT_STREQ(error_text, "*stack overflow");
    EXPECT_EQ(too_deep_error, 1) << "the overflow cannot be caught by a script";
    // The refused push must leave sp alone, or unwinding would later release a slot that was never
    // filled.
    EXPECT_EQ(sp, top);
}

TEST_F(Values, EveryPushOverflowsAtTheLimit) {
    char *text = int_string_copy("t");
    FakeObject ob(1);
    FakeArray arr(1);
    struct Case {
        const char *name;
        // Lambdas without captures convert to this pointer type. All take the same three arguments
        // and use just the one they need.
        void (*push)(char *, object_t *, array_t *);
    } cases[] = {
        {"number", [](char *, object_t *, array_t *) { push_number(1); }},
        {"real", [](char *, object_t *, array_t *) { push_real(1); }},
        {"undefined", [](char *, object_t *, array_t *) { push_undefined(); }},
        {"constant", [](char *, object_t *, array_t *) { push_constant_string("c"); }},
        {"object", [](char *, object_t *o, array_t *) { push_object(o); }},
        {"array", [](char *, object_t *, array_t *a) { push_array(a); }},
        {"svalue", [](char *, object_t *, array_t *) { push_svalue(&const1); }},
        {"copy", [](char *t, object_t *, array_t *) { copy_and_push_string(t); }},
        {"share", [](char *t, object_t *, array_t *) { share_and_push_string(t); }},
        {"undefineds", [](char *, object_t *, array_t *) { push_undefineds(1); }},
    };
    // Leaves one free slot. Each case fills it, is refused on its second push and is popped again,
    // so the next case also starts at 994.
    push_undefineds(994);
    for (const Case &c : cases) {
        // An overflow sets this flag, so without the reset a later case would pass on the flag
        // left by an earlier one.
        too_deep_error = 0;
        c.push(text, ob.ob, arr.arr); // the 995th fits
        EXPECT_THROW(c.push(text, ob.ob, arr.arr), error_unwind) << c.name;
        EXPECT_EQ(too_deep_error, 1) << c.name;
        EXPECT_EQ(depth(), 995) << c.name;
        pop_stack();
    }
    EXPECT_EQ(ob.ob->ref, 1u) << "a refused push takes no reference";
    EXPECT_EQ(arr.arr->ref, 1u);
    free_malloc_string(text);
}

TEST_F(Values, TakenOverValuesAreReleasedWhenThePushOverflows) {
    push_undefineds(995);
    // One of the two references is handed to the push, which must drop it on failure; the other
    // keeps the fake's count from reaching 0.
    FakeArray arr(2);
    EXPECT_THROW(push_refed_array(arr.arr), error_unwind);
    EXPECT_EQ(arr.arr->ref, 1u) << "the handed-over reference was dropped, not leaked";
    int32_t blocks = num_distinct_strings;
    // The argument is created before the push fails, adding one block, so an equal count
    // afterwards shows that the push freed it.
    EXPECT_THROW(push_malloced_string(int_string_copy("lost?")), error_unwind);
    EXPECT_EQ(num_distinct_strings, blocks) << "the handed-over string was freed";
}

TEST_F(Values, MultiValuePushesCheckTheWholeCountFirst) {
    // Leaves five free slots, so six values must be refused and five must fit.
    push_undefineds(990);
    svalue_t *top = sp;
    // Marks the first free slot. A push that wrote values one by one before noticing the limit
    // would overwrite it.
    svalue_t marker = sp[1] = number(12345);
    svalue_t values[6];
    char *text = int_string_copy("copied");
    // Six values share one real reference, so they are not released one by one. A refused transfer
    // leaves that reference with the caller, unlike the refused push_refed_array above.
    for (svalue_t &v : values)
        v = string_value(text, STRING_MALLOC);

    EXPECT_THROW(push_undefineds(6), error_unwind);
    EXPECT_THROW(push_some_svalues(values, 6), error_unwind);
    EXPECT_THROW(transfer_push_some_svalues(values, 6), error_unwind);
    EXPECT_EQ(sp, top);
    EXPECT_EQ(sp[1].u.number, marker.u.number) << "nothing written above the top";
    EXPECT_EQ(COUNTED_REF(text), 1u) << "no reference taken";

    // Each pushed copy takes its own reference: 1 + 5 = 6, and popping the five returns to 1.
    push_some_svalues(values, 5); // exactly fills the stack to its limit
    EXPECT_EQ(depth(), 995);
    EXPECT_EQ(COUNTED_REF(text), 6u);
    pop_n_elems(5);
    EXPECT_EQ(COUNTED_REF(text), 1u);
    free_malloc_string(text);
}

TEST_F(Values, PushesMakeTheRightValues) {
    FakeObject live(1), dead(1, O_DESTRUCTED);
    FakeArray arr(1);
    char *sh = make_shared_string("pushed_shared");
    // The pushes and the rows of expect must stay in the same order, since row i is compared with
    // slot i counted from the bottom.
    push_number(-5);
    push_real(0.25f);
    push_undefined();
    push_constant_string("const");
    push_object(live.ob);
    push_object(dead.ob);
    push_object(nullptr);
    push_array(arr.arr);
    push_class(arr.arr);
    push_shared_string(sh);
    copy_and_push_string("copied");
    share_and_push_string("pushed_shared");
    push_malloced_string(int_string_copy("handed"));
    push_undefineds(2);

    struct Expect {
        int type, subtype;
    } expect[] = {{T_NUMBER, 0},
                  {T_REAL, 0},
                  {T_NUMBER, NUMBER_UNDEFINED},
                  {T_STRING, STRING_CONSTANT},
                  {T_OBJECT, 0},
                  {T_NUMBER, NUMBER_UNDEFINED},
                  {T_NUMBER, NUMBER_UNDEFINED},
                  {T_ARRAY, 0},
                  {T_CLASS, 0},
                  {T_STRING, STRING_SHARED},
                  {T_STRING, STRING_MALLOC},
                  {T_STRING, STRING_SHARED},
                  {T_STRING, STRING_MALLOC},
                  {T_NUMBER, NUMBER_UNDEFINED},
                  {T_NUMBER, NUMBER_UNDEFINED}};
    // ASSERT stops the test here on a wrong depth; otherwise the loop would compare rows with
    // slots that were not pushed.
    ASSERT_EQ(depth(), int(std::size(expect)));
    for (size_t i = 0; i < std::size(expect); i++) {
        EXPECT_EQ(start_of_stack[i].type, expect[i].type) << "slot " << i;
        // For objects, arrays and classes the 0 in the table is a filler and their subtype is not
        // compared.
        if (expect[i].type != T_OBJECT && expect[i].type != T_ARRAY && expect[i].type != T_CLASS) {
            EXPECT_EQ(start_of_stack[i].subtype, expect[i].subtype) << "slot " << i;
        }
    }
    EXPECT_EQ(start_of_stack[0].u.number, -5);
    EXPECT_EQ(start_of_stack[1].u.real, 0.25f);
    EXPECT_STREQ(start_of_stack[10].u.string, "copied");
    // share_and_push_string finds the existing block from equal text, so the pointers match. With
    // the creator's reference and two pushes the count is 3.
    EXPECT_EQ(start_of_stack[11].u.string, sh);
    EXPECT_EQ(COUNTED_REF(sh), 3u);
    EXPECT_EQ(live.ob->ref, 2u);
    EXPECT_EQ(dead.ob->ref, 1u);
    EXPECT_EQ(arr.arr->ref, 3u);

    // Pops here instead of in TearDown so that the counts can be checked while the fakes still
    // exist.
    pop_n_elems(depth());
    EXPECT_EQ(live.ob->ref, 1u);
    EXPECT_EQ(arr.arr->ref, 1u);
    EXPECT_EQ(COUNTED_REF(sh), 1u);
    free_string(sh);
}

TEST_F(Values, TransferMovesWithoutCounting) {
    char *text = int_string_copy("moved");
    svalue_t values[2] = {string_value(text, STRING_MALLOC), number(9)};
    // The stack takes over the reference in values[0], so neither text nor that entry is released
    // here; TearDown's pop does it.
    transfer_push_some_svalues(values, 2);
    EXPECT_EQ(depth(), 2);
    EXPECT_EQ(COUNTED_REF(text), 1u) << "ownership passed to the stack";
    EXPECT_EQ(sp->u.number, 9);
    EXPECT_EQ(sp[-1].u.string, text);
}

TEST_F(Values, PopsReleaseWithTheirTags) {
    // Six values are exactly 1 + 2 + 3 pops. After each one, sp[1] is the lowest slot just
    // released and carries that function's tag.
    for (int i = 0; i < 6; i++)
        push_malloced_string(int_string_copy("popped"));
    pop_stack();
    EXPECT_STREQ(sp[1].u.string, "pop_stack");
    pop_2_elems();
    EXPECT_STREQ(sp[1].u.string, "pop_2_elems");
    pop_3_elems();
    EXPECT_STREQ(sp[1].u.string, "pop_3_elems");
    EXPECT_EQ(depth(), 0);
}

// The object's slots are overwritten in place and sp does not move. Three pushes raise its count
// from 4 to 7 and the removal returns them; the slots become plain 0, not the undefined value that
// copying a destructed object gives.
TEST_F(Values, RemoveObjectFromStack) {
    FakeObject ob(4), other(1);
    push_object(ob.ob);
    push_number(1);
    push_object(other.ob);
    push_object(ob.ob);
    push_object(ob.ob);
    EXPECT_EQ(ob.ob->ref, 7u);
    remove_object_from_stack(ob.ob);
    EXPECT_EQ(ob.ob->ref, 4u);
    EXPECT_EQ(other.ob->ref, 2u);
    for (int i : {0, 3, 4}) {
        EXPECT_EQ(start_of_stack[i].type, T_NUMBER);
        EXPECT_EQ(start_of_stack[i].u.number, 0);
        EXPECT_EQ(start_of_stack[i].subtype, 0) << "the plain number 0";
    }
    EXPECT_EQ(start_of_stack[2].u.ob, other.ob);
    pop_n_elems(depth());
    EXPECT_EQ(other.ob->ref, 1u);
}

TEST_F(ValuesDeathTest, UnderflowIsFatal) {
    EXPECT_DEATH(pop_stack(), "Stack underflow\\.");
    EXPECT_DEATH(pop_n_elems(-1), "pop_n_elems: -1 elements\\.");
    // The deaths happen in child processes, so this one value is still there for each check below
    // that asks for more than the stack holds.
    push_number(1);
    EXPECT_DEATH(pop_2_elems(), "Stack underflow\\.");
    EXPECT_DEATH(pop_3_elems(), "Stack underflow\\.");
    EXPECT_DEATH(pop_n_elems(2), "Stack underflow\\.");
    // The cast only satisfies the char * parameter; the literal has no shared string block, which
    // is what must be noticed.
    EXPECT_DEATH(push_shared_string(const_cast<char *>("not shared")),
                 "called ref_string on non-shared string");
}

} // namespace
