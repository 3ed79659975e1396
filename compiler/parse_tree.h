// Parse trees of a compile: the node record and its kinds, bulk node
// allocation, the rewrites the grammar applies while building (folding,
// ranges, discarded values, fused loop tests) and the __TREE__ array form.
#pragma once

#include <cstdint>

struct parse_node_s;
typedef struct parse_node_s parse_node_t;

union parse_value {
    int32_t number;
    float real;
    parse_node_t *expr;
};

// Node kinds; the operands of each are described beside it.
constexpr int NODE_RETURN = 0;            // r value or null
constexpr int NODE_TWO_VALUES = 1;        // l then r
constexpr int NODE_OPCODE = 2;            // v opcode
constexpr int NODE_OPCODE_1 = 3;          // v opcode, l byte operand
constexpr int NODE_OPCODE_2 = 4;          // v opcode, l byte, r byte (i32 for F_LOOP_COND_NUMBER)
constexpr int NODE_UNARY_OP = 5;          // r operand, v opcode
constexpr int NODE_UNARY_OP_1 = 6;        // r operand, v opcode, l byte operand
constexpr int NODE_BINARY_OP = 7;         // l, r operands, v opcode
constexpr int NODE_BINARY_OP_1 = 8;       // l, r operands, v opcode, type byte operand
constexpr int NODE_TERNARY_OP = 9;        // l; r inner node with l, r and v opcode
constexpr int NODE_TERNARY_OP_1 = 10;     // as 9, inner type as byte operand
constexpr int NODE_CONTROL_JUMP = 11;     // v CJ_*
constexpr int NODE_LOOP = 12;             // type kind, v body, l increment, r condition
constexpr int NODE_CALL = 13;             // v opcode, r arguments, l u16 operand
constexpr int NODE_CALL_1 = 14;           // v F_CALL/F_SIMUL_EFUN, r arguments, l index
constexpr int NODE_CALL_2 = 15;           // v F_CALL_INHERITED, r arguments, l inherit<<16|index
constexpr int NODE_LAND_LOR = 16;         // v F_LAND/F_LOR, l, r
constexpr int NODE_FOREACH = 17;          // v collection, l first variable, r second or null
constexpr int NODE_LVALUE_EFUN = 18;      // l the efun call, r lvalue-target list
constexpr int NODE_SWITCH_RANGES = 19;    // v case list, l value, r body
constexpr int NODE_SWITCH_STRINGS = 20;   // as 19
constexpr int NODE_SWITCH_DIRECT = 21;    // as 19
constexpr int NODE_SWITCH_NUMBERS = 22;   // as 19
constexpr int NODE_CASE_NUMBER = 23;      // r key, l next label, v 0 or the range's end
constexpr int NODE_CASE_STRING = 24;      // r string index (0: the number 0), else as 23
constexpr int NODE_DEFAULT = 25;          // none
constexpr int NODE_IF = 26;               // v condition, l then, r else or null
constexpr int NODE_BRANCH_LINK = 27;      // l, a branch to be patched, r
constexpr int NODE_PARAMETER = 28;        // v = N - 1 for $N
constexpr int NODE_PARAMETER_LVALUE = 29; // as 28
constexpr int NODE_EFUN = 30;             // v opcode (| EFUN_NOVALUE), l count, r arguments
constexpr int NODE_ANON_FUNC = 31;        // v arguments (| 0x10000 not bindable), l locals, r body
constexpr int NODE_REAL = 32;             // v float
constexpr int NODE_NUMBER = 33;           // v integer
constexpr int NODE_STRING = 34;           // v program string index
constexpr int NODE_FUNCTION_CONSTRUCTOR =
    35;                                  // v kind | index<<8, r bound values, l functional body
constexpr int NODE_CATCH = 36;           // r
constexpr int NODE_TIME_EXPRESSION = 37; // r
constexpr int NODE_FUNCTION = 38;        // v definition index, l locals, r body

// Kinds of NODE_CONTROL_JUMP.
constexpr int CJ_BREAK = 0;
constexpr int CJ_CONTINUE = 1;
constexpr int CJ_BREAK_SWITCH = 2;

// Loop kinds (`type` of NODE_LOOP).
constexpr int LOOP_DO = 0;
constexpr int LOOP_TEST_FIRST = 1;
constexpr int LOOP_FOREACH = 2;

// Flag on the opcode of an efun that returns nothing.
constexpr int EFUN_NOVALUE = 0x400;
// Flag on the argument count of an anonymous function that is not bindable.
constexpr int ANON_NOT_BINDABLE = 0x10000;

// Lines and list counts are 32-bit: includes can push absolute lines past
// 32767, and a list head's count must not wrap before its size is checked.
struct parse_node_s {
    int32_t kind; // node kind; in a list head, the number of elements
    int32_t line; // absolute source line, 0 for nodes made without one
    uint8_t type; // compile-time type, or a small operand where the kind says so
    union parse_value v, l, r;
};

