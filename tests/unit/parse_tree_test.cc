// Parse trees: node allocation, integer folding, the builders, discarded
// values, fused loop tests, the optimizer's moves and the __TREE__ form.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>

#include "compile_test_env.h"
#include "interpreter/operators.h"
#include "values/value_stack.h"
#include "tests/unit/driver_fixture.h"

namespace {

// Builds parse trees by hand and checks what the compiler's tree passes make of them: constant
// folding, the node builders, the dropping of unused values, fused loop tests, the turning of last
// reads of locals into moves, and the tree rendered as data. The folding tests compare plain
// integers with a table and with the run-time operators on the value stack. The tree tests look at
// node kinds, opcodes and child pointers, at emitted bytes, or at captured messages together with
// num_parse_error. Several passes rewrite nodes in place, so pointer comparisons show which node
// survived.
class Trees : public CompileEnv {};

// ==== Folding ====

struct fold_case {
    int op;
    int32_t a, b;
    fold_result status;
    int32_t result;
};

using Folding = driver_test::DriverTest;

TEST_F(Folding, EveryIntegerOperatorWrapsAsAtRunTime) {
    const fold_result ok = fold_result::ok, zero = fold_result::division_by_zero;
    // Results keep the low 32 bits: 65536 * 65536 is 2 to the 32nd, which leaves 0, and INT_MAX *
    // 2 leaves -2. Division truncates toward zero, so -7 / 2 is -3 and the remainder -1 takes the
    // sign of the left operand. Shift counts use their low five bits: 1 << 33 acts as 1 << 1, and
    // 8 >> 35 as 8 >> 3. Right shifts keep the sign.
    const fold_case cases[] = {
        {F_ADD, 2, 3, ok, 5},
        {F_ADD, INT_MAX, 1, ok, INT_MIN},
        {F_ADD, INT_MIN, -1, ok, INT_MAX},
        {F_SUBTRACT, 2, 5, ok, -3},
        {F_SUBTRACT, INT_MIN, 1, ok, INT_MAX},
        {F_SUBTRACT, 0, INT_MIN, ok, INT_MIN},
        {F_MULTIPLY, -6, 7, ok, -42},
        {F_MULTIPLY, 65536, 65536, ok, 0},
        {F_MULTIPLY, INT_MIN, -1, ok, INT_MIN},
        {F_MULTIPLY, INT_MAX, 2, ok, -2},
        {F_DIVIDE, 7, 2, ok, 3},
        {F_DIVIDE, -7, 2, ok, -3},
        {F_DIVIDE, 7, -1, ok, -7},
        {F_DIVIDE, INT_MIN, -1, ok, INT_MIN},
        {F_DIVIDE, INT_MIN, 1, ok, INT_MIN},
        {F_DIVIDE, 5, 0, zero, 0},
        {F_DIVIDE, INT_MIN, 0, zero, 0},
        {F_MOD, 7, 3, ok, 1},
        {F_MOD, -7, 2, ok, -1},
        {F_MOD, 7, -2, ok, 1},
        {F_MOD, INT_MIN, -1, ok, 0},
        {F_MOD, INT_MIN, 3, ok, -2},
        {F_MOD, 7, 0, zero, 0},
        {F_AND, 12, 10, ok, 8},
        {F_OR, 12, 10, ok, 14},
        {F_XOR, 12, 10, ok, 6},
        {F_LSH, 1, 4, ok, 16},
        {F_LSH, 1, 33, ok, 2},
        {F_LSH, 1, 31, ok, INT_MIN},
        {F_LSH, -1, 1, ok, -2},
        {F_LSH, 3, -1, ok, INT_MIN}, // count -1 & 31 = 31
        {F_RSH, -8, 1, ok, -4},
        {F_RSH, -1, 31, ok, -1},
        {F_RSH, INT_MIN, 31, ok, -1},
        {F_RSH, 8, 35, ok, 1},
        {F_EQ, 3, 3, ok, 1},
        {F_NE, 3, 3, ok, 0},
        {F_LT, INT_MIN, INT_MAX, ok, 1},
        {F_LE, 4, 3, ok, 0},
        {F_GT, -1, -2, ok, 1},
        {F_GE, 3, 3, ok, 1},
        {F_INDEX, 1, 2, fold_result::not_foldable, 0},
    };
    for (const fold_case &c : cases) {
        int32_t r = 0;
        EXPECT_EQ(fold_int_binary(c.op, c.a, c.b, &r), c.status)
            << c.op << " " << c.a << " " << c.b;
        // The result column counts only for a successful fold; in the other rows its 0 is a
        // filler.
        if (c.status == ok) {
            EXPECT_EQ(r, c.result) << c.op << " " << c.a << " " << c.b;
        }
    }
}

// Folding at compile time and computing at run time must agree on every
// operator and every edge value, and neither may trap.
TEST_F(Folding, AgreesWithTheRunTimeOperators) {
    struct {
        int op;
        void (*run)();
    } ops[] = {
        {F_ADD, f_add},
        {F_SUBTRACT, f_subtract},
        {F_MULTIPLY, f_multiply},
        {F_DIVIDE, f_divide},
        {F_MOD, f_mod},
        {F_AND, f_and},
        {F_OR, f_or},
        {F_XOR, f_xor},
        {F_LSH, f_lsh},
        {F_RSH, f_rsh},
        {F_EQ, f_eq},
        {F_NE, f_ne},
        {F_LT, f_lt},
        {F_LE, f_le},
        {F_GT, f_gt},
        {F_GE, f_ge},
    };
    // The values sit where results change: the ends of the range for overflow, 31 to 33 and the
    // negatives -32 and -33 for the masking of shift counts, and 65536, whose square no longer
    // fits. INT_MIN with -1 is the pair whose quotient overflows, which many processors answer
    // with a trap.
    const int32_t values[] = {INT_MIN, INT_MIN + 1, -65536, -33, -32, -2,    -1,     0,
                              1,       2,           31,     32,  33,  65536, INT_MAX};
    for (auto &o : ops) {
        for (int32_t a : values) {
            for (int32_t b : values) {
                int32_t folded = 0;
                fold_result status = fold_int_binary(o.op, a, b, &folded);
                // With a zero divisor just the folder's status is checked; the run-time operator
                // is skipped and nothing has been pushed yet.
                if ((o.op == F_DIVIDE || o.op == F_MOD) && b == 0) {
                    EXPECT_EQ(status, fold_result::division_by_zero);
                    continue;
                }
                ASSERT_EQ(status, fold_result::ok);
                svalue_t *base = sp;
                // The left operand goes first, so the right one is on top when the operator runs.
                // Two values go in and one comes out, hence base + 1 below.
                push_number(a);
                push_number(b);
                o.run();
                ASSERT_EQ(sp, base + 1);
                ASSERT_EQ(sp->type, T_NUMBER);
                EXPECT_EQ(sp->u.number, folded) << query_instr_name(o.op) << " " << a << " " << b;
                pop_stack();
            }
        }
    }
    struct {
        int op;
        void (*run)();
    } unary_ops[] = {{F_NEGATE, f_negate}, {F_COMPL, f_compl}, {F_NOT, f_not}};
    // A unary operator replaces the top value in place, so one push is matched by one pop.
    for (auto [op, run] : unary_ops) {
        for (int32_t a : values) {
            int32_t folded = 0;
            ASSERT_EQ(fold_int_unary(op, a, &folded), fold_result::ok);
            push_number(a);
            run();
            EXPECT_EQ(sp->u.number, folded) << query_instr_name(op) << " " << a;
            pop_stack();
        }
    }
}

// Negating INT_MIN wraps back to INT_MIN, since its positive counterpart does not fit in 32 bits.
// Logical not gives 1 for 0 and 0 for the other value tried, INT_MIN.
TEST_F(Folding, UnaryOperators) {
    struct {
        int op;
        int32_t a, result;
    } cases[] = {
        {F_NEGATE, 5, -5},   {F_NEGATE, INT_MIN, INT_MIN}, {F_NEGATE, INT_MAX, -INT_MAX},
        {F_COMPL, 0, -1},    {F_COMPL, INT_MIN, INT_MAX},  {F_NOT, 0, 1},
        {F_NOT, INT_MIN, 0},
    };
    for (auto &c : cases) {
        int32_t r = 0;
        ASSERT_EQ(fold_int_unary(c.op, c.a, &r), fold_result::ok);
        EXPECT_EQ(r, c.result) << c.op << " " << c.a;
    }
    int32_t r;
    // A binary opcode is refused here, and r is not looked at afterwards, so it can stay unset.
    EXPECT_EQ(fold_int_unary(F_ADD, 1, &r), fold_result::not_foldable);
}

// A folded 0 is typed mixed and the nonzero results int: 6 ^ 6 gives 0 and TYPE_MIXED, while 6 & 3
// gives 2 and TYPE_INT. Shift counts are masked here too: 34 & 31 = 2, so -16 >> 34 is -4.
TEST_F(Trees, BinaryIntOpFoldsConstants) {
    struct {
        int op;
        int32_t a, b, result;
        int type;
    } cases[] = {
        {F_MOD, 17, 5, 2, TYPE_INT},    {F_MOD, INT_MIN, -1, 0, TYPE_MIXED},
        {F_AND, 6, 3, 2, TYPE_INT},     {F_OR, 6, 3, 7, TYPE_INT},
        {F_XOR, 6, 6, 0, TYPE_MIXED},   {F_LSH, 1, 33, 2, TYPE_INT},
        {F_RSH, -16, 34, -4, TYPE_INT},
    };
    for (auto &c : cases) {
        parse_node_t *l = num(c.a);
        parse_node_t *n = binary_int_op(l, num(c.b), c.op, "op");
        EXPECT_EQ(n, l); // folded into the left node
        EXPECT_EQ(n->kind, NODE_NUMBER);
        EXPECT_EQ(n->v.number, c.result) << c.op;
        EXPECT_EQ(n->type, c.type) << c.op;
    }
    std::string err;
    parse_node_t *n = nullptr;
    // Modulo by a constant zero is a compile error, but the caller still gets a node back: the
    // left operand with its 7 unchanged.
    err = captured_stderr([&] { n = binary_int_op(num(7), num(0), F_MOD, "%"); });
    EXPECT_NE(err.find("Modulo by zero constant"), std::string::npos);
    EXPECT_EQ(num_parse_error, 1);
    EXPECT_EQ(n->v.number, 7);
}

TEST_F(Trees, BinaryIntOpSwapsConstantLeftAndChecksTypes) {
    parse_node_t *x = local(0);
    // For an operator that commutes, the constant moves to the right side. A shift does not
    // commute, so exchanging 3 << x would change its value.
    parse_node_t *n = binary_int_op(num(3), x, F_AND, "&");
    ASSERT_EQ(n->kind, NODE_BINARY_OP);
    EXPECT_EQ(n->l.expr, x);
    EXPECT_EQ(n->r.expr->v.number, 3);
    EXPECT_EQ(n->type, TYPE_INT);
    n = binary_int_op(num(3), x, F_LSH, "<<");
    EXPECT_EQ(n->r.expr, x); // shifts keep their order

    // Turns on the checking of operand types; the nodes above were built before it was set.
    exact_types = TYPE_INT;
    parse_node_t *s = local(1);
    s->type = TYPE_STRING;
    parse_node_t *a = local(2);
    a->type = TYPE_ARRAY_OF | TYPE_INT;
    std::string err = captured_stderr([&] {
        // Both operands are wrong here, and each is reported by itself, so this single call
        // accounts for the two errors counted below.
        binary_int_op(s, a, F_MOD, "%");
        binary_int_op(local(0), num(1), F_MOD, "%"); // mixed and int are fine
    });
    EXPECT_NE(err.find("Bad left argument to '%' : \"string\""), std::string::npos) << err;
    EXPECT_NE(err.find("Bad right argument to '%' : \"int array\""), std::string::npos) << err;
    EXPECT_EQ(num_parse_error, 2);
}

TEST_F(Trees, RangeNodes) {
    parse_node_t *v = local(0), *lo = num(1), *hi = num(2);
    // A range with two bounds needs room for three operands and an opcode: the outer node holds
    // the low bound, and the node on its right carries the opcode in v with the high bound and the
    // indexed value as children.
    parse_node_t *r = make_range_node(F_NN_RANGE, v, lo, hi);
    ASSERT_EQ(r->kind, NODE_TERNARY_OP);
    EXPECT_EQ(r->l.expr, lo);
    EXPECT_EQ(r->r.expr->v.number, F_NN_RANGE);
    EXPECT_EQ(r->r.expr->l.expr, hi);
    EXPECT_EQ(r->r.expr->r.expr, v);
    // Without a high bound, two operands are left and a plain binary node is enough.
    r = make_range_node(F_NE_RANGE, v, lo, nullptr);
    ASSERT_EQ(r->kind, NODE_BINARY_OP);
    EXPECT_EQ(r->l.expr, lo);
    EXPECT_EQ(r->r.expr, v);
    // The pushes of the three operands are merged into one F_PUSH ahead of the range operator.
    EXPECT_EQ(emit_tree(make_range_node(F_RN_RANGE, local(3), num(1), num(2))),
              bytes({F_PUSH, 3, 0x41, 0x42, 0xC3, F_RN_RANGE}));

    // Two faulty ranges follow, one over an int and one with a float as the low bound of a string.
    // Both still yield nodes: the first falls back to TYPE_MIXED, the second keeps the type of the
    // string it cuts.
    exact_types = TYPE_MIXED;
    parse_node_t *i = local(1);
    i->type = TYPE_INT;
    std::string err = captured_stderr([&] {
        r = make_range_node(F_NN_RANGE, i, lo, hi);
        parse_node_t *s = local(2);
        s->type = TYPE_STRING;
        parse_node_t *f = local(3);
        f->type = TYPE_FLOAT;
        parse_node_t *ok = make_range_node(F_NR_RANGE, s, f, num(1));
        EXPECT_EQ(ok->type, TYPE_STRING);
    });
    EXPECT_EQ(r->type, TYPE_MIXED);
    EXPECT_NE(err.find("Bad type of argument used for range: int"), std::string::npos) << err;
    EXPECT_NE(err.find("Bad type of left index to range operator"), std::string::npos) << err;
    EXPECT_EQ(num_parse_error, 2);
}

// ==== Allocation ====

TEST_F(Trees, NodesComeInBlocksAndAreReused) {
    // A node's line is the sum of the two, 10 + 7 = 17. The variant without a line leaves it 0.
    current_line_base = 10;
    current_line = 7;
    std::vector<parse_node_t *> made;
    // Three full blocks and five nodes more; with the node made after the loop, six lie in a
    // fourth block.
    for (int i = 0; i < 3 * NODES_PER_BLOCK + 5; i++) {
        parse_node_t *n = new_node();
        EXPECT_EQ(n->line, 17);
        EXPECT_EQ(n->kind, 0);
        EXPECT_EQ(n->l.expr, nullptr);
        n->kind = NODE_NUMBER;
        // A distinct number in each node reveals overlap: a node handed out a second time would
        // have lost its earlier number by the check below.
        n->v.number = i;
        made.push_back(n);
    }
    EXPECT_EQ(new_node_no_line()->line, 0);
    int blocks = 0;
    for (parse_node_block_t *b = parse_block_list; b; b = b->next)
        blocks++;
    EXPECT_EQ(blocks, 4);
    for (int i = 0; i < static_cast<int>(made.size()); i++)
        ASSERT_EQ(made[i]->v.number, i); // no node was handed out twice
    // Freed blocks go back for reuse, so the next node is expected at one of the recorded
    // addresses. The nodes were left marked NODE_NUMBER, which makes the cleared kind below a real
    // check.
    free_tree();
    EXPECT_EQ(parse_block_list, nullptr);
    parse_node_t *again = new_node();
    bool reused = false;
    for (parse_node_t *n : made)
        reused |= n == again;
    EXPECT_TRUE(reused);
    EXPECT_EQ(again->kind, 0); // cleared on reuse
}

TEST_F(Trees, TrimKeepsSomeBlocksForReuse) {
    std::vector<parse_node_t *> made;
    for (int i = 0; i < 5 * NODES_PER_BLOCK; i++)
        made.push_back(new_node());
    // All five blocks are in use at this point. Trimming empties the list of used blocks, keeps
    // two on the free list and gives up the rest, so from here on the recorded pointers may only
    // be compared, not followed.
    trim_tree_blocks(2);
    EXPECT_EQ(parse_block_list, nullptr);
    int kept = 0;
    for (parse_node_block_t *b = free_block_list; b; b = b->next)
        kept++;
    EXPECT_EQ(kept, 2);
    parse_node_t *again = new_node();
    bool reused = false;
    for (parse_node_t *n : made)
        reused |= n == again;
    EXPECT_TRUE(reused);
    EXPECT_EQ(again->kind, 0);
    // Trimming takes blocks in use as well, as the first call showed, so the node in again must
    // not be read after this.
    trim_tree_blocks(0);
    EXPECT_EQ(free_block_list, nullptr);
}

// ==== Discarded values ====

TEST_F(Trees, InsertPopValue) {
    parse_node_t *lv = local_lv(3);
    // An assignment holds the value on the left and the target on the right. When the result is
    // unused and the target is a local, the slot number moves into the node itself and the value
    // becomes its one child.
    parse_node_t *assign = binary(F_ASSIGN, num(5), lv);
    parse_node_t *r = insert_pop_value(assign);
    EXPECT_EQ(r->kind, NODE_UNARY_OP_1);
    EXPECT_EQ(r->v.number, F_VOID_ASSIGN_LOCAL);
    EXPECT_EQ(r->l.number, 3);
    EXPECT_EQ(r->r.expr->v.number, 5);

    // The compact form is for locals; a global target keeps its lvalue node and gets the general
    // void assignment.
    r = insert_pop_value(binary(F_ASSIGN, num(5), op1(F_GLOBAL_LVALUE, 1)));
    EXPECT_EQ(r->v.number, F_VOID_ASSIGN);
    EXPECT_EQ(insert_pop_value(unary(F_POST_INC, local_lv(0)))->v.number, F_INC);
    EXPECT_EQ(insert_pop_value(unary(F_PRE_DEC, local_lv(0)))->v.number, F_DEC);
    EXPECT_EQ(insert_pop_value(binary(F_ADD_EQ, num(1), local_lv(0)))->v.number, F_VOID_ADD_EQ);
    // Reads, constants, references and arithmetic on them have no effect, so nothing of them
    // remains, and null tells the caller so.
    for (parse_node_t *gone : {local(0), op1(F_GLOBAL, 1), op1(F_REF, 2), num(4), node(NODE_STRING),
                               binary(F_ADD, local(0), num(1)), unary(F_NEGATE, local(1)),
                               binary(F_INDEX, num(0), local(0))})
        EXPECT_EQ(insert_pop_value(gone), nullptr) << gone->kind;

    // What has an effect is kept; the rest goes.
    parse_node_t *c = call(NODE_CALL_1, F_CALL, 0, nullptr);
    // The local on the left disappears with the addition, and just the call is kept, wrapped in a
    // pop.
    r = insert_pop_value(binary(F_ADD, local(0), c));
    ASSERT_EQ(r->kind, NODE_UNARY_OP);
    EXPECT_EQ(r->v.number, F_POP);
    EXPECT_EQ(r->r.expr, c);
    parse_node_t *c2 = call(NODE_CALL_1, F_CALL, 1, nullptr);
    // Both operands are calls and both must still run, so the comparison gives way to a pair. Each
    // half is a pop node, which is why the checks go one level further down to reach the calls.
    r = insert_pop_value(binary(F_EQ, c, c2));
    ASSERT_EQ(r->kind, NODE_TWO_VALUES);
    EXPECT_EQ(r->l.expr->r.expr, c);
    EXPECT_EQ(r->r.expr->r.expr, c2);

    // An efun without a value needs no pop and no pushed 0.
    parse_node_t *e = call(NODE_EFUN, 200 | EFUN_NOVALUE, 0, nullptr);
    EXPECT_EQ(insert_pop_value(e), e);
    EXPECT_EQ(e->v.number, 200);

    // The conditional operator keeps only the branches with effects.
    parse_node_t *cond = if_node(local(0), num(1), call(NODE_CALL_1, F_CALL, 2, nullptr));
    // The constant branch becomes null and the call in the other one is popped; the node is
    // changed in place.
    r = insert_pop_value(cond);
    EXPECT_EQ(r, cond);
    EXPECT_EQ(cond->l.expr, nullptr);
    EXPECT_EQ(cond->r.expr->v.number, F_POP);
    // With neither branch left, no choice remains to be made, but the condition is a call and must
    // still run, so it is popped instead.
    EXPECT_EQ(insert_pop_value(if_node(c, num(1), num(2)))->r.expr, c);

    // A range keeps what remains of its three operands, in order.
    r = insert_pop_value(make_range_node(F_NN_RANGE, c, num(1), c2));
    ASSERT_EQ(r->kind, NODE_TWO_VALUES);
    EXPECT_EQ(r->l.expr->r.expr, c2);
    EXPECT_EQ(r->r.expr->r.expr, c);

    // A sequence discards only its last value.
    parse_node_t *s = seq(c, local(1));
    EXPECT_EQ(insert_pop_value(s), c);
}

TEST_F(Trees, PopValueWarnsWhenNothingRemains) {
    // The wording depends on the operator: an unused comparison is called a conditional
    // expression, other effect-free values get the general message. Both are warnings, so the
    // error count stays 0.
    pragmas |= PRAGMA_WARNINGS;
    std::string err = captured_stderr([&] {
        EXPECT_EQ(pop_value(binary(F_EQ, local(0), local(1))), nullptr);
        EXPECT_EQ(pop_value(binary(F_ADD, local(0), num(1))), nullptr);
        EXPECT_NE(pop_value(unary(F_POST_INC, local_lv(0))), nullptr);
    });
    EXPECT_NE(err.find("Warning: Value of conditional expression is unused"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Warning: Expression has no side effects, and the value is unused"),
              std::string::npos)
        << err;
    EXPECT_EQ(num_parse_error, 0);
}

TEST_F(Trees, DiscardingAHundredThousandTermChain) {
    parse_node_t *c = call(NODE_CALL_1, F_CALL, 0, nullptr);
    parse_node_t *chain = local(0);
    // The additions nest to the left with one call in the middle. A walker that recursed into the
    // left operand would go 100000 levels deep, so the pass has to step along this side in a loop.
    // Of the whole chain one popped call remains.
    for (int i = 0; i < 100000; i++)
        chain = binary(F_ADD, chain, i == 50000 ? c : local(1));
    parse_node_t *r = insert_pop_value(chain);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->v.number, F_POP);
    EXPECT_EQ(r->r.expr, c);
    // A right-nested index chain deeper than the walkers go is popped whole.
    parse_node_t *idx = local(0);
    // Here the nesting is on the right, where the walkers do stop at a limit.
    for (int i = 0; i < 100000; i++)
        idx = binary(F_INDEX, num(0), idx);
    r = insert_pop_value(unary(F_COMPL, idx));
    ASSERT_NE(r, nullptr);
    std::vector<uint8_t> c2 = emit_tree(r);
    EXPECT_EQ(num_parse_error, 0);
    // Below the walker's limit the value is popped whole: its index operations stay.
    auto kept = std::count(c2.begin(), c2.end(), F_INDEX);
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 100000);
}

