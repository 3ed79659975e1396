// The optimizer. A read of a local may become a move only when nothing can
// touch that local after it: every node that carries a local slot counts as
// a use, and where the walk cannot tell, no read is moved at all.
#include "compiler/optimizer.h"

#include <cstring>
#include <vector>

#include "base/xalloc.h"
#include "interpreter/bytecode.h"

parse_node_t **last_local_refs = nullptr;
int optimizer_num_locals = 0;
int optimizer_state = 0;

namespace {

tree_depth_t optimize_depth;

// Nothing recorded so far may become a move.
void forget_all() {
    for (int i = 0; i < optimizer_num_locals; i++)
        last_local_refs[i] = nullptr;
}

bool valid_slot(int slot) {
    return slot >= 0 && slot < optimizer_num_locals;
}

// Any use of a local other than a plain read at the top level.
void local_used(int slot) {
    if (valid_slot(slot))
        last_local_refs[slot] = nullptr;
    else
        forget_all();
}

void local_read(parse_node_t *read) {
    int slot = read->l.number;
    if (!valid_slot(slot))
        forget_all();
    else if (!(optimizer_state & (OPTIMIZER_IN_LOOP | OPTIMIZER_IN_BRANCH)))
        last_local_refs[slot] = read;
    else
        last_local_refs[slot] = nullptr;
}

// The local is overwritten: its last read may take the value with it.
void local_assigned(int slot) {
    if (optimizer_state == 0 && valid_slot(slot) && last_local_refs[slot]) {
        last_local_refs[slot]->v.number = F_TRANSFER_LOCAL;
        last_local_refs[slot] = nullptr;
    }
}


// Opcodes whose byte operand is known not to be a local slot.
bool non_slot_operand(int op) {
    switch (op) {
    case F_GLOBAL:
    case F_GLOBAL_LVALUE:
    case F_MEMBER:
    case F_MEMBER_LVALUE:
    case F_MAKE_REF:
    case F_KILL_REFS:
    case F_NEW_CLASS:
    case F_NEW_EMPTY_CLASS:
    case F_SSCANF:
    case F_PARSE_COMMAND:
    case F_EXPAND_VARARGS:
        return true;
    default:
        return false;
    }
}

void opcode_1(parse_node_t *n) {
    int op = n->v.number;
    if (op == F_LOCAL)
        local_read(n);
    else if (opcode_has_local_slot(op))
        local_used(n->l.number);
    else if (!non_slot_operand(op))
        forget_all(); // an operand we cannot classify
}

void walk(parse_node_t *n);

void walk_list(parse_node_t *list) {
    for (parse_node_t *e = list; e; e = e->r.expr)
        walk(e->v.expr);
}

// Walks with a state bit set for the duration.
void walk_under(int bit, parse_node_t *n) {
    int saved = optimizer_state;
    optimizer_state |= bit;
    walk(n);
    optimizer_state = saved;
}

// Binary operators, in evaluation order l then r; a chain such as
// a + b + c + ... is walked down its left operands without recursion.
void walk_binary_chain(parse_node_t *n) {
    std::vector<parse_node_t *> spine;
    while (n && (n->kind == NODE_BINARY_OP || n->kind == NODE_BINARY_OP_1)) {
        spine.push_back(n);
        n = n->l.expr;
    }
    walk(n);
    for (size_t i = spine.size(); i-- > 0;) {
        parse_node_t *s = spine[i];
        parse_node_t *target = s->r.expr;
        if (s->kind == NODE_BINARY_OP && s->v.number == F_ASSIGN && target &&
            target->kind == NODE_OPCODE_1 && target->v.number == F_LOCAL_LVALUE)
            local_assigned(target->l.number);
        walk(target);
    }
}

// Sequences in order, nested either way, without recursion.
void walk_sequence(parse_node_t *n) {
    std::vector<parse_node_t *> todo{n};
    while (!todo.empty()) {
        parse_node_t *s = todo.back();
        todo.pop_back();
        if (s && s->kind == NODE_TWO_VALUES) {
            todo.push_back(s->r.expr);
            todo.push_back(s->l.expr);
        } else {
            walk(s);
        }
    }
}

// Prefix chains such as - - x or a->b->c: only the innermost operand holds
// anything to walk apart from the assignment rule on the way out.
void walk_unary_chain(parse_node_t *n) {
    std::vector<parse_node_t *> spine;
    while (n && (n->kind == NODE_UNARY_OP || n->kind == NODE_UNARY_OP_1)) {
        spine.push_back(n);
        n = n->r.expr;
    }
    walk(n);
    for (size_t i = spine.size(); i-- > 0;) {
        parse_node_t *s = spine[i];
        if (s->kind != NODE_UNARY_OP_1) continue;
        int op = s->v.number;
        if (op == F_VOID_ASSIGN_LOCAL)
            local_assigned(s->l.number);
        else if (opcode_has_local_slot(op))
            local_used(s->l.number);
        else if (!non_slot_operand(op))
            forget_all();
    }
}

void walk(parse_node_t *n) {
    if (!n) return;
    tree_depth_guard guard(optimize_depth);
    if (!guard) {
        // Too deep to look at: whatever it holds, move nothing read before it.
        forget_all();
        return;
    }
    switch (n->kind) {
    case NODE_TWO_VALUES:
        walk_sequence(n);
        break;
    case NODE_OPCODE_1:
        opcode_1(n);
        break;
    case NODE_OPCODE_2:
        if (n->v.number == F_LOOP_COND_LOCAL) {
            local_used(n->l.number);
            local_used(n->r.number);
        } else if (n->v.number == F_LOOP_COND_NUMBER) {
            local_used(n->l.number);
        } else {
            forget_all();
        }
        break;
    case NODE_UNARY_OP:
    case NODE_UNARY_OP_1:
        walk_unary_chain(n);
        break;
    case NODE_BINARY_OP:
    case NODE_BINARY_OP_1:
        walk_binary_chain(n);
        break;
    case NODE_LAND_LOR:
    case NODE_BRANCH_LINK: {
        // Chains of && and || nest down their left operands.
        std::vector<parse_node_t *> spine;
        while (n && (n->kind == NODE_LAND_LOR || n->kind == NODE_BRANCH_LINK)) {
            spine.push_back(n);
            n = n->l.expr;
        }
        walk(n);
        for (size_t i = spine.size(); i-- > 0;)
            walk_under(OPTIMIZER_IN_CONDITIONAL, spine[i]->r.expr);
        break;
    }
    case NODE_CATCH:
        walk_under(OPTIMIZER_IN_CONDITIONAL, n->r.expr);
        break;
    case NODE_RETURN:
    case NODE_TIME_EXPRESSION:
        walk(n->r.expr);
        break;
    case NODE_TERNARY_OP:
    case NODE_TERNARY_OP_1:
        walk(n->l.expr);
        if (n->r.expr) {
            walk(n->r.expr->l.expr);
            walk(n->r.expr->r.expr);
        }
        break;
    case NODE_FOREACH:
        // The collection is evaluated first, then the variables are bound.
        walk(n->v.expr);
        walk(n->l.expr);
        walk(n->r.expr);
        break;
    case NODE_LVALUE_EFUN:
        walk(n->l.expr);
        for (parse_node_t *t = n->r.expr ? n->r.expr->r.expr : nullptr; t; t = t->r.expr)
            walk(t->l.expr);
        break;
    case NODE_CALL:
    case NODE_CALL_1:
    case NODE_CALL_2:
    case NODE_EFUN:
    case NODE_FUNCTION_CONSTRUCTOR: // the bound values; the body has its own frame
        walk_list(n->r.expr);
        break;
    case NODE_LOOP:
        walk_under(OPTIMIZER_IN_LOOP, n->v.expr);
        walk_under(OPTIMIZER_IN_LOOP, n->l.expr);
        walk_under(OPTIMIZER_IN_LOOP, n->r.expr);
        break;
    case NODE_IF: {
        walk(n->v.expr);
        int saved = optimizer_state;
        optimizer_state |= OPTIMIZER_IN_BRANCH;
        walk(n->l.expr);
        // An else-if chain nests down the else parts: all of it is a branch.
        parse_node_t *els = n->r.expr;
        while (els && els->kind == NODE_IF) {
            walk(els->v.expr);
            walk(els->l.expr);
            els = els->r.expr;
        }
        walk(els);
        optimizer_state = saved;
        break;
    }
    case NODE_SWITCH_RANGES:
    case NODE_SWITCH_STRINGS:
    case NODE_SWITCH_DIRECT:
    case NODE_SWITCH_NUMBERS:
        walk(n->l.expr);
        walk_under(OPTIMIZER_IN_BRANCH, n->r.expr);
        break;
    case NODE_OPCODE:
    case NODE_CONTROL_JUMP:
    case NODE_CASE_NUMBER:
    case NODE_CASE_STRING:
    case NODE_DEFAULT:
    case NODE_REAL:
    case NODE_NUMBER:
    case NODE_STRING:
    case NODE_ANON_FUNC: // its own frame: it cannot name these locals
        break;
    default:
        // NODE_PARAMETER and anything unexpected: be safe.
        forget_all();
        break;
    }
}

} // namespace

void optimizer_start_function(int num_locals) {
    optimizer_state = 0;
    optimizer_num_locals = num_locals > 0 ? num_locals : 0;
    if (optimizer_num_locals) {
        last_local_refs = static_cast<parse_node_t **>(
            xalloc(sizeof(parse_node_t *) * static_cast<size_t>(optimizer_num_locals)));
        forget_all();
    } else {
        last_local_refs = nullptr;
    }
}

parse_node_t *optimize(parse_node_t *node) {
    walk(node);
    return node;
}

void optimizer_end_function() {
    for (int i = 0; i < optimizer_num_locals; i++)
        if (last_local_refs[i]) last_local_refs[i]->v.number = F_TRANSFER_LOCAL;
    if (last_local_refs) xfree(last_local_refs);
    last_local_refs = nullptr;
    optimizer_num_locals = 0;
    optimizer_state = 0;
}
