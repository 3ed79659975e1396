// Program blocks: layout, limits, sharing by reference and freeing, and the
// function and variable lookups through inherits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/program.h"
#include "base/xalloc.h"
#include "values/stralloc.h"
#include "tests/unit/driver_fixture.h"

namespace {

// ==== Layout ====

using ProgramLayout = driver_test::DriverTest;

// Walks the parts in index order and checks that they form one gapless chain after the header, for
// mixed, all-zero and large counts. The header size itself must be a multiple of 8, because the
// code part begins right behind it.
TEST_F(ProgramLayout, PartsFollowTheHeaderAlignedAndApart) {
    const program_counts_t cases[] = {
        {13, 1, 2, 0, 1, 2, 3, 2, 1},
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, 0, 1, 3, 0, 0, 1, 0, 0},
        {4096, 300, 700, 1001, 64, 999, 5000, 255, 256},
    };
    for (const program_counts_t &c : cases) {
        program_layout_t l = compute_program_layout(c);
        EXPECT_EQ(l.offset[PART_CODE], sizeof(program_t));
        // Running end of the block so far; the next part has to begin exactly here. An empty part
        // adds nothing, so its offset equals that of its successor.
        size_t end = sizeof(program_t);
        for (int i = 0; i < NUM_PROGRAM_PARTS; i++) {
            EXPECT_EQ(l.offset[i] % 8, 0u) << "part " << i;
            EXPECT_EQ(l.offset[i], end) << "part " << i;
            // The recorded size stays unpadded and only the step to the next part is rounded up:
            // 13 bytes of code advance the end by (13 + 7) / 8 * 8 = 16.
            end = l.offset[i] + (l.size[i] + 7) / 8 * 8;
        }
        EXPECT_EQ(l.total_size, end);
    }
}

TEST_F(ProgramLayout, SizesComeFromTheRecords) {
    program_counts_t c{13, 1, 2, 0, 1, 2, 3, 2, 1};
    program_layout_t l = compute_program_layout(c);
    EXPECT_EQ(l.size[PART_CODE], 13u);
    EXPECT_EQ(l.size[PART_FUNCTIONS], 2 * sizeof(function_t));
    // Flags cover inherited slots as well as own ones: 1 inherited plus 2 defined gives 3 entries,
    // while the function table above holds only the 2 defined.
    EXPECT_EQ(l.size[PART_FUNCTION_FLAGS], 3 * sizeof(uint16_t));
    EXPECT_EQ(l.size[PART_ARGUMENT_TYPES], 0u);
    EXPECT_EQ(l.size[PART_TYPE_START], 0u); // only kept with argument types
    EXPECT_EQ(l.size[PART_CLASSES], sizeof(class_def_t));
    EXPECT_EQ(l.size[PART_CLASS_MEMBERS], 2 * sizeof(class_member_entry_t));
    EXPECT_EQ(l.size[PART_STRINGS], 3 * sizeof(char *));
    EXPECT_EQ(l.size[PART_VARIABLE_NAMES], 2 * sizeof(char *));
    EXPECT_EQ(l.size[PART_VARIABLE_TYPES], 2 * sizeof(uint16_t));
    EXPECT_EQ(l.size[PART_INHERITS], sizeof(inherit_t));
    // The sum uses padded sizes, in part order: 13 bytes of code take 16, 6 bytes of flags take 8,
    // three pointers 24, two pointers 16 and 4 bytes of variable types 8. The two empty argument
    // parts add nothing.
    EXPECT_EQ(l.total_size, sizeof(program_t) + 16 + 2 * sizeof(function_t) + 8 + 8 + 8 + 24 + 16 +
                                8 + (sizeof(inherit_t) + 7) / 8 * 8);

    // With argument types present, both parts appear: 5 entries of 2 bytes give 10, and the start
    // table gets one entry for each of the 2 own functions.
    c.num_argument_types = 5;
    l = compute_program_layout(c);
    EXPECT_EQ(l.size[PART_ARGUMENT_TYPES], 10u);
    EXPECT_EQ(l.size[PART_TYPE_START], 2 * sizeof(uint16_t));
}

using ProgramLimits = driver_test::DriverTest;

