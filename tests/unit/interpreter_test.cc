// The instruction loop: integer paths, branches, loops, switches, foreach,
// the evaluation budget, efun dispatch with its argument checks, the
// bad-argument texts and the instruction ring.
#include <csignal>
#include <sys/time.h>

#include <chrono>
#include <ctime>

#include "values/array.h"
#include "interpreter/lvalue.h"
#include "values/mapping.h"
#include "tests/unit/test_asm.h"

namespace {

using namespace asm_test;

// Adds nothing to Machine and gives the tests below a group name. Their usual pattern is to
// assemble byte code with a ProgramBuilder, wrap it in a Program and a TestObject, run a function
// by name, then compare the returned error text (empty on success) and the result.
class Interpreter : public Machine {};

// ==== Integer arithmetic, inline ====

TEST_F(Interpreter, IntegerOperatorsIncludingTheWrappingCorners) {
    // Results wrap to 32 bits: 65536 * 65536 is 2^32 and leaves 0. INT32_MIN divided by -1 has no
    // 32-bit answer and traps on some processors, so the instruction has to give INT32_MIN, and
    // modulus by -1 has to give 0. Shift counts use their low five bits: 33 acts as 1, and 63 as
    // 31. Division rounds toward zero, so -7 / 2 is -3 with remainder -1.
    struct Case {
        int op;
        int32_t a, b, expect;
    } cases[] = {
        {F_ADD, 7, 5, 12},
        {F_ADD, INT32_MAX, 1, INT32_MIN},
        {F_SUBTRACT, INT32_MIN, 1, INT32_MAX},
        {F_MULTIPLY, 65536, 65536, 0},
        {F_MULTIPLY, -3, 7, -21},
        {F_DIVIDE, 7, 2, 3},
        {F_DIVIDE, -7, 2, -3},
        {F_DIVIDE, INT32_MIN, -1, INT32_MIN},
        {F_MOD, -7, 2, -1},
        {F_MOD, INT32_MIN, -1, 0},
        {F_MOD, 7, -1, 0},
        {F_AND, 12, 10, 8},
        {F_OR, 12, 10, 14},
        {F_XOR, 12, 10, 6},
        {F_LSH, 1, 33, 2},
        {F_LSH, 1, 31, INT32_MIN},
        {F_RSH, -8, 1, -4},
        {F_RSH, -1, 63, -1},
        {F_EQ, 3, 3, 1},
        {F_NE, 3, 3, 0},
        {F_LT, -1, 0, 1},
        {F_LE, 2, 1, 0},
        {F_GT, 2, 1, 1},
        {F_GE, 1, 1, 1},
    };
    for (const Case &c : cases) {
        ProgramBuilder b("arith.c");
        b.declare("f", 0, 0);
        b.code("f").num(c.a).num(c.b).op(c.op).ret();
        Program p(b);
        TestObject ob(p, "arith");
        EXPECT_EQ(run(ob.ob, "f"), "") << "op " << c.op;
        EXPECT_EQ(result_number(), c.expect) << "op " << c.op << " " << c.a << ", " << c.b;
    }
}

TEST_F(Interpreter, UnaryOperatorsAndTheirWrap) {
    // Negating INT32_MIN gives INT32_MIN again, because 2147483648 does not fit in 32 signed bits.
    // F_NOT gives a truth value, so 7 becomes 0 and 0 becomes 1.
    struct Case {
        int op;
        int32_t a, expect;
    } cases[] = {
        {F_NEGATE, 5, -5}, {F_NEGATE, INT32_MIN, INT32_MIN}, {F_COMPL, 0, -1}, {F_NOT, 0, 1},
        {F_NOT, 7, 0},
    };
    for (const Case &c : cases) {
        ProgramBuilder b("unary.c");
        b.declare("f", 0, 0);
        b.code("f").num(c.a).op(c.op).ret();
        Program p(b);
        TestObject ob(p, "unary");
        EXPECT_EQ(run(ob.ob, "f"), "");
        EXPECT_EQ(result_number(), c.expect) << "op " << c.op;
    }
}

TEST_F(Interpreter, DivisionByZeroMessages) {
    struct Case {
        int op;
        const char *message;
    } cases[] = {{F_DIVIDE, "*Division by zero\n"}, {F_MOD, "*Modulus by zero.\n"}};
    for (const Case &c : cases) {
        ProgramBuilder b("div.c");
        b.declare("f", 0, 0);
        b.code("f").num(1).zero().op(c.op).ret();
        Program p(b);
        TestObject ob(p, "div");
        EXPECT_EQ(run(ob.ob, "f"), c.message);
        // sp points at the top value, so one below the start means empty: the 1 and 0 pushed
        // before the operator are gone too.
        EXPECT_EQ(sp, start_of_stack - 1) << "unwinding emptied the stack";
    }
}

TEST_F(Interpreter, ConstantPushes) {
    // F_NBYTE negates an unsigned byte, so 255 gives -255, while F_BYTE 200 stays 200 and is not
    // read as signed. F_SHORT_INT takes its low byte first: 0x00, 0x80 is 0x8000, which is -32768.
    // F_PUSH is followed by a count and that many items, each with its kind and value in one byte;
    // 63 and 5 add up to 68.
    struct Case {
        std::vector<uint8_t> code;
        int32_t expect;
    } cases[] = {
        {{F_NBYTE, 0}, 0},
        {{F_NBYTE, 255}, -255},
        {{F_BYTE, 200}, 200},
        {{F_SHORT_INT, 0xff, 0xff}, -1},
        {{F_SHORT_INT, 0x00, 0x80}, -32768},
        {{F_PUSH, 2, PUSH_NUMBER | 63, PUSH_NUMBER | 5, F_ADD}, 68},
    };
    for (const Case &c : cases) {
        ProgramBuilder b("push.c");
        b.declare("f", 0, 0);
        Code &code = b.code("f");
        for (uint8_t byte : c.code)
            code.u8(byte);
        code.ret();
        Program p(b);
        TestObject ob(p, "push");
        EXPECT_EQ(run(ob.ob, "f"), "");
        EXPECT_EQ(result_number(), c.expect);
    }
}

// ==== Loops and branches ====

// sum = 0; for (i = 0; i < n; i++) sum += i; with the fused loop test.
TEST_F(Interpreter, FusedLoopIncrementAndTest) {
    ProgramBuilder b("loop.c");
    // Local 0 is n, local 1 the sum and local 2 the index.
    b.declare("f", 1, 2);
    Code &c = b.code("f");
    int top = c.label(), test = c.label();
    // Jumping to the test first lets n = 0 skip the body altogether, which the second run checks.
    c.zero().assign_local(1).zero().assign_local(2).branch(F_BRANCH, test);
    c.bind(top).local(2).local_lvalue(1).op(F_VOID_ADD_EQ).op(F_LOOP_INCR).u8(2);
    // The operands are the index, the local that holds the limit, and the distance back to the
    // body; the jump is taken while i < n. For n = 100 the sum of 0 to 99 is 4950.
    c.bind(test).op(F_LOOP_COND_LOCAL).u8(2).u8(0).offset_to(top);
    c.local(1).ret();
    Program p(b);
    TestObject ob(p, "loop");
    EXPECT_EQ(run(ob.ob, "f", {number(100)}), "");
    EXPECT_EQ(result_number(), 4950);
    EXPECT_EQ(run(ob.ob, "f", {number(0)}), "");
    EXPECT_EQ(result_number(), 0);
}

TEST_F(Interpreter, WhileDecAndLoopCondNumber) {
    // n = 5; count = 0; while (n--) count++; then count < 10 loops to 10.
    ProgramBuilder b("dec.c");
    b.declare("f", 0, 2);
    Code &c = b.code("f");
    int top = c.label(), test = c.label(), top2 = c.label();
    c.num(5).assign_local(0).zero().assign_local(1).branch(F_BRANCH, test);
    c.bind(top).local_lvalue(1).op(F_INC);
    // F_WHILE_DEC tests the old value and then subtracts 1. Starting from n = 5 the body runs for
    // 5, 4, 3, 2 and 1; the test that finds 0 leaves the loop but still decrements, so n ends at
    // -1.
    c.bind(test).op(F_WHILE_DEC).u8(0).offset_to(top);
    // count is 5 and n wrapped to -1; count up to 10
    c.bind(top2).op(F_LOOP_INCR).u8(1).op(F_LOOP_COND_NUMBER).u8(1).i32(10).offset_to(top2);
    c.local(1).local(0).op(F_MULTIPLY).ret(); // 10 * -1
    Program p(b);
    TestObject ob(p, "dec");
    EXPECT_EQ(run(ob.ob, "f"), "");
    EXPECT_EQ(result_number(), -10);
}

TEST_F(Interpreter, LogicalOperatorsKeepTheDecidingValue) {
    struct Case {
        int op;
        int32_t left;
        int32_t expect;
    } cases[] = {
        {F_LOR, 0, 9},  // false: the right side
        {F_LOR, 4, 4},  // true: kept
        {F_LAND, 0, 0}, // false: kept
        {F_LAND, 4, 9}, // true: the right side
    };
    for (const Case &c : cases) {
        ProgramBuilder b("logic.c");
        b.declare("f", 0, 0);
        Code &code = b.code("f");
        int end = code.label();
        // When the left value decides, the jump keeps it on the stack; otherwise it is dropped and
        // 9 takes its place. Both paths reach end with one value, which the return needs.
        code.num(c.left).branch(c.op, end).num(9).bind(end).ret();
        Program p(b);
        TestObject ob(p, "logic");
        EXPECT_EQ(run(ob.ob, "f"), "");
        EXPECT_EQ(result_number(), c.expect) << c.op << " " << c.left;
    }
}

TEST_F(Interpreter, CompareAndBranchInstructions) {
    struct Case {
        int op;
        int32_t a, b;
        bool taken;
    } cases[] = {
        {F_BRANCH_NE, 1, 2, true},        {F_BRANCH_NE, 2, 2, false},
        {F_BRANCH_GE, 2, 2, true},        {F_BRANCH_GE, 1, 2, false},
        {F_BRANCH_LE, 3, 2, false},       {F_BRANCH_EQ, -4, -4, true},
        {F_BRANCH_WHEN_ZERO, 0, 0, true}, {F_BRANCH_WHEN_NON_ZERO, 0, 0, false},
    };
    for (const Case &c : cases) {
        ProgramBuilder b("cmp.c");
        b.declare("f", 0, 0);
        Code &code = b.code("f");
        int yes = code.label();
        // The two tests against zero take a single operand, so a is left out for them; an extra
        // value would stay on the stack under the result.
        if (c.op != F_BRANCH_WHEN_ZERO && c.op != F_BRANCH_WHEN_NON_ZERO) code.num(c.a);
        // Falling through returns 0 and the jump returns 1, so the result tells which way the
        // branch went. a is pushed first: F_BRANCH_LE with 3 and 2 asks whether 3 <= 2.
        code.num(c.b).branch(c.op, yes).num(0).ret().bind(yes).num(1).ret();
        Program p(b);
        TestObject ob(p, "cmp");
        EXPECT_EQ(run(ob.ob, "f"), "");
        EXPECT_EQ(result_number(), c.taken ? 1 : 0) << c.op << " " << c.a << " " << c.b;
    }
}

// ==== Switch ====

// switch (x) { case 1: return 10; case 5..7: return 50; case 9: return 90; default: return -1; }
TEST_F(Interpreter, IntegerSwitchWithRangeAndDirectTable) {
    for (bool direct : {false, true}) {
        ProgramBuilder b("switch.c");
        b.declare("f", 1, 0);
        Code &c = b.code("f");
        c.local(0).op(F_SWITCH);
        // P is the first byte after the F_SWITCH opcode, and the offsets in the header and the
        // table are counted from here.
        size_t P = c.bytes.size();
        // The header takes 7 bytes: the type, then the 16-bit offsets of table, table end and
        // default. The case bodies come next, so case1 is 7.
        c.u8(0).u16(0).u16(0).u16(0); // patched below
        size_t case1 = c.bytes.size() - P;
        c.num(10).ret();
        size_t case5 = c.bytes.size() - P;
        c.num(50).ret();
        size_t case9 = c.bytes.size() - P;
        c.num(90).ret();
        size_t deflt = c.bytes.size() - P;
        c.num(-1).ret();
        size_t table = c.bytes.size() - P;
        // A direct table holds one offset for each key from the lowest up, then the lowest key
        // itself as 32 bits. Key 6 uses slot 6 - 1 = 5, which is case5; an offset of 0 stands for
        // the default.
        if (direct) {
            // keys 1..9; 2..4 and 8 take the default
            uint16_t offs[9] = {
                uint16_t(case1), 0, 0, 0, uint16_t(case5), uint16_t(case5), uint16_t(case5), 0,
                uint16_t(case9)};
            for (uint16_t o : offs)
                c.u16(o);
            c.i32(1);
        } else {
            // A sorted table is made of rows of key and offset. A range takes two rows: 5 carries
            // the range marker in place of an offset, and the following row gives the upper end 7
            // and the target. Key 6 lies between them and goes to case5, while 8 lies between 7
            // and 9 and takes the default.
            struct Row {
                int32_t key;
                size_t off;
            } rows[] = {{1, case1}, {5, SWITCH_RANGE_START}, {7, case5}, {9, case9}};
            for (const Row &r : rows)
                c.i32(r.key).u16(int(r.off));
        }
        size_t end = c.bytes.size() - P;
        c.bytes[P] = direct ? uint8_t(0xF0 | SWITCH_DIRECT) : switch_type_byte(false, 2);
        write_u16(&c.bytes[P + 1], uint16_t(table));
        write_u16(&c.bytes[P + 3], uint16_t(end));
        write_u16(&c.bytes[P + 5], uint16_t(deflt));
        Program p(b);
        TestObject ob(p, "switch");
        // Covers both ends and the middle of the range, the gaps, and keys just outside. INT32_MIN
        // is there because subtracting the lowest key 1 from it does not fit in 32 bits, and it
        // must still take the default.
        struct Case {
            int32_t key, expect;
        } cases[] = {{1, 10}, {5, 50}, {6, 50},  {7, 50},         {9, 90},        {0, -1},
                     {4, -1}, {8, -1}, {10, -1}, {INT32_MIN, -1}, {INT32_MAX, -1}};
        for (const Case &k : cases) {
            EXPECT_EQ(run(ob.ob, "f", {number(k.key)}), "");
            EXPECT_EQ(result_number(), k.expect) << (direct ? "direct " : "sorted ") << k.key;
        }
    }
}

TEST_F(Interpreter, StringSwitchFindsRuntimeStringsAndRefusesNumbers) {
    ProgramBuilder b("sswitch.c");
    b.string("hello");
    b.declare("f", 1, 0);
    // The table needs the address of the program's shared "hello", which the
    // builder shares as it builds: the same text shares to the same address.
    char *shared_hello = make_shared_string("hello");
    Code &c = b.code("f");
    c.local(0).op(F_SWITCH);
    size_t P = c.bytes.size();
    c.u8(switch_type_byte(true, 1)).u16(0).u16(0).u16(0);
    size_t case0 = c.bytes.size() - P;
    c.num(100).ret();
    size_t case_hello = c.bytes.size() - P;
    c.num(200).ret();
    size_t deflt = c.bytes.size() - P;
    c.num(-1).ret();
    size_t table = c.bytes.size() - P;
    uint8_t row[SWITCH_STRING_ROW_SIZE];
    // Key 0 is the row for the number 0, which a string switch accepts as a case of its own. It
    // comes first because 0 is lower than the address of a string.
    write_string_switch_row(row, 0, uint16_t(case0));
    c.bytes.insert(c.bytes.end(), row, row + sizeof row);
    // The key of a string case is the address of the shared text, not its characters, so a string
    // is matched by where its shared copy lives.
    write_string_switch_row(row, reinterpret_cast<uintptr_t>(shared_hello), uint16_t(case_hello));
    c.bytes.insert(c.bytes.end(), row, row + sizeof row);
    size_t end = c.bytes.size() - P;
    write_u16(&c.bytes[P + 1], uint16_t(table));
    write_u16(&c.bytes[P + 3], uint16_t(end));
    write_u16(&c.bytes[P + 5], uint16_t(deflt));
    Program p(b);
    TestObject ob(p, "sswitch");

    svalue_t s;
    s.type = T_STRING;
    s.subtype = STRING_MALLOC;
    s.u.string = int_string_copy("hello"); // built at run time: found through findstring
    EXPECT_EQ(run(ob.ob, "f", {s}), "");
    EXPECT_EQ(result_number(), 200);
    free_malloc_string(s.u.string);
    s.u.string = int_string_copy("never shared anywhere");
    EXPECT_EQ(run(ob.ob, "f", {s}), "");
    EXPECT_EQ(result_number(), -1);
    free_malloc_string(s.u.string);
    // The number 0 picks its own row and gives 100, but 5 is an error and not the default.
    EXPECT_EQ(run(ob.ob, "f", {number(0)}), "");
    EXPECT_EQ(result_number(), 100);
    EXPECT_EQ(run(ob.ob, "f", {number(5)}),
              "*Bad argument 1 to switch\nExpected: string Got: 5.\n");
    free_string(shared_hello);
}

// ==== Foreach ====

TEST_F(Interpreter, ForeachOverArraysStringsAndMappings) {
    // sum the elements (or characters, or values) of the argument
    ProgramBuilder b("each.c");
    // Local 0 is the container and local 1 the running sum; local 2 receives the element, or for
    // map the key, with the value in local 3.
    b.declare("arr", 1, 2).declare("map", 1, 3);
    for (const char *f : {"arr"}) {
        Code &c = b.code(f);
        int top = c.label(), next = c.label();
        // F_FOREACH sets up the loop state on the stack and the branch goes straight to
        // F_NEXT_FOREACH, so an empty array ends before the body runs.
        c.zero().assign_local(1).local(0).op(F_FOREACH).u8(0).u8(2).branch(F_BRANCH, next);
        c.bind(top).local(2).local_lvalue(1).op(F_VOID_ADD_EQ);
        c.bind(next).op(F_NEXT_FOREACH).offset_to(top);
        // F_BREAK_POINT checks the stack depth, so it would stop the test if the loop had left
        // some of its state behind.
        c.op(F_BREAK_POINT).local(1).ret();
    }
    {
        Code &c = b.code("map");
        int top = c.label(), next = c.label();
        c.zero()
            .assign_local(1)
            .local(0)
            .op(F_FOREACH)
            .u8(FOREACH_MAPPING)
            .u8(2)
            .u8(3)
            .branch(F_BRANCH, next);
        // Multiplying key by value shows that the pair belongs together: 1 * 10 + 2 * 20 + 3 * 30
        // = 140, whatever order the mapping is walked in.
        c.bind(top).local(2).local(3).op(F_MULTIPLY).local_lvalue(1).op(F_VOID_ADD_EQ);
        c.bind(next).op(F_NEXT_FOREACH).offset_to(top);
        c.op(F_BREAK_POINT).local(1).ret();
    }
    Program p(b);
    TestObject ob(p, "each");

    array_t *a = allocate_array(4);
    for (int i = 0; i < 4; i++)
        a->item[i].u.number = i + 1;
    svalue_t av{T_ARRAY, 0, 0, {.arr = a}};
    EXPECT_EQ(run(ob.ob, "arr", {av}), "");
    EXPECT_EQ(result_number(), 10);
    free_array(a);

    svalue_t empty{T_ARRAY, 0, 0, {.arr = allocate_empty_array(0)}};
    EXPECT_EQ(run(ob.ob, "arr", {empty}), "");
    EXPECT_EQ(result_number(), 0);

    svalue_t s{T_STRING, STRING_MALLOC, 0, {.string = int_string_copy("ab")}};
    EXPECT_EQ(run(ob.ob, "arr", {s}), "");
    EXPECT_EQ(result_number(), 'a' + 'b');
    free_malloc_string(s.u.string);

    mapping_t *m = allocate_mapping(4);
    for (int k = 1; k <= 3; k++) {
        svalue_t key = number(k);
        svalue_t *v = find_for_insert(m, &key, 1);
        *v = number(10 * k);
    }
    svalue_t mv{T_MAPPING, 0, 0, {.map = m}};
    EXPECT_EQ(run(ob.ob, "map", {mv}), "");
    EXPECT_EQ(result_number(), 1 * 10 + 2 * 20 + 3 * 30);
    free_mapping(m);

    EXPECT_EQ(run(ob.ob, "arr", {number(3)}),
              "*Bad argument 2 to foreach\nExpected: string or array Got: 3.\n");
    EXPECT_EQ(stack_in_use_as_temporary, 0);
}

// ==== References and foreach by reference ====

int locked_seen;
// sizeof(m): records whether m is locked, returns 0
void note_lock() {
    // The lock bit is kept in the mapping's count field. It has to be read before the pop, which
    // may give up the mapping.
    if (sp->type == T_MAPPING && (sp->u.map->count & MAP_LOCKED)) locked_seen++;
    pop_stack();
    push_number(0);
}

// foreach (ref x in v) body; the variable is local `var`.
template <class F> void foreach_ref(Code &c, int container_local, int var, int flags, F &&body) {
    // Emits the whole loop around body, which writes its own code into c. The operands after
    // F_FOREACH are the flags, the variable, and for mappings a second variable, so a mapping
    // needs two locals in a row starting at var.
    int top = c.label(), next = c.label();
    // a mapping's key is local var, its value (by reference) var + 1
    c.local(container_local).op(F_FOREACH).u8(flags | FOREACH_REF).u8(var);
    if (flags & FOREACH_MAPPING) c.u8(var + 1);
    c.branch(F_BRANCH, next);
    c.bind(top);
    body(c);
    c.bind(next).op(F_NEXT_FOREACH).offset_to(top); // drops the state at the end
}

TEST_F(Interpreter, ForeachByReferenceWritesThroughTheElements) {
    EfunTable t;
    t.set(F_SIZEOF, note_lock);
    ProgramBuilder b("eachref.c");
    b.declare("arr", 1, 1).declare("str", 1, 1).declare("map", 1, 2);
    // foreach (ref x in a) x = 5; return a;
    foreach_ref(b.code("arr"), 0, 1, 0,
                [](Code &c) { c.num(5).op(F_REF_LVALUE).u8(1).op(F_VOID_ASSIGN); });
    b.code("arr").local(0).ret();
    // foreach (ref c in s) c = 'x'; return s;
    foreach_ref(b.code("str"), 0, 1, 0,
                [](Code &c) { c.num('x').op(F_REF_LVALUE).u8(1).op(F_VOID_ASSIGN); });
    b.code("str").local(0).ret();
    // foreach (k, ref v in m) { v = k * 10; sizeof(m); } return m;
    foreach_ref(b.code("map"), 0, 1, FOREACH_MAPPING, [](Code &c) {
        // Reads the key from local 1 and assigns through the reference in local 2, so the entry
        // itself changes: key 3 ends with 30.
        c.local(1).num(10).op(F_MULTIPLY).op(F_REF_LVALUE).u8(2).op(F_VOID_ASSIGN);
        c.local(0).efun(F_SIZEOF, 1).op(F_POP);
    });
    b.code("map").local(0).ret();
    Program p(b);
    TestObject ob(p, "eachref");

    array_t *a = allocate_array(3);
    EXPECT_EQ(run(ob.ob, "arr", {svalue_t{T_ARRAY, 0, 0, {.arr = a}}}), "");
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(a->item[i].u.number, 5);
    free_array(a);

    char *text = make_shared_string("ab");
    EXPECT_EQ(run(ob.ob, "str", {svalue_t{T_STRING, STRING_SHARED, 0, {.string = text}}}), "");
    EXPECT_STREQ(text, "ab") << "the loop wrote into a private copy, never the shared text";
    free_string(text);

    mapping_t *m = allocate_mapping(4);
    for (int k = 1; k <= 3; k++) {
        svalue_t key = number(k);
        *find_for_insert(m, &key, 1) = number(0);
    }
    locked_seen = 0;
    EXPECT_EQ(run(ob.ob, "map", {svalue_t{T_MAPPING, 0, 0, {.map = m}}}), "");
    EXPECT_EQ(locked_seen, 3) << "the mapping stays locked while the loop runs";
    EXPECT_FALSE(m->count & MAP_LOCKED) << "and is unlocked at the loop's end";
    for (int k = 1; k <= 3; k++) {
        svalue_t key = number(k);
        EXPECT_EQ(find_in_mapping(m, &key)->u.number, 10 * k);
    }
    free_mapping(m);
    EXPECT_EQ(global_ref_list, nullptr) << "no record outlives its loop";
}

TEST_F(Interpreter, ACatchKeepsTheFunctionsOwnReferences) {
    // g(ref x) { catch { h(ref x); } x = 9; }   h(ref y) { y = 1; 1 / 0; }
    // f() { a = 0; g(ref a); return a; }
    ProgramBuilder b("refs.c");
    b.declare("f", 0, 1).declare("g", 1, 0).declare("h", 1, 0);
    int g = b.index("g"), h = b.index("h");
    // h writes 1 through its reference and then fails on 1 / 0, so control leaves it by way of the
    // error.
    b.code("h").one().op(F_REF_LVALUE).u8(0).op(F_VOID_ASSIGN).one().zero().op(F_DIVIDE).ret();
    // F_MAKE_REF is given the kind of lvalue it refers to: here the reference that g received, so
    // h's y leads to f's a. The error in h jumps over F_KILL_REFS, so the catch itself has to end
    // the record made for h, yet keep the one f made for g, because g still assigns 9 through it.
    b.code("g")
        .catch_block([&](Code &c) {
            c.op(F_REF_LVALUE)
                .u8(0)
                .op(F_MAKE_REF)
                .u8(F_REF_LVALUE)
                .call(h, 1)
                .op(F_KILL_REFS)
                .u8(1)
                .op(F_POP);
        })
        .op(F_POP)
        .num(9)
        .op(F_REF_LVALUE)
        .u8(0)
        .op(F_VOID_ASSIGN)
        .ret0();
    // a goes from 0 to 1 in h and then to 9 in g. F_KILL_REFS ends the one reference made for the
    // call, and F_POP drops g's own result before a is read.
    b.code("f")
        .zero()
        .assign_local(0)
        .local_lvalue(0)
        .op(F_MAKE_REF)
        .u8(F_LOCAL_LVALUE)
        .call(g, 1)
        .op(F_KILL_REFS)
        .u8(1)
        .op(F_POP)
        .local(0)
        .ret();
    Program p(b);
    TestObject ob(p, "refs");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(ob.ob, "f"), "");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result_number(), 9) << "g's reference survived the catch in g";
    EXPECT_EQ(global_ref_list, nullptr);
}

