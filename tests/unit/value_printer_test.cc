// The value printer: the literal text of every kind of value, nesting,
// and the bounds that keep huge or self-referencing values cheap.
#include <algorithm>
#include <chrono>
#include <climits>
#include <vector>

#include "compiler/program.h"
#include "interpreter/upcalls.h"
#include "format_fixture.h"
#include "values/class.h"
#include "interpreter/lvalue.h"

namespace {

using namespace format_test;

using ValuePrinter = FormatTest;

// Pins the literal text of values without children. Strings get surrounding quotes but inner
// quotes are not escaped, and a number with T_FREED set still prints as a number. The three reals
// are exactly representable as floats, so their six decimals carry no rounding noise.
TEST_F(ValuePrinter, Scalars) {
    struct Case {
        svalue_t v;
        const char *text;
    } cases[] = {
        {num(0), "0"},
        {num(-5), "-5"},
        {num(INT_MIN), "-2147483648"},
        {num(INT_MAX), "2147483647"},
        {real(0.5f), "0.500000"},
        {real(-2.25f), "-2.250000"},
        {real(1e10f), "10000000000.000000"},
        {svalue_t{T_STRING, STRING_CONSTANT, 0, {.string = "say \"hi\""}}, "\"say \"hi\"\""},
        {svalue_t{T_STRING, STRING_CONSTANT, 0, {.string = ""}}, "\"\""},
        {svalue_t{T_NUMBER | T_FREED, 0, 0, {.number = 7}}, "7"}, // a moved local
        {svalue_t{T_INVALID, 0, 0, {.number = 0}}, "T_INVALID"},
        {svalue_t{T_LVALUE_BYTE, 0, 0, {.number = 0}}, "!ERROR: GARBAGE SVALUE!"},
        {svalue_t{T_ERROR_HANDLER, 0, 0, {.number = 0}}, "!ERROR: GARBAGE SVALUE!"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(printed(c.v), c.text) << c.text;
}

// After the value, the arguments are the indentation, a flag for a trailing ",\n", and a flag that
// drops the leading blanks. The last one serves values that follow other text on the same line.
TEST_F(ValuePrinter, IndentationAndTrailing) {
    EXPECT_EQ(printed(num(3), 4), "    3");
    EXPECT_EQ(printed(num(3), 4, 1), "    3,\n");
    EXPECT_EQ(printed(num(3), 4, 1, 1), "3,\n") << "indent2 suppresses the indentation only";
    // The depth limit is checked before anything is written, so even the requested separator is
    // lost and "..." stands alone.
    EXPECT_EQ(printed(num(3), 22), "...") << "past indent 20: no indentation, no separator";
    EXPECT_EQ(printed(num(3), 22, 1), "...");
}

TEST_F(ValuePrinter, Arrays) {
    EXPECT_EQ(printed(arr_value(&the_null_array)), "({ })");
    array_t *flat = ints({1, 2});
    EXPECT_EQ(printed(arr_value(flat)), "({ /* sizeof() == 2 */\n  1,\n  2\n})");
    // The indentation applies to the whole block: the brackets move to column 2 and the elements
    // to column 4.
    EXPECT_EQ(printed(arr_value(flat), 2), "  ({ /* sizeof() == 2 */\n    1,\n    2\n  })");

    array_t *outer = allocate_array(2);
    outer->item[0] = arr_value(flat); // takes the test's reference
    outer->item[1] = shared("x");
    EXPECT_EQ(printed(arr_value(outer)), "({ /* sizeof() == 2 */\n"
                                         "  ({ /* sizeof() == 2 */\n"
                                         "    1,\n"
                                         "    2\n"
                                         "  }),\n"
                                         "  \"x\"\n"
                                         "})");
    // Frees the inner array too, since the slot holds its only reference. A separate free of flat
    // would release it twice.
    free_array(outer);
}

// Unlike an array, a mapping puts a comma after its last entry as well. The value follows its key
// on one line, so only its later lines show its indentation of 4: elements at 6, closing bracket
// at 4.
TEST_F(ValuePrinter, MappingOfTheWorkedExample) {
    mapping_t *m = allocate_mapping(1);
    svalue_t key = shared("a");
    *find_for_insert(m, &key, 1) = arr_value(ints({1, 2}));
    // Drops the test's own reference to the key. The entry must keep the string alive by itself,
    // as the print below still shows it.
    release(key);
    EXPECT_EQ(printed(svalue_t{T_MAPPING, 0, 0, {.map = m}}), "([ /* sizeof() == 1 */\n"
                                                              "  \"a\" : ({ /* sizeof() == 2 */\n"
                                                              "      1,\n"
                                                              "      2\n"
                                                              "    }),\n"
                                                              "])");
    free_mapping(m);

    // With no entries the size remark and the line breaks disappear, as they do for the empty
    // array.
    mapping_t *empty = allocate_mapping(0);
    EXPECT_EQ(printed(svalue_t{T_MAPPING, 0, 0, {.map = empty}}), "([ ])");
    free_mapping(empty);
}

TEST_F(ValuePrinter, MappingEntriesInTraversalOrder) {
    mapping_t *m = allocate_mapping(4);
    for (int k : {1, 2, 3, 17}) {
        svalue_t key = num(k);
        *find_for_insert(m, &key, 1) = num(k * 10);
    }
    // The order of keys(): buckets from the highest down, chains from the head.
    array_t *keys = mapping_indices(m);
    // The expected text is built from mapping_indices instead of a fixed list, so the test ties
    // the printer to the order of keys() without depending on how the keys hash.
    std::string expected = "([ /* sizeof() == 4 */\n";
    for (int32_t k : numbers_of(keys))
        expected += "  " + std::to_string(k) + " : " + std::to_string(k * 10) + ",\n";
    expected += "])";
    EXPECT_EQ(printed(svalue_t{T_MAPPING, 0, 0, {.map = m}}), expected);
    free_array(keys);
    free_mapping(m);
}

// The header uses the singular for exactly one member. With zero members the line break before the
// closing parenthesis remains, which leaves an empty line.
TEST_F(ValuePrinter, Classes) {
    struct Case {
        int members;
        const char *text;
    } cases[] = {
        {0, "CLASS( 0 elements\n\n )"},
        {1, "CLASS( 1 element\n  0\n )"},
        {2, "CLASS( 2 elements\n  0,\n  1\n )"},
    };
    for (const Case &c : cases) {
        array_t *cls = allocate_class_by_size(c.members);
        for (int i = 0; i < c.members; i++)
            cls->item[i] = num(i);
        EXPECT_EQ(printed(svalue_t{T_CLASS, 0, 0, {.arr = cls}}), c.text);
        free_class(cls);
    }
}

TEST_F(ValuePrinter, ObjectsAndBuffers) {
    object_t *room = make_object("room/void");
    // Printing only borrows the object, so the count must be the same afterwards.
    uint32_t refs = room->ref;
    EXPECT_EQ(printed(svalue_t{T_OBJECT, 0, 0, {.ob = room}}), "/room/void")
        << "no master: no name beside it";
    EXPECT_EQ(room->ref, refs);
    // A destructed object prints as the number 0, not by its name. The flag is cleared again below
    // so that the object is left as it was made.
    room->flags |= O_DESTRUCTED;
    EXPECT_EQ(printed(svalue_t{T_OBJECT, 0, 0, {.ob = room}}), "0");
    room->flags &= ~O_DESTRUCTED;

    buffer_t *b = allocate_buffer(3);
    EXPECT_EQ(printed(svalue_t{T_BUFFER, 0, 0, {.buf = b}}), "<buffer>");
    free_buffer(b);
}

TEST_F(ValuePrinter, FunctionPointers) {
    object_t *owner = make_object("obj/owner");
    function_t funcs[2] = {};
    funcs[0].name = const_cast<char *>("create");
    funcs[1].name = const_cast<char *>("reset");
    uint16_t flags[2] = {0, 0};
    // A minimal program on the stack, enough to turn a function index into a name: index 1 of the
    // local pointer below leads to "reset".
    program_t prog{};
    prog.name = const_cast<char *>("obj/owner.c");
    prog.function_table = funcs;
    prog.function_flags = flags;
    prog.num_functions_defined = 2;
    owner->prog = &prog;

    funptr_t *efun = make_funp(FP_EFUN, owner, nullptr);
    efun->f.efun.index = F_UPPER_CASE;
    funptr_t *bound = make_funp(FP_EFUN, owner, ints({1, 2}));
    bound->f.efun.index = F_UPPER_CASE;
    // FP_NOT_BINDABLE is combined with the kind here and on the functional, while no_args lacks
    // it. The kind must be recognized with or without that bit.
    funptr_t *local = make_funp(FP_LOCAL | FP_NOT_BINDABLE, owner, nullptr);
    local->f.local.index = 1;
    funptr_t *functional = make_funp(FP_FUNCTIONAL | FP_NOT_BINDABLE, owner, nullptr);
    // The count alone produces the placeholder list: 3 gives "$1, $2, $3", and the zero in no_args
    // gives empty parentheses.
    functional->f.functional.num_arg = 3;
    funptr_t *no_args = make_funp(FP_FUNCTIONAL, owner, nullptr);

    function_t simul_fn{};
    simul_fn.name = const_cast<char *>("tell_all");
    function_lookup_info_t table[1] = {{&simul_fn, 0}};
    // The simul efun table is global. It is replaced by a one-entry local table, so the old
    // pointer and count must be put back before this function returns.
    function_lookup_info_t *saved_simuls = simuls;
    int saved_num = num_simul_efun;
    simuls = table;
    num_simul_efun = 1;
    funptr_t *simul = make_funp(FP_SIMUL, owner, nullptr);
    simul->f.simul.index = 0;

    struct Case {
        funptr_t *f;
        const char *text;
    } cases[] = {
        {efun, "(: upper_case :)"},  {bound, "(: upper_case, 1, 2 :)"},
        {local, "(: reset :)"},      {functional, "(: <code>($1, $2, $3) :)"},
        {no_args, "(: <code>() :)"}, {simul, "(: tell_all :)"},
    };
    for (const Case &c : cases) {
        uint32_t refs = c.f->hdr.ref;
        EXPECT_EQ(printed(svalue_t{T_FUNCTION, 0, 0, {.fp = c.f}}), c.text);
        EXPECT_EQ(c.f->hdr.ref, refs) << c.text;
    }
    // Bound arguments keep the indentation of the pointer itself.
    EXPECT_EQ(printed(svalue_t{T_FUNCTION, 0, 0, {.fp = bound}}, 2),
              "  (: upper_case,   1,   2 :)");
    // With its owner destructed, the local pointer no longer shows "reset" but 0 in place of the
    // name.
    owner->flags |= O_DESTRUCTED;
    EXPECT_EQ(printed(svalue_t{T_FUNCTION, 0, 0, {.fp = local}}), "(: 0 :)");
    owner->flags &= ~O_DESTRUCTED;

    simuls = saved_simuls;
    num_simul_efun = saved_num;
    for (funptr_t *f : {efun, bound, local, functional, no_args, simul})
        drop_funp(f);
}

TEST_F(ValuePrinter, ReferencesAndLvalues) {
    svalue_t target = num(5);
    ref_t r{};
    r.ref = 1;
    // The inner value is printed two columns deeper than the reference, and those blanks come
    // after the "ref: " label. That is why three spaces precede the 5.
    r.lvalue = &target;
    svalue_t ref_value{T_REF, 0, 0, {.ref = &r}};
    EXPECT_EQ(printed(ref_value), "ref:   5");
    // The inner value and the reference each end with a separator.
    EXPECT_EQ(printed(ref_value, 0, 1), "ref:   5,\n,\n");
    EXPECT_EQ(r.ref, 1u);
    r.lvalue = nullptr;
    EXPECT_EQ(printed(ref_value), "ref: <invalid>");

    svalue_t lv{T_LVALUE, 0, 0, {.lvalue = &target}};
    EXPECT_EQ(printed(lv), "lvalue:   5");

    // A reference or lvalue to a character (a foreach by reference over a
    // string) shows the character's number.
    char text[] = "abc";
    // Points at the 'b' of "abc", hence 98. The byte lvalue is reached through the reference here;
    // given directly to the printer, the same type yields the garbage text.
    r.byte_lvalue = {T_LVALUE_BYTE, LVALUE_BYTE_STRING, 0,
                     {.lvalue_byte = reinterpret_cast<unsigned char *>(text + 1)}};
    r.lvalue = &r.byte_lvalue;
    EXPECT_EQ(printed(ref_value, 2, 1), "  ref:     98,\n,\n");
    svalue_t byte_lv{T_LVALUE, 0, 0, {.lvalue = &r.byte_lvalue}};
    EXPECT_EQ(printed(byte_lv), "lvalue:   98");
}

// The nesting that indent 20 allows: 11 levels, then "..." in place.
TEST_F(ValuePrinter, SelfReferenceIsCutByDepth) {
    array_t *a = allocate_array(1);
    a->item[0] = arr_value(a);
    // Accounts for the reference held by the array's own slot, making two in total with the
    // test's.
    a->ref++;
    std::string text = printed(arr_value(a));
    std::string want;
    // Each level adds 2 to the indentation, so levels 0 to 10 print at 0 to 20. The next would be
    // at 22 and becomes a bare "...".
    for (int level = 0; level <= 10; level++)
        want += blanks(2 * level) + "({ /* sizeof() == 1 */\n";
    want += "...";
    for (int level = 10; level >= 0; level--)
        want += "\n" + blanks(2 * level) + "})";
    EXPECT_EQ(text, want);
    // Breaks the cycle without releasing anything, so both references are still counted. The two
    // calls below drop them, and only the second frees the array.
    a->item[0] = const0;
    free_array(a);
    free_array(a);
}

// A self-referencing array of 50 slots would take 50^11 steps to print
// whole: the walk stops as soon as the builder is full.
TEST_F(ValuePrinter, WalkStopsWhenTheBuilderIsFull) {
    array_t *a = allocate_array(50);
    for (int i = 0; i < 50; i++) {
        a->item[i] = arr_value(a);
        a->ref++;
    }
    // A budget this large cannot run out, so only the full builder can end the walk. It also
    // serves as a counter: the start value minus what is left is the number of values visited.
    print_budget_scope budget(INT64_MAX);
    auto start = std::chrono::steady_clock::now();
    std::string text = printed(arr_value(a));
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(text.size(), size_t(OUTBUF_MAX));
    EXPECT_LT(INT64_MAX - print_budget_left(), 70000) << "values visited after the builder filled";
    EXPECT_LT(seconds, 2.0);
    for (int i = 0; i < 50; i++)
        a->item[i] = const0;
    // Removes the 50 references of the overwritten slots at once, from 51 down to the test's own.
    a->ref -= 50;
    free_array(a);
}

TEST_F(ValuePrinter, BudgetCutsWithAMark) {
    array_t *a = ints({1, 2, 3, 4, 5, 6, 7, 8});
    {
        print_budget_scope budget(5); // the array and four elements
        // The mark takes the place of the fifth element at the same indentation, and the closing
        // bracket is still written, so the cut text stays balanced.
        EXPECT_EQ(printed(arr_value(a)),
                  "({ /* sizeof() == 8 */\n  1,\n  2,\n  3,\n  4,\n  ...\n})");
        EXPECT_EQ(print_budget_left(), 0);
        // The budget belongs to the scope, not to one call: what the array used up is gone for
        // this print too.
        EXPECT_EQ(printed(num(1)), "...") << "a spent budget prints no more values";
    }
    EXPECT_EQ(printed(arr_value(a)).find("..."), std::string::npos)
        << "without a scope every print has a budget of its own";
    free_array(a);

    mapping_t *m = allocate_mapping(3);
    for (int k : {1, 2, 3}) {
        svalue_t key = num(k);
        *find_for_insert(m, &key, 1) = num(k);
    }
    {
        // Key and value are charged separately, so one entry costs 2 and the mapping itself 1.
        print_budget_scope budget(3); // the mapping and one entry
        std::string text = printed(svalue_t{T_MAPPING, 0, 0, {.map = m}});
        // Which entry comes first depends on the traversal order, so only the start, the last ten
        // characters and the number of colons are checked. One colon means one entry.
        EXPECT_EQ(text.rfind("([ /* sizeof() == 3 */\n  ", 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - 10), ",\n  ...\n])") << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), ':'), 1) << text;
    }
    free_mapping(m);
}