// Pairs the largest count that fits with the first that does not, so an off-by-one in a limit
// shows up on one side or the other.
TEST_F(ProgramLimits, SixteenBitFieldsAreNeverOverrun) {
    struct limit_case {
        program_counts_t counts;
        const char *exceeded; // null: fits
    };
    // Function slots are inherited plus own: 0x7000 + 0x1000 = 0x8000 still fits, one more fails
    // even though neither count is large alone. 0x10000 strings fit because their indices end at
    // 0xFFFF. In the program size case the code alone stays below 2^31, and the header pushes the
    // total past it.
    const limit_case cases[] = {
        {{0, 0x7000, 0x1000, 0, 0, 0, 0, 0, 0}, nullptr},
        {{0, 0x7000, 0x1001, 0, 0, 0, 0, 0, 0}, "function slots"},
        {{0, 0, 0x8001, 0, 0, 0, 0, 0, 0}, "function slots"},
        {{0, 0, 0, 0, 0, 0, 0x10000, 0, 0}, nullptr},
        {{0, 0, 0, 0, 0, 0, 0x10001, 0, 0}, "strings"},
        {{0, 0, 0, 0, 64, 0, 0, 0, 0}, nullptr},
        {{0, 0, 0, 0, 65, 0, 0, 0, 0}, "classes"},
        {{0, 0, 0, 0, 1, 0x10000, 0, 0, 0}, nullptr},
        {{0, 0, 0, 0, 1, 0x10001, 0, 0, 0}, "class members"},
        {{0, 0, 1, 0xFFFF, 0, 0, 0, 0, 0}, nullptr},
        {{0, 0, 1, 0x10000, 0, 0, 0, 0, 0}, "argument types"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 256}, nullptr},
        {{0, 0, 0, 0, 0, 0, 0, 0, 257}, "inherits"},
        {{0x7FFFFFF0, 0, 0, 0, 0, 0, 0, 0, 0}, "program size"},
        {{0x100000, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr}, // code past 64 KiB is fine
    };
    for (const limit_case &c : cases) {
        const char *got = program_limit_exceeded(c.counts);
        if (c.exceeded)
            EXPECT_STREQ(got, c.exceeded);
        else
            EXPECT_EQ(got, nullptr) << got;
    }
    // The highest slot number must fit in the target bits of an alias flag, otherwise an alias
    // could not name the last function. Raising the slot limit therefore means widening the mask
    // too.
    EXPECT_EQ(PROG_MAX_FUNCTION_SLOTS - 1, uint32_t(FUNC_ALIAS_TARGET_MASK));
}

// ==== Building programs as the compiler does ====

struct prog_spec {
    const char *name;
    std::vector<const char *> functions; // own, in table order
    // Inherited slots come first, in the order of the inherits, followed by one flag for each own
    // function.
    std::vector<uint16_t> flags;         // every runtime slot
    std::vector<const char *> strings;
    std::vector<const char *> variables;
    std::vector<program_t *> inherits; // function and variable offsets follow in order
    std::vector<uint16_t> argument_types;
};