TEST_F(Interpreter, AReturnOutOfAForeachByReferenceEndsItsRecord) {
    // g(a) { foreach (ref x in a) return x + 1; }  f(a) { return g(a) + 2; }
    // The return reads the loop variable and ends the loop itself, as the
    // compiler emits it (no F_EXIT_FOREACH before it).
    ProgramBuilder b("retref.c");
    b.declare("f", 1, 0).declare("g", 1, 1);
    int g = b.index("g");
    // The body returns on the first element, so F_NEXT_FOREACH does not get to finish the loop.
    // The element is 0: g gives 0 + 1 and f adds 2, which makes 3.
    foreach_ref(b.code("g"), 0, 1, 0,
                [](Code &c) { c.op(F_REF).u8(1).one().op(F_ADD).ret(); });
    b.code("g").ret0();
    b.code("f").local(0).call(g, 1).num(2).op(F_ADD).ret();
    Program p(b);
    TestObject ob(p, "retref");
    array_t *a = allocate_array(2);
    EXPECT_EQ(run(ob.ob, "f", {svalue_t{T_ARRAY, 0, 0, {.arr = a}}}), "");
    EXPECT_EQ(result_number(), 3) << "the loop variable was read by the return";
    EXPECT_EQ(global_ref_list, nullptr) << "the callee's record died with its loop";
    EXPECT_EQ(stack_in_use_as_temporary, 0);
    free_array(a);
}