// The answer comes from the node's kind and opcode, not from its value: negation, a bitwise and
// and the constant 1 are not boolean, while logical not and a comparison are.
TEST_F(Trees, IsBoolean) {
    EXPECT_TRUE(is_boolean(unary(F_NOT, local(0))));
    EXPECT_TRUE(is_boolean(binary(F_GE, local(0), local(1))));
    EXPECT_TRUE(is_boolean(node(NODE_LAND_LOR)));
    EXPECT_TRUE(is_boolean(node(NODE_BRANCH_LINK)));
    EXPECT_FALSE(is_boolean(binary(F_AND, local(0), local(1))));
    EXPECT_FALSE(is_boolean(unary(F_NEGATE, local(0))));
    EXPECT_FALSE(is_boolean(num(1)));
}

TEST_F(Trees, LoopTests) {
    // The fused forms store slot numbers and constants in the node itself and have no child nodes
    // left to walk. Later passes must know these opcodes to see that a local is used.
    parse_node_t *t = optimize_loop_test(binary(F_LT, local(2), local(5)));
    EXPECT_EQ(t->kind, NODE_OPCODE_2);
    EXPECT_EQ(t->v.number, F_LOOP_COND_LOCAL);
    EXPECT_EQ(t->l.number, 2);
    EXPECT_EQ(t->r.number, 5);
    t = optimize_loop_test(binary(F_LT, local(1), num(100000)));
    EXPECT_EQ(t->v.number, F_LOOP_COND_NUMBER);
    EXPECT_EQ(t->r.number, 100000);
    t = optimize_loop_test(unary(F_POST_DEC, local_lv(4)));
    EXPECT_EQ(t->kind, NODE_OPCODE_1);
    EXPECT_EQ(t->v.number, F_WHILE_DEC);
    EXPECT_EQ(t->l.number, 4);
    // Near misses that must stay as they are: another comparison, the constant on the left,
    // globals in place of locals, an increment in place of a decrement, and a bare number.
    for (parse_node_t *same :
         {binary(F_LE, local(0), local(1)), binary(F_LT, num(1), local(0)),
          binary(F_LT, op1(F_GLOBAL, 0), num(1)), unary(F_POST_INC, local_lv(0)),
          unary(F_POST_DEC, op1(F_GLOBAL_LVALUE, 0)), num(34)}) {
        // Kind and opcode are saved first because the fusing rewrites nodes in place; getting the
        // same pointer back would not prove that nothing changed.
        int kind = same->kind, op = same->v.number;
        EXPECT_EQ(optimize_loop_test(same), same);
        EXPECT_EQ(same->kind, kind);
        EXPECT_EQ(same->v.number, op);
    }
}

