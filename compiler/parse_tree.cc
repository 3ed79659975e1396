// Parse nodes: bulk allocation, the grammar's rewrites (integer folding,
// ranges, discarded values, fused loop tests) and the __TREE__ array form.
#include "compiler/parse_tree.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "compiler/compile_state.h"
#include "compiler/efun_table.h"
#include "base/errors.h"
#include "base/xalloc.h"
#include "interpreter/bytecode.h"
#include "interpreter/operator_support.h"

// Hands out parse nodes from fixed-size blocks and takes them back in bulk, so a node has no owner
// and stays valid until free_tree. The builders and rewrites work on those nodes, often reusing an
// operand or parent in place, which is why callers must go on with the returned pointer and not
// the one they passed in. Discarding a value runs from pop_value through insert_pop_value to
// pop_one and back again for the operands. The array form is built by vyn_tree, which makes empty
// slots, and vyn_tree_form, which fills them left to right and recurses into children.
parse_node_block_t *parse_block_list = nullptr;
parse_node_block_t *free_block_list = nullptr;
parse_node_t *next_node = nullptr;
parse_node_t *last_node = nullptr;

// ==== Allocation ====

parse_node_t *new_node_no_line() {
    // Both pointers are null at the start and after free_tree, so the first request also lands
    // here. A block from the free list is used before a new one is allocated.
    if (next_node == last_node) {
        parse_node_block_t *b = free_block_list;
        if (b)
            free_block_list = b->next;
        else
            b = static_cast<parse_node_block_t *>(xalloc(sizeof(parse_node_block_t)));
        b->next = parse_block_list;
        parse_block_list = b;
        next_node = b->nodes;
        last_node = b->nodes + NODES_PER_BLOCK;
    }
    parse_node_t *n = next_node++;
    // A recycled block still holds old nodes. Code such as add_list_element relies on a fresh
    // node's unset links being null, so the clearing cannot be dropped.
    std::memset(n, 0, sizeof *n);
    return n;
}

parse_node_t *new_node() {
    parse_node_t *n = new_node_no_line();
    n->line = current_line_base + current_line;
    return n;
}

// The line stays 0 here; make_node is the variant that stamps the current one. The operands arrive
// wrapped so that a number, a float or a node pointer can be passed in the same position, and type
// is narrowed to eight bits.
parse_node_t *make_node_no_line(int kind, int type, node_operand v, node_operand l,
                                node_operand r) {
    parse_node_t *n = new_node_no_line();
    n->kind = kind;
    n->type = static_cast<uint8_t>(type);
    n->v = v.value;
    n->l = l.value;
    n->r = r.value;
    return n;
}

parse_node_t *make_node(int kind, int type, node_operand v, node_operand l, node_operand r) {
    parse_node_t *n = make_node_no_line(kind, type, v, l, r);
    n->line = current_line_base + current_line;
    return n;
}

// Splices the blocks in use in front of the free list without returning memory to the allocator.
// Pointers to nodes must be dropped before this, since later allocations overwrite the same
// storage.
void free_tree() {
    if (parse_block_list) {
        parse_node_block_t *last = parse_block_list;
        while (last->next)
            last = last->next;
        last->next = free_block_list;
        free_block_list = parse_block_list;
        parse_block_list = nullptr;
    }
    // Equal pointers make the next allocation take a block; left as they were, it would go on
    // writing into a block that is now on the free list.
    next_node = last_node = nullptr;
}

// Frees the tree, then keeps at most keep blocks for reuse. link points at the pointer that leads
// to the first surplus block, so the cut needs no special case for the list head: with five blocks
// and keep 2 it ends on the second block's next, and three are freed. A keep of 0 or less frees
// them all.
void trim_tree_blocks(int keep) {
    free_tree();
    parse_node_block_t **link = &free_block_list;
    for (int i = 0; *link && i < keep; i++)
        link = &(*link)->next;
    while (parse_node_block_t *b = *link) {
        *link = b->next;
        xfree(b);
    }
}

void release_tree() {
    free_tree();
    while (free_block_list) {
        parse_node_block_t *b = free_block_list;
        free_block_list = b->next;
        xfree(b);
    }
}

// Zero is typed as mixed rather than int, so it passes checks that accept mixed, such as the
// source test in make_range_node. Folded results follow the same rule.
parse_node_t *make_number_node(int32_t n) {
    return make_node(NODE_NUMBER, n ? TYPE_INT : TYPE_MIXED, n);
}