// ==== Varargs expansion ====

TEST_F(Interpreter, ExpandVarargsChecksRoomBeforeMovingAnything) {
    // f(x) { return g(1, x...) } where g counts its arguments through an array
    ProgramBuilder b("expand.c");
    // g collects its arguments into one array, so the size of what it returns is the number of
    // arguments that really arrived.
    b.declare("f", 1, 0).declare("g", 1, 0, DECL_IMPLICIT_PUBLIC | FUNC_TRUE_VARARGS);
    b.code("g").local(0).ret();
    int g = b.index("g");
    // The call is written for two arguments, counted before the spread. Three elements in place of
    // the second make four, and an empty array takes its slot away and leaves one.
    b.code("f").one().local(0).op(F_EXPAND_VARARGS).u8(0).call(g, 2).ret();
    Program p(b);
    TestObject ob(p, "expand");

    array_t *a = allocate_array(3);
    svalue_t av{T_ARRAY, 0, 0, {.arr = a}};
    EXPECT_EQ(run(ob.ob, "f", {av}), "");
    ASSERT_EQ(result_.type, T_ARRAY);
    EXPECT_EQ(result_.u.arr->size, 4u) << "1 and the three spread elements";
    free_array(a);

    svalue_t empty{T_ARRAY, 0, 0, {.arr = allocate_empty_array(0)}};
    EXPECT_EQ(run(ob.ob, "f", {empty}), "");
    ASSERT_EQ(result_.type, T_ARRAY);
    EXPECT_EQ(result_.u.arr->size, 1u) << "an empty spread removes its slot";

    // Too large for the stack. The room is checked before elements are moved, so the error leaves
    // the array whole and its reference count at 1.
    array_t *big = allocate_array(1000);
    svalue_t bv{T_ARRAY, 0, 0, {.arr = big}};
    EXPECT_EQ(run(ob.ob, "f", {bv}), "*stack overflow");
    EXPECT_EQ(big->ref, 1u) << "nothing was moved out of the array";
    free_array(big);

    EXPECT_EQ(run(ob.ob, "f", {number(1)}), "*Item being expanded with ... is not an array\n");
}