// Assembles a program from the spec and returns it with one reference, which the caller must
// release. Inherits gain a reference of their own, so the caller still owns the one it got when
// building them.
program_t *build(const prog_spec &s) {
    std::vector<inherit_t> inh;
    uint32_t slots = 0, vars = 0;
    // Gives each inherit the next free range of slots and variables. For c, which inherits a (3
    // slots, 2 variables) and b (5 slots, 3 variables), the offsets become 0/0 and 3/2, leaving
    // slot 8 and variable 5 as c's first own ones.
    for (program_t *p : s.inherits) {
        inh.push_back({p, slots, vars, DECL_IMPLICIT_PUBLIC});
        slots += num_runtime_functions(p);
        vars += p->num_variables_total;
    }
    const uint32_t nf = uint32_t(s.functions.size());
    program_counts_t c{};
    // Three bytes for each function, matching the address 3 * i given to function i below, plus
    // one so that the code is not empty when there are no functions.
    c.program_size = 3 * nf + 1;
    c.last_inherited = slots;
    c.num_functions_defined = nf;
    c.num_argument_types = uint32_t(s.argument_types.size());
    c.num_strings = uint32_t(s.strings.size());
    c.num_variables_defined = uint32_t(s.variables.size());
    c.num_inherited = uint32_t(s.inherits.size());
    program_layout_t l;
    // The layout filled in here has to be passed to the copies below, since it tells them where
    // each part starts and how much it may hold.
    program_t *prog = allocate_program(c, &l);
    prog->name = make_shared_string(s.name);

    std::vector<unsigned char> code(c.program_size, 48 /* return_zero */);
    std::vector<function_t> funcs;
    for (uint32_t i = 0; i < nf; i++)
        funcs.push_back(
            {make_shared_string(s.functions[i]), TYPE_INT, 0, 0, int32_t(3 * i), 0, 0, 0});
    std::vector<char *> strings, vnames;
    for (const char *t : s.strings)
        strings.push_back(make_shared_string(t));
    for (const char *t : s.variables)
        vnames.push_back(make_shared_string(t));
    std::vector<uint16_t> vtypes(s.variables.size(), TYPE_INT | DECL_PUBLIC);
    std::vector<uint16_t> type_start(nf, 0xFFFF);
    // A mismatch is only recorded as a test failure and the build goes on; the copy of the flags
    // below checks the size again and is fatal on an overrun.
    EXPECT_EQ(s.flags.size(), slots + nf);

    copy_program_part(prog, l, PART_CODE, code.data(), code.size());
    copy_program_part(prog, l, PART_FUNCTIONS, funcs.data(), funcs.size() * sizeof(function_t));
    copy_program_part(prog, l, PART_FUNCTION_FLAGS, s.flags.data(), s.flags.size() * 2);
    // Without argument types both parts have size zero, so copying the start table for even one
    // function would count as an overrun and abort.
    if (c.num_argument_types) {
        copy_program_part(prog, l, PART_ARGUMENT_TYPES, s.argument_types.data(),
                          s.argument_types.size() * 2);
        copy_program_part(prog, l, PART_TYPE_START, type_start.data(), type_start.size() * 2);
    }
    // Only the pointers are copied. The references taken by make_shared_string pass to the
    // program, which is why the local vectors release nothing.
    copy_program_part(prog, l, PART_STRINGS, strings.data(), strings.size() * sizeof(char *));
    copy_program_part(prog, l, PART_VARIABLE_NAMES, vnames.data(), vnames.size() * sizeof(char *));
    copy_program_part(prog, l, PART_VARIABLE_TYPES, vtypes.data(), vtypes.size() * 2);
    copy_program_part(prog, l, PART_INHERITS, inh.data(), inh.size() * sizeof(inherit_t));
    // The counts hold only the variables defined here. The total includes inherited ones, and a
    // later build that inherits this program uses it to place its next variable range.
    prog->num_variables_total = vars + uint32_t(s.variables.size());

    // A line-number block: word 0 its size, word 1 where the records start.
    prog->file_info = static_cast<uint16_t *>(xalloc(6 + 5));
    prog->file_info[0] = 11;
    prog->file_info[1] = 3;
    prog->line_info = reinterpret_cast<unsigned char *>(prog->file_info + 3);

    // Takes the count from zero to one; a freshly built program is expected to have ref equal to
    // 1.
    reference_prog(prog, "build");
    for (program_t *p : s.inherits)
        reference_prog(p, "inherit");
    return prog;
}

// Counts that a freed program must leave as they were.
struct counters {
    int blocks = total_num_prog_blocks;
    int bytes = total_prog_block_size;
    int32_t strings = num_distinct_strings;
    int32_t holders = allocd_strings;
    void expect_unchanged() const {
        EXPECT_EQ(total_num_prog_blocks, blocks);
        EXPECT_EQ(total_prog_block_size, bytes);
        EXPECT_EQ(num_distinct_strings, strings);
        EXPECT_EQ(allocd_strings, holders);
    }
};

constexpr uint16_t OWN = DECL_PUBLIC;
constexpr uint16_t INH = FUNC_INHERITED | DECL_PUBLIC;
// The cast is needed because the bitwise or yields an int, which would not narrow implicitly
// inside the braced lists of 16-bit flags. The target is a slot number, not a position in the
// function table.
inline uint16_t alias(int target) {
    return uint16_t(FUNC_ALIAS | target);
}

