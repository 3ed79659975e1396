// Arrays: allocation limits, the structural and set operators with their
// ownership rules, explode and implode, and the two in-place sorts.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>

#include "container_fixture.h"
#include "values/object.h"
#include "base/xalloc.h"
#include "tests/unit/driver_fixture.h"

using namespace container_test;

namespace {

// Builds small arrays, runs one operation on them and compares contents, reference counts and the
// global counters num_arrays and total_array_size with what is expected. Table tests for the
// operators hand their rows to check_operator, which tries an operator first on operands it may
// use up and then on operands with a second holder. The binary operators and slice_array consume
// one reference per operand, so a test frees the result and whatever references it kept itself;
// after an error the operands still belong to the test. The sort tests work on plain C++ vectors
// instead, passing a bare function pointer as comparator, so its counters and log are static and
// have to be reset before a run.
class ArrayTest : public ContainerTest {};

using ints_t = std::vector<int32_t>;

// A new array of malloced strings with one reference.
array_t *strs(std::initializer_list<const char *> items) {
    array_t *a = int_allocate_empty_array(static_cast<int>(items.size()));
    int i = 0;
    for (const char *s : items)
        a->item[i++] = malloced(s);
    return a;
}

// An empty vector yields a fresh zero-size block, not the shared empty array. check_operator
// relies on this, since it raises the count by hand and expects exactly 1 afterwards.
array_t *from_vector(const ints_t &items) {
    array_t *a = int_allocate_empty_array(static_cast<int>(items.size()));
    for (size_t i = 0; i < items.size(); i++)
        a->item[i] = num(items[i]);
    return a;
}

// Empty input becomes the shared empty array here, so the first round of check_operator covers
// that operand and the second round covers a private empty block.
array_t *operand(const ints_t &items) {
    return items.empty() ? &the_null_array : from_vector(items);
}

// Runs a binary array operator on fresh operands, and again on operands
// that someone else also holds, which must then come back unchanged.
template <class Op>
void check_operator(Op op, const ints_t &a, const ints_t &b, const ints_t &want) {
    // Both operands are handed over, so nothing but the result is left to free.
    array_t *r = op(operand(a), operand(b));
    EXPECT_EQ(numbers_of(r), want);
    // The count of the shared empty array is not the operator's business; any other result must
    // belong to the caller alone.
    EXPECT_TRUE(r == &the_null_array || r->ref == 1);
    free_array(r);

    array_t *sa = from_vector(a), *sb = from_vector(b);
    // A count of 2 means the operator may drop one reference but must not change or reuse the
    // block.
    sa->ref++;
    sb->ref++;
    r = op(sa, sb);
    EXPECT_EQ(numbers_of(r), want);
    EXPECT_EQ(numbers_of(sa), a);
    EXPECT_EQ(numbers_of(sb), b);
    // A count of 1 also proves that the result is a block of its own, even where it equals an
    // operand: had the operator returned sa itself, its count would still be 2.
    EXPECT_EQ(sa->ref, 1u);
    EXPECT_EQ(sb->ref, 1u);
    free_array(r);
    free_array(sa);
    free_array(sb);
}

// Two limits apply, the configured max_array_size and a fixed 65535. With the maximum set to
// 100000, a size of 65535 passes while 65536 fails, although it is far below the configured value.
TEST_F(ArrayTest, SizeLimits) {
    struct Case {
        int max, n;
        bool ok;
    } cases[] = {
        {15000, -1, false},    {15000, 15000, true},   {15000, 15001, false},
        {100000, 65535, true}, {100000, 65536, false}, {100000, 70000, false},
    };
    for (const Case &c : cases) {
        max_array_size = c.max;
        // A successful allocation is freed inside the lambda; when allocate_array raises the
        // error, free_array is never reached.
        std::string err = error_of([&] { free_array(allocate_array(c.n)); });
        EXPECT_EQ(err, c.ok ? "(no error)" : "Illegal array size.\n") << c.max << " " << c.n;
    }
    // Internal builders skip the configured limit but not the hard one.
    max_array_size = 10;
    array_t *a = int_allocate_array(65535);
    EXPECT_EQ(a->size, 65535u);
    free_array(a);
    EXPECT_EQ(error_of([] { int_allocate_empty_array(70000); }), "Illegal array size.\n");
}

// A builder fills a raw block of generous capacity, and fix_array then turns it into a proper
// array of the filled size with one reference.
TEST_F(ArrayTest, BuildersFixTheirBlocks) {
    svalue_t text = shared("fix-array-item");
    auto build = [&](int capacity, int filled) {
        auto *block = static_cast<array_t *>(xalloc(array_block_size(capacity)));
        // The slots of the raw block hold no old value yet, so they are filled with the assignment
        // that frees nothing.
        for (int i = 0; i < filled; i++)
            assign_svalue_no_free(&block->item[i], &text);
        return fix_array(block, filled);
    };
    array_t *a = build(10, 3);
    EXPECT_EQ(a->size, 3u);
    EXPECT_EQ(a->ref, 1u);
    // The statistics must count 3 items, the final size, and not the capacity of 10 the block was
    // requested with.
    EXPECT_EQ(total_array_size, array_bytes_before + static_cast<int64_t>(array_block_size(3)));
    free_array(a);
    // An inventory-sized builder past what an array can hold.
    EXPECT_EQ(error_of([&] { build(70000, 70000); }), "Illegal array size.\n");
    // The failed build had taken 70000 references to the text. A count of 1, the test's own, shows
    // that the error path released them along with the items of the first array.
    EXPECT_EQ(SHSTR_BLOCK(text.u.string)->refs, 1u);
    release(text);
}

// allocate_array(0) hands out the shared empty array and leaves num_arrays alone, while
// int_allocate_empty_array(0) makes a separate block with its own reference.
TEST_F(ArrayTest, EmptyArrays) {
    EXPECT_EQ(allocate_array(0), &the_null_array);
    EXPECT_EQ(num_arrays, arrays_before);
    array_t *fresh = int_allocate_empty_array(0);
    EXPECT_NE(fresh, &the_null_array);
    EXPECT_EQ(fresh->ref, 1u);
    free_array(fresh);
    // Releasing the shared empty array never frees it.
    free_array(&the_null_array);
    free_array(&the_null_array);
    EXPECT_EQ(the_null_array.size, 0u);
}

TEST_F(ArrayTest, StatisticsFollowEveryBlock) {
    array_t *a = allocate_array(10);
    EXPECT_EQ(num_arrays, arrays_before + 1);
    EXPECT_EQ(total_array_size, array_bytes_before + static_cast<int64_t>(array_block_size(10)));
    // The result has to replace the old pointer. The byte total then follows the new size, from a
    // block for 10 items to one for 3.
    a = resize_array(a, 3);
    EXPECT_EQ(total_array_size, array_bytes_before + static_cast<int64_t>(array_block_size(3)));
    array_t *c = copy_array(a);
    EXPECT_EQ(num_arrays, arrays_before + 2);
    free_array(c);
    free_array(a);
}

// The byte total passes 2^31 with real memory behind it (9,500 arrays of
// 15,000 items); it is 64-bit and never overflows.
TEST_F(ArrayTest, TheByteTotalPasses2To31) {
    // This is 2147483640, 7 below INT32_MAX, so a single array is enough to cross the boundary
    // once the counter has been set to it by hand.
    const int64_t near_limit = (int64_t(1) << 31) - 8;
    int64_t saved = total_array_size;
    total_array_size = near_limit;
    array_t *a = allocate_array(15000);
    EXPECT_EQ(total_array_size, near_limit + int64_t(array_block_size(15000)));
    EXPECT_GT(total_array_size, int64_t(INT32_MAX));
    free_array(a);
    EXPECT_EQ(total_array_size, near_limit);
    // The counter is global, so the real total goes back once the test array is freed and the
    // arithmetic has been checked.
    total_array_size = saved;
}

TEST_F(ArrayTest, AllocateWithValueCountsEachCopyPastSixteenBits) {
    max_array_size = 40000;
    array_t *inner = ints({1});
    svalue_t v = arr_value(inner);
    array_t *b = allocate_array2(40000, &v), *c = allocate_array2(40000, &v);
    // The test's own reference plus two arrays of 40000 copies make 80001. A 16-bit count would
    // have wrapped at 65536 and left 14465.
    EXPECT_EQ(inner->ref, 80001u);
    EXPECT_EQ(c->item[39999].u.arr, inner);
    free_array(b);
    free_array(c);
    EXPECT_EQ(inner->ref, 1u);
    EXPECT_EQ(inner->item[0].u.number, 1);
    // A size of zero takes no reference to the value, so the single free_array below still
    // balances.
    EXPECT_EQ(allocate_array2(0, &v), &the_null_array);
    free_array(inner);
}

// Both bounds are inclusive and are clipped to the array: -5 to 1 gives items 0 and 1, and 1 to
// 1000 gives items 1 to 4. Negative bounds do not count from the end, so -3 to -1 is empty, as is
// a range whose start lies past its end.
TEST_F(ArrayTest, SliceTable) {
    struct Case {
        int from, to;
        ints_t want;
    } cases[] = {
        {2, 1, {}},
        {-5, 1, {0, 1}},
        {1, 1000, {1, 2, 3, 4}},
        {0, 4, {0, 1, 2, 3, 4}},
        {4, 4, {4}},
        {5, 10, {}},
        {-3, -1, {}},
        {3, 2, {}},
    };
    for (const Case &c : cases) {
        check_operator(
            [&](array_t *a, array_t *b) {
                // slice_array has one operand, so the second one that check_operator supplies is
                // released here to keep the counts right.
                free_array(b);
                return slice_array(a, c.from, c.to);
            },
            {0, 1, 2, 3, 4}, {}, c.want);
    }
}

TEST_F(ArrayTest, SliceInPlaceReleasesTheDroppedItems) {
    svalue_t keep = shared("slice-keep"), drop = shared("slice-drop");
    array_t *a = int_allocate_empty_array(3);
    assign_svalue_no_free(&a->item[0], &drop);
    assign_svalue_no_free(&a->item[1], &keep);
    assign_svalue_no_free(&a->item[2], &drop);
    // One reference is the test's and two belong to the items. After the slice to item 1 the count
    // must be back at 1, while the kept text stays at 2.
    EXPECT_EQ(SHSTR_BLOCK(drop.u.string)->refs, 3u);
    int arrays = num_arrays;
    array_t *r = slice_array(a, 1, 1);
    EXPECT_EQ(num_arrays, arrays); // the block itself was reused
    EXPECT_EQ(strings_of(r), std::vector<std::string>{"slice-keep"});
    EXPECT_EQ(SHSTR_BLOCK(drop.u.string)->refs, 1u);
    EXPECT_EQ(SHSTR_BLOCK(keep.u.string)->refs, 2u);
    free_array(r);
    release(keep);
    release(drop);
}

TEST_F(ArrayTest, AddTable) {
    struct Case {
        ints_t a, b, want;
    } cases[] = {
        {{1, 2}, {3}, {1, 2, 3}}, {{}, {1, 2}, {1, 2}}, {{1}, {}, {1}}, {{}, {}, {}},
        {{5, 5}, {5}, {5, 5, 5}},
    };
    for (const Case &c : cases)
        check_operator(add_array, c.a, c.b, c.want);
}

TEST_F(ArrayTest, AddReusesTheOnlyReference) {
    array_t *b = ints({7, 8});
    // Adding to the shared empty array returns the other operand itself, so b passes through the
    // call and is freed once.
    EXPECT_EQ(add_array(&the_null_array, b), b);
    free_array(b);

    // Both references are the caller's: the block is extended in place.
    array_t *a = ints({1, 2});
    // The same pointer is passed twice and each argument consumes a reference, so the count has to
    // be 2 before the call.
    a->ref = 2;
    int arrays = num_arrays;
    array_t *r = add_array(a, a);
    EXPECT_EQ(num_arrays, arrays);
    EXPECT_EQ(numbers_of(r), (ints_t{1, 2, 1, 2}));
    EXPECT_EQ(r->ref, 1u);
    free_array(r);

    // A third holder keeps its array unchanged.
    a = ints({1, 2});
    // Two of the three references go to the call and the last one stays with the test, which
    // forbids extending the block in place.
    a->ref = 3;
    r = add_array(a, a);
    EXPECT_EQ(numbers_of(r), (ints_t{1, 2, 1, 2}));
    EXPECT_EQ(numbers_of(a), (ints_t{1, 2}));
    EXPECT_EQ(a->ref, 1u);
    free_array(r);
    free_array(a);
}

TEST_F(ArrayTest, OperatorLimitsLeaveTheOperandsAlone) {
    max_array_size = 3;
    array_t *a = ints({1, 2}), *b = ints({3, 4});
    // Two items plus two make 4, over the limit of 3. The error must come before any reference is
    // consumed, or the checks and the later use of a would touch freed memory.
    EXPECT_EQ(error_of([&] { add_array(a, b); }),
              "result of array addition is greater than maximum array size.\n");
    EXPECT_EQ(error_of([&] { union_array(a, b); }),
              "result of array union could be greater than maximum array size.\n");
    EXPECT_EQ(a->ref, 1u);
    EXPECT_EQ(numbers_of(a), (ints_t{1, 2}));
    EXPECT_EQ(numbers_of(b), (ints_t{3, 4}));
    free_array(b);
    // This call succeeds and consumes a as well as the temporary, so r is the one array left to
    // free.
    array_t *r = add_array(a, ints({3})); // exactly at the limit
    EXPECT_EQ(numbers_of(r), (ints_t{1, 2, 3}));
    free_array(r);
}

// Every occurrence of a right-hand value is removed and the survivors keep their order. The rows
// with large values catch a comparison done by subtraction: 2000000000 minus -2000000000 is
// 4000000000, which wraps to -294967296 in 32 bits and would order the two wrongly.
TEST_F(ArrayTest, SubtractTable) {
    struct Case {
        ints_t a, b, want;
    } cases[] = {
        {{1, 2, 2, 3}, {2}, {1, 3}},
        {{1, 2}, {}, {1, 2}},
        {{}, {1}, {}},
        {{1, 2}, {2, 1}, {}},
        {{3, 1, 3, 2}, {4, 5}, {3, 1, 3, 2}},
        {{2000000000, -2000000000, 5}, {-2000000000}, {2000000000, 5}},
        {{INT32_MIN, INT32_MAX, 0}, {INT32_MAX, INT32_MIN}, {0}},
    };
    for (const Case &c : cases)
        check_operator(subtract_array, c.a, c.b, c.want);
}

TEST_F(ArrayTest, SubtractComparesTypesAndSharedTexts) {
    // The string "1" is not the number 1.
    array_t *a = int_allocate_empty_array(2);
    a->item[0] = num(1);
    a->item[1] = malloced("1");
    array_t *r = subtract_array(a, strs({"1"}));
    EXPECT_EQ(numbers_of(r), ints_t{1});
    free_array(r);

    // Equal texts match whatever their kind; a text unknown to the shared
    // table is kept.
    r = subtract_array(strs({"sub-a", "sub-never-shared", "sub-b", "sub-a"}),
                       strs({"sub-a", "sub-c"}));
    EXPECT_EQ(strings_of(r), (std::vector<std::string>{"sub-never-shared", "sub-b"}));
    free_array(r);
}

// The result is in ascending order and takes its repeats from the right operand: {2} with {3, 1,
// 2, 2} gives {2, 2}, while {1, 2, 2} with {2} gives a single 2.
TEST_F(ArrayTest, IntersectTable) {
    struct Case {
        ints_t a, b, want;
    } cases[] = {
        {{2}, {3, 1, 2, 2}, {2, 2}},
        {{1, 2, 2}, {2}, {2}},
        {{1, 2}, {3, 1, 2, 2, 1}, {1, 1, 2, 2}},
        {{2000000000, -2000000000}, {-2000000000, 7}, {-2000000000}},
        {{}, {1}, {}},
    };
    for (const Case &c : cases)
        check_operator(intersect_array, c.a, c.b, c.want);

    // No common value gives a fresh empty array, an empty operand the
    // shared one.
    array_t *r = intersect_array(ints({1}), ints({2}));
    EXPECT_NE(r, &the_null_array);
    EXPECT_EQ(r->size, 0u);
    EXPECT_EQ(r->ref, 1u);
    free_array(r);
    EXPECT_EQ(intersect_array(&the_null_array, ints({2})), &the_null_array);
}

// The left operand comes first, unchanged and with its duplicates, followed by the right-hand
// values it lacks in ascending order. So {5, 4} with {3, 5, 1} gives {5, 4, 1, 3}, and repeats on
// the right survive too. With an empty left operand the right one keeps its own order, as {2, 1}
// shows.
TEST_F(ArrayTest, UnionTable) {
    struct Case {
        ints_t a, b, want;
    } cases[] = {
        {{1, 1, 2}, {3, 2, 3}, {1, 1, 2, 3, 3}},
        {{}, {2, 1}, {2, 1}},
        {{2, 1}, {}, {2, 1}},
        {{5, 4}, {3, 5, 1}, {5, 4, 1, 3}},
        {{-2000000000}, {2000000000, -2000000000}, {-2000000000, 2000000000}},
    };
    for (const Case &c : cases)
        check_operator(union_array, c.a, c.b, c.want);

    // An array with itself: one of the caller's two references goes.
    array_t *a = ints({3, 1, 3});
    a->ref = 2;
    array_t *r = union_array(a, a);
    EXPECT_EQ(r, a);
    EXPECT_EQ(r->ref, 1u);
    EXPECT_EQ(numbers_of(r), (ints_t{3, 1, 3}));
    free_array(r);
}

// Both references go to the call, so subtraction uses up the array and returns the shared empty
// one. Intersection keeps the duplicates but returns them sorted, {2, 1, 2} becoming {1, 2, 2}.
TEST_F(ArrayTest, SetOperationsWithTheSameArrayOnBothSides) {
    array_t *a = ints({1, 2, 2});
    a->ref = 2;
    array_t *r = subtract_array(a, a);
    EXPECT_EQ(r, &the_null_array);
    a = ints({2, 1, 2});
    a->ref = 2;
    r = intersect_array(a, a);
    EXPECT_EQ(numbers_of(r), (ints_t{1, 2, 2}));
    free_array(r);
}

TEST_F(ArrayTest, DestructedObjectsActAsZeroAndAreCleared) {
    auto *ob = static_cast<object_t *>(calloc(1, sizeof(object_t)));
    ob->flags = O_DESTRUCTED;
    // The high starting count keeps the operators from ever dropping the last reference to this
    // hand-made object, which comes from calloc and is released with free at the end.
    ob->ref = 100;
    auto with_object = [&](int32_t other) {
        array_t *a = int_allocate_empty_array(2);
        a->item[0].type = T_OBJECT;
        a->item[0].u.ob = ob;
        ob->ref++;
        a->item[1] = num(other);
        return a;
    };

    array_t *a = with_object(1);
    // The extra reference keeps the operand alive after the call, so the test can see that the
    // operator replaced the destructed object in the operand itself with an undefined number.
    a->ref++;
    array_t *r = subtract_array(a, ints({0}));
    EXPECT_EQ(numbers_of(r), ints_t{1});
    EXPECT_EQ(a->item[0].type, T_NUMBER);
    EXPECT_EQ(a->item[0].subtype, NUMBER_UNDEFINED);
    free_array(r);
    free_array(a);

    r = intersect_array(ints({0}), with_object(5));
    EXPECT_EQ(numbers_of(r), ints_t{0});
    free_array(r);
    // The object turns into 0 and therefore matches the 0 on the right, so 6 is the one value
    // appended.
    r = union_array(with_object(5), ints({0, 6}));
    EXPECT_EQ(numbers_of(r), (ints_t{0, 5, 6}));
    free_array(r);
    // Back at the starting count, which shows that the reference taken by each with_object call
    // was released.
    EXPECT_EQ(ob->ref, 100u);
    free(ob);
}

// One delimiter at the start and one at the end are ignored, so ",,a" gives an empty string and
// "a", and "," alone gives nothing. Delimiters between items do produce empty strings. Matching
// runs from the left, so "xaaa" split at "aa" gives "x" and "a". At the maximum array size the
// rest of the text is dropped without an error.
TEST_F(ArrayTest, ExplodeTable) {
    struct Case {
        const char *text, *del;
        std::vector<std::string> want;
        int max = 15000;
    } cases[] = {
        {"", ",", {}},
        {",", ",", {}},
        {"abc", "", {"a", "b", "c"}},
        {"a,b,", ",", {"a", "b"}},
        {"xaaa", "aa", {"x", "a"}},
        {"a,,b", ",", {"a", "", "b"}},
        {",,a", ",", {"", "a"}},
        {"abc", ",", {"abc"}},
        {"a::b::::c", "::", {"a", "b", "", "c"}},
        {"a,b,c,d,e", ",", {"a", "b", "c"}, 3},
        {"abcdef", "", {"a", "b", "c"}, 3},
    };
    for (const Case &c : cases) {
        max_array_size = c.max;
        array_t *r = explode_string(c.text, static_cast<int>(strlen(c.text)), c.del,
                                    static_cast<int>(strlen(c.del)));
        EXPECT_EQ(strings_of(r), c.want) << c.text << " / " << c.del;
        if (c.want.empty()) {
            EXPECT_EQ(r, &the_null_array);
        }
        for (uint32_t i = 0; i < r->size; i++) {
            EXPECT_EQ(r->item[i].subtype, STRING_MALLOC);
            EXPECT_EQ(COUNTED_STRLEN(r->item[i].u.string), c.want[i].size());
        }
        free_array(r);
    }
}

// Items that are not strings are skipped together with their delimiter, so "a", 1, "b" joined with
// "-" gives "a-b". Empty strings do count and leave two delimiters side by side.
TEST_F(ArrayTest, ImplodeTable) {
    struct Case {
        array_t *a;
        const char *del, *want;
    } cases[] = {
        {nullptr, "-", "a-b"},
        {&the_null_array, "-", ""},
        {ints({1, 2}), "-", ""},
        {strs({"a"}), ", ", "a"},
        {strs({"a", "", "b"}), ", ", "a, , b"},
    };
    array_t *mixed = int_allocate_empty_array(3);
    mixed->item[0] = malloced("a");
    mixed->item[1] = num(1);
    mixed->item[2] = malloced("b");
    cases[0].a = mixed;
    for (const Case &c : cases) {
        char *s = implode_string(c.a, c.del, static_cast<int>(strlen(c.del)));
        EXPECT_STREQ(s, c.want);
        EXPECT_EQ(COUNTED_STRLEN(s), strlen(c.want));
        free_malloc_string(s);
        // implode_string does not consume the array, unlike the operators above, so it is freed
        // here along with the separate result string.
        free_array(c.a);
    }
}

TEST_F(ArrayTest, ImplodeRefusesResultsPastTheMaximumLength) {
    max_string_length = 10;
    array_t *a = strs({"abcde", "abcde"});
    // Five and five characters reach the limit of 10 exactly and pass; the one-character delimiter
    // in the next call makes it 11.
    char *s = implode_string(a, "", 0);
    EXPECT_EQ(COUNTED_STRLEN(s), 10u);
    free_malloc_string(s);
    EXPECT_EQ(error_of([&] { implode_string(a, "-", 1); }),
              "Maximum string length exceeded in concatenation.\n");
    free_array(a);
}

// ---- Sorting ----

struct sort_probe {
    static inline long comparisons = 0;
    // Lowest address of a local variable seen in the comparator. On a stack that grows downwards
    // this marks the deepest call.
    static inline char *deepest = nullptr;
    // Number of comparisons to complete before the next one raises an error; a negative value
    // turns this off.
    static inline long throw_after = -1;
    static void reset() {
        comparisons = 0;
        deepest = nullptr;
        throw_after = -1;
    }
    static int compare(void *x, void *y) {
        char here;
        if (!deepest || &here < deepest) deepest = &here;
        if (throw_after >= 0 && comparisons == throw_after) error("comparator failed\n");
        comparisons++;
        int32_t a = *static_cast<int32_t *>(x), b = *static_cast<int32_t *>(y);
        // Comparing instead of subtracting keeps the sign right for the full int32_t range that
        // the random input uses.
        return a < b ? -1 : a > b;
    }
};

using sorter = void (*)(void *, int, int, int (*)(void *, void *));

std::vector<int32_t> input_of(const std::string &kind, int n) {
    std::vector<int32_t> v(static_cast<size_t>(n));
    // The fixed seed makes repeated calls return the same data, so a failure can be reproduced.
    std::mt19937 rng(12345);
    for (int i = 0; i < n; i++) {
        if (kind == "equal")
            v[i] = 7;
        else if (kind == "sorted")
            v[i] = i;
        else if (kind == "reversed")
            v[i] = n - i;
        else if (kind == "few")
            v[i] = static_cast<int32_t>(rng() % 4);
        else if (kind == "organ") // up, then down
            v[i] = i < n / 2 ? i : n - i;
        else
            v[i] = static_cast<int32_t>(rng());
    }
    return v;
}

// Sorts one input and reports the stack depth the comparator was called at.
long sort_and_measure(sorter sort, std::vector<int32_t> &v) {
    // Its address stands for the caller's stack level, and the distance down to the deepest
    // comparator local is the stack the sort used. The result is 0 if the comparator never ran.
    char top;
    sort_probe::reset();
    sort(v.data(), static_cast<int>(v.size()), sizeof(int32_t), sort_probe::compare);
    return sort_probe::deepest ? &top - sort_probe::deepest : 0;
}

using SortTest = driver_test::DriverTest;

TEST_F(SortTest, BothSortsOrderEveryKindOfInputWithoutDeepRecursion) {
    struct Case {
        sorter sort;
        const char *kind;
        int n;
    } cases[] = {
        {sort_elements, "equal", 65535},
        {sort_elements, "sorted", 65535},
        {sort_elements, "reversed", 65535},
        {sort_elements, "random", 65535},
        {sort_elements, "few", 65535},
        {quickSort, "sorted", 65535},
        {quickSort, "reversed", 65535},
        {quickSort, "random", 65535},
        {sort_elements, "organ", 65535},
        {quickSort, "equal", 65535},
        {quickSort, "organ", 65535},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> v = input_of(c.kind, c.n), want = v;
        std::sort(want.begin(), want.end());
        long depth = sort_and_measure(c.sort, v);
        EXPECT_EQ(v, want) << c.kind;
        // A recursion that nests once per element would need 65535 frames on a bad input and go
        // far past 16 KB.
        EXPECT_LT(depth, 16 * 1024)
            << c.kind << ": comparator called " << depth << " bytes below the caller";
        // O(n log n) on every input: a small multiple of n log2 n comparisons.
        EXPECT_LT(sort_probe::comparisons, 8L * c.n * 16) << c.kind;
    }
}

// The sort as a plain recursion, to check the sequence of comparisons that
// quickSort makes (script comparators observe it).
void reference_sort(std::vector<int32_t> &v, int left, int right,
                    std::vector<std::pair<int32_t, int32_t>> &log) {
    if (left >= right) return;
    // The middle element becomes the pivot and waits in the leftmost slot during the partition.
    // For {3, 1, 2} this gives {1, 3, 2} and the log (3, 1), (2, 1), followed by (2, 3) from the
    // right part.
    std::swap(v[left], v[(left + right) / 2]);
    // Items from left + 1 up to last are smaller than the pivot; the loop extends this range by
    // swapping.
    int last = left;
    for (int i = left + 1; i <= right; i++) {
        // The order within the pair matters, element first and pivot second, because the log is
        // compared with the arguments quickSort passes.
        log.emplace_back(v[i], v[left]);
        if (v[i] < v[left]) std::swap(v[++last], v[i]);
    }
    // The pivot moves to its final place between the two parts and is left out of both recursions.
    std::swap(v[left], v[last]);
    // The left part has to go first, or the log would hold the same comparisons in a different
    // order.
    reference_sort(v, left, last - 1, log);
    reference_sort(v, last + 1, right, log);
}

std::vector<std::pair<int32_t, int32_t>> quicksort_log;
int logging_compare(void *x, void *y) {
    int32_t a = *static_cast<int32_t *>(x), b = *static_cast<int32_t *>(y);
    quicksort_log.emplace_back(a, b);
    return a < b ? -1 : a > b;
}

TEST_F(SortTest, QuickSortKeepsTheComparisonSequenceOfTheRecursion) {
    // Inputs that partition deeply (runs of equal values, an organ pipe, few
    // distinct values) keep
    // the sequence only while they are small; beyond that heap sort finishes
    // them.
    struct {
        const char *kind;
        int max_n;
    } kinds[] = {{"random", 300}, {"few", 17}, {"sorted", 300}, {"reversed", 300},
                 {"equal", 17},   {"organ", 17}};
    for (const auto &k : kinds) {
        const char *kind = k.kind;
        for (int n : {2, 3, 17, 300}) {
            if (n > k.max_n) continue;
            std::vector<int32_t> v = input_of(kind, n), ref = v;
            std::vector<std::pair<int32_t, int32_t>> want;
            reference_sort(ref, 0, n - 1, want);
            // The log is global and still holds the previous run, so it is emptied right before
            // the sort.
            quicksort_log.clear();
            quickSort(v.data(), n, sizeof(int32_t), logging_compare);
            EXPECT_EQ(v, ref) << kind << " " << n;
            EXPECT_EQ(quicksort_log, want) << kind << " " << n;
        }
    }
}

// An error leaves the sort by way of the comparator, so at each comparison the elements must all
// be in the buffer. An element held only in a temporary at that moment would be lost and another
// left twice.
TEST_F(SortTest, AnErrorInTheComparatorLeavesAPermutation) {
    for (sorter sort : {quickSort, sort_elements}) {
        std::vector<int32_t> v = input_of("random", 5000), want = v;
        std::sort(want.begin(), want.end());
        sort_probe::reset();
        // Sorting 5000 random values takes on average at least some 54000 comparisons, so the
        // error strikes in the middle of the work.
        sort_probe::throw_after = 20000;
        EXPECT_EQ(error_of([&] {
                      sort(v.data(), static_cast<int>(v.size()), sizeof(int32_t),
                           sort_probe::compare);
                  }),
                  "comparator failed\n");
        std::sort(v.begin(), v.end());
        EXPECT_EQ(v, want);
    }
}

TEST_F(SortTest, WideElementsMoveWhole) {
    struct wide {
        // The key has to come first, because the comparator reads an int32_t at the start of the
        // element.
        int32_t key;
        char payload[100];
    };
    std::vector<wide> v(200);
    for (int i = 0; i < 200; i++) {
        // 37 and 200 share no factor, so the keys are 0 to 199 once each in scrambled order, and
        // after sorting the key must equal the index.
        v[i].key = (i * 37) % 200;
        memset(v[i].payload, v[i].key % 128, sizeof v[i].payload);
    }
    for (sorter sort : {quickSort, sort_elements}) {
        sort_probe::reset();
        std::vector<wide> w = v;
        sort(w.data(), 200, sizeof(wide), sort_probe::compare);
        for (int i = 0; i < 200; i++) {
            EXPECT_EQ(w[i].key, i);
            // The last payload byte was derived from the key, so it matches only if the element
            // moved along with its key to the very end. The modulus keeps the value within a
            // signed char.
            EXPECT_EQ(w[i].payload[99], i % 128);
        }
    }
}

} // namespace