constexpr int NODES_PER_BLOCK = 256;
struct parse_node_block_t {
    parse_node_block_t *next;
    parse_node_t nodes[NODES_PER_BLOCK];
};

extern parse_node_block_t *parse_block_list;
extern parse_node_block_t *free_block_list;
extern parse_node_t *next_node;
extern parse_node_t *last_node;

// A fresh node, all fields zero, `line` the current absolute line.
parse_node_t *new_node();
// The same with `line` 0: the node never starts a line-number record.
parse_node_t *new_node_no_line();
// One operand of make_node: a number, a float, a node, or (given as {})
// nothing, which reads as 0 and as a null node.
struct node_operand {
    parse_value value;
    node_operand() : value{.expr = nullptr} {}
    node_operand(int32_t n) : node_operand() { value.number = n; }
    node_operand(float f) : node_operand() { value.real = f; }
    node_operand(parse_node_t *e) : value{.expr = e} {}
};
// A node with its fields given, on the current line: the kind, the type (or
// the small operand that stands in its place) and the operands v, l and r.
parse_node_t *make_node(int kind, int type, node_operand v = {}, node_operand l = {},
                        node_operand r = {});
// The same with `line` 0.
parse_node_t *make_node_no_line(int kind, int type, node_operand v = {}, node_operand l = {},
                                node_operand r = {});
// Makes every node of the compile reusable.
void free_tree();
// free_tree, then returns all blocks to the allocator.
void release_tree();
// free_tree, then returns all blocks but the first `keep` of the free list:
// the next compile reuses those without fresh memory (and its page faults).
void trim_tree_blocks(int keep);
// Node blocks a finished compile leaves for the next (about 2.6 MB, the
// tree of a 20,000-line file).
constexpr int KEPT_NODE_BLOCKS = 256;

// The program-string index of a NODE_STRING. A node folded from several
// constants ("a" + "b") keeps its text aside until this is first asked
// (its v.number is -1 until then); every reader of the index asks here.
int string_node_index(parse_node_t *n);
// The NODE_STRING l with the text of the NODE_STRING r appended (r is used
// up); a result beyond the maximum string length is a compile error.
parse_node_t *fold_string_constants(parse_node_t *l, parse_node_t *r);
// End of a compile: the texts of folded constants are dropped.
void forget_folded_strings();

// A number constant: type mixed for 0, int otherwise.
parse_node_t *make_number_node(int32_t n);

// Lists: the first node is the head (kind = count, l = last node); each node
// holds an element in v, the next node in r, the "..." mark in bit 0 of type.
parse_node_t *add_list_element(parse_node_t *list, parse_node_t *expr, int spread);

// Folding of integer operators, as the run-time operators compute them:
// 32-bit wrap-around, shift counts modulo 32, INT_MIN / -1 = INT_MIN and
// INT_MIN % -1 = 0. Never traps.
enum class fold_result { ok, division_by_zero, not_foldable };
fold_result fold_int_binary(int op, int32_t a, int32_t b, int32_t *result);
fold_result fold_int_unary(int op, int32_t a, int32_t *result);

parse_node_t *binary_int_op(parse_node_t *l, parse_node_t *r, int op, const char *name);
parse_node_t *make_range_node(int op, parse_node_t *expr, parse_node_t *low, parse_node_t *high);
parse_node_t *insert_pop_value(parse_node_t *expr);
parse_node_t *pop_value(parse_node_t *expr);
int is_boolean(parse_node_t *node);
parse_node_t *optimize_loop_test(parse_node_t *cond);

// The __TREE__ array form.
void vyn_tree_form(parse_node_t *expr, parse_node_t **dest);
parse_node_t *vyn_tree(parse_node_t **dest, int num);
parse_node_t *vyn_tree_number(parse_node_t *elt, int32_t n);
parse_node_t *vyn_tree_real(parse_node_t *elt, float f);
parse_node_t *vyn_tree_string(parse_node_t *elt, const char *text);
parse_node_t *vyn_tree_expr(parse_node_t *elt, parse_node_t *expr);
parse_node_t *vyn_tree_list(parse_node_t *elt, parse_node_t *list);
extern const char *const vyn_tree_name[37];

// Recursion bound of every tree walker. Sequences and the operand spines of
// operator chains are walked with explicit stacks; what still nests deeper
// than this (or uses more than the stack budget) is refused.
constexpr int MAX_TREE_DEPTH = 10000;
constexpr long MAX_TREE_STACK = 2L * 1024 * 1024;

struct tree_depth_t {
    int depth = 0;
    const char *stack_base = nullptr;
};

// Scoped entry of one recursion level; false when the tree is too deep.
class tree_depth_guard {
  public:
    explicit tree_depth_guard(tree_depth_t &t);
    ~tree_depth_guard() {
        if (--state_.depth == 0) state_.stack_base = nullptr;
    }
    tree_depth_guard(const tree_depth_guard &) = delete;
    tree_depth_guard &operator=(const tree_depth_guard &) = delete;
    explicit operator bool() const { return ok_; }

  private:
    tree_depth_t &state_;
    bool ok_;
};