using ProgramBlock = driver_test::DriverTest;

TEST_F(ProgramBlock, PartsPointIntoTheBlock) {
    counters before;
    program_t *p = build({"room.c",
                          {"create", "init"},
                          {OWN, OWN},
                          {"room.c", "hello"},
                          {"short"},
                          {},
                          {TYPE_STRING, TYPE_INT}});
    auto *block = reinterpret_cast<unsigned char *>(p);
    // True for a pointer behind the header, before the end of the block and on an 8-byte boundary.
    // A null pointer fails the lower bound.
    auto inside = [&](const void *q) {
        auto *b = static_cast<const unsigned char *>(q);
        return b >= block + sizeof(program_t) && b < block + p->total_size && uintptr_t(b) % 8 == 0;
    };
    EXPECT_TRUE(inside(p->program));
    EXPECT_TRUE(inside(p->function_table));
    EXPECT_TRUE(inside(p->function_flags));
    EXPECT_TRUE(inside(p->argument_types));
    EXPECT_TRUE(inside(p->type_start));
    EXPECT_TRUE(inside(p->strings));
    EXPECT_TRUE(inside(p->variable_table));
    EXPECT_TRUE(inside(p->variable_types));
    // Parts with no entries are represented by null pointers, not by an address inside the block.
    EXPECT_EQ(p->classes, nullptr);
    EXPECT_EQ(p->class_members, nullptr);
    EXPECT_EQ(p->inherit, nullptr);
    EXPECT_EQ(p->last_inherited, 0u);
    EXPECT_EQ(p->line_swap_index, -1);
    EXPECT_EQ(p->ref, 1u);
    EXPECT_EQ(p->func_ref, 0u);
    EXPECT_STREQ(p->function_table[1].name, "init");
    EXPECT_STREQ(p->strings[1], "hello");
    EXPECT_EQ(p->argument_types[1], TYPE_INT);
    EXPECT_EQ(total_num_prog_blocks, before.blocks + 1);
    EXPECT_EQ(total_prog_block_size, before.bytes + p->total_size);
    // Without inherits a runtime index is the table position.
    EXPECT_EQ(find_func_entry(p, 0), &p->function_table[0]);
    EXPECT_EQ(find_func_entry(p, 1), &p->function_table[1]);
    // The second argument of 1 also releases the name, the strings and the line-number block, so
    // the string counters return to their old values as well.
    free_prog(p, 1);
    before.expect_unchanged();
}

using ProgramBlockDeath = driver_test::DriverTest;

TEST_F(ProgramBlockDeath, OverrunningAPartIsFatal) {
    // In this style the child process runs the test again from its start up to the death
    // statement. Whatever the statement allocates stays in the child and does not disturb the
    // parent's counters.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    program_counts_t c{};
    c.program_size = 10;
    c.num_strings = 1;
    program_layout_t l;
    // The limit is the exact part size: 11 bytes into a 10-byte code part must abort, although
    // padding to 16 would leave room for them.
    EXPECT_DEATH(
        {
            program_t *p = allocate_program(c, &l);
            unsigned char code[11] = {};
            copy_program_part(p, l, PART_CODE, code, sizeof code);
        },
        "Program size miscalculated");
    // No inherits were counted, so this part has size zero and a non-empty copy into it must
    // abort.
    EXPECT_DEATH(
        {
            program_t *p = allocate_program(c, &l);
            char *none[2] = {};
            copy_program_part(p, l, PART_INHERITS, none, sizeof none);
        },
        "Program size miscalculated");
    // Allocation itself enforces the limits: 300 inherits exceed the 256 allowed, and the fatal
    // message names the exceeded count.
    program_counts_t huge{};
    huge.num_inherited = 300;
    EXPECT_DEATH(allocate_program(huge, &l), "inherits");
}