// Pointers bound to pointers print without more indentation: a long chain
// is cut by nesting depth, never by the C stack.
TEST_F(ValuePrinter, LongFunctionPointerChainIsCut) {
    object_t *owner = make_object("obj/chain");
    std::vector<funptr_t *> chain;
    funptr_t *prev = nullptr;
    for (int i = 0; i < 5000; i++) {
        array_t *args = nullptr;
        if (prev) {
            args = allocate_array(1);
            // Each pointer holds the one before it as its single bound argument, so prev ends up
            // as the outermost of 5000.
            args->item[0] = fun_value(prev);
        }
        funptr_t *f = make_funp(FP_EFUN, owner, args);
        f->f.efun.index = F_UPPER_CASE;
        chain.push_back(f);
        prev = f;
    }
    std::string text = printed(svalue_t{T_FUNCTION, 0, 0, {.fp = prev}});
    EXPECT_NE(text.find("..."), std::string::npos);
    // Each level adds 18 characters, "(: upper_case, " and " :)", so the uncut chain would take
    // about 90000. The bound leaves room for roughly 110 levels.
    EXPECT_LT(text.size(), 2000u);
    for (funptr_t *f : chain) {
        // The loop runs from the innermost pointer outward, so the argument was already dropped
        // one step earlier. Overwriting the slot keeps this drop from touching it again. The first
        // pointer has no arguments.
        if (f->hdr.args) f->hdr.args->item[0] = const0;
        drop_funp(f);
    }
}

} // namespace
