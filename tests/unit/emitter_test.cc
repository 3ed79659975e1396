// The bytecode emitter: exact bytes of pushes, numbers, branches, loops,
// switch tables, calls and function constructors; line records; the size
// and range errors; long and deep trees.
#include <algorithm>
#include <climits>
#include <functional>

#include "compile_test_env.h"

namespace {

// Adds nothing to CompileEnv and only names the test suite. The tests call the inherited helpers
// directly, while the free functions in this namespace have to qualify them.
class Emitter : public CompileEnv {};

// Reads a two-byte operand with its low byte first: 0x2C, 0x01 gives 300. The caller must make
// sure that the byte after the given position exists.
uint16_t u16_at(const std::vector<uint8_t> &c, size_t at) {
    return uint16_t(c[at] | (c[at + 1] << 8));
}

// ==== Pushes and constants ====

TEST_F(Emitter, ConsecutivePushesShareOneMultiPush) {
    // After F_PUSH and its count, each item is one byte. The top two bits tell the kind, 0xC0 for
    // a local, 0x80 for a global, 0x40 for a number and 0 for a string, and the low six bits hold
    // the value, so 0xC2 is local 2. F_AGGREGATE takes a two-byte element count.
    EXPECT_EQ(emit_tree(aggregate(list({local(1), local(2), local(3)}))),
              bytes({F_PUSH, 3, 0xC1, 0xC2, 0xC3, F_AGGREGATE, 3, 0}));
    // A single value gains nothing from F_PUSH and its count, so it keeps its plain form.
    EXPECT_EQ(emit_tree(aggregate(list({local(1)}))), bytes({F_LOCAL, 1, F_AGGREGATE, 1, 0}));
    // A local above 63 is a plain push and closes the run around it.
    EXPECT_EQ(emit_tree(aggregate(list({local(1), local(70), local(2)}))),
              bytes({F_LOCAL, 1, F_LOCAL, 70, F_LOCAL, 2, F_AGGREGATE, 3, 0}));
    // Numbers, strings and globals mix in one run.
    parse_node_t *str = node(NODE_STRING);
    str->v.number = 5;
    // The value 63 is the largest that six bits hold, which gives 0x7F. String 5 is the bare 0x05
    // and global 4 is 0x84.
    EXPECT_EQ(emit_tree(aggregate(list({num(2), num(0), num(63), str, op1(F_GLOBAL, 4)}))),
              bytes({F_PUSH, 5, 0x42, 0x40, 0x7F, 0x05, 0x84, F_AGGREGATE, 5, 0}));
}

TEST_F(Emitter, PushRunClosesAt255Items) {
    parse_node_t *l = nullptr;
    // One item more than the count byte of F_PUSH can express. The first 255 share a run and the
    // last stands alone, so it comes out as F_CONST1.
    for (int i = 0; i < 256; i++)
        l = add_list_element(l, num(1), 0);
    std::vector<uint8_t> expect = bytes({F_PUSH, 255});
    expect.insert(expect.end(), 255, 0x41);
    // The element count 256 is written low byte first, as 0 and 1.
    for (int b : std::initializer_list<int>{F_CONST1, F_AGGREGATE, 0, 1})
        expect.push_back(uint8_t(b));
    EXPECT_EQ(emit_tree(aggregate(l)), expect);
}

// The shortest form that holds the number is used. 0 and 1 have opcodes of their own, up to 255
// one byte follows, and F_NBYTE holds the magnitude of a negative number down to -255. Beyond that
// come two bytes, then four. As an example, -300 is 0xFED4 in 16 bits and is written D4, FE.
TEST_F(Emitter, NumberEncodings) {
    struct {
        int32_t n;
        std::vector<uint8_t> code;
    } cases[] = {
        {0, bytes({F_CONST0})},
        {1, bytes({F_CONST1})},
        {63, bytes({F_BYTE, 63})},
        {64, bytes({F_BYTE, 64})},
        {200, bytes({F_BYTE, 200})},
        {255, bytes({F_BYTE, 255})},
        {256, bytes({F_SHORT_INT, 0x00, 0x01})},
        {-1, bytes({F_NBYTE, 1})},
        {-5, bytes({F_NBYTE, 5})},
        {-255, bytes({F_NBYTE, 255})},
        {-256, bytes({F_SHORT_INT, 0x00, 0xFF})},
        {-300, bytes({F_SHORT_INT, 0xD4, 0xFE})},
        {32767, bytes({F_SHORT_INT, 0xFF, 0x7F})},
        {-32768, bytes({F_SHORT_INT, 0x00, 0x80})},
        {32768, bytes({F_NUMBER, 0x00, 0x80, 0x00, 0x00})},
        {40000, bytes({F_NUMBER, 0x40, 0x9C, 0x00, 0x00})},
        {INT_MIN, bytes({F_NUMBER, 0x00, 0x00, 0x00, 0x80})},
    };
    for (auto &c : cases)
        EXPECT_EQ(emit_tree(num(c.n)), c.code) << c.n;
}

TEST_F(Emitter, StringsAndReals) {
    // An index that fits in one byte uses F_SHORT_STRING. 300 is 0x012C and needs the two operand
    // bytes of F_STRING.
    for (auto [index, expect] :
         {std::pair{5, bytes({F_SHORT_STRING, 5})}, std::pair{200, bytes({F_SHORT_STRING, 200})},
          std::pair{300, bytes({F_STRING, 0x2C, 0x01})}}) {
        parse_node_t *s = node(NODE_STRING);
        s->v.number = index;
        EXPECT_EQ(emit_tree(s), expect) << index;
    }
    parse_node_t *r = node(NODE_REAL);
    // 1.5 as a four-byte float is 0x3FC00000, which is written low byte first.
    r->v.real = 1.5f;
    EXPECT_EQ(emit_tree(r), bytes({F_REAL, 0x00, 0x00, 0xC0, 0x3F}));
}

// ==== Calls ====

TEST_F(Emitter, CallsAndSpreadArguments) {
    // A call carries a two-byte function index and then a one-byte argument count. The index is
    // the run-time slot looked up from the definition number, not the number in the tree.
    EXPECT_EQ(emit_tree(call(NODE_CALL_1, F_CALL, 1, list({num(5), num(6)}))),
              bytes({F_PUSH, 2, 0x45, 0x46, F_CALL, 101, 0, 2})); // definition 1 runs as slot 101
    // 300 is written as 0x2C, 0x01, and the last byte is the argument count of 0.
    EXPECT_EQ(emit_tree(call(NODE_CALL_1, F_SIMUL_EFUN, 300, nullptr)),
              bytes({F_SIMUL_EFUN, 0x2C, 0x01, 0}));
    // The node packs two numbers: the upper half becomes the single byte 2, the lower half the
    // two-byte index 7. The final 0 is the argument count.
    EXPECT_EQ(emit_tree(call(NODE_CALL_2, F_CALL_INHERITED, (2 << 16) | 7, nullptr)),
              bytes({F_CALL_INHERITED, 2, 7, 0, 0}));

    // The last parameter of add_list_element marks an element to be spread, here the first and the
    // third.
    parse_node_t *args = add_list_element(nullptr, local(0), 1);
    add_list_element(args, local(1), 0);
    add_list_element(args, local(2), 1);
    // All values are pushed before any is expanded. The operand of F_EXPAND_VARARGS says how many
    // values lie above the array to expand: two above the first element, none above the third.
    // F_AGGREGATE still counts three, the number of elements as written.
    EXPECT_EQ(emit_tree(aggregate(args)), bytes({F_PUSH, 3, 0xC0, 0xC1, 0xC2, F_EXPAND_VARARGS, 2,
                                                 F_EXPAND_VARARGS, 0, F_AGGREGATE, 3, 0}));
}

// Finds the lowest efun opcode with the wanted argument limit on the wanted side of
// EFUN_ONE_BYTE_MAX, or -1 if there is none. Searching the instruction table keeps the encoding
// test free of any particular efun.
int find_efun(bool prefixed, int max_args) {
    for (int op = EFUN_BASE; op <= EFUN_MAX; op++)
        if (instrs[op].name && (op > EFUN_ONE_BYTE_MAX) == prefixed &&
            instrs[op].max_arg == max_args)
            return op;
    return -1;
}

TEST_F(Emitter, EfunEncodings) {
    // Builds an efun call whose arguments are the numbers 0, 1, 2 and so on, so the expected push
    // items are 0x40, 0x41, 0x42.
    auto efun = [&](int op, int nargs) {
        parse_node_t *args = nullptr;
        for (int i = 0; i < nargs; i++)
            args = add_list_element(args, num(i), 0);
        return call(NODE_EFUN, op, nargs, args);
    };
    int one_byte = find_efun(false, 1);
    int fixed2 = find_efun(true, 2);
    int any = find_efun(true, -1);
    // A failed search gives -1, which must stop the test before it is used as an opcode.
    ASSERT_GT(one_byte, 0);
    ASSERT_GT(fixed2, 0);
    ASSERT_GT(any, 0);
    EXPECT_EQ(emit_tree(efun(one_byte, 1)), bytes({F_CONST0, one_byte}));
    // Opcodes from 222 up are written as a prefix and the distance from 222, since the highest,
    // 355, does not fit in a byte while 355 - 222 = 133 does. The prefix F_EFUN2 already implies
    // two arguments.
    EXPECT_EQ(emit_tree(efun(fixed2, 2)), bytes({F_PUSH, 2, 0x40, 0x41, F_EFUN2, fixed2 - 222}));
    // With no upper limit on the arguments, F_EFUNV has to carry the actual count ahead of the
    // efun's byte.
    EXPECT_EQ(emit_tree(efun(any, 5)),
              bytes({F_PUSH, 5, 0x40, 0x41, 0x42, 0x43, 0x44, F_EFUNV, 5, any - 222}));
    EXPECT_EQ(emit_tree(efun(any, 2)), bytes({F_PUSH, 2, 0x40, 0x41, F_EFUNV, 2, any - 222}));
    // An efun that returns nothing gets a 0 pushed where its value is used.
    EXPECT_EQ(emit_tree(efun(fixed2 | EFUN_NOVALUE, 2)),
              bytes({F_PUSH, 2, 0x40, 0x41, F_EFUN2, fixed2 - 222, F_CONST0}));
}

// ==== Branches ====

TEST_F(Emitter, IfWithFusedComparisonAndElse) {
    parse_node_t *t =
        if_node(binary(F_EQ, local(0), local(1)), unary(F_POP, local(2)), unary(F_POP, local(3)));
    // A forward offset counts from its own two-byte field. The field of F_BRANCH_NE is at 5 and 5
    // + 8 = 13 is the else part; the field of F_BRANCH is at 11 and 11 + 5 = 16 is the end.
    EXPECT_EQ(emit_tree(t), bytes({F_PUSH, 2, 0xC0, 0xC1, F_BRANCH_NE, 8, 0, F_LOCAL, 2, F_POP,
                                   F_BRANCH, 5, 0, F_LOCAL, 3, F_POP}));
}

// The branch skips the body, so it must test the opposite of the condition. An == becomes
// F_BRANCH_NE in one opcode. Where the opposite would be a plain less-than or greater-than branch,
// the comparison is emitted on its own, followed by a branch on zero. Under a negation the two
// groups change places and no F_NOT is emitted.
TEST_F(Emitter, IfConditionsByOperatorAndSense) {
    struct {
        int op;
        bool negated;
        std::vector<uint8_t> test;
    } cases[] = {
        {F_EQ, false, bytes({F_BRANCH_NE})},
        {F_NE, false, bytes({F_BRANCH_EQ})},
        {F_LT, false, bytes({F_BRANCH_GE})},
        {F_GT, false, bytes({F_BRANCH_LE})},
        {F_LE, false, bytes({F_LE, F_BRANCH_WHEN_ZERO})},
        {F_GE, false, bytes({F_GE, F_BRANCH_WHEN_ZERO})},
        {F_EQ, true, bytes({F_BRANCH_EQ})},
        {F_NE, true, bytes({F_BRANCH_NE})},
        {F_LE, true, bytes({F_BRANCH_LE})},
        {F_GE, true, bytes({F_BRANCH_GE})},
        {F_LT, true, bytes({F_LT, F_BRANCH_WHEN_NON_ZERO})},
        {F_GT, true, bytes({F_GT, F_BRANCH_WHEN_NON_ZERO})},
    };
    for (auto &c : cases) {
        parse_node_t *cond = binary(c.op, local(0), local(1));
        if (c.negated) cond = unary(F_NOT, cond);
        std::vector<uint8_t> expect = bytes({F_PUSH, 2, 0xC0, 0xC1});
        expect.insert(expect.end(), c.test.begin(), c.test.end());
        // The offset 3 covers its own two bytes and the one-byte body.
        for (int b : std::initializer_list<int>{3, 0, F_BREAK_POINT})
            expect.push_back(uint8_t(b));
        EXPECT_EQ(emit_tree(if_node(cond, opcode(F_BREAK_POINT), nullptr)), expect)
            << c.op << (c.negated ? " negated" : "");
    }
}

TEST_F(Emitter, LongElseIfChainJumpsToOneEnd) {
    const int levels = 5000;
    parse_node_t *chain = opcode(F_BREAK_POINT);
    // Built from the innermost else outwards, so the last node made is the first level of the
    // chain.
    for (int i = levels; i-- > 0;)
        chain = if_node(local(0), opcode(F_BREAK_POINT), chain);
    std::vector<uint8_t> c = emit_tree(chain);
    ASSERT_EQ(num_parse_error, 0);
    // Each level: F_LOCAL 0, F_BRANCH_WHEN_ZERO, then-part, F_BRANCH over the rest.
    size_t end = c.size();
    // Each level takes 2 + 3 + 1 + 3 = 9 bytes and the last else one more, 45001 in all, which a
    // two-byte offset can still span.
    ASSERT_EQ(end, size_t(levels) * 9 + 1);
    for (int i = 0; i < levels; i++) {
        size_t at = size_t(i) * 9;
        ASSERT_EQ(c[at + 2], F_BRANCH_WHEN_ZERO);
        // For the first level the field is at 3 and must hold 6, which leads to 9, the start of
        // the second level.
        EXPECT_EQ(at + 3 + u16_at(c, at + 3), at + 9); // false: the next level
        ASSERT_EQ(c[at + 6], F_BRANCH);
        EXPECT_EQ(at + 6 + 1 + u16_at(c, at + 7), end); // done: the end
    }
}

TEST_F(Emitter, AndOrChainsJumpStraightOut) {
    // A link joins the earlier terms on its left with one more on its right. Only the top node is
    // given the operator here, and the same operator comes out for the link.
    parse_node_t *link = node(NODE_BRANCH_LINK);
    link->l.expr = local(0);
    link->r.expr = local(1);
    parse_node_t *land = node(NODE_LAND_LOR);
    land->v.number = F_LAND;
    land->l.expr = link;
    land->r.expr = local(2);
    // Both branches go straight to the end at 12 and do not hop from one to the next: 3 + 9 and 8
    // + 4.
    EXPECT_EQ(emit_tree(land),
              bytes({F_LOCAL, 0, F_LAND, 9, 0, F_LOCAL, 1, F_LAND, 4, 0, F_LOCAL, 2}));

    // Ten thousand terms: every link's branch reaches the end.
    parse_node_t *chain = local(0);
    // Makes 9,999 links nested down the left side. Together with the top node that gives the
    // 10,000 branches counted below.
    for (int i = 1; i < 10000; i++) {
        parse_node_t *l = node(NODE_BRANCH_LINK);
        l->l.expr = chain;
        l->r.expr = local(1);
        chain = l;
    }
    parse_node_t *lor = node(NODE_LAND_LOR);
    lor->v.number = F_LOR;
    lor->l.expr = chain;
    lor->r.expr = local(2);
    std::vector<uint8_t> c = emit_tree(lor);
    ASSERT_EQ(num_parse_error, 0);
    size_t branches = 0;
    // Each term but the last takes five bytes, two for the local and three for the branch, so the
    // first branch stands at 2 and the others follow in steps of five.
    for (size_t at = 2; at + 2 < c.size(); at += 5) {
        ASSERT_EQ(c[at], F_LOR) << at;
        EXPECT_EQ(at + 1 + u16_at(c, at + 1), c.size());
        branches++;
    }
    EXPECT_EQ(branches, 10000u);
}

TEST_F(Emitter, CatchAndTimeExpression) {
    parse_node_t *c = node(NODE_CATCH);
    c->r.expr = opcode(F_BREAK_POINT);
    // The offset of F_CATCH leads past F_END_CATCH: its field is at 1, and 1 + 4 = 5 is the end of
    // the code.
    EXPECT_EQ(emit_tree(c), bytes({F_CATCH, 4, 0, F_BREAK_POINT, F_END_CATCH}));
    parse_node_t *t = node(NODE_TIME_EXPRESSION);
    t->r.expr = opcode(F_BREAK_POINT);
    // A time expression needs no offset, only its two brackets around the body.
    EXPECT_EQ(emit_tree(t), bytes({F_TIME_EXPRESSION, F_BREAK_POINT, F_END_TIME_EXPRESSION}));
}

// ==== Loops ====

TEST_F(Emitter, LoopShapes) {
    // A loop that tests first starts with a branch down to its test, which stands after the body
    // and jumps back up. A backward offset is subtracted from its own field: in the first case the
    // field is at 7, and 7 - 4 = 3 is the body. The case of while (0) keeps its body but branches
    // over it, since 1 + 3 = 4 is the end.
    struct {
        const char *what;
        // A test is fused into one loop opcode where the tree was passed through
        // optimize_loop_test. A tree passed without it, as with the two globals, gets an ordinary
        // test and a backward branch.
        parse_node_t *tree;
        std::vector<uint8_t> code;
    } cases[] = {
        {"while (i < n) with the fused test",
         loop(LOOP_TEST_FIRST, opcode(F_BREAK_POINT), nullptr,
              optimize_loop_test(binary(F_LT, local(0), local(1)))),
         bytes({F_BRANCH, 3, 0, F_BREAK_POINT, F_LOOP_COND_LOCAL, 0, 1, 4, 0})},
        {"for (...; i < 10; i++)",
         loop(LOOP_TEST_FIRST, opcode(F_BREAK_POINT), op1(F_LOOP_INCR, 0),
              optimize_loop_test(binary(F_LT, local(0), num(10)))),
         bytes({F_BRANCH, 5, 0, F_BREAK_POINT, F_LOOP_INCR, 0, F_LOOP_COND_NUMBER, 0, 10, 0, 0, 0,
                9, 0})},
        {"while (34) is endless, not a fused test",
         loop(LOOP_TEST_FIRST, opcode(F_BREAK_POINT), nullptr, num(34)),
         bytes({F_BREAK_POINT, F_BBRANCH, 2, 0})},
        {"for (;;)", loop(LOOP_TEST_FIRST, opcode(F_BREAK_POINT), nullptr, nullptr),
         bytes({F_BREAK_POINT, F_BBRANCH, 2, 0})},
        {"do ... while (0)", loop(LOOP_DO, opcode(F_BREAK_POINT), nullptr, num(0)),
         bytes({F_BREAK_POINT})},
        {"while (0)", loop(LOOP_TEST_FIRST, opcode(F_BREAK_POINT), nullptr, num(0)),
         bytes({F_BRANCH, 3, 0, F_BREAK_POINT})},
        {"while (x--)",
         loop(LOOP_TEST_FIRST, opcode(F_BREAK_POINT), nullptr,
              optimize_loop_test(unary(F_POST_DEC, local_lv(0)))),
         bytes({F_BRANCH, 3, 0, F_BREAK_POINT, F_WHILE_DEC, 0, 3, 0})},
        {"while (x != 0) tests x",
         loop(LOOP_TEST_FIRST, opcode(F_BREAK_POINT), nullptr, binary(F_NE, local(0), num(0))),
         bytes({F_BRANCH, 3, 0, F_BREAK_POINT, F_LOCAL, 0, F_BBRANCH_WHEN_NON_ZERO, 4, 0})},
        {"while (!x)",
         loop(LOOP_TEST_FIRST, opcode(F_BREAK_POINT), nullptr, unary(F_NOT, local(0))),
         bytes({F_BRANCH, 3, 0, F_BREAK_POINT, F_LOCAL, 0, F_BBRANCH_WHEN_ZERO, 4, 0})},
        {"while (a < b) on globals",
         loop(LOOP_TEST_FIRST, opcode(F_BREAK_POINT), nullptr,
              binary(F_LT, op1(F_GLOBAL, 1), op1(F_GLOBAL, 2))),
         bytes({F_BRANCH, 3, 0, F_BREAK_POINT, F_PUSH, 2, 0x81, 0x82, F_BBRANCH_LT, 6, 0})},
        {"break and continue",
         loop(LOOP_TEST_FIRST, seq(jump(CJ_CONTINUE), jump(CJ_BREAK)), nullptr, num(1)),
         bytes({F_BRANCH, 5, 0, F_BRANCH, 5, 0, F_BBRANCH, 7, 0})},
    };
    // In the last case continue leads to the closing branch, 1 + 5 = 6, and break leads past it, 4
    // + 5 = 9. The constant test needs no code, so no branch down to it comes first.
    for (auto &c : cases)
        EXPECT_EQ(emit_tree(c.tree), c.code) << c.what;
    // Constants equal to the fused loop opcodes are constants all the same.
    for (int k : {F_NEXT_FOREACH, F_LOOP_COND_LOCAL, F_LOOP_COND_NUMBER})
        EXPECT_EQ(emit_tree(loop(LOOP_TEST_FIRST, opcode(F_BREAK_POINT), nullptr, num(k))),
                  bytes({F_BREAK_POINT, F_BBRANCH, 2, 0}))
            << k;
}

TEST_F(Emitter, ForeachFlagsAndReturnInsideTheLoop) {
    parse_node_t *fe = node(NODE_FOREACH);
    // The collection goes into v, the first loop variable into l and an optional second one into
    // r.
    fe->v.expr = local(0);
    fe->l.expr = local_lv(1);
    parse_node_t *ret = node(NODE_RETURN);
    ret->r.expr = local(1);
    // The setup and the loop are separate nodes. F_NEXT_FOREACH takes the place of the loop test,
    // and its offset leads back over the body: 12 - 4 = 8.
    parse_node_t *t = seq(fe, loop(LOOP_FOREACH, ret, nullptr, opcode(F_NEXT_FOREACH)));
    // The return's value may read the loop variable: no exit comes first.
    EXPECT_EQ(emit_tree(t), bytes({F_LOCAL, 0, F_FOREACH, 0, 1, F_BRANCH, 5, 0, F_LOCAL, 1,
                                   F_RETURN, F_NEXT_FOREACH, 4, 0}));

    // F_FOREACH takes a byte of flags and then one index per variable. A single variable uses the
    // right-hand flag when it is a global; the left-hand flag is for the first of two variables,
    // which also set FOREACH_MAPPING.
    struct {
        parse_node_t *first, *second;
        std::vector<uint8_t> operands;
    } cases[] = {
        {op1(F_GLOBAL_LVALUE, 3), nullptr, bytes({FOREACH_RIGHT_GLOBAL, 3})},
        {op1(F_REF_LVALUE, 2), nullptr, bytes({FOREACH_REF, 2})},
        {local_lv(1), local_lv(2), bytes({FOREACH_MAPPING, 1, 2})},
        {local_lv(1), op1(F_GLOBAL_LVALUE, 7),
         bytes({FOREACH_MAPPING | FOREACH_RIGHT_GLOBAL, 1, 7})},
        {op1(F_GLOBAL_LVALUE, 4), op1(F_REF_LVALUE, 5),
         bytes({FOREACH_LEFT_GLOBAL | FOREACH_MAPPING | FOREACH_REF, 4, 5})},
    };
    for (auto &c : cases) {
        parse_node_t *f = node(NODE_FOREACH);
        f->v.expr = local(0);
        f->l.expr = c.first;
        f->r.expr = c.second;
        std::vector<uint8_t> expect = bytes({F_LOCAL, 0, F_FOREACH});
        expect.insert(expect.end(), c.operands.begin(), c.operands.end());
        EXPECT_EQ(emit_tree(f), expect);
    }
}

// ==== Switches ====

parse_node_t *case_node(int kind, int key) {
    // The key of a case, a number or the index of a string, is kept in r.number.
    parse_node_t *n = CompileEnv::node(kind);
    n->r.number = key;
    return n;
}

// A switch over local 0 whose body is each label followed by a break point;
// `labels` is the body order, `sorted` the case list.
parse_node_t *make_switch(int kind, std::vector<parse_node_t *> labels,
                          std::vector<parse_node_t *> sorted) {
    // The body and the case list are made of the same nodes, so a row of the table can find its
    // label's place in the code.
    parse_node_t *body = nullptr;
    for (parse_node_t *l : labels) {
        body = body ? CompileEnv::seq(body, l) : l;
        body = CompileEnv::seq(body, CompileEnv::opcode(F_BREAK_POINT));
    }
    // Links the list through l.expr in the order of the table. Writing i + 1 on the left keeps the
    // bound from wrapping round when the list is empty.
    for (size_t i = 0; i + 1 < sorted.size(); i++)
        sorted[i]->l.expr = sorted[i + 1];
    // The switched value goes into l, the body into r and the head of the case list into v, which
    // is null for a switch without cases.
    parse_node_t *sw = CompileEnv::node(kind);
    sw->l.expr = CompileEnv::local(0);
    sw->r.expr = body;
    sw->v.expr = sorted.empty() ? nullptr : sorted[0];
    return sw;
}

TEST_F(Emitter, NumberSwitchWithDefault) {
    parse_node_t *c1 = case_node(NODE_CASE_NUMBER, 1), *c5 = case_node(NODE_CASE_NUMBER, 5),
                 *c9 = case_node(NODE_CASE_NUMBER, 9), *d = node(NODE_DEFAULT);
    // In the case list the default comes first and the keys follow in rising order, although the
    // default stands third in the body.
    parse_node_t *sw = make_switch(NODE_SWITCH_NUMBERS, {c1, c5, d, c9}, {d, c1, c5, c9});
    // Offsets count from the type byte at 3. They give the table at 3 + 14 = 17, its end at 3 + 32
    // = 35 and the default at 3 + 9 = 12. Each row is a four-byte key and a two-byte offset, so
    // key 5 leads to 3 + 8 = 11. The branch after the body jumps over the table to 35.
    EXPECT_EQ(emit_tree(sw), bytes({F_LOCAL,
                                    0,
                                    F_SWITCH,
                                    0xF1,
                                    14,
                                    0,
                                    32,
                                    0,
                                    9,
                                    0, //
                                    F_BREAK_POINT,
                                    F_BREAK_POINT,
                                    F_BREAK_POINT,
                                    F_BREAK_POINT,
                                    F_BRANCH,
                                    20,
                                    0, //
                                    1,
                                    0,
                                    0,
                                    0,
                                    7,
                                    0,
                                    5,
                                    0,
                                    0,
                                    0,
                                    8,
                                    0,
                                    9,
                                    0,
                                    0,
                                    0,
                                    10,
                                    0}));
}

TEST_F(Emitter, DirectSwitch) {
    parse_node_t *c1 = case_node(NODE_CASE_NUMBER, 1), *c2 = case_node(NODE_CASE_NUMBER, 2),
                 *c3 = case_node(NODE_CASE_NUMBER, 3);
    parse_node_t *sw = make_switch(NODE_SWITCH_DIRECT, {c1, c2, c3}, {c1, c2, c3});
    // The type 0xFE marks a table of offsets without keys. The rows at 16 belong to keys 1, 2 and
    // 3 in turn, and the last four bytes hold the lowest key, 1. With no default label the third
    // offset leads to 3 + 10 = 13, the branch that ends the body.
    EXPECT_EQ(emit_tree(sw), bytes({F_LOCAL,
                                    0,
                                    F_SWITCH,
                                    0xFE,
                                    13,
                                    0,
                                    23,
                                    0,
                                    10,
                                    0, //
                                    F_BREAK_POINT,
                                    F_BREAK_POINT,
                                    F_BREAK_POINT,
                                    F_BRANCH,
                                    12,
                                    0, //
                                    7,
                                    0,
                                    8,
                                    0,
                                    9,
                                    0,
                                    1,
                                    0,
                                    0,
                                    0}));
}

TEST_F(Emitter, RangeSwitchWithoutDefault) {
    parse_node_t *r = case_node(NODE_CASE_NUMBER, 1), *end = case_node(NODE_CASE_NUMBER, 5),
                 *c10 = case_node(NODE_CASE_NUMBER, 10);
    // The upper end of the range hangs on the first node and appears in neither list of labels.
    r->v.expr = end;
    parse_node_t *sw = make_switch(NODE_SWITCH_RANGES, {r, c10}, {r, c10});
    // A range takes two rows: its low key 1 with a 1 in place of the offset, then its high key 5
    // with the real offset 7. The 1 cannot be mistaken for a label, because the header fills the
    // first seven bytes after the opcode. The single key 10 has an ordinary row with offset 8.
    EXPECT_EQ(emit_tree(sw), bytes({F_LOCAL,
                                    0,
                                    F_SWITCH,
                                    0xF1,
                                    12,
                                    0,
                                    30,
                                    0,
                                    9,
                                    0, //
                                    F_BREAK_POINT,
                                    F_BREAK_POINT,
                                    F_BRANCH,
                                    20,
                                    0, //
                                    1,
                                    0,
                                    0,
                                    0,
                                    1,
                                    0,
                                    5,
                                    0,
                                    0,
                                    0,
                                    7,
                                    0,
                                    10,
                                    0,
                                    0,
                                    0,
                                    8,
                                    0}));
}

TEST_F(Emitter, SwitchTableKinds) {
    struct {
        // The low half of the type byte grows with the number of rows as a power of two: 2 and 3
        // rows give 1, 4 rows give 2 and 9 rows give 3. An empty table and a single row both give
        // 0.
        int entries;
        int type;
    } cases[] = {{0, 0xF0}, {1, 0xF0}, {2, 0xF1}, {3, 0xF1}, {4, 0xF2}, {9, 0xF3}};
    for (auto &c : cases) {
        std::vector<parse_node_t *> labels;
        for (int i = 0; i < c.entries; i++)
            labels.push_back(case_node(NODE_CASE_NUMBER, i * 2));
        // The keys rise with i, so one list serves as body order and as sorted order.
        std::vector<uint8_t> code = emit_tree(make_switch(NODE_SWITCH_NUMBERS, labels, labels));
        EXPECT_EQ(code[3], c.type) << c.entries;
        // The table starts and ends where the operands say, after the branch over it.
        uint32_t q = 3;
        EXPECT_EQ(q + u16_at(code, q + 3), code.size());
        // Each row has a four-byte key and a two-byte offset.
        EXPECT_EQ(u16_at(code, q + 3) - u16_at(code, q + 1), 6u * c.entries);
    }
}

TEST_F(Emitter, StringSwitchKeysAreStringAddresses) {
    // Set before the code is emitted, because the position of the switch is recorded for programs
    // that are to be saved.
    pragmas |= PRAGMA_SAVE_BINARY;
    ASSERT_EQ(store_prog_string("room.c"), 0); // string 0 is the file name, stored already
    std::vector<parse_node_t *> labels;
    for (const char *text : {"alpha", "beta", "gamma", "delta", "epsilon"})
        labels.push_back(case_node(NODE_CASE_STRING, store_prog_string(text)));
    labels.push_back(case_node(NODE_CASE_NUMBER, 0)); // a case 0 among strings
    // Read only after all five texts are stored, so that each label's index has its entry.
    char **strings = reinterpret_cast<char **>(mem_block[AREA_STRINGS].block);
    auto key = [&](parse_node_t *n) {
        // The number case 0 has the key 0, which no stored string's address can equal, so its row
        // sorts first.
        return n->kind == NODE_CASE_NUMBER ? uintptr_t(0)
                                           : reinterpret_cast<uintptr_t>(strings[n->r.number]);
    };
    std::vector<parse_node_t *> sorted = labels;
    // The table is ordered by address, which differs from run to run, so the expected order has to
    // be worked out here.
    std::sort(sorted.begin(), sorted.end(), [&](auto *a, auto *b) { return key(a) < key(b); });
    parse_node_t *brk = jump(CJ_BREAK_SWITCH);
    parse_node_t *sw = make_switch(NODE_SWITCH_STRINGS, labels, sorted);
    // The break is added after the last label. The node is kept because the emitter leaves the
    // position of the branch's offset field in it, which is read further down.
    sw->r.expr = seq(sw->r.expr, brk);
    std::vector<uint8_t> code = emit_tree(sw);

    const uint32_t q = 3;
    // String tables have the kind in the high half of the byte and F in the low half, the other
    // way round from the 0xF2 of a number table with four rows.
    EXPECT_EQ(code[q], 0x2F); // 6 rows: kind 2
    uint32_t table = q + u16_at(code, q + 1), end = q + u16_at(code, q + 3);
    // A row is an eight-byte address and a two-byte offset.
    ASSERT_EQ(end - table, 6u * 10);
    ASSERT_EQ(end, code.size());
    for (size_t i = 0; i < sorted.size(); i++) {
        uint64_t k;
        // Rows are packed without padding, so the key may lie at an address that does not suit a
        // direct eight-byte read.
        std::memcpy(&k, &code[table + 10 * i], 8);
        EXPECT_EQ(k, key(sorted[i]));
        // Each row's offset reaches its label's break point.
        EXPECT_EQ(code[q + u16_at(code, table + 10 * i + 8)], F_BREAK_POINT);
    }
    // No default: it is the end of the body; the break leaves past the table.
    EXPECT_EQ(code[q + u16_at(code, q + 5)], F_BRANCH);
    uint32_t brk_field = static_cast<uint32_t>(brk->l.number);
    EXPECT_EQ(brk_field + u16_at(code, brk_field), code.size());
    // The saved-program writer learns where the string switch is.
    ASSERT_EQ(mem_block[AREA_SWITCH_PATCHES].current_size, 2u);
    // The recorded position, q - 1 = 2, is that of the F_SWITCH opcode and not of the type byte
    // after it.
    EXPECT_EQ(u16_at(std::vector<uint8_t>(mem_block[AREA_SWITCH_PATCHES].block,
                                          mem_block[AREA_SWITCH_PATCHES].block + 2),
                     0),
              q - 1);
}

// ==== Function constructors ====

TEST_F(Emitter, FunctionConstructors) {
    // The low byte of v holds the kind and its flags, and the bits above hold a function number
    // or, for a functional, its parameter count. Bound values go into r and the body into l.
    auto fc = [&](int v, parse_node_t *bound, parse_node_t *body) {
        parse_node_t *n = node(NODE_FUNCTION_CONSTRUCTOR);
        n->v.number = v;
        n->r.expr = bound;
        n->l.expr = body;
        return n;
    };
    // With nothing bound, F_CONST0 takes the place of the argument array. Definition 3 is written
    // as its run-time slot 103, as in a call.
    EXPECT_EQ(emit_tree(fc(FP_LOCAL | (3 << 8), nullptr, nullptr)),
              bytes({F_CONST0, F_FUNCTION_CONSTRUCTOR, FP_LOCAL, 103, 0}));
    int row = -1;
    // The tree names an efun by its row in predefs, but the code must hold its opcode, low byte
    // first. The row is looked up by name so that its place in the table does not matter.
    for (int i = 0; i < NUM_PREDEFS; i++)
        if (std::strcmp(predefs[i].word, "sizeof") == 0) row = i;
    ASSERT_GE(row, 0);
    EXPECT_EQ(emit_tree(fc(FP_EFUN | (row << 8), nullptr, nullptr)),
              bytes({F_CONST0, F_FUNCTION_CONSTRUCTOR, FP_EFUN, predefs[row].token & 0xff,
                     predefs[row].token >> 8}));
    // Bound values are gathered into an array before the constructor runs.
    EXPECT_EQ(
        emit_tree(fc(FP_SIMUL | (5 << 8), list({local(1), num(2)}), nullptr)),
        bytes({F_PUSH, 2, 0xC1, 0x42, F_AGGREGATE, 2, 0, F_FUNCTION_CONSTRUCTOR, FP_SIMUL, 5, 0}));

    // (: $256 :): the count byte holds 256 less, FP_MANY_ARGS says so.
    parse_node_t *p256 = node(NODE_PARAMETER);
    // Parameters count from 0, so $256 has the number 255, the highest slot that a one-byte
    // operand can name.
    p256->v.number = 255;
    EXPECT_EQ(emit_tree(fc(FP_FUNCTIONAL | (256 << 8), nullptr, p256)),
              bytes({F_CONST0, F_FUNCTION_CONSTRUCTOR, FP_FUNCTIONAL | FP_MANY_ARGS, 0, 3, 0,
                     F_LOCAL, 255, F_RETURN}));
    // (: $1 + $2 :) with one bound value: the parameters follow it.
    parse_node_t *p1 = node(NODE_PARAMETER), *p2 = node(NODE_PARAMETER);
    p2->v.number = 1;
    // The parameter numbers 0 and 1 move up past the one bound value to slots 1 and 2, pushed as
    // 0xC1 and 0xC2. The 6 after the count of two is the length of the body, including its
    // F_RETURN.
    EXPECT_EQ(emit_tree(fc(FP_FUNCTIONAL | FP_NOT_BINDABLE | (2 << 8), list({num(7)}),
                           binary(F_ADD, p1, p2))),
              bytes({F_BYTE, 7, F_AGGREGATE, 1, 0, F_FUNCTION_CONSTRUCTOR, 0x45, 2, 6, 0, F_PUSH, 2,
                     0xC1, 0xC2, F_ADD, F_RETURN}));
}

TEST_F(Emitter, AnonymousFunctionInsideForeach) {
    parse_node_t *ret = node(NODE_RETURN);
    ret->r.expr = local(0);
    parse_node_t *anon = node(NODE_ANON_FUNC);
    // The low part of v is the argument count, with the flag added to it, and l holds the number
    // of locals. They come out as the bytes 2 and 3 after the kind, followed by the two-byte body
    // length 3.
    anon->v.number = 2 | ANON_NOT_BINDABLE;
    anon->l.number = 3;
    anon->r.expr = ret;
    parse_node_t *outer_ret = node(NODE_RETURN);
    outer_ret->r.expr = anon;
    std::vector<uint8_t> c =
        emit_tree(loop(LOOP_FOREACH, outer_ret, nullptr, opcode(F_NEXT_FOREACH)));
    // Neither return leaves the loop first: F_RETURN drops its state.
    EXPECT_EQ(c, bytes({F_BRANCH, 12, 0, F_FUNCTION_CONSTRUCTOR, 0x48, 2, 3, 3, 0, F_LOCAL, 0,
                        F_RETURN, F_RETURN, F_NEXT_FOREACH, 11, 0}));
}

TEST_F(Emitter, SscanfTargetsAreAssignedInOrder) {
    parse_node_t *sc = node(NODE_BINARY_OP_1);
    sc->v.number = F_SSCANF;
    sc->l.expr = local(0);
    sc->r.expr = local(1);
    // The number of targets, which becomes the operand of F_SSCANF.
    sc->type = 2;
    // The head holds no target itself. The targets follow through r.expr, each with its lvalue in
    // l.expr.
    parse_node_t *head = node(0);
    parse_node_t *t1 = node(0), *t2 = node(0);
    t1->l.expr = local_lv(2);
    t2->l.expr = op1(F_GLOBAL_LVALUE, 1);
    head->r.expr = t1;
    t1->r.expr = t2;
    parse_node_t *le = node(NODE_LVALUE_EFUN);
    le->l.expr = sc;
    le->r.expr = head;
    // Each lvalue is followed by its own F_VOID_ASSIGN, in the order of the list.
    EXPECT_EQ(emit_tree(le), bytes({F_PUSH, 2, 0xC0, 0xC1, F_SSCANF, 2, F_LOCAL_LVALUE, 2,
                                    F_VOID_ASSIGN, F_GLOBAL_LVALUE, 1, F_VOID_ASSIGN}));
}

// ==== Line records ====

std::vector<std::pair<int, int32_t>> line_records() {
    // Decodes the block into pairs of code length and line number. A record is one length byte and
    // a four-byte line, and a tail shorter than five bytes is left out.
    std::vector<std::pair<int, int32_t>> out;
    const mem_block_t &mb = mem_block[AREA_LINE_RECORDS];
    for (uint32_t at = 0; at + 5 <= mb.current_size; at += 5) {
        int32_t line;
        // The line starts one byte into the record and may be unaligned, so it is copied out.
        std::memcpy(&line, mb.block + at + 1, 4);
        // The cast keeps lengths above 127 positive, which the full 255-byte records need.
        out.push_back({static_cast<uint8_t>(mb.block[at]), line});
    }
    return out;
}

TEST_F(Emitter, LongStretchOfOneLineIsSplitInto255ByteRecords) {
    // Set before the tree is built, because nodes take their line when they are made.
    current_line = 5;
    parse_node_t *l = nullptr;
    for (int i = 0; i < 199; i++)
        l = add_list_element(l, num(1000), 0); // 3 bytes each
    i_generate_node(aggregate(l));
    // 199 numbers of three bytes make 597, and F_AGGREGATE with its two-byte count adds three.
    ASSERT_EQ(code_size(), 600u);
    // The stretch still open is written only when the line changes, so the records are incomplete
    // before this call.
    switch_to_line(-1);
    using rec = std::pair<int, int32_t>;
    // A length is one byte, so 600 bytes become 255 + 255 + 90, all with the same line.
    EXPECT_EQ(line_records(), (std::vector<rec>{{255, 5}, {255, 5}, {90, 5}}));
}

TEST_F(Emitter, LineRecordsFollowTheNodesAndTheFileTableIsClosed) {
    current_line_base = 100;
    current_line = 1;
    parse_node_t *a = unary(F_POP, local(0));
    current_line = 3;
    parse_node_t *b = unary(F_POP, num(1000));
    i_generate_node(seq(a, b));
    // From here on the line and the file matter only to the closing entry of the file table, as
    // both statements already have their lines.
    current_line = 4;
    current_file_id = 1;
    i_generate_final_program(0);
    using rec = std::pair<int, int32_t>;
    // The first statement takes three bytes, F_LOCAL 0 and F_POP; the second takes four, because
    // 1000 needs F_SHORT_INT with two bytes.
    EXPECT_EQ(line_records(), (std::vector<rec>{{3, 101}, {4, 103}}));
    // The main file's lines so far are recorded, and nothing is too large.
    ASSERT_EQ(mem_block[AREA_FILE_INFO].current_size, 4u);
    uint16_t pair[2];
    std::memcpy(pair, mem_block[AREA_FILE_INFO].block, 4);
    EXPECT_EQ(pair[0], 4);
    EXPECT_EQ(pair[1], 1);
    EXPECT_EQ(mem_block[AREA_CODE].current_size, 7u);
    EXPECT_EQ(num_parse_error, 0);
}

// ==== Errors ====

TEST_F(Emitter, BranchLimitInIf) {
    current_line = 42;
    parse_node_t *l = nullptr;
    // 22,000 numbers of three bytes make a body of 66,000 bytes, more than a two-byte offset can
    // span.
    for (int i = 0; i < 22000; i++)
        l = add_list_element(l, num(1000), 0);
    std::string err = captured_stderr(
        [&] { i_generate_node(if_node(local(0), unary(F_POP, aggregate(l)), nullptr)); });
    // The message names the line at which the nodes were made.
    EXPECT_NE(err.find("branch limit exceeded in if, near line 42"), std::string::npos) << err;
    EXPECT_GT(num_parse_error, 0);
}

TEST_F(Emitter, ProgramTooLarge) {
    parse_node_t *l = nullptr;
    for (int i = 0; i < 22000; i++)
        l = add_list_element(l, num(1000), 0);
    i_generate_node(unary(F_POP, aggregate(l)));
    // The same 66,000 bytes without a branch across them raise no error while code is generated.
    // The size is judged only when the program is finished.
    EXPECT_EQ(num_parse_error, 0);
    std::string err = captured_stderr([] { i_generate_final_program(0); });
    EXPECT_NE(err.find("Program too large"), std::string::npos) << err;
    EXPECT_EQ(num_parse_error, 1);
}

TEST_F(Emitter, TooManyLineRecords) {
    // Every statement on its own line: the line block outgrows its 16-bit size
    // while the code itself still fits.
    parse_node_t *body = nullptr;
    // 14,000 one-byte statements need 14,000 records of five bytes, which is 70,000 bytes against
    // the 65,535 that 16 bits can count.
    for (int i = 0; i < 14000; i++) {
        current_line = i + 1;
        parse_node_t *s = opcode(F_BREAK_POINT);
        body = body ? seq(body, s) : s;
    }
    i_generate_node(body);
    // Rules out the code size as the reason for the error that follows.
    ASSERT_LE(code_size(), MAX_PROGRAM_SIZE);
    std::string err = captured_stderr([] { i_generate_final_program(0); });
    EXPECT_NE(err.find("Program too large: too many line-number records"), std::string::npos)
        << err;
}

TEST_F(Emitter, OperandsThatDoNotFitAreErrors) {
    auto args = [](int n) {
        parse_node_t *l = nullptr;
        for (int i = 0; i < n; i++)
            l = add_list_element(l, num(0), 0);
        return l;
    };
    struct {
        const char *what;
        // A function and not a finished tree, so that each case is built only when its turn comes.
        // One of them also changes def_map, which must not happen early.
        std::function<parse_node_t *()> tree;
        const char *message;
    } cases[] = {
        {"call with 256 arguments", [&] { return call(NODE_CALL_1, F_CALL, 0, args(256)); },
         "Too many arguments (256, at most 255)"},
        {"simul_efun with 300 arguments",
         [&] { return call(NODE_CALL_1, F_SIMUL_EFUN, 0, args(300)); },
         "Too many arguments (300, at most 255)"},
        {"array of 65536 elements", [&] { return aggregate(args(65536)); },
         "Too many elements (65536, at most 65535) in array or mapping literal"},
        {"$N above slot 255",
         [&] {
             // Parameter number 255 is allowed by itself, but the one bound value ahead of it
             // moves it up to slot 256.
             parse_node_t *p = node(NODE_PARAMETER);
             p->v.number = 255;
             parse_node_t *f = node(NODE_FUNCTION_CONSTRUCTOR);
             f->v.number = FP_FUNCTIONAL | (255 << 8);
             f->r.expr = list({num(1)});
             f->l.expr = p;
             return f;
         },
         "Local variable slot 256 out of range (at most 255)"},
        {"functional with 257 parameters",
         [&] {
             // One more than the 256 parameters that the count byte and FP_MANY_ARGS can express
             // together.
             parse_node_t *f = node(NODE_FUNCTION_CONSTRUCTOR);
             f->v.number = FP_FUNCTIONAL | (257 << 8);
             f->l.expr = num(0);
             return f;
         },
         "Too many arguments (257, at most 256)"},
        {"local slot 300", [&] { return local(300); },
         "Local variable slot 300 out of range (at most 255)"},
        {"runtime function index above 65535",
         [&] {
             // Definition 2 is small enough; it is the run-time index found for it that does not
             // fit in two bytes.
             def_map[2] = 70000;
             return call(NODE_CALL_1, F_CALL, 2, nullptr);
         },
         "Function index 70000 out of range (at most 65535)"},
        {"spread followed by 256 elements",
         [&] {
             // The array could hold 257 elements. What overflows is the one-byte operand of
             // F_EXPAND_VARARGS, which has to count the 256 values above the spread one.
             parse_node_t *l = add_list_element(nullptr, local(0), 1);
             for (int i = 0; i < 256; i++)
                 add_list_element(l, num(0), 0);
             return aggregate(l);
         },
         "Too many arguments (256, at most 255)"},
    };
    for (auto &c : cases) {
        // Cleared for each case, so that the count checked below comes from this tree alone.
        num_parse_error = 0;
        parse_node_t *t = c.tree();
        std::string err = captured_stderr([&] { emit_tree(t); });
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        EXPECT_GT(num_parse_error, 0) << c.what;
    }
}

// ==== Long and deep trees ====

TEST_F(Emitter, HundredThousandChainedAdditions) {
    // Each addition becomes the left operand of the next, so the chain is as deep as it is long.
    // It must still come out without an error.
    parse_node_t *chain = local(0);
    for (int i = 1; i < 100000; i++)
        chain = binary(F_ADD, chain, local(1));
    i_generate_node(unary(F_POP, chain));
    EXPECT_EQ(num_parse_error, 0);
    // F_PUSH 2 C0 C1 F_ADD, then F_LOCAL 1 F_ADD per further term, then F_POP.
    std::vector<uint8_t> c = code();
    // Of the 99,999 additions the first takes five bytes and the other 99,998 take three each.
    // With the F_POP that makes 300,000.
    ASSERT_EQ(c.size(), 5u + 3u * 99998u + 1u);
    EXPECT_EQ(c.back(), F_POP);
    EXPECT_EQ(c[c.size() - 2], F_ADD);
    // The saved form cannot hold it: the compile fails cleanly.
    std::string err = captured_stderr([] { i_generate_final_program(0); });
    EXPECT_NE(err.find("Program too large"), std::string::npos);
}

TEST_F(Emitter, LongSequencesAndPostfixChainsNeedNoRecursion) {
    // A hundred thousand statements, and an index chain a[0][0]...[0] nesting
    // down its right operands.
    parse_node_t *body = nullptr;
    for (int i = 0; i < 100000; i++) {
        parse_node_t *s = opcode(F_BREAK_POINT);
        body = body ? seq(s, body) : s; // right-nested, as a right-recursive list builds it
    }
    i_generate_node(body);
    EXPECT_EQ(code_size(), 100000u);
    // Starts over, so that the second tree is compiled by itself.
    i_initialize_parser();
    parse_node_t *idx = local(0);
    for (int i = 0; i < 100000; i++)
        idx = binary(F_INDEX, num(0), idx);
    i_generate_node(idx);
    EXPECT_EQ(num_parse_error, 0);
}

TEST_F(Emitter, DeeplyNestedCallsAreRefused) {
    parse_node_t *t = local(0);
    // Each call is the argument of the next. Such nesting has no flat form as the chains above
    // have, so it runs into the depth limit.
    for (int i = 0; i < 100000; i++)
        t = call(NODE_CALL_1, F_CALL, 0, list({t}));
    std::string err = captured_stderr([&] { i_generate_node(t); });
    EXPECT_NE(err.find("Expression too deep"), std::string::npos) << err;
    // The error must stop the walk, or the levels around it would report it again.
    EXPECT_EQ(num_parse_error, 1); // reported once
}

TEST_F(Emitter, GenerateEmitsNothingAfterErrors) {
    num_parse_error = 1;
    // An error counted earlier is enough to suppress all output, even for a tree that is sound in
    // itself.
    EXPECT_EQ(generate(unary(F_POP, local(0))), 0);
    EXPECT_EQ(code_size(), 0u);
    num_parse_error = 0;
    i_initialize_parser();
    // Puts one byte in front, so that the code generated next starts at address 1.
    ins_byte(F_BREAK_POINT);
    // The result is the address where the new code starts, not a mark of success.
    EXPECT_EQ(generate(unary(F_POP, local(0))), 1);
    EXPECT_EQ(code(), bytes({F_BREAK_POINT, F_LOCAL, 0, F_POP}));
}

TEST_F(Emitter, FunctionAddressesAreRecorded) {
    function_t *funcs = reinterpret_cast<function_t *>(
        allocate_in_mem_block(AREA_FUNCTIONS, 2 * sizeof(function_t)));
    // Cleared so that only the two indexes set below and what the emitter writes stand in the
    // tables.
    std::memset(funcs, 0, 2 * sizeof(function_t));
    compiler_temp_t *defs = reinterpret_cast<compiler_temp_t *>(
        allocate_in_mem_block(AREA_FUNCTION_DEFS, 2 * sizeof(compiler_temp_t)));
    std::memset(defs, 0, 2 * sizeof(compiler_temp_t));
    // The two definitions are mapped crosswise to the function entries, so using a definition
    // number directly as an entry index would show.
    defs[0].u.index = 1;
    defs[1].u.index = 0;
    auto fn = [&](int def, parse_node_t *body) {
        parse_node_t *f = node(NODE_FUNCTION);
        f->v.number = def;
        f->l.number = 1;
        f->r.expr = body;
        return f;
    };
    // Without a value the return becomes the single opcode F_RETURN_ZERO, so the second function
    // starts at address 1.
    parse_node_t *r1 = node(NODE_RETURN);
    parse_node_t *r2 = node(NODE_RETURN);
    r2->r.expr = local(0);
    generate(seq(fn(0, r1), fn(1, r2)));
    // Definition 0 comes first in the code, so its entry, number 1, has address 0, and entry 0 has
    // the address of definition 1.
    EXPECT_EQ(funcs[1].address, 0);
    EXPECT_EQ(funcs[0].address, 1);
    EXPECT_EQ(code(), bytes({F_RETURN_ZERO, F_LOCAL, 0, F_RETURN}));
}

} // namespace