// A program shared by clones, an inheritor and a function pointer lives
// until the last of them lets go; its inherit goes with it.
TEST_F(ProgramBlock, SharedByReferenceAndFreedWithTheLast) {
    counters before;
    program_t *base = build(
        {"std/room.c", {"create", "query_short"}, {OWN, OWN}, {"std/room.c"}, {"short"}, {}, {}});
    // Slots 0 and 1 come from base, 2 and 3 are room's own. Slot 1 is an alias of slot 3, so a
    // lookup of it ends at "init" instead of base's "query_short".
    program_t *room = build({"room.c",
                             {"create", "init"},
                             {INH, alias(3), OWN, OWN},
                             {"room.c", "You are here."},
                             {"exits"},
                             {base},
                             {}});
    EXPECT_EQ(base->ref, 2u);
    EXPECT_EQ(room->last_inherited, 2u);

    free_prog(base, 1); // the loader's reference: the inheritor keeps it
    EXPECT_EQ(base->ref, 1u);

    reference_prog(room, "clone");
    reference_prog(room, "clone");
    // Function pointers are counted apart from ref, so ref can reach zero while the block has to
    // stay.
    room->func_ref++; // a function pointer into it
    EXPECT_EQ(room->ref, 3u);
    // Takes ref from 3 to 0. The last call would free the block if func_ref were zero as well.
    free_prog(room, 1);
    free_prog(room, 1);
    free_prog(room, 1);
    // No object holds it now, but the pointer does.
    EXPECT_EQ(room->ref, 0u);
    EXPECT_EQ(total_num_prog_blocks, before.blocks + 2);
    // The lookup must still work at ref zero: slot 3 minus the 2 inherited slots is position 1 in
    // room's own table.
    EXPECT_STREQ(find_func_entry(room, 3)->name, "init");

    // The pointer's owner drops the last count and frees it, with its inherit.
    room->func_ref--;
    // Called directly because ref is already zero and another free_prog would be fatal. It also
    // drops room's reference to base, the last one, so both blocks disappear.
    deallocate_program(room);
    before.expect_unchanged();
}

TEST_F(ProgramBlock, SwapOutFreesOnlyTheBlock) {
    counters before;
    program_t *p = build({"daemon.c", {"heart_beat"}, {OWN}, {"daemon.c"}, {}, {}, {}});
    // Saved before the free, since the block that holds these pointers is gone afterwards.
    char *name = p->name, *fname = p->function_table[0].name, *s0 = p->strings[0];
    uint16_t *lines = p->file_info;
    // Zero as the second argument releases the block alone and leaves the strings and line numbers
    // to the caller.
    free_prog(p, 0);
    EXPECT_EQ(total_num_prog_blocks, before.blocks);
    EXPECT_EQ(total_prog_block_size, before.bytes);
    // The names and strings stay referenced for the swapped image.
    EXPECT_EQ(num_distinct_strings, before.strings + 2);
    free_string(name);
    free_string(fname);
    free_string(s0);
    xfree(lines);
    before.expect_unchanged();
}

TEST_F(ProgramBlockDeath, CountsNeverWrap) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            // Kept by a function pointer alone: one more free_prog is a fault.
            program_t *p = build({"x.c", {}, {}, {}, {}, {}, {}});
            p->func_ref = 1;
            free_prog(p, 1);
            free_prog(p, 1);
        },
        "no reference left");
    // One more reference on the largest 32-bit count would wrap to zero and make a program in use
    // look unreferenced, so it must abort instead.
    EXPECT_DEATH(
        {
            program_t *p = build({"y.c", {}, {}, {}, {}, {}, {}});
            p->ref = UINT32_MAX;
            reference_prog(p, "one more");
        },
        "overflows");
}

// ==== Lookups through inherits ====