// ==== Room on the value stack ====

// Straight-line code of pushes run with the stack filled to every level
// around the limit: it overflows exactly when its highest push does not
// fit, whether the room covers the whole run or only part of it, for
// single pushes, two-item and many-item F_PUSH.
TEST_F(Interpreter, PushesOverflowExactlyWhenTheHighestDoesNotFit) {
    // emit writes code that holds peak values at its deepest point and whose adds bring them back
    // to a single sum. peak decides where the overflow must begin, so it has to match the code
    // when a shape is changed.
    struct Shape {
        const char *what;
        void (*emit)(Code &);
        int peak;    // values pushed at the highest point
        int32_t sum; // the result
    } shapes[] = {
        {"single pushes",
         [](Code &c) {
             for (int i = 0; i < 20; i++)
                 c.one();
             for (int i = 0; i < 19; i++)
                 c.op(F_ADD);
         },
         20, 20},
        {"two-item pushes between pops",
         [](Code &c) {
             // 3 stays at the bottom while each round pushes 1 and 2 and adds both in, so the
             // depth swings between 1 and 3 and the sum is 3 + 6 * 3 = 21.
             c.op(F_BYTE).u8(3);
             for (int i = 0; i < 6; i++)
                 c.op(F_PUSH).u8(2).u8(PUSH_NUMBER | 1).u8(PUSH_NUMBER | 2).op(F_ADD).op(F_ADD);
         },
         3, 21},
        {"a many-item push, then single pushes",
         [](Code &c) {
             c.op(F_PUSH).u8(10);
             for (int i = 0; i < 10; i++)
                 c.u8(PUSH_NUMBER | 1);
             for (int i = 0; i < 10; i++)
                 c.one();
             for (int i = 0; i < 19; i++)
                 c.op(F_ADD);
         },
         20, 20},
        {"single pushes, then a many-item push",
         [](Code &c) {
             c.one().one().op(F_PUSH).u8(6);
             for (int i = 0; i < 6; i++)
                 c.u8(PUSH_NUMBER | 2);
             for (int i = 0; i < 7; i++)
                 c.op(F_ADD);
         },
         8, 14},
    };
    const int limit = EVALUATOR_STACK_SIZE - STACK_OVERFLOW_MARGIN;
    for (const Shape &shape : shapes) {
        ProgramBuilder b("room.c");
        b.declare("f", 0, 0);
        shape.emit(b.code("f"));
        b.code("f").ret();
        Program p(b);
        TestObject ob(p, "room");
        // Runs from 100 below the border to 3 above it. With a peak of 20, a fill of limit - 20
        // just fits and limit - 19 overflows.
        for (int fill = limit - shape.peak - 100; fill <= limit - shape.peak + 3; fill++) {
            for (int i = 0; i < fill; i++)
                push_number(0);
            std::string err = run(ob.ob, "f");
            bool fits = fill + shape.peak <= limit;
            EXPECT_EQ(err, fits ? "" : "*stack overflow") << shape.what << ", " << fill << " filled";
            if (fits) {
                EXPECT_EQ(result_number(), shape.sum) << shape.what << ", " << fill << " filled";
            }
            while (sp >= start_of_stack)
                pop_stack();
        }
    }
}

