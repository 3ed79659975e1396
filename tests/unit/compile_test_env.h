// Test fixture for the tree builders, the optimizer and the emitter: fresh
// work areas and compile state per test, and small node builders.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "compiler/compile_state.h"
#include "compiler/efun_table.h"
#include "compiler/emitter.h"
#include "compiler/optimizer.h"
#include "compiler/parse_tree.h"
#include "base/xalloc.h"
#include "interpreter/bytecode.h"
#include "values/stralloc.h"
#include "tests/unit/driver_fixture.h"

// Keeps a compile open around each test, so that a test can build a parse tree by hand, emit it
// and compare the raw bytes. The builders return nodes that nest into one another; emit_tree()
// generates code from the finished root and code() copies it out, while bytes() spells the
// expected result. The compile lives in global state that SetUp() begins and TearDown() abandons.
class CompileEnv : public driver_test::DriverTest {
  protected:
    // A compile of room.c begun as the compile driver begins one (its name
    // is program string 0, file 1), with definition i at runtime index
    // 100 + i.
    void SetUp() override {
        DriverTest::SetUp();
        // Static storage keeps the name valid after SetUp() returns.
        static char name[] = "room.c";
        begin_compile(name);
        // Covers definitions 0 to 15, giving 100 to 115; a test using a higher index needs a
        // larger map.
        def_map = static_cast<int *>(xalloc(16 * sizeof(int)));
        for (int i = 0; i < 16; i++)
            def_map[i] = 100 + i;
        comp_def_index_map = def_map; // released with the compile
    }

    void TearDown() override { abandon_compile(); }

    std::vector<uint8_t> code() const {
        auto *p = reinterpret_cast<const uint8_t *>(mem_block[AREA_CODE].block);
        // The two pointers select the vector's range constructor, so the result is a copy that
        // later emitting cannot change.
        return {p, p + code_size()};
    }

    // Emits a tree from a fresh code area and returns its bytes.
    std::vector<uint8_t> emit_tree(parse_node_t *n) {
        i_initialize_parser();
        i_generate_node(n);
        // Has to precede code(), so that a run of pushes still open when the tree ends is in the
        // returned bytes.
        end_pushes();
        return code();
    }

    // Each int becomes one byte, keeping its low 8 bits: -1 gives 255. Wider operands must be
    // listed byte by byte.
    static std::vector<uint8_t> bytes(std::initializer_list<int> b) {
        std::vector<uint8_t> v;
        for (int x : b)
            v.push_back(static_cast<uint8_t>(x));
        return v;
    }

  public:
    // ==== Node builders ====
    static parse_node_t *num(int32_t n) { return make_number_node(n); }
    static parse_node_t *op1(int op, int operand) {
        return make_node(NODE_OPCODE_1, TYPE_MIXED, op, operand);
    }
    static parse_node_t *local(int slot) { return op1(F_LOCAL, slot); }
    static parse_node_t *local_lv(int slot) { return op1(F_LOCAL_LVALUE, slot); }
    static parse_node_t *opcode(int op) { return make_node(NODE_OPCODE, 0, op); }
    static parse_node_t *unary(int op, parse_node_t *r) {
        return make_node(NODE_UNARY_OP, TYPE_MIXED, op, {}, r);
    }
    static parse_node_t *unary1(int op, int operand, parse_node_t *r) {
        return make_node(NODE_UNARY_OP_1, TYPE_MIXED, op, operand, r);
    }
    static parse_node_t *binary(int op, parse_node_t *l, parse_node_t *r) {
        return make_node(NODE_BINARY_OP, TYPE_MIXED, op, l, r);
    }
    static parse_node_t *seq(parse_node_t *a, parse_node_t *b) {
        return make_node(NODE_TWO_VALUES, 0, {}, a, b);
    }
    // Nests to the left: {a, b, c} becomes seq(seq(a, b), c). A single item comes back unwrapped,
    // and an empty list gives null.
    static parse_node_t *seq(std::initializer_list<parse_node_t *> items) {
        parse_node_t *s = nullptr;
        for (parse_node_t *i : items)
            s = s ? seq(s, i) : i;
        return s;
    }
    static parse_node_t *list(std::initializer_list<parse_node_t *> items) {
        parse_node_t *l = nullptr;
        for (parse_node_t *i : items)
            l = add_list_element(l, i, 0);
        return l;
    }
    static parse_node_t *call(int kind, int op, int operand, parse_node_t *args) {
        return make_node(kind, TYPE_MIXED, op, operand, args);
    }
    // The operand is read from the kind field of the list head, so args must come from list(), or
    // be null for an operand of 0.
    static parse_node_t *aggregate(parse_node_t *args) {
        return call(NODE_CALL, F_AGGREGATE, args ? args->kind : 0, args);
    }
    static parse_node_t *node(int kind) { return make_node(kind, 0); }
    // The children are stored as body, increment, condition, and type fills the slot where other
    // builders pass a value type.
    static parse_node_t *loop(int type, parse_node_t *body, parse_node_t *incr,
                              parse_node_t *cond) {
        return make_node(NODE_LOOP, type, body, incr, cond);
    }
    static parse_node_t *if_node(parse_node_t *cond, parse_node_t *then, parse_node_t *els) {
        return make_node(NODE_IF, 0, cond, then, els);
    }
    static parse_node_t *jump(int cj) { return make_node(NODE_CONTROL_JUMP, 0, cj); }

    // Shares the array with comp_def_index_map, so a test may edit entries but must not free it.
    int *def_map = nullptr;
};

// Runs f with stderr captured and returns what it wrote.
template <typename F> std::string captured_stderr(F f) {
    // Only one stderr capture can be active at a time, so f must not start its own and has to
    // return normally for this one to end.
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}