class Lookups : public driver_test::DriverTest {
  protected:
    // a: 3 own functions, 2 variables.
    // b inherits a; overrides a's "f1" (slot 1 becomes an alias of its own
    //   "f1"), adds "g"; 1 variable.
    // c inherits a, then b; its own "h"; 1 variable.
    void SetUp() override {
        DriverTest::SetUp();
        // Taken again here because the member was first filled when the fixture was constructed,
        // before the base SetUp ran.
        before = counters{};
        a = build({"a.c", {"f0", "f1", "f2"}, {OWN, OWN, OWN}, {"a.c"}, {"a0", "a1"}, {}, {}});
        b = build({"b.c", {"f1", "g"}, {INH, alias(3), INH, OWN, OWN}, {"b.c"}, {"b0"}, {a}, {}});
        // c's slots: 0..2 from a, 3..7 from b, 8 its own.
        c = build({"c.c",
                   {"h"},
                   {INH, INH, INH, INH, INH, INH, INH, INH, OWN},
                   {"c.c"},
                   {"c0"},
                   {a, b},
                   {}});
        // From here on the inheritors alone keep a and b alive: a is held by b and by c, b by c.
        free_prog(a, 1);
        free_prog(b, 1);
    }
    void TearDown() override {
        // Freeing c cascades: it drops b and one reference to a, and b's end drops the other, so
        // all three blocks and their strings must be gone.
        free_prog(c, 1);
        before.expect_unchanged();
    }
    counters before;
    program_t *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(Lookups, FindFuncEntry) {
    // The expected result is a table entry, given as the program that defines the function and the
    // position in that program's own table.
    struct expect {
        program_t *prog;
        int index;
        program_t *owner;
        int position;
    };
    // Index 4 of c shows that alias targets belong to the program whose flags hold them. It is b's
    // slot 1, since 4 - 3 = 1, and its target 3 means b's slot 3, which is b's "f1". Read as a
    // slot of c, 3 would wrongly lead to a's "f0".
    const expect cases[] = {
        {a, 0, a, 0}, {a, 2, a, 2}, {b, 0, a, 0}, {b, 1, b, 0}, // the alias reaches b's own f1
        {b, 2, a, 2}, {b, 3, b, 0}, {b, 4, b, 1}, {c, 0, a, 0},
        {c, 2, a, 2}, {c, 3, a, 0}, // b's slot 0: the binary search picks b, then a
        {c, 4, b, 0},               // b's alias slot, followed inside b
        {c, 5, a, 2}, {c, 6, b, 0}, {c, 7, b, 1}, {c, 8, c, 0},
    };
    for (const expect &e : cases) {
        function_t *f = find_func_entry(e.prog, e.index);
        // Compares addresses rather than names, because a and b both define "f1" and a name match
        // could not tell them apart.
        EXPECT_EQ(f, &e.owner->function_table[e.position]) << e.prog->name << " " << e.index;
    }
}

TEST_F(Lookups, AliasIntoAnInheritedRangeDescends) {
    // c's slot 8 made an alias of slot 5 (b's slot 2, which b inherits
    // from a): the lookup descends through b into a.
    c->function_flags[8] = alias(5);
    // Slot 5 lies in b's range, which starts at 3, giving b's slot 2. That is inherited from a at
    // offset 0, giving position 2.
    EXPECT_EQ(find_func_entry(c, 8), &a->function_table[2]);
    c->function_flags[8] = OWN;
}

TEST_F(Lookups, VariableNames) {
    // c's block: a0 a1 (from a), a0 a1 b0 (from b), c0.
    const char *names[] = {"a0", "a1", "a0", "a1", "b0", "c0"};
    EXPECT_EQ(c->num_variables_total, 6u);
    for (int i = 0; i < 6; i++)
        EXPECT_STREQ(variable_name(c, i), names[i]) << i;
    EXPECT_STREQ(variable_name(b, 2), "b0");
    EXPECT_STREQ(variable_name(a, 1), "a1");
}

using LookupsDeath = driver_test::DriverTest;

TEST_F(LookupsDeath, MalformedIndicesAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    program_t *p = build({"p.c", {"f"}, {OWN}, {}, {}, {}, {}});
    // The program has a single slot, so 1 is the first index past the end; the signed parameter
    // also needs the check below zero.
    EXPECT_DEATH(find_func_entry(p, 1), "out of range");
    EXPECT_DEATH(find_func_entry(p, -1), "out of range");
    // Marks the slot as inherited in a program that has no inherits, leaving the search no range
    // to descend into.
    p->function_flags[0] = INH;
    EXPECT_DEATH(find_func_entry(p, 0), "without inherits");
    // An alias of itself never reaches a function, so the lookup must stop with an error rather
    // than follow it.
    p->function_flags[0] = alias(0);
    EXPECT_DEATH(find_func_entry(p, 0), "bad alias");
    p->function_flags[0] = OWN;
    free_prog(p, 1);
}

} // namespace