// ==== The evaluation budget ====

TEST_F(Interpreter, EndlessLoopRunsOutOfBudgetAndTheNextRunHasAFreshOne) {
    ProgramBuilder b("forever.c");
    b.declare("f", 0, 0).declare("g", 0, 0);
    Code &c = b.code("f");
    int top = c.label();
    c.bind(top).branch(F_BBRANCH, top);
    b.code("g").num(7).ret();
    Program p(b);
    TestObject ob(p, "forever");
    max_cost = 5000;
    eval_cost = max_cost;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(ob.ob, "f"), "*Too long evaluation. Execution aborted.\n");
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("object /forever: eval_cost too big 5000\n"), std::string::npos) << log;
    EXPECT_EQ(eval_cost, max_cost) << "the budget is set back";
    EXPECT_EQ(max_eval_error, 0) << "spent by the context that took the error";
    EXPECT_EQ(run(ob.ob, "g"), "");
    EXPECT_EQ(result_number(), 7);
}

TEST_F(Interpreter, ABudgetAtOrBelowZeroStopsAtOnce) {
    ProgramBuilder b("neg.c");
    b.declare("g", 0, 0);
    b.code("g").num(7).ret();
    Program p(b);
    TestObject ob(p, "neg");
    // INT32_MIN + 1 is the lowest budget that can be counted down by one without leaving the
    // 32-bit range. The budget is set anew each time, since the error of the round before has
    // reset it.
    for (int32_t budget : {0, -5, INT32_MIN + 1}) {
        eval_cost = budget;
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(ob.ob, "g"), "*Too long evaluation. Execution aborted.\n") << budget;
        testing::internal::GetCapturedStderr();
    }
}