// Appends in constant time by keeping bookkeeping in the first element: its kind is the length and
// its l points at the last element. After three calls the head has kind 3 and l on the third
// element, while r links them in order. Pass null to start a list, and keep the head, as the other
// elements do not carry these values.
parse_node_t *add_list_element(parse_node_t *list, parse_node_t *expr, int spread) {
    parse_node_t *elt = new_node_no_line();
    elt->v.expr = expr;
    elt->type = spread ? 1 : 0;
    if (!list) {
        elt->kind = 1;
        elt->l.expr = elt;
        return elt;
    }
    // The old tail must be linked before l moves on to the new one, or the rest of the list would
    // be cut off.
    list->l.expr->r.expr = elt;
    list->l.expr = elt;
    list->kind++;
    return list;
}

// ==== Recursion bound ====

tree_depth_guard::tree_depth_guard(tree_depth_t &t) : state_(t) {
    const char *frame = static_cast<const char *>(__builtin_frame_address(0));
    // The outermost guard records its frame address and nested ones measure the stack used since
    // then, taking the stack to grow downwards. Either too many levels or too many bytes makes the
    // guard fail; the depth is counted even in that case.
    if (state_.depth++ == 0) state_.stack_base = frame;
    long used = static_cast<long>(state_.stack_base - frame);
    ok_ = state_.depth <= MAX_TREE_DEPTH && used < MAX_TREE_STACK;
}

// ==== Folding ====

// The run-time operators' own arithmetic, so that folded and computed
// results can never differ.
fold_result fold_int_binary(int op, int32_t a, int32_t b, int32_t *result) {
    switch (op) {
    case F_ADD:
        *result = ops::add(a, b);
        break;
    case F_SUBTRACT:
        *result = ops::sub(a, b);
        break;
    case F_MULTIPLY:
        *result = ops::mul(a, b);
        break;
    case F_DIVIDE:
        // A zero divisor returns before *result is written, so callers must look at the return
        // code before using the value. The same holds for an opcode that cannot be folded.
        if (b == 0) return fold_result::division_by_zero;
        *result = ops::idiv(a, b);
        break;
    case F_MOD:
        if (b == 0) return fold_result::division_by_zero;
        *result = ops::imod(a, b);
        break;
    case F_AND:
        *result = a & b;
        break;
    case F_OR:
        *result = a | b;
        break;
    case F_XOR:
        *result = a ^ b;
        break;
    case F_LSH:
        *result = ops::lsh(a, b);
        break;
    case F_RSH:
        *result = ops::rsh(a, b);
        break;
    case F_EQ:
        *result = a == b;
        break;
    case F_NE:
        *result = a != b;
        break;
    case F_LT:
        *result = a < b;
        break;
    case F_LE:
        *result = a <= b;
        break;
    case F_GT:
        *result = a > b;
        break;
    case F_GE:
        *result = a >= b;
        break;
    default:
        return fold_result::not_foldable;
    }
    return fold_result::ok;
}

fold_result fold_int_unary(int op, int32_t a, int32_t *result) {
    switch (op) {
    case F_NEGATE:
        *result = ops::neg(a);
        break;
    case F_COMPL:
        *result = ~a;
        break;
    case F_NOT:
        *result = !a;
        break;
    default:
        return fold_result::not_foldable;
    }
    return fold_result::ok;
}

// ==== Builders ====

namespace {

// Modifier bits are masked off first, so a modified int still counts as int.
bool int_compatible(int type) {
    int t = type & TYPE_MOD_MASK;
    return t == TYPE_INT || t == TYPE_MIXED;
}

// The type's name without the trailing blank that get_type_name leaves.
void type_name_text(int type, char *buf, size_t size) {
    // One byte is held back from get_type_name so that the terminator fits even when the name
    // fills the buffer.
    char *end = get_type_name(buf, buf + size - 1, type);
    while (end > buf && end[-1] == ' ')
        end--;
    *end = '\0';
}

void bad_operand(const char *side, const char *name, int type) {
    char tname[128], msg[256];
    type_name_text(type, tname, sizeof tname);
    snprintf(msg, sizeof msg, "Bad %s argument to '%s' : \"%s\"", side, name, tname);
    yyerror(msg);
}

} // namespace

