// Grammar actions of statements: expression statements, jumps, if, loops,
// foreach targets, switches and their case labels, return, and the folding
// of constant case expressions.
#include <climits>

#include "compiler/compile.h"
#include "compiler/grammar_state.h"
#include "compiler/ident_table.h"
#include "compiler/parse_tree.h"
#include "compiler/symbols.h"
#include "compiler/types.h"
#include "interpreter/bytecode.h"

// ==== Simple statements ====

parse_node_t *expression_statement(parse_node_t *expr) {
    // make_seq returns its other side when one is null, so the statement still yields its
    // F_BREAK_POINT opcode if popping the value leaves no node.
    return make_seq(pop_value(expr), make_opcode_node(F_BREAK_POINT));
}

parse_node_t *break_statement() {
    // Tested before the loop and switch bits, so the break is refused even when one of those is
    // set as well. switch_open drops CTX_GUARDED, so a switch written inside the guarded block can
    // still be left with break.
    if (context & CTX_GUARDED) {
        yyerror("Cannot break out of catch { } or time_expression { }");
        return nullptr;
    }
    // Inside a switch within a loop both bits are set, because switch_open keeps CTX_LOOP. The
    // switch has to be asked first, or break would leave the loop.
    if (context & CTX_SWITCH) return make_jump(CJ_BREAK_SWITCH);
    if (context & CTX_LOOP) {
        parse_node_t *jump = make_jump(CJ_BREAK);
        // F_EXIT_FOREACH has to precede the jump; placed after it, it would not be reached.
        if (context & CTX_FOREACH) return make_seq(make_opcode_node(F_EXIT_FOREACH), jump);
        return jump;
    }
    yyerror("break statement outside loop");
    return nullptr;
}

parse_node_t *continue_statement() {
    // CTX_SWITCH plays no part here: switch_open keeps CTX_LOOP, so continue inside a switch still
    // belongs to the enclosing loop.
    if (context & CTX_GUARDED)
        yyerror("Cannot continue out of catch { } or time_expression { }");
    else if (!(context & CTX_LOOP))
        yyerror("continue statement outside loop");
    // Built after an error too, so the caller gets a node here, whereas break_statement returns
    // null when it reports one.
    return make_jump(CJ_CONTINUE);
}

parse_node_t *if_statement(parse_node_t *cond, parse_node_t *then_part, parse_node_t *else_part) {
    // if (x != 0) is if (x).
    if (cond->kind == NODE_BINARY_OP && cond->v.number == F_NE) {
        // Either side may hold the zero: both "x != 0" and "0 != x" leave x as the condition. Just
        // the outermost comparison is dropped.
        if (is_number(cond->l.expr, 0))
            cond = cond->r.expr;
        else if (is_number(cond->r.expr, 0))
            cond = cond->l.expr;
    }
    if (!then_part) {
        // With both branches empty, just the condition is kept, for its side effects, and its
        // value is popped.
        if (!else_part) return insert_pop_value(cond);
        // An empty then part with an else is turned round: "if (x) ; else f();" becomes "if (!x)
        // f();", so a NODE_IF built here has a non-null then part.
        cond = make_unary(F_NOT, cond, TYPE_INT);
        then_part = else_part;
        else_part = nullptr;
    }
    return make_node(NODE_IF, 0, cond, then_part, else_part);
}

// ==== Loops ====

parse_node_t *loop_node(int loop_type, parse_node_t *body, parse_node_t *incr, parse_node_t *cond) {
    // A foreach hands its condition on untouched, and a loop without a condition keeps null; other
    // conditions go through optimize_loop_test.
    parse_node_t *test = loop_type == LOOP_FOREACH || !cond ? cond : optimize_loop_test(cond);
    return make_node(NODE_LOOP, loop_type, body, incr, test);
}