// ==== The optimizer ====

parse_node_t *void_assign(int slot, parse_node_t *value) {
    // Builds a store that leaves no value behind, with the target slot in the node and the value
    // as its one child.
    return CompileEnv::unary1(F_VOID_ASSIGN_LOCAL, slot, value);
}

struct opt_case {
    // Names the case in failure messages.
    const char *what;
    // Builds a body; reads[i] should end as opcode expect[i].
    std::function<parse_node_t *(std::vector<parse_node_t *> &reads)> body;
    std::vector<int> expect;
};

// A read may become a move only if the value it takes out of the slot cannot be needed later. The
// cases pair reads that may move with uses that must prevent it: loops, references, fused opcodes
// that hide a slot number, and stores that may be skipped.
TEST_F(Trees, OptimizerMovesOnlyLastReads) {
    // Keeps the pointer of the read it builds. The optimizer changes the opcode of that same node,
    // so the outcome can be read back through the pointer.
    auto rd = [](std::vector<parse_node_t *> &reads, int slot = 0) {
        parse_node_t *n = local(slot);
        reads.push_back(n);
        return n;
    };
    auto ret = [](parse_node_t *v) {
        parse_node_t *n = node(NODE_RETURN);
        n->r.expr = v;
        return n;
    };
    const int T = F_TRANSFER_LOCAL, L = F_LOCAL;
    std::vector<opt_case> cases = {
        {"a read and then return", [&](auto &r) { return ret(rd(r)); }, {T}},
        {"two reads: the second moves",
         [&](auto &r) {
             // The reads are built in their own declaration because C++ leaves the order of
             // evaluating function arguments open, and reads[0] has to be the one that runs first.
             parse_node_t *a = rd(r), *b = rd(r);
             return seq(void_assign(1, a), void_assign(2, b));
         },
         {L, T}},
        {"x = x + 1 moves the old value",
         [&](auto &r) { return void_assign(0, binary(F_ADD, rd(r), num(1))); },
         {T}},
        {"x = x through F_ASSIGN",
         [&](auto &r) { return unary(F_POP, binary(F_ASSIGN, rd(r), local_lv(0))); },
         {T}},
        {"x += x reads the target",
         [&](auto &r) { return unary(F_POP, binary(F_ADD_EQ, rd(r), local_lv(0))); },
         {L}},
        {"inside a loop",
         [&](auto &r) { return loop(LOOP_TEST_FIRST, unary(F_POP, rd(r)), nullptr, local(1)); },
         {L}},
        {"inside an if branch, the condition moves",
         [&](auto &r) {
             // The condition reads slot 1 and moves. The read of slot 0 in the branch stays a
             // copy, although nothing uses the slot after it.
             parse_node_t *c = rd(r, 1), *t = rd(r);
             return if_node(c, unary(F_POP, t), nullptr);
         },
         {T, L}},
        {"deep in an else-if chain",
         [&](auto &r) {
             return if_node(local(1), num(0), if_node(local(2), num(0), unary(F_POP, rd(r))));
         },
         {L}},
        {"m = n; while (n--)",
         [&](auto &r) {
             // The loop test names slot 0 as a plain number in its opcode, not through a local
             // node. If that use were missed, the store before the loop would empty n and the
             // countdown would start from nothing.
             return seq(void_assign(1, rd(r)),
                        loop(LOOP_TEST_FIRST, opcode(F_BREAK_POINT), nullptr, op1(F_WHILE_DEC, 0)));
         },
         {L}},
        {"a fused local < local test",
         [&](auto &r) {
             // Both operands are slots here; slot 0 is the right one, so looking at the left alone
             // would miss it.
             parse_node_t *t = node(NODE_OPCODE_2);
             t->v.number = F_LOOP_COND_LOCAL;
             t->l.number = 2;
             t->r.number = 0;
             return seq(void_assign(1, rd(r)),
                        loop(LOOP_TEST_FIRST, opcode(F_BREAK_POINT), nullptr, t));
         },
         {L}},
        {"a fused local < number test",
         [&](auto &r) {
             // In this form the left number is a slot and the right one, 10, is the limit itself.
             parse_node_t *t = node(NODE_OPCODE_2);
             t->v.number = F_LOOP_COND_NUMBER;
             t->l.number = 0;
             t->r.number = 10;
             return seq(void_assign(1, rd(r)), loop(LOOP_DO, opcode(F_BREAK_POINT), nullptr, t));
         },
         {L}},
        {"the increment of a for loop",
         [&](auto &r) {
             // The slot is hidden in the operand of the increment, which runs after the body.
             return seq(void_assign(1, rd(r)), loop(LOOP_TEST_FIRST, opcode(F_BREAK_POINT),
                                                    op1(F_LOOP_INCR, 0), local(2)));
         },
         {L}},
        {"b = a; b = 0; foo(ref a)",
         [&](auto &r) {
             // Taking a reference counts as a use, since the called function can reach the old
             // value through it. The store in between goes to slot 1 and says nothing about slot
             // 0.
             parse_node_t *mk = unary1(F_MAKE_REF, F_LOCAL_LVALUE, local_lv(0));
             parse_node_t *c = unary1(F_KILL_REFS, 1, call(NODE_CALL_1, F_CALL, 0, list({mk})));
             return seq({void_assign(1, rd(r)), void_assign(1, num(0)), unary(F_POP, c)});
         },
         {L}},
        {"a foreach variable",
         [&](auto &r) {
             // The collection is in v and the loop variable in l. Being named as a loop variable
             // is enough to keep the earlier read of slot 0 a copy.
             parse_node_t *f = node(NODE_FOREACH);
             f->v.expr = local(2);
             f->l.expr = local_lv(0);
             return seq(void_assign(1, rd(r)), f);
         },
         {L}},
        {"a foreach value variable by reference",
         [&](auto &r) {
             // The by-reference variable sits in r and gives its slot as a number, another place
             // the optimizer has to look.
             parse_node_t *f = node(NODE_FOREACH);
             f->v.expr = local(2);
             f->l.expr = local_lv(1);
             f->r.expr = op1(F_REF_LVALUE, 0);
             return seq(void_assign(1, rd(r)), f);
         },
         {L}},
        {"the collection of a foreach over itself",
         [&](auto &r) {
             // Slot 0 is both the collection and the loop variable, so it is used again and its
             // read must not empty it.
             parse_node_t *f = node(NODE_FOREACH);
             f->v.expr = rd(r);
             f->l.expr = local_lv(0);
             return seq(f,
                        loop(LOOP_FOREACH, opcode(F_BREAK_POINT), nullptr, opcode(F_NEXT_FOREACH)));
         },
         {L}},
        {"the collection of a foreach, not used again",
         [&](auto &r) {
             // The same shape with slot 1 as the variable: nothing touches slot 0 afterwards, so
             // the collection can be moved onto the stack.
             parse_node_t *f = node(NODE_FOREACH);
             f->v.expr = rd(r);
             f->l.expr = local_lv(1);
             return seq(
                 f, loop(LOOP_FOREACH, unary(F_POP, local(1)), nullptr, opcode(F_NEXT_FOREACH)));
         },
         {T}},
        {"inside time_expression",
         [&](auto &r) {
             // The increment inside the timed expression needs the old value of slot 0, so the
             // optimizer has to look into this node as well.
             parse_node_t *t = node(NODE_TIME_EXPRESSION);
             t->r.expr = unary(F_INC, local_lv(0));
             return seq(void_assign(1, rd(r)), unary(F_POP, t));
         },
         {L}},
        {"an assignment in a catch body may not run",
         [&](auto &r) {
             // An error in the call skips the store of 3, and the last read then sees the value
             // the first one saw. The first must therefore be a copy; the last has no use after it
             // and moves.
             parse_node_t *c = node(NODE_CATCH);
             c->r.expr =
                 seq(unary(F_POP, call(NODE_CALL_1, F_CALL, 0, nullptr)), void_assign(0, num(3)));
             parse_node_t *first = rd(r), *last = rd(r);
             return seq({void_assign(1, first), unary(F_POP, c), ret(last)});
         },
         {L, T}},
        {"an assignment on the right of && may not run",
         [&](auto &r) {
             // When slot 1 is false, the right side is skipped and 3 is not stored, so the last
             // read still needs what the first one read.
             parse_node_t *a = node(NODE_LAND_LOR);
             a->v.number = F_LAND;
             a->l.expr = local(1);
             a->r.expr = binary(F_ASSIGN, num(3), local_lv(0));
             parse_node_t *first = rd(r), *last = rd(r);
             return seq({void_assign(2, first), unary(F_POP, a), ret(last)});
         },
         {L, T}},
        {"an unconditional assignment moves a conditional read",
         [&](auto &r) {
             // The read may or may not run, but the store of 3 follows on both paths and
             // overwrites the slot, so nobody can miss the old value.
             parse_node_t *a = node(NODE_LAND_LOR);
             a->v.number = F_LOR;
             a->l.expr = local(1);
             a->r.expr = call(NODE_CALL_1, F_CALL, 0, list({rd(r)}));
             return seq(unary(F_POP, a), void_assign(0, num(3)));
         },
         {T}},
        {"an sscanf target",
         [&](auto &r) {
             // The targets form a list behind an empty head node, linked through r with the lvalue
             // in l. A target is not taken as a certain store, so the read before it stays a copy.
             parse_node_t *sc = node(NODE_BINARY_OP_1);
             sc->v.number = F_SSCANF;
             sc->l.expr = local(1);
             sc->r.expr = local(2);
             sc->type = 1;
             parse_node_t *head = node(0), *t = node(0);
             t->l.expr = local_lv(0);
             head->r.expr = t;
             parse_node_t *le = node(NODE_LVALUE_EFUN);
             le->l.expr = sc;
             le->r.expr = head;
             return seq(void_assign(1, rd(r)), unary(F_POP, le));
         },
         {L}},
        {"the switch value moves, the body does not",
         [&](auto &r) {
             // The switch value is worked out before the body is entered and can move; the read in
             // the body is treated like one in a branch and stays a copy.
             parse_node_t *sw = node(NODE_SWITCH_NUMBERS);
             sw->l.expr = rd(r, 1);
             sw->r.expr = unary(F_POP, rd(r));
             return sw;
         },
         {T, L}},
        {"the right operand of && is a last read too",
         [&](auto &r) {
             // Unlike a read in an if branch, this one moves even though it may be skipped.
             parse_node_t *a = node(NODE_LAND_LOR);
             a->v.number = F_LAND;
             a->l.expr = local(1);
             a->r.expr = rd(r);
             return unary(F_POP, a);
         },
         {T}},
        {"a slot beyond the function's locals",
         [&](auto &r) { return seq(void_assign(1, rd(r)), unary(F_POP, local(30))); },
         {L}},
        {"a node the optimizer does not expect",
         [&](auto &r) { return seq(void_assign(1, rd(r)), unary(F_POP, node(NODE_PARAMETER))); },
         {L}},
        {"a functional's body has its own frame",
         [&](auto &r) {
             // The body in l runs in the functional's own frame, so its slot 0 is not this
             // function's and is left alone. The arguments in r are evaluated by the enclosing
             // function, where slot 2 can move.
             parse_node_t *fc = node(NODE_FUNCTION_CONSTRUCTOR);
             fc->v.number = FP_FUNCTIONAL;
             fc->l.expr = rd(r);
             fc->r.expr = list({rd(r, 2)});
             return unary(F_POP, fc);
         },
         {L, T}},
    };
    for (auto &c : cases) {
        std::vector<parse_node_t *> reads;
        parse_node_t *body = c.body(reads);
        // Three locals, slots 0 to 2. The case that reads slot 30 lies outside on purpose: on such
        // a slot, or on a node kind it does not expect, the optimizer leaves the earlier read of
        // slot 0 a copy.
        optimizer_start_function(3);
        optimize(body);
        optimizer_end_function();
        // A mismatch stops the test here, before the loop could index past the end of expect.
        ASSERT_EQ(reads.size(), c.expect.size()) << c.what;
        for (size_t i = 0; i < reads.size(); i++)
            EXPECT_EQ(reads[i]->v.number, c.expect[i]) << c.what << ", read " << i;
    }
}