// Builds %, &, |, ^, << and >> nodes, folding two constants into the left node. Type errors are
// reported but do not stop the build, so the parser still gets a usable node.
parse_node_t *binary_int_op(parse_node_t *l, parse_node_t *r, int op, const char *name) {
    if (exact_types) {
        if (!int_compatible(l->type)) bad_operand("left", name, l->type);
        if (!int_compatible(r->type)) bad_operand("right", name, r->type);
    }
    if (l->kind == NODE_NUMBER && r->kind == NODE_NUMBER) {
        switch (op) {
        case F_MOD:
        case F_AND:
        case F_OR:
        case F_XOR:
        case F_LSH:
        case F_RSH:
            break;
        // Of the opcodes fold_int_binary knows, the six above are the ones accepted here. This
        // test is reached when both operands are constants.
        default:
            fatal("Unknown opcode in binary_int_op()\n");
        }
        int32_t value;
        if (fold_int_binary(op, l->v.number, r->v.number, &value) ==
            fold_result::division_by_zero) {
            // Among the six opcodes just F_MOD can divide, hence the wording. The left constant
            // stands in for the result so that parsing can go on.
            yyerror("Modulo by zero constant");
            return l;
        }
        // The left node becomes the result and the right one is simply left in its block: 6 & 3
        // turns the node holding 6 into one holding 2.
        l->v.number = value;
        l->type = value ? TYPE_INT : TYPE_MIXED;
        return l;
    }
    // Moves a lone constant to the right, so 4 | x becomes x | 4. This is limited to operators
    // whose operands may be swapped; with %, << or >> it would change the result. Two constants
    // never get here, as they were folded above.
    if (l->kind == NODE_NUMBER && (op == F_AND || op == F_OR || op == F_XOR)) {
        parse_node_t *t = l;
        l = r;
        r = t;
    }
    return make_node(NODE_BINARY_OP, TYPE_INT, op, l, r);
}

// With both bounds the result is a ternary node: l is the low bound and r an inner binary node
// that carries the opcode, the high bound and the value being sliced. Without high it is a single
// binary node that carries the opcode itself. Code that needs the opcode of a ternary range must
// therefore look in the inner node, as pop_one and vyn_tree_form do.
parse_node_t *make_range_node(int op, parse_node_t *expr, parse_node_t *low, parse_node_t *high) {
    parse_node_t *node = new_node();
    if (high) {
        parse_node_t *inner = make_node(NODE_BINARY_OP, 0, op, high, expr);
        node->kind = NODE_TERNARY_OP;
        node->l.expr = low;
        node->r.expr = inner;
    } else {
        node->kind = NODE_BINARY_OP;
        node->v.number = op;
        node->l.expr = low;
        node->r.expr = expr;
    }
    if (!exact_types) {
        node->type = TYPE_MIXED;
        return node;
    }
    int t = expr->type;
    // A slice has the type of what it is cut from, so a range of a string is a string. A source of
    // another type is reported and the node becomes mixed, which keeps later checks from building
    // on the wrong type.
    if (t == TYPE_MIXED || t == TYPE_STRING || t == TYPE_BUFFER || (t & TYPE_ARRAY_OF)) {
        node->type = expr->type;
    } else {
        char tname[128], msg[256];
        type_name_text(t, tname, sizeof tname);
        snprintf(msg, sizeof msg, "Bad type of argument used for range: %s", tname);
        yyerror(msg);
        node->type = TYPE_MIXED;
    }
    if (!int_compatible(low->type))
        type_error("Bad type of left index to range operator", low->type);
    if (high && !int_compatible(high->type))
        type_error("Bad type of right index to range operator", high->type);
    return node;
}

int is_boolean(parse_node_t *node) {
    if (!node) return 0;
    switch (node->kind) {
    case NODE_UNARY_OP:
        return node->v.number == F_NOT;
    case NODE_BINARY_OP:
        // Relies on the comparison opcodes being numbered together from F_EQ to F_GT. The
        // discarding code below tests the same span, so a renumbering affects both.
        return node->v.number >= F_EQ && node->v.number <= F_GT;
    case NODE_LAND_LOR:
    case NODE_BRANCH_LINK:
        return 1;
    default:
        return 0;
    }
}