parse_node_t *for_increment(parse_node_t *incr) {
    // Popping comes first because the test below looks for F_INC, the form whose value is not
    // wanted. The result may be null, hence the check.
    incr = pop_value(incr);
    // i++ (and ++i) of a local becomes one F_LOOP_INCR.
    if (incr && incr->kind == NODE_UNARY_OP && incr->v.number == F_INC) {
        parse_node_t *target = incr->r.expr;
        // The local's slot number moves from the lvalue node into the new opcode; an increment of
        // any other target is returned as popped.
        if (target && target->kind == NODE_OPCODE_1 && target->v.number == F_LOCAL_LVALUE)
            return make_opcode_1(F_LOOP_INCR, target->l.number, TYPE_MIXED);
    }
    return incr;
}

parse_node_t *foreach_target_name(ident_hash_elem_t *ihe) {
    // Locals are asked before globals, so a local hides a global of the same name. A number of -1
    // means the name has no such definition.
    if (ihe->dn.local_num != -1) {
        int slot = ihe->dn.local_num;
        // Being a foreach target counts as a use of the local, so its unused mark goes.
        type_of_locals_ptr[slot] &= static_cast<uint16_t>(~LOCAL_UNUSED);
        return make_opcode_1(F_LOCAL_LVALUE, slot, local_slot_type(slot) & TYPE_MOD_MASK);
    }
    if (ihe->dn.global_num != -1) {
        int index = ihe->dn.global_num;
        int type = area_items<variable_t>(AREA_ALL_VARIABLES)[index].type & TYPE_MOD_MASK;
        return make_opcode_1(F_GLOBAL_LVALUE, index, type);
    }
    return foreach_target_undefined(ihe->name);
}

parse_node_t *foreach_target_undefined(const char *name) {
    compile_msg().add("'").add(name).add("' is not a local or a global variable.").error();
    return make_opcode_1(F_GLOBAL_LVALUE, 0, TYPE_MIXED);
}

parse_node_t *foreach_target_local(int slot) {
    int type = local_slot_type(slot);
    // LOCAL_REF must be read before the mask below takes the marks off. F_REF_LVALUE is how
    // foreach_node and foreach_collection later recognise a loop by reference.
    int op = (type & LOCAL_REF) ? F_REF_LVALUE : F_LOCAL_LVALUE;
    return make_opcode_1(op, slot, type & TYPE_MOD_MASK);
}

parse_node_t *foreach_node(parse_node_t *first, parse_node_t *second) {
    // With two targets the first is the mapping key, and that one must be a plain variable. The
    // node is built even so, and parsing goes on.
    if (second && first->kind == NODE_OPCODE_1 && first->v.number == F_REF_LVALUE)
        yyerror("Mapping key may not be a reference in foreach()");
    // The v operand stays empty until foreach_collection puts the collection there.
    return make_node(NODE_FOREACH, 0, {}, first, second);
}

// A loop by reference over a variable works on the variable itself, so that
// assigning a character of a string changes the variable's string: the
// collection is pushed as the variable's lvalue (F_FOREACH copies the value
// after making a string private). Other collections are values.
void foreach_collection(parse_node_t *foreach, parse_node_t *collection) {
    foreach->v.expr = collection;
    parse_node_t *var = foreach->l.expr;
    // This holds for the form with one target; with a key and a value the collection is left as a
    // value even if the second target is a reference.
    bool by_ref = !foreach->r.expr && var->kind == NODE_OPCODE_1 && var->v.number == F_REF_LVALUE;
    // The kind has to be checked before v.number is read as an opcode, since other kinds of node
    // use v differently.
    if (!by_ref || collection->kind != NODE_OPCODE_1) return;
    switch (collection->v.number) {
    case F_LOCAL:
        // Just the opcode changes and the operand stays: a collection read as F_LOCAL of slot 2
        // becomes F_LOCAL_LVALUE of slot 2.
        collection->v.number = F_LOCAL_LVALUE;
        break;
    case F_GLOBAL:
        collection->v.number = F_GLOBAL_LVALUE;
        break;
    case F_REF:
        collection->v.number = F_REF_LVALUE;
        break;
    default:
        break;
    }
}