// A signal lowering the budget (as SIGUSR2 does) stops a loop that makes no
// calls: backward branches read the budget again.
volatile sig_atomic_t alarm_seen;
// Runs as a signal handler, so it does no more than set two variables. A budget of 1 is used up by
// the next instruction that is counted.
void lower_budget(int) {
    eval_cost = 1;
    alarm_seen = 1;
}

TEST_F(Interpreter, ASignalLoweringTheBudgetStopsATightLoop) {
    ProgramBuilder b("tight.c");
    b.declare("f", 0, 0);
    Code &c = b.code("f");
    int top = c.label();
    c.bind(top).branch(F_BBRANCH, top);
    Program p(b);
    TestObject ob(p, "tight");
    max_cost = INT32_MAX;
    eval_cost = max_cost;
    struct sigaction sa {
    }, old{};
    sa.sa_handler = lower_budget;
    sigaction(SIGALRM, &sa, &old);
    itimerval t{};
    t.it_value.tv_usec = 20000;
    alarm_seen = 0;
    setitimer(ITIMER_REAL, &t, nullptr);
    // The processor time this thread spends tells a loop that stopped soon
    // after the signal from one that ran through its whole budget of 2^31
    // instructions (seconds of work), however loaded the machine is.
    auto cpu_seconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
    };
    double start = cpu_seconds();
    testing::internal::CaptureStderr();
    std::string err = run(ob.ob, "f");
    testing::internal::GetCapturedStderr();
    double secs = cpu_seconds() - start;
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_EQ(err, "*Too long evaluation. Execution aborted.\n");
    EXPECT_TRUE(alarm_seen);
    EXPECT_LT(secs, 1.0) << "the loop noticed the lowered budget";
}