// Fuses two common loop tests into single nodes by rewriting cond in place: local < local or local
// < constant, and local-- used as the test. Anything else, null included, comes back unchanged.
parse_node_t *optimize_loop_test(parse_node_t *cond) {
    if (!cond) return cond;
    if (cond->kind == NODE_BINARY_OP && cond->v.number == F_LT) {
        // The operands are fetched first because l and r are about to be overwritten with numbers
        // that share storage with these pointers.
        parse_node_t *a = cond->l.expr, *b = cond->r.expr;
        if (a && a->kind == NODE_OPCODE_1 && a->v.number == F_LOCAL && b) {
            if (b->kind == NODE_OPCODE_1 && b->v.number == F_LOCAL) {
                cond->kind = NODE_OPCODE_2;
                cond->v.number = F_LOOP_COND_LOCAL;
                // Both operands become slot numbers: for a test of slot 0 against slot 2, l is 0
                // and r is 2.
                cond->l.number = a->l.number;
                cond->r.number = b->l.number;
            } else if (b->kind == NODE_NUMBER) {
                cond->kind = NODE_OPCODE_2;
                cond->v.number = F_LOOP_COND_NUMBER;
                cond->l.number = a->l.number;
                // Here r is the limit itself and not a slot: slot 1 < 10 gives l 1 and r 10. The
                // optimizer accordingly treats just l as a use of a local for this opcode.
                cond->r.number = b->v.number;
            }
        }
    } else if (cond->kind == NODE_UNARY_OP && cond->v.number == F_POST_DEC) {
        parse_node_t *lv = cond->r.expr;
        if (lv && lv->kind == NODE_OPCODE_1 && lv->v.number == F_LOCAL_LVALUE) {
            cond->kind = NODE_OPCODE_1;
            cond->v.number = F_WHILE_DEC;
            cond->l.number = lv->l.number;
            // The new kind has no child, so the link to the old lvalue node is cleared.
            cond->r.expr = nullptr;
        }
    }
    return cond;
}

// ==== Discarded values ====