// ==== Switches ====
//
// The switch node is made when the body opens: it keeps the enclosing
// context in l and the first case label of this switch in r until the
// closing brace fills in its operands.

parse_node_t *switch_open() {
    // The current count of AREA_CASES is where this switch's labels begin. If an enclosing switch
    // has recorded 3 labels so far, the inner one starts at 3 and leaves those alone.
    parse_node_t *sw = make_node(NODE_SWITCH_NUMBERS, 0, {}, context,
                                 static_cast<int32_t>(area_count<parse_node_t *>(AREA_CASES)));
    // Only CTX_LOOP survives, for continue. Clearing the label, range and default bits lets this
    // switch judge its own labels, and without CTX_FOREACH or CTX_GUARDED a break here simply
    // leaves the switch.
    context = (context & CTX_LOOP) | CTX_SWITCH;
    return sw;
}

parse_node_t *switch_close(parse_node_t *sw, parse_node_t *value, parse_node_t *body) {
    // Both numbers must be taken out before the operands are filled in below, because l and r are
    // reused for the value and the body.
    int start = sw->r.number;
    int saved = sw->l.number;
    // String labels decide first; the range bit counts only when none was seen.
    if (context & CTX_STRING_LABELS)
        sw->kind = NODE_SWITCH_STRINGS;
    else if (context & CTX_RANGES)
        sw->kind = NODE_SWITCH_RANGES;
    else
        sw->kind = NODE_SWITCH_NUMBERS;
    sw->l.expr = value;
    sw->r.expr = body;
    sw->v.expr = nullptr;
    prepare_cases(sw, start);
    // The whole saved value returns, including the enclosing switch's label and default bits, so
    // its checks carry on where they stopped.
    context = saved;
    return sw;
}

parse_node_t *case_number(int32_t key) {
    // Zero sets no bit and may stand beside either kind of label: "case 0:" with "case "a":"
    // passes, while "case 1:" with "case "a":" is an error.
    if (key != 0) {
        if (context & CTX_STRING_LABELS) yyerror("Mixed case label list not allowed");
        context |= CTX_NUMBER_LABELS;
    }
    // The key sits in r, where case_range compares it; v is left for case_label or case_range to
    // set.
    return make_node(NODE_CASE_NUMBER, key ? TYPE_INT : TYPE_MIXED, {}, {}, key);
}

parse_node_t *case_string(char *text) {
    int index = store_prog_string(text);
    // This mirrors the check in case_number, so a mixture is caught whichever kind comes first.
    if (context & CTX_NUMBER_LABELS) yyerror("Mixed case label list not allowed");
    context |= CTX_STRING_LABELS;
    return make_node(NODE_CASE_STRING, TYPE_STRING, {}, {}, index);
}

namespace {

// Labels are appended in the order they are parsed; the start index taken by switch_open depends
// on that.
void append_case(parse_node_t *label) {
    auto *slot = reinterpret_cast<parse_node_t **>(
        allocate_in_mem_block(AREA_CASES, sizeof(parse_node_t *)));
    *slot = label;
}

} // namespace

parse_node_t *case_label(parse_node_t *key) {
    // A null v marks a single label; in a range, v of the low bound points to the high bound.
    key->v.expr = nullptr;
    append_case(key);
    return key;
}

// A range whose low bound is above its high bound matches nothing: it
// records no label, and the code after it is reached only by falling in.
parse_node_t *case_range(parse_node_t *low, parse_node_t *high) {
    if (low->kind != NODE_CASE_NUMBER || high->kind != NODE_CASE_NUMBER) {
        yyerror("String case labels not allowed as range bounds");
        return nullptr;
    }
    // "case 5..3" returns before CTX_RANGES is set or a label is stored. Equal bounds pass, so
    // "case 3..3" is a range of one value.
    if (low->r.number > high->r.number) return nullptr;
    context |= CTX_RANGES;
    high->v.expr = nullptr;
    low->v.expr = high;
    // A range takes one entry in AREA_CASES, its low bound; the high bound is reached through v.
    append_case(low);
    return low;
}