// ==== Efun dispatch ====

int efun_calls;
// Takes the place of efuns with a varying number of arguments. The count is read before the values
// are popped, and it becomes the result, so a test can see how many arguments arrived.
void count_args_efun() {
    efun_calls++;
    int n = st_num_arg;
    pop_n_elems(n);
    push_number(n);
}
void leaves_too_much() {
    push_number(1);
}

TEST_F(Interpreter, VariableArgumentEfunChecksOnlyTheFirstMinArgTypes) {
    // strsrch is 3..3; map is 2..any with masks on the first two arguments
    EfunTable t;
    t.set(F_MAP, count_args_efun);
    ProgramBuilder b("efv.c");
    b.declare("ok", 0, 0).declare("bad", 0, 0);
    int s = b.string("x");
    // map("x", "x", 1.5, 1.5): arguments 3 and 4 are the efun's business
    b.code("ok").str(s).str(s).op(F_REAL).f32(1.5f).op(F_REAL).f32(1.5f).efunv(F_MAP, 4).ret();
    // 1.5 is the second argument and within the checked ones, so the error comes before the efun
    // runs; that is why efun_calls stays at 1 below.
    b.code("bad").str(s).op(F_REAL).f32(1.5f).efunv(F_MAP, 2).ret();
    Program p(b);
    TestObject ob(p, "efv");
    efun_calls = 0;
    EXPECT_EQ(run(ob.ob, "ok"), "");
    EXPECT_EQ(result_number(), 4);
    EXPECT_EQ(run(ob.ob, "bad"),
              "*Bad argument 2 to map()\nExpected: string or function Got: 1.500000.\n");
    EXPECT_EQ(efun_calls, 1);
}

TEST_F(Interpreter, OneByteEfunTypeCheck) {
    EfunTable t;
    t.set(F_UPPER_CASE, count_args_efun);
    ProgramBuilder b("ef1.c");
    b.declare("f", 0, 0);
    b.code("f").num(3).efun(F_UPPER_CASE, 1).ret();
    Program p(b);
    TestObject ob(p, "ef1");
    EXPECT_EQ(run(ob.ob, "f"), "*Bad argument 1 to upper_case()\nExpected: string Got: 3.\n");
}

TEST_F(Interpreter, AnEfunThatLeavesTheWrongStackIsFatal) {
    EfunTable t;
    t.set(F_UPPER_CASE, leaves_too_much);
    ProgramBuilder b("ef2.c");
    int s = b.string("x");
    b.declare("f", 0, 0);
    b.code("f").str(s).efun(F_UPPER_CASE, 1).ret();
    Program p(b);
    TestObject ob(p, "ef2");
    // The expected text holds the instruction number of upper_case, so it has to change whenever
    // the efuns are renumbered.
    EXPECT_DEATH(run(ob.ob, "f"), "Bad stack after efun. Instruction 217, num arg 1");
}

// ==== Bad-argument texts ====

TEST_F(Interpreter, BadArgumentTexts) {
    // The type names come out in a fixed order of their own: T_ARRAY | T_STRING reads "string or
    // array". Efuns are shown with "()" and foreach without, and F__CALL_OTHER appears as
    // call_other, without its leading underscore.
    struct Case {
        svalue_t value;
        int mask, arg, instr;
        const char *expect;
    } cases[] = {
        {svalue_t{T_REAL, 0, 0, {.real = 1.5f}}, T_NUMBER | T_STRING, 1, F_UPPER_CASE,
         "*Bad argument 1 to upper_case()\nExpected: int or string Got: 1.500000.\n"},
        {number(5), T_ARRAY | T_STRING, 2, F_FOREACH,
         "*Bad argument 2 to foreach\nExpected: string or array Got: 5.\n"},
        {number(-7), T_OBJECT | T_STRING | T_MAPPING | T_FUNCTION | T_REAL | T_BUFFER | T_CLASS, 3,
         F__CALL_OTHER,
         "*Bad argument 3 to call_other()\nExpected: string or object or mapping or function or "
         "float or "
         "buffer or class Got: -7.\n"},
    };
    for (Case &c : cases) {
        try {
            bad_argument(&c.value, c.mask, c.arg, c.instr);
        } catch (error_unwind &) {
        }
        EXPECT_STREQ(error_text, c.expect);
    }
    try {
        bad_arg(2, F_SIZEOF);
    } catch (error_unwind &) {
    }
    EXPECT_STREQ(error_text, "*Bad Argument 2 to sizeof()\n");
}

// ==== The ring of recent instructions ====

TEST_F(Interpreter, TheRingRecordsTheEfunOfAPrefixedCall) {
    EfunTable t;
    t.set(F_MAP, count_args_efun);
    ProgramBuilder b("ring.c");
    int s = b.string("x");
    b.declare("f", 0, 0);
    b.code("f").str(s).str(s).efunv(F_MAP, 2).op(F_POP).num(1).ret();
    Program p(b);
    TestObject ob(p, "ring");
    EXPECT_EQ(run(ob.ob, "f"), "");
    testing::internal::CaptureStderr();
    last_instructions();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("Recent instruction trace:\n", 0), 0u);
    // 305 is map's instruction number. It does not fit in one byte, so the call is stored as a
    // prefix and a further byte, and the ring has to show the efun they stand for together.
    EXPECT_NE(log.find(" 305 "), std::string::npos) << "the efun's number, not the prefix's:\n"
                                                    << log;
    EXPECT_NE(log.find("map"), std::string::npos) << log;
    EXPECT_NE(log.find("short_string"), std::string::npos) << log;
    EXPECT_EQ(log.find("efun7"), std::string::npos) << log;
}