namespace {

// Shared by the nested calls of insert_pop_value, which re-enters itself through pop_one and
// pop_binary_chain.
tree_depth_t pop_depth;

parse_node_t *wrap_in_pop(parse_node_t *expr) {
    return make_node(NODE_UNARY_OP, 0, F_POP, {}, expr);
}

// A sequence of two statements, or the one that exists.
parse_node_t *join_two(parse_node_t *node, parse_node_t *a, parse_node_t *b) {
    // Null stands for a part with nothing left to run, so two missing parts give null. Otherwise
    // node is overwritten as the sequence, which means callers must have read its old operands
    // beforehand.
    if (!a) return b;
    if (!b) return a;
    node->kind = NODE_TWO_VALUES;
    node->v.number = 0;
    node->l.expr = a;
    node->r.expr = b;
    node->type = TYPE_VOID;
    return node;
}

// Tests spans of opcode numbers, from F_EQ to F_GT and from F_ADD to F_RSH, so an opcode placed
// inside either span is treated as free of effects of its own.
bool both_operands_kept(int op) {
    return (op >= F_EQ && op <= F_GT) || op == F_INDEX || op == F_RINDEX || op == F_NE_RANGE ||
           op == F_RE_RANGE || (op >= F_ADD && op <= F_RSH);
}

bool is_range_op(int op) {
    return op == F_NN_RANGE || op == F_RN_RANGE || op == F_RR_RANGE || op == F_NR_RANGE;
}

parse_node_t *pop_one(parse_node_t *expr);

// Binary operators whose both operands are kept for their effects; a chain
// such as a + b + c + ... is walked down its left operands without recursion.
parse_node_t *pop_binary_chain(parse_node_t *expr) {
    std::vector<parse_node_t *> spine;
    parse_node_t *n = expr;
    while (n && n->kind == NODE_BINARY_OP && both_operands_kept(n->v.number)) {
        spine.push_back(n);
        n = n->l.expr;
    }
    // Starts at the leftmost operand and works outwards, which keeps evaluation order. For f() + x
    // + g() with x a local, x vanishes, the inner node is dropped, and the outer node becomes the
    // sequence of the popped f() and g().
    parse_node_t *result = insert_pop_value(n);
    for (size_t i = spine.size(); i-- > 0;) {
        parse_node_t *s = spine[i];
        parse_node_t *right = insert_pop_value(s->r.expr);
        result = join_two(s, result, right);
    }
    return result;
}

// Expects a non-null node that is neither a sequence nor marked TYPE_NOVALUE; insert_pop_value
// deals with those first. Cases that find no cheaper form break out of the inner switch and get an
// explicit pop.
parse_node_t *pop_one(parse_node_t *expr) {
    switch (expr->kind) {
    case NODE_OPCODE_1:
    case NODE_UNARY_OP:
    case NODE_UNARY_OP_1:
    case NODE_BINARY_OP:
    case NODE_CALL:
        // The same opcode may sit in nodes of different kinds, so each case checks the kind before
        // it relies on the layout of the operands.
        switch (expr->v.number) {
        case F_AGGREGATE:
            if (expr->kind == NODE_CALL) return throw_away_call(expr);
            break;
        case F_AGGREGATE_ASSOC:
            if (expr->kind == NODE_CALL) return throw_away_mapping(expr);
            break;
        case F_MEMBER:
        case F_NOT:
        case F_NEGATE:
        case F_COMPL:
            // These operators do nothing besides computing a value, so the operator goes and its
            // operand is discarded in turn: - f() keeps the call.
            if (expr->kind == NODE_UNARY_OP || expr->kind == NODE_UNARY_OP_1)
                return insert_pop_value(expr->r.expr);
            break;
        case F_PRE_INC:
        case F_POST_INC:
            if (expr->kind == NODE_UNARY_OP) {
                // Before or after makes no difference once the value is unused, so both forms
                // become the one opcode that is typed void and needs no pop.
                expr->v.number = F_INC;
                expr->type = TYPE_VOID;
                return expr;
            }
            break;
        case F_PRE_DEC:
        case F_POST_DEC:
            if (expr->kind == NODE_UNARY_OP) {
                expr->v.number = F_DEC;
                expr->type = TYPE_VOID;
                return expr;
            }
            break;
        case F_LOCAL:
        case F_REF:
        case F_GLOBAL:
            // Reading a variable has no effect, so nothing remains.
            if (expr->kind == NODE_OPCODE_1) return nullptr;
            break;
        case F_ADD_EQ:
            if (expr->kind == NODE_BINARY_OP) {
                expr->v.number = F_VOID_ADD_EQ;
                expr->type = TYPE_VOID;
                return expr;
            }
            break;
        case F_ASSIGN:
            if (expr->kind == NODE_BINARY_OP) {
                parse_node_t *target = expr->r.expr;
                // Assignment to a local is packed into one node that holds the slot in l and the
                // value in r. For slot 3, l becomes 3 and the separate lvalue node drops out. The
                // optimizer recognizes this form and still treats it as an overwrite of the local.
                if (target && target->kind == NODE_OPCODE_1 && target->v.number == F_LOCAL_LVALUE) {
                    expr->kind = NODE_UNARY_OP_1;
                    expr->v.number = F_VOID_ASSIGN_LOCAL;
                    // The value must move to r before the slot is written, because l.number shares
                    // storage with l.expr.
                    expr->r.expr = expr->l.expr;
                    expr->l.number = target->l.number;
                } else {
                    expr->v.number = F_VOID_ASSIGN;
                }
                expr->type = TYPE_VOID;
                return expr;
            }
            break;
        default:
            if (expr->kind == NODE_BINARY_OP && both_operands_kept(expr->v.number))
                return pop_binary_chain(expr);
            break;
        }
        return wrap_in_pop(expr);
    case NODE_TERNARY_OP: {
        parse_node_t *inner = expr->r.expr;
        // Just the ternaries built for ranges can be taken apart, since their three operands are
        // evaluated unconditionally. Any other ternary is kept whole and its value popped.
        if (!inner || !is_range_op(inner->v.number)) return wrap_in_pop(expr);
        // Low bound, high bound, then source is the order in which the operands stood, and the
        // joined sequence preserves it. With s[f()..g()] on a local s, the two popped calls
        // remain.
        parse_node_t *a = insert_pop_value(expr->l.expr);
        parse_node_t *b = insert_pop_value(inner->l.expr);
        parse_node_t *c = insert_pop_value(inner->r.expr);
        // The outer and inner nodes become the sequence of what remains.
        return join_two(expr, join_two(inner, a, b), c);
    }
    case NODE_IF:
        // Each branch discards its own value, so none is left to pop after the if. When both
        // branches vanish, the condition is kept merely for its effects; when one remains, the
        // condition stays as the test.
        expr->l.expr = insert_pop_value(expr->l.expr);
        expr->r.expr = insert_pop_value(expr->r.expr);
        if (!expr->l.expr && !expr->r.expr) return insert_pop_value(expr->v.expr);
        expr->type = TYPE_VOID;
        return expr;
    case NODE_PARAMETER:
    case NODE_ANON_FUNC:
    case NODE_REAL:
    case NODE_NUMBER:
    case NODE_STRING:
    case NODE_FUNCTION_CONSTRUCTOR:
        return nullptr;
    case NODE_EFUN:
        // The flag is a bit in the same number as the opcode. Where it is set, the call is
        // returned without a pop and the bit is cleared, leaving the plain opcode.
        if (expr->v.number & EFUN_NOVALUE) {
            expr->v.number &= ~EFUN_NOVALUE;
            return expr;
        }
        return wrap_in_pop(expr);
    default:
        return wrap_in_pop(expr);
    }
}

} // namespace