parse_node_t *default_label() {
    if (context & CTX_DEFAULT_SEEN) {
        yyerror("Duplicate default");
        return nullptr;
    }
    parse_node_t *n = make_node(NODE_DEFAULT, 0);
    // The default shares AREA_CASES with the case labels and is told apart by its node kind.
    append_case(n);
    context |= CTX_DEFAULT_SEEN;
    return n;
}

// ==== return ====

parse_node_t *return_statement(parse_node_t *value) {
    if (!value) {
        // An exact_types of 0 turns the checks off. The mask strips modifiers before the
        // comparison with void and mixed.
        int base = exact_types & TYPE_MOD_MASK;
        if (exact_types && base != TYPE_VOID && base != TYPE_MIXED)
            yywarn("Non-void functions must return a value.");
        return make_return(nullptr);
    }
    if (exact_types && !compatible_types(value->type, exact_types)) {
        compile_msg()
            .add("Type of returned value doesn't match function return type ")
            .add_two_types(value->type, exact_types)
            .error();
    }
    // "return 0" shares the node of a return without a value. This comes after the type check, so
    // a 0 is still held against the declared type.
    if (is_number(value, 0)) return make_return(nullptr);
    return make_return(value);
}

// ==== Constant case expressions ====
//
// Folded on 32-bit signed numbers with wrap-around; INT_MIN / -1 is INT_MIN
// and INT_MIN % -1 is 0, as at run time, so folding never traps.

int32_t fold_case_binary(int op, int32_t a, int32_t b) {
    // Unsigned arithmetic gives the wrap-around, since signed overflow is undefined in C++:
    // 2147483647 + 1 folds to -2147483648.
    uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (op) {
    case F_OR:
        return static_cast<int32_t>(ua | ub);
    case F_XOR:
        return static_cast<int32_t>(ua ^ ub);
    case F_AND:
        return static_cast<int32_t>(ua & ub);
    case F_EQ:
        return a == b;
    case F_NE:
        return a != b;
    case F_LT:
        return a < b;
    case F_LE:
        return a <= b;
    case F_GT:
        return a > b;
    case F_GE:
        return a >= b;
    case F_LSH:
        // Only the low five bits of the count are used, so a shift by 33 shifts by 1; a count of
        // 32 or more would be undefined.
        return static_cast<int32_t>(ua << (ub & 31));
    case F_RSH:
        // Shifting the signed value keeps the sign: -8 >> 1 is -4.
        return a >> (ub & 31);
    case F_ADD:
        return static_cast<int32_t>(ua + ub);
    case F_SUBTRACT:
        return static_cast<int32_t>(ua - ub);
    case F_MULTIPLY:
        return static_cast<int32_t>(ua * ub);
    case F_MOD:
        // After the error the left operand serves as the result, so parsing goes on without a
        // division by zero.
        if (b == 0) {
            yyerror("Modulo by zero");
            return a;
        }
        return b == -1 ? 0 : a % b;
    case F_DIVIDE:
        if (b == 0) {
            yyerror("Division by zero");
            return a;
        }
        // Negating in unsigned arithmetic covers INT_MIN, which maps to itself. Other quotients
        // truncate towards zero: -7 / 2 is -3.
        return b == -1 ? static_cast<int32_t>(0u - ua) : a / b;
    default:
        return a;
    }
}

int32_t fold_case_unary(int op, int32_t a) {
    switch (op) {
    case F_NEGATE:
        // As in the division above, INT_MIN negates to itself.
        return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
    case F_NOT:
        return !a;
    case F_COMPL:
        return static_cast<int32_t>(~static_cast<uint32_t>(a));
    default:
        return a;
    }
}