TEST_F(Trees, OptimizerOnLongAndDeepTrees) {
    // x + x + ... + x: only the last read moves.
    std::vector<parse_node_t *> reads{local(0)};
    parse_node_t *chain = reads[0];
    for (int i = 0; i < 100000; i++) {
        reads.push_back(local(0));
        // Each new read is a right operand, so the reads run in the order they are recorded and
        // the last in the vector is the last at run time.
        chain = binary(F_ADD, chain, reads.back());
    }
    optimizer_start_function(1);
    optimize(unary(F_POP, chain));
    optimizer_end_function();
    for (size_t i = 0; i + 1 < reads.size(); i++)
        ASSERT_EQ(reads[i]->v.number, F_LOCAL) << i;
    EXPECT_EQ(reads.back()->v.number, F_TRANSFER_LOCAL);

    // A read followed by a tree too deep to look into stays a copy.
    parse_node_t *first = local(0);
    // Slot 0 sits at the bottom of 100000 nested calls. The optimizer stops before it gets there,
    // and what it cannot see it has to count as a use.
    parse_node_t *deep = local_lv(0);
    for (int i = 0; i < 100000; i++)
        deep = call(NODE_CALL_1, F_CALL, 0, list({deep}));
    optimizer_start_function(1);
    optimize(seq(void_assign(1, first), unary(F_POP, deep)));
    optimizer_end_function();
    EXPECT_EQ(first->v.number, F_LOCAL);
}