// Rewrites expr so that it leaves no value, and returns what remains, or null when nothing has an
// effect. The tree may be changed in place, so the old pointer must not be used afterwards.
parse_node_t *insert_pop_value(parse_node_t *expr) {
    if (!expr) return nullptr;
    // No value is there to discard; a pop here would remove something else from the stack.
    if (expr->type == TYPE_NOVALUE) {
        expr->type = TYPE_VOID;
        return expr;
    }
    tree_depth_guard guard(pop_depth);
    if (!guard) return wrap_in_pop(expr); // popping the whole value is always correct
    if (expr->kind != NODE_TWO_VALUES) return pop_one(expr);
    // Sequences: only the last part's value is discarded; walk the right
    // spine without recursion.
    std::vector<parse_node_t *> spine;
    parse_node_t *n = expr;
    // Stops at a sequence marked TYPE_NOVALUE, which the call on n then handles by its first test.
    while (n && n->kind == NODE_TWO_VALUES && n->type != TYPE_NOVALUE) {
        spine.push_back(n);
        n = n->r.expr;
    }
    parse_node_t *result = insert_pop_value(n);
    for (size_t i = spine.size(); i-- > 0;) {
        parse_node_t *s = spine[i];
        // If the tail vanished, its sequence node is replaced by its left part, which is taken as
        // it stands. For (a, (b, 5)) the 5 goes, the inner node gives way to b, and the outer node
        // becomes (a, b).
        if (result) {
            s->r.expr = result;
            result = s;
        } else {
            result = s->l.expr;
        }
    }
    return result;
}

parse_node_t *pop_value(parse_node_t *expr) {
    if (!expr) return nullptr;
    // Must be worked out before the rewrite, which can change the kind and opcode of this very
    // node.
    bool comparison =
        expr->kind == NODE_BINARY_OP && expr->v.number >= F_EQ && expr->v.number <= F_GT;
    parse_node_t *result = insert_pop_value(expr);
    if (!result) {
        if (comparison)
            yywarn("Value of conditional expression is unused");
        else
            yywarn("Expression has no side effects, and the value is unused");
    }
    return result;
}

// ==== The __TREE__ array form ====

const char *const vyn_tree_name[37] = {
    "return",        "two values",    "opcode",
    "opcode_1",      "opcode_2",      "unary op",
    "unary op_1",    "binary op",     "binary op_1",
    "ternary op",    "ternary op_1",  "control jump",
    "loop",          "call",          "call_1",
    "call_2",        "&& ||",         "foreach",
    "lvalue_efun",   "switch_range",  "switch_string",
    "switch_direct", "switch_number", "case_number",
    "case_string",   "default",       "if",
    "branch link",   "parameter",     "parameter_lvalue",
    "efun",          "anon func",     "real",
    "number",        "string",        "function",
    "catch",
};

namespace {

tree_depth_t tree_form_depth;
// Limits the depth error to one report per outermost vyn_tree_form call, however many branches are
// cut off.
bool tree_form_too_deep;

// Fills one slot and returns the next, or null after the last. Callers chain these calls, so the
// number of fills must match the number of slots made.
parse_node_t *element(parse_node_t *elt, parse_node_t *value) {
    elt->v.expr = value;
    return elt->r.expr;
}

const char *instr_text(int op) {
    // The flag bit has to come off, as the name lookup takes a plain opcode.
    return query_instr_name(op & ~EFUN_NOVALUE);
}

// How many elements the form of a node of this kind has, the name included;
// 0 for the kinds that have no form.
int form_size(const parse_node_t *n) {
    // Each size must agree with what vyn_tree_form writes for that kind: a binary op has its name,
    // opcode, left and right, so 4. Too small a size would make element write through null, and
    // too large a one would leave slots without an expression.
    switch (n->kind) {
    case NODE_RETURN:
    case NODE_OPCODE:
    case NODE_CONTROL_JUMP:
    case NODE_PARAMETER:
    case NODE_PARAMETER_LVALUE:
    case NODE_REAL:
    case NODE_NUMBER:
    case NODE_STRING:
    case NODE_CATCH:
        return 2;
    case NODE_TWO_VALUES:
    case NODE_OPCODE_1:
    case NODE_UNARY_OP:
    case NODE_LVALUE_EFUN:
    case NODE_SWITCH_RANGES:
    case NODE_SWITCH_STRINGS:
    case NODE_SWITCH_DIRECT:
    case NODE_SWITCH_NUMBERS:
    case NODE_EFUN:
        return 3;
    case NODE_OPCODE_2:
    case NODE_UNARY_OP_1:
    case NODE_BINARY_OP:
    case NODE_LAND_LOR:
    case NODE_BRANCH_LINK:
    case NODE_TERNARY_OP:
    case NODE_CALL:
    case NODE_CALL_1:
    case NODE_CALL_2:
    case NODE_FOREACH:
    case NODE_IF:
    case NODE_FUNCTION_CONSTRUCTOR:
        return 4;
    case NODE_BINARY_OP_1:
    case NODE_TERNARY_OP_1:
    case NODE_LOOP:
        return 5;
    case NODE_CASE_NUMBER:
    case NODE_CASE_STRING:
    case NODE_DEFAULT:
        return 1;
    default:
        return 0;
    }
}

} // namespace

