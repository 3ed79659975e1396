// Small node builders and message helpers shared by the grammar's actions.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "compiler/grammar_state.h"
#include "compiler/parse_tree.h"
#include "compiler/scratchpad.h"
#include "compiler/symbols.h"
#include "compiler/types.h"
#include "base/config.h"
#include "interpreter/bytecode.h"

int context = 0;
int num_refs = 0;
int current_type = 0;
int global_modifiers = 0;
parse_node_t *comp_trees[2] = {nullptr, nullptr};

// ==== Nodes ====

parse_node_t *make_seq(parse_node_t *a, parse_node_t *b) {
    if (!a) return b;
    if (!b) return a;
    return make_node_no_line(NODE_TWO_VALUES, b->type, {}, a, b);
}

parse_node_t *make_opcode_node(int op) {
    return make_node(NODE_OPCODE, TYPE_MIXED, op);
}

parse_node_t *make_opcode_1(int op, int operand, int type) {
    return make_node(NODE_OPCODE_1, type, op, operand);
}

parse_node_t *make_unary(int op, parse_node_t *operand, int type) {
    return make_node(NODE_UNARY_OP, type, op, {}, operand);
}

parse_node_t *make_unary_1(int op, int operand, parse_node_t *r, int type) {
    parse_node_t *n = make_unary(op, r, type);
    n->kind = NODE_UNARY_OP_1;
    n->l.number = operand;
    return n;
}

parse_node_t *make_binary(int op, parse_node_t *l, parse_node_t *r, int type) {
    return make_node(NODE_BINARY_OP, type, op, l, r);
}

parse_node_t *make_return(parse_node_t *value) {
    return make_node(NODE_RETURN, 0, {}, {}, value);
}

parse_node_t *make_real_node(float f) {
    return make_node(NODE_REAL, TYPE_FLOAT, f);
}

parse_node_t *make_string_node(const char *text) {
    return make_node(NODE_STRING, TYPE_STRING, store_prog_string(text));
}

// ==== Folding string constants ====
//
// "a" + "b" + ... becomes one string constant. Storing each partial result
// as a program string would copy the growing text at every "+", quadratic
// in the length of the chain; instead a folded node (v.number -1) keeps its
// text in folded_texts (index in l.number) and becomes a program string
// when its index is first asked for.

namespace {

std::vector<std::string> folded_texts;

// The node's text as a folded text of its own; a program string is given up.
std::string &folded_text(parse_node_t *n, int *freed) {
    if (n->v.number >= 0) {
        n->l.number = static_cast<int32_t>(folded_texts.size());
        folded_texts.emplace_back(prog_string(n->v.number));
        *freed = n->v.number;
        n->v.number = -1;
    }
    return folded_texts[n->l.number];
}

} // namespace

parse_node_t *fold_string_constants(parse_node_t *l, parse_node_t *r) {
    int freed_l = -1, freed_r = -1;
    folded_text(l, &freed_l);
    folded_text(r, &freed_r);
    std::string &text = folded_texts[l->l.number];
    std::string &tail = folded_texts[r->l.number];
    bool was_too_long = text.size() > static_cast<size_t>(max_string_length);
    text += tail;
    std::string().swap(tail);
    // The higher index first, so that the string table can shrink.
    if (freed_l < freed_r) std::swap(freed_l, freed_r);
    if (freed_l >= 0) free_prog_string(freed_l);
    if (freed_r >= 0) free_prog_string(freed_r);
    if (!was_too_long && text.size() > static_cast<size_t>(max_string_length))
        compile_msg()
            .add("String constant longer than the maximum string length (")
            .add_number(max_string_length)
            .add(")")
            .error();
    return l;
}

int string_node_index(parse_node_t *n) {
    if (n->v.number < 0) {
        std::string &text = folded_texts[n->l.number];
        n->v.number = store_prog_string(text.c_str());
        std::string().swap(text);
    }
    return n->v.number;
}

void forget_folded_strings() {
    std::vector<std::string>().swap(folded_texts);
}

parse_node_t *make_jump(int cj) {
    return make_node(NODE_CONTROL_JUMP, 0, cj);
}

parse_node_t *prepend_list(parse_node_t *list, parse_node_t *expr) {
    parse_node_t *e = new_node_no_line();
    e->v.expr = expr;
    if (!list) {
        e->kind = 1;
        e->l.expr = e;
        return e;
    }
    e->kind = list->kind + 1;
    e->l.expr = list->l.expr;
    e->r.expr = list;
    return e;
}

parse_node_t *add_lvalue_target(parse_node_t *head, parse_node_t *lvalue) {
    if (!head) {
        head = new_node_no_line();
        head->kind = 0;
        head->l.expr = head;
        head->r.expr = nullptr;
    }
    parse_node_t *e = new_node_no_line();
    e->l.expr = lvalue;
    e->r.expr = nullptr;
    head->l.expr->r.expr = e;
    head->l.expr = e;
    head->kind++;
    return head;
}

int list_count(parse_node_t *list) {
    return list ? list->kind : 0;
}

bool is_number(parse_node_t *n, int32_t value) {
    return n && n->kind == NODE_NUMBER && n->v.number == value;
}

bool is_constant_number(parse_node_t *n) {
    return n && n->kind == NODE_NUMBER;
}

// Appends b to a. Scratch strings are released in bulk at the end of the
// compile, so the old texts may simply stay where they are.
char *join_scratch(char *a, char *b) {
    size_t la = strlen(a), lb = strlen(b);
    char *joined = scratch_realloc(a, la + lb + 1);
    memcpy(joined + la, b, lb + 1);
    return joined;
}

// ==== Messages ====

compile_msg &compile_msg::add(const char *text) {
    while (*text && len_ < SIZE - 1)
        buf_[len_++] = *text++;
    buf_[len_] = '\0';
    return *this;
}

compile_msg &compile_msg::add_type(int type) {
    char *end = get_type_name(buf_ + len_, buf_ + SIZE - 1, type);
    len_ = static_cast<int>(end - buf_);
    buf_[len_] = '\0';
    return *this;
}

compile_msg &compile_msg::add_two_types(int a, int b) {
    char *end = get_two_types(buf_ + len_, buf_ + SIZE - 1, a, b);
    len_ = static_cast<int>(end - buf_);
    buf_[len_] = '\0';
    return *this;
}

compile_msg &compile_msg::add_number(long n) {
    char tmp[24];
    snprintf(tmp, sizeof tmp, "%ld", n);
    return add(tmp);
}

void compile_msg::error() const {
    yyerror(buf_);
}

void compile_msg::warn() const {
    yywarn(buf_);
}