TEST_F(Trees, GenerateFunctionOptimizesUnderThePragma) {
    // Builds a new tree for each run, because the optimizer rewrites the nodes it is given.
    auto body = [&] {
        parse_node_t *r = node(NODE_RETURN);
        r->r.expr = local(0);
        return r;
    };
    EXPECT_EQ(generate_function(nullptr, body(), 1), 0);
    EXPECT_EQ(code(), bytes({F_LOCAL, 0, F_RETURN}));
    pragmas |= PRAGMA_OPTIMIZE;
    i_initialize_parser();
    generate_function(nullptr, body(), 1);
    EXPECT_EQ(code(), bytes({F_TRANSFER_LOCAL, 0, F_RETURN}));
}

// ==== The __TREE__ form ====

std::string form_text(const parse_node_t *n) {
    // The number in a string node is an index into this table of program strings.
    char **strings = reinterpret_cast<char **>(mem_block[AREA_STRINGS].block);
    switch (n->kind) {
    case NODE_NUMBER:
        return std::to_string(n->v.number);
    case NODE_REAL: {
        char buf[32];
        snprintf(buf, sizeof buf, "%g", double(n->v.real));
        return buf;
    }
    case NODE_STRING:
        return std::string("\"") + strings[n->v.number] + "\"";
    case NODE_CALL: {
        std::string s = "({";
        // List cells are linked through r, with the element in v. The comma goes before all but
        // the first, and an empty list prints as ({}).
        for (const parse_node_t *e = n->r.expr; e; e = e->r.expr)
            s += (e == n->r.expr ? "" : ",") + form_text(e->v.expr);
        return s + "})";
    }
    default:
        // An unexpected kind shows up as a question mark in the compared text instead of passing
        // unnoticed.
        return "?";
    }
}