parse_node_t *vyn_tree(parse_node_t **dest, int num) {
    parse_node_t *list = nullptr;
    for (int i = 0; i < num; i++)
        list = add_list_element(list, nullptr, 0);
    *dest = make_node_no_line(NODE_CALL, TYPE_ARRAY_OF | TYPE_MIXED, F_AGGREGATE, num, list);
    // Returns the first slot to fill, or null when num is 0, while *dest receives the aggregate
    // call that owns the list.
    return list;
}

parse_node_t *vyn_tree_number(parse_node_t *elt, int32_t n) {
    return element(elt, make_node_no_line(NODE_NUMBER, n ? TYPE_INT : TYPE_MIXED, n));
}

parse_node_t *vyn_tree_real(parse_node_t *elt, float f) {
    return element(elt, make_node_no_line(NODE_REAL, TYPE_FLOAT, f));
}

parse_node_t *vyn_tree_string(parse_node_t *elt, const char *text) {
    return element(elt, make_node_no_line(NODE_STRING, TYPE_STRING, store_prog_string(text)));
}

// Builds the child's complete form first and then puts it in the slot; this is where the recursion
// through vyn_tree_form happens.
parse_node_t *vyn_tree_expr(parse_node_t *elt, parse_node_t *expr) {
    parse_node_t *form;
    vyn_tree_form(expr, &form);
    return element(elt, form);
}

parse_node_t *vyn_tree_list(parse_node_t *elt, parse_node_t *list) {
    // The array needs its slots before any can be filled, so the list is walked once to count and
    // once to convert. An empty list gives an empty array.
    int count = 0;
    for (parse_node_t *n = list; n; n = n->r.expr)
        count++;
    parse_node_t *arr;
    parse_node_t *slot = vyn_tree(&arr, count);
    for (parse_node_t *n = list; n; n = n->r.expr)
        slot = vyn_tree_expr(slot, n->v.expr);
    return element(elt, arr);
}

// The forms of the lvalue targets of sscanf and parse_command: a separate
// head whose r is the first element, each element's lvalue in l.
static parse_node_t *vyn_tree_targets(parse_node_t *elt, parse_node_t *head) {
    int count = 0;
    for (parse_node_t *n = head ? head->r.expr : nullptr; n; n = n->r.expr)
        count++;
    parse_node_t *arr;
    parse_node_t *slot = vyn_tree(&arr, count);
    for (parse_node_t *n = head ? head->r.expr : nullptr; n; n = n->r.expr)
        slot = vyn_tree_expr(slot, n->l.expr);
    return element(elt, arr);
}