// Each entry shows the stack depth above the locals before its instruction
// ran; entries into freed code keep their instruction.
TEST_F(Interpreter, TheRingRecordsDepthsAndOutlivesItsCode) {
    // Returns the tail of the log with the address in front of each entry cut off, as addresses
    // may change from run to run. The four lines match the four instructions of f, so earlier
    // entries in the ring do not matter.
    auto dump = [] {
        testing::internal::CaptureStderr();
        last_instructions();
        std::string log = testing::internal::GetCapturedStderr();
        // The last four entries, without their addresses.
        std::vector<std::string> lines;
        size_t at = 0;
        for (size_t nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1) {
            size_t text = log.find(": ", at) + 2;
            lines.push_back(log.substr(text, nl - text));
        }
        return std::vector<std::string>(lines.end() - 4, lines.end());
    };
    // The number in brackets is the depth before the instruction: the first push sees 0, the add
    // sees 2 and the return sees 1, the sum. The leading numbers are instruction codes and must
    // follow a renumbering.
    const std::vector<std::string> expected = {
        " 16          const1                    (0)", " 16          const1                    (1)",
        "100          +                         (2)", " 47          return                    (1)"};
    {
        ProgramBuilder b("depth.c");
        b.declare("f", 0, 0);
        b.code("f").one().one().op(F_ADD).ret();
        Program p(b);
        TestObject ob(p, "depth");
        EXPECT_EQ(run(ob.ob, "f"), "");
        EXPECT_EQ(result_number(), 2);
        EXPECT_EQ(dump(), expected);
    }
    EXPECT_EQ(dump(), expected) << "after the program was freed";
}

// A loop's instructions show in the ring one by one, with their operands and
// depths, and the budget counts each of them.
TEST_F(Interpreter, TheRingShowsEveryInstructionOfALoop) {
    // for (i = 0; i < 2; i++) total += 3; return total;
    ProgramBuilder b("loop_ring.c");
    // Local 0 is i and local 1 is total; both start at 0 without code that sets them.
    b.declare("f", 0, 2);
    Code &c = b.code("f");
    int top = c.label(), test = c.label();
    c.branch(F_BRANCH, test);
    c.bind(top).op(F_BYTE).u8(3).local_lvalue(1).op(F_VOID_ADD_EQ).op(F_BREAK_POINT);
    c.op(F_LOOP_INCR).u8(0);
    c.bind(test).op(F_LOOP_COND_NUMBER).u8(0).i32(2).offset_to(top);
    c.local(1).ret();
    Program p(b);
    TestObject ob(p, "loop_ring");
    // 16 instructions run, the loop test that the increment runs at once
    // among them.
    eval_cost = 16;
    // The branch and the first test make 2, two rounds of 6 make 12, and the last two instructions
    // bring it to 16. The budget must stay above 0, so 16 is one too few and 17 leaves 1.
    EXPECT_EQ(run(ob.ob, "f"), "*Too long evaluation. Execution aborted.\n");
    eval_cost = 17;
    EXPECT_EQ(run(ob.ob, "f"), "");
    EXPECT_EQ(eval_cost, 1);
    EXPECT_EQ(result_number(), 6);

    struct Line {
        int op;
        const char *arg;
        int depth;
    };
    // One round of the loop. It ends with the test, so the test that comes before the first round
    // is listed apart below, and the test closing the second round is the one that fails.
    const Line iteration[] = {{F_BYTE, "3", 0},
                              {F_LOCAL_LVALUE, "1", 1},
                              {F_VOID_ADD_EQ, "", 2},
                              {F_BREAK_POINT, "", 0},
                              {F_LOOP_INCR, "0", 0},
                              {F_LOOP_COND_NUMBER, "", 0}};
    std::vector<Line> lines = {{F_BRANCH, "", 0}, {F_LOOP_COND_NUMBER, "", 0}};
    for (int k = 0; k < 2; k++)
        lines.insert(lines.end(), std::begin(iteration), std::end(iteration));
    lines.push_back({F_LOCAL, "1", 0});
    lines.push_back({F_RETURN, "", 1});
    std::vector<std::string> expected;
    for (const Line &l : lines) {
        char buf[100];
        // Repeats the layout of a ring line after its address, so the widths here must change
        // together with those in last_instructions.
        snprintf(buf, sizeof buf, "%3d %8s %-25s (%d)", l.op, l.arg, query_instr_name(l.op),
                 l.depth);
        expected.push_back(buf);
    }

    testing::internal::CaptureStderr();
    last_instructions();
    std::string log = testing::internal::GetCapturedStderr();
    std::vector<std::string> shown;
    size_t at = 0;
    for (size_t nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1) {
        size_t text = log.find(": ", at) + 2;
        shown.push_back(log.substr(text, nl - text));
    }
    ASSERT_GE(shown.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(shown.end() - expected.size(), shown.end()), expected);
}

TEST_F(Interpreter, BreakPointChecksTheStackDepth) {
    ProgramBuilder b("bp.c");
    b.declare("ok", 1, 1).declare("bad", 1, 1);
    // The parameter and the local do not count as depth, so ok passes at depth 0, while bad still
    // has its 1 on the stack and is stopped.
    b.code("ok").op(F_BREAK_POINT).num(1).ret();
    b.code("bad").num(1).op(F_BREAK_POINT).ret();
    Program p(b);
    TestObject ob(p, "bp");
    EXPECT_EQ(run(ob.ob, "ok", {number(1)}), "");
    EXPECT_DEATH(run(ob.ob, "bad", {number(1)}), "Bad stack pointer.");
}

TEST_F(Interpreter, TimeExpressionMeasuresMicroseconds) {
    ProgramBuilder b("time.c");
    b.declare("f", 0, 0);
    b.code("f").op(F_TIME_EXPRESSION).op(F_END_TIME_EXPRESSION).ret();
    Program p(b);
    TestObject ob(p, "time");
    EXPECT_EQ(run(ob.ob, "f"), "");
    EXPECT_GE(result_number(), 0);
    EXPECT_LT(result_number(), 1000000);
    // Back at 0, the counter shows that the pair of timing instructions left nothing of its own on
    // the stack.
    EXPECT_EQ(stack_in_use_as_temporary, 0);
}

} // namespace