TEST_F(Trees, TreeForms) {
    auto form = [](parse_node_t *n) {
        parse_node_t *f;
        vyn_tree_form(n, &f);
        return form_text(f);
    };
    EXPECT_EQ(form(local(2)), "({\"opcode_1\",\"local\",2})");
    // A missing child has a form too, the number 0, so the elements after it keep their places.
    EXPECT_EQ(form(nullptr), "0");
    parse_node_t *r = node(NODE_REAL);
    r->v.real = 2.5f;
    EXPECT_EQ(form(binary(F_ADD, local(1), r)),
              "({\"binary op\",\"+\",({\"opcode_1\",\"local\",1}),({\"real\",2.5})})");
    parse_node_t *ret = node(NODE_RETURN);
    EXPECT_EQ(form(ret), "({\"return\",0})");
    // The order is loop kind, body, test, increment; the final 0 stands for the absent increment.
    EXPECT_EQ(form(loop(LOOP_TEST_FIRST, opcode(F_BREAK_POINT), nullptr, num(1))),
              "({\"loop\",1,({\"opcode\",\"break_point\"}),({\"number\",1}),0})");
    EXPECT_EQ(form(call(NODE_CALL_1, F_CALL, 4, list({num(0)}))),
              "({\"call_1\",\"call\",({({\"number\",0})}),4})");
    // An efun without a value prints as the efun.
    EXPECT_EQ(form(call(NODE_EFUN, 200 | EFUN_NOVALUE, 0, nullptr)),
              "({\"efun\",\"" + std::string(query_instr_name(200)) + "\",({})})");
    // A function pointer's v is a kind and an index, never an opcode.
    parse_node_t *fc = node(NODE_FUNCTION_CONSTRUCTOR);
    // The low byte holds the kind and the bits above it the index, so 600 << 8 comes back as a
    // separate 600.
    fc->v.number = FP_LOCAL | (600 << 8);
    EXPECT_EQ(form(fc), "({\"function\",2,600,({})})");
    parse_node_t *c = node(NODE_CASE_NUMBER);
    EXPECT_EQ(form(c), "({\"case_number\"})");
    // Kinds without a form of their own give a marker and no error, as the zero count at the end
    // confirms.
    EXPECT_EQ(form(node(NODE_ANON_FUNC)), "({\"!GARBAGE!\"})");
    EXPECT_EQ(form(node(NODE_TIME_EXPRESSION)), "({\"!GARBAGE!\"})");
    // Names are program strings, each stored once.
    uint32_t n = mem_block[AREA_STRINGS].current_size;
    form(local(1));
    EXPECT_EQ(mem_block[AREA_STRINGS].current_size, n);
    EXPECT_EQ(num_parse_error, 0);
}

TEST_F(Trees, TreeFormOfADeepTreeIsRefused) {
    parse_node_t *t = local(0);
    for (int i = 0; i < 100000; i++)
        t = unary(F_NEGATE, t);
    // Starts as null so that the last check proves a node was stored even though the form was
    // refused.
    parse_node_t *f = nullptr;
    std::string err = captured_stderr([&] { vyn_tree_form(t, &f); });
    EXPECT_NE(err.find("Expression too deep"), std::string::npos) << err;
    EXPECT_EQ(num_parse_error, 1);
    ASSERT_NE(f, nullptr);
}

} // namespace