void vyn_tree_form(parse_node_t *expr, parse_node_t **dest) {
    // An absent child still takes up its slot, as the number 0, so positions in the form stay
    // fixed. make_number_node stamps the current line, which is reset to match the other form
    // nodes.
    if (!expr) {
        *dest = make_number_node(0);
        (*dest)->line = 0;
        return;
    }
    tree_depth_guard guard(tree_form_depth);
    if (!guard) {
        if (!tree_form_too_deep) {
            tree_form_too_deep = true;
            yyerror("Expression too deep");
        }
        *dest = make_number_node(0);
        (*dest)->line = 0;
        return;
    }
    // A depth of 1 means the outermost call, so the next tree can report the error anew.
    if (tree_form_depth.depth == 1) tree_form_too_deep = false;

    int size = form_size(expr);
    if (!size) {
        vyn_tree_string(vyn_tree(dest, 1), "!GARBAGE!");
        return;
    }
    parse_node_t *e = vyn_tree(dest, size);
    // The kind is used directly as the index, so the name table must follow the numbering of the
    // node kinds.
    e = vyn_tree_string(e, vyn_tree_name[expr->kind]);
    switch (expr->kind) {
    case NODE_RETURN:
    case NODE_CATCH:
        vyn_tree_expr(e, expr->r.expr);
        break;
    case NODE_TWO_VALUES:
    case NODE_SWITCH_RANGES:
    case NODE_SWITCH_STRINGS:
    case NODE_SWITCH_DIRECT:
    case NODE_SWITCH_NUMBERS:
        e = vyn_tree_expr(e, expr->l.expr);
        vyn_tree_expr(e, expr->r.expr);
        break;
    case NODE_OPCODE:
        vyn_tree_string(e, instr_text(expr->v.number));
        break;
    case NODE_OPCODE_1:
        e = vyn_tree_string(e, instr_text(expr->v.number));
        vyn_tree_number(e, expr->l.number);
        break;
    case NODE_OPCODE_2:
        e = vyn_tree_string(e, instr_text(expr->v.number));
        e = vyn_tree_number(e, expr->l.number);
        vyn_tree_number(e, expr->r.number);
        break;
    case NODE_UNARY_OP:
        e = vyn_tree_string(e, instr_text(expr->v.number));
        vyn_tree_expr(e, expr->r.expr);
        break;
    case NODE_UNARY_OP_1:
        e = vyn_tree_string(e, instr_text(expr->v.number));
        e = vyn_tree_number(e, expr->l.number);
        vyn_tree_expr(e, expr->r.expr);
        break;
    case NODE_BINARY_OP:
    case NODE_LAND_LOR:
    case NODE_BRANCH_LINK:
        e = vyn_tree_string(e, instr_text(expr->v.number));
        e = vyn_tree_expr(e, expr->l.expr);
        vyn_tree_expr(e, expr->r.expr);
        break;
    case NODE_BINARY_OP_1:
        e = vyn_tree_string(e, instr_text(expr->v.number));
        e = vyn_tree_number(e, expr->type);
        e = vyn_tree_expr(e, expr->l.expr);
        vyn_tree_expr(e, expr->r.expr);
        break;
    case NODE_TERNARY_OP:
    case NODE_TERNARY_OP_1:
        // The opcode is taken from the node in r, where make_range_node puts it; that node also
        // appears below as a form of its own.
        e = vyn_tree_string(e, instr_text(expr->r.expr ? expr->r.expr->v.number : 0));
        if (expr->kind == NODE_TERNARY_OP_1) e = vyn_tree_number(e, expr->type);
        e = vyn_tree_expr(e, expr->l.expr);
        vyn_tree_expr(e, expr->r.expr);
        break;
    case NODE_CONTROL_JUMP:
    case NODE_PARAMETER:
    case NODE_PARAMETER_LVALUE:
    case NODE_NUMBER:
    case NODE_STRING:
        vyn_tree_number(e, string_node_index(expr));
        break;
    case NODE_LOOP:
        e = vyn_tree_number(e, expr->type);
        e = vyn_tree_expr(e, expr->v.expr);
        e = vyn_tree_expr(e, expr->r.expr);
        vyn_tree_expr(e, expr->l.expr);
        break;
    case NODE_CALL:
    case NODE_CALL_1:
    case NODE_CALL_2:
        e = vyn_tree_string(e, instr_text(expr->v.number));
        e = vyn_tree_list(e, expr->r.expr);
        vyn_tree_number(e, expr->l.number);
        break;
    case NODE_FOREACH:
    case NODE_IF:
        // The v operand comes last, so for an if the order is then part, else part, condition.
        e = vyn_tree_expr(e, expr->l.expr);
        e = vyn_tree_expr(e, expr->r.expr);
        vyn_tree_expr(e, expr->v.expr);
        break;
    case NODE_LVALUE_EFUN:
        e = vyn_tree_expr(e, expr->l.expr);
        vyn_tree_targets(e, expr->r.expr);
        break;
    case NODE_EFUN:
        e = vyn_tree_string(e, instr_text(expr->v.number));
        vyn_tree_list(e, expr->r.expr);
        break;
    case NODE_FUNCTION_CONSTRUCTOR:
        // v is kind | index << 8, not an opcode: show both numbers.
        e = vyn_tree_number(e, expr->v.number & 0xff);
        // The shift is done unsigned so that a set top bit is not smeared into the index. For
        // 0x502 the two numbers are 2 and 5.
        e = vyn_tree_number(e, static_cast<int32_t>(static_cast<uint32_t>(expr->v.number) >> 8));
        vyn_tree_list(e, expr->r.expr);
        break;
    case NODE_REAL:
        vyn_tree_real(e, expr->v.real);
        break;
    default: // the name alone
        break;
    }
}
