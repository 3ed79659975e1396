// Test fixture for the tree builders, the optimizer and the emitter: fresh
// work areas and compile state per test, and small node builders.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "compiler/compile_state.h"
#include "compiler/efun_table.h"
#include "compiler/emitter.h"
#include "compiler/optimizer.h"
#include "compiler/parse_tree.h"
#include "base/xalloc.h"
#include "interpreter/bytecode.h"
#include "values/stralloc.h"

class CompileEnv : public ::testing::Test {
  protected:
    void SetUp() override {
        init_instrs();
        for (auto &mb : mem_block) {
            mb.block = static_cast<char *>(xalloc(4096));
            mb.current_size = 0;
            mb.max_size = 4096;
        }
        num_parse_error = 0;
        pragmas = 0;
        exact_types = 0;
        current_line = 1;
        current_line_base = 0;
        current_line_saved = 0;
        current_file_id = 1;
        comp_def_index_map = def_map;
        for (int i = 0; i < 16; i++)
            def_map[i] = 100 + i;
        i_initialize_parser();
    }

    void TearDown() override {
        release_tree();
        char **strings = reinterpret_cast<char **>(mem_block[AREA_STRINGS].block);
        for (uint32_t i = 0; i < mem_block[AREA_STRINGS].current_size / sizeof(char *); i++)
            free_string(strings[i]);
        for (auto &mb : mem_block) {
            xfree(mb.block);
            mb = {};
        }
        prog_code = prog_code_max = nullptr;
        comp_def_index_map = nullptr;
    }

    std::vector<uint8_t> code() const {
        auto *p = reinterpret_cast<const uint8_t *>(mem_block[AREA_CODE].block);
        return {p, p + code_size()};
    }

    // Emits a tree from a fresh code area and returns its bytes.
    std::vector<uint8_t> emit_tree(parse_node_t *n) {
        i_initialize_parser();
        i_generate_node(n);
        end_pushes();
        return code();
    }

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
        parse_node_t *n = new_node();
        n->kind = NODE_OPCODE_1;
        n->v.number = op;
        n->l.number = operand;
        n->type = TYPE_MIXED;
        return n;
    }
    static parse_node_t *local(int slot) { return op1(F_LOCAL, slot); }
    static parse_node_t *local_lv(int slot) { return op1(F_LOCAL_LVALUE, slot); }
    static parse_node_t *opcode(int op) {
        parse_node_t *n = new_node();
        n->kind = NODE_OPCODE;
        n->v.number = op;
        return n;
    }
    static parse_node_t *unary(int op, parse_node_t *r) {
        parse_node_t *n = new_node();
        n->kind = NODE_UNARY_OP;
        n->v.number = op;
        n->r.expr = r;
        n->type = TYPE_MIXED;
        return n;
    }
    static parse_node_t *unary1(int op, int operand, parse_node_t *r) {
        parse_node_t *n = unary(op, r);
        n->kind = NODE_UNARY_OP_1;
        n->l.number = operand;
        return n;
    }
    static parse_node_t *binary(int op, parse_node_t *l, parse_node_t *r) {
        parse_node_t *n = new_node();
        n->kind = NODE_BINARY_OP;
        n->v.number = op;
        n->l.expr = l;
        n->r.expr = r;
        n->type = TYPE_MIXED;
        return n;
    }
    static parse_node_t *seq(parse_node_t *a, parse_node_t *b) {
        parse_node_t *n = new_node();
        n->kind = NODE_TWO_VALUES;
        n->l.expr = a;
        n->r.expr = b;
        return n;
    }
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
        parse_node_t *n = new_node();
        n->kind = kind;
        n->v.number = op;
        n->l.number = operand;
        n->r.expr = args;
        n->type = TYPE_MIXED;
        return n;
    }
    static parse_node_t *aggregate(parse_node_t *args) {
        return call(NODE_CALL, F_AGGREGATE, args ? args->kind : 0, args);
    }
    static parse_node_t *node(int kind) {
        parse_node_t *n = new_node();
        n->kind = kind;
        return n;
    }
    static parse_node_t *loop(int type, parse_node_t *body, parse_node_t *incr,
                              parse_node_t *cond) {
        parse_node_t *n = node(NODE_LOOP);
        n->type = static_cast<uint8_t>(type);
        n->v.expr = body;
        n->l.expr = incr;
        n->r.expr = cond;
        return n;
    }
    static parse_node_t *if_node(parse_node_t *cond, parse_node_t *then, parse_node_t *els) {
        parse_node_t *n = node(NODE_IF);
        n->v.expr = cond;
        n->l.expr = then;
        n->r.expr = els;
        return n;
    }
    static parse_node_t *jump(int cj) {
        parse_node_t *n = node(NODE_CONTROL_JUMP);
        n->v.number = cj;
        return n;
    }

    int def_map[16];
};

// Runs f with stderr captured and returns what it wrote.
template <typename F> std::string captured_stderr(F f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}
