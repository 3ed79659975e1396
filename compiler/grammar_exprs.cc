// Grammar actions of expressions: operators with their type rules and
// constant folding, assignments and lvalues, variables, members, indexing
// and ranges, literals, catch, time_expression, __TREE__, sscanf and
// parse_command.
#include <cstring>
#include <string>
#include <utility>

#include "compiler/compile.h"
#include "compiler/grammar_state.h"
#include "compiler/ident_table.h"
#include "compiler/lex.h"
#include "compiler/parse_tree.h"
#include "compiler/symbols.h"
#include "compiler/types.h"
#include "interpreter/bytecode.h"
#include "values/funptr.h"
#include "values/stralloc.h"

namespace {

bool is_int_or_float(int t) {
    return t == TYPE_INT || t == TYPE_FLOAT;
}
bool int_like(int t) {
    return t == TYPE_INT || t == TYPE_FLOAT || t == TYPE_MIXED;
}
bool is_array(int t) {
    return (t & TYPE_ARRAY_OF) != 0;
}
// Strings are left out: add_node folds them separately.
bool is_numeric_constant(parse_node_t *n) {
    return n->kind == NODE_NUMBER || n->kind == NODE_REAL;
}
// Accepts only the two numeric constant kinds; anything that is not a real is read as an integer.
float constant_as_float(parse_node_t *n) {
    return n->kind == NODE_REAL ? n->v.real : static_cast<float>(n->v.number);
}
bool is_zero_constant(parse_node_t *n) {
    return n->kind == NODE_REAL ? n->v.real == 0.0f : n->v.number == 0;
}

// The instruction of an operator node (a ternary keeps it in its inner node).
int instruction(parse_node_t *n) {
    // Callers go through this pair of helpers instead of reading v.number, so they need not know
    // whether a node has three operands.
    if (n->kind == NODE_TERNARY_OP || n->kind == NODE_TERNARY_OP_1) return n->r.expr->v.number;
    return n->v.number;
}
void set_instruction(parse_node_t *n, int op) {
    if (n->kind == NODE_TERNARY_OP || n->kind == NODE_TERNARY_OP_1)
        n->r.expr->v.number = op;
    else
        n->v.number = op;
}
// make_lvalue asks this before it reads an instruction, because in other node kinds v need not
// hold one.
bool is_operator_kind(parse_node_t *n) {
    return n->kind == NODE_OPCODE_1 || n->kind == NODE_UNARY_OP_1 || n->kind == NODE_BINARY_OP ||
           n->kind == NODE_TERNARY_OP;
}
// The lvalue form of a variable or member read, or 0.
int variable_lvalue_op(int op) {
    // Zero doubles as "not a variable", which lets callers test and use the result in one
    // condition.
    switch (op) {
    case F_LOCAL:
        return F_LOCAL_LVALUE;
    case F_REF:
        return F_REF_LVALUE;
    case F_GLOBAL:
        return F_GLOBAL_LVALUE;
    case F_MEMBER:
        return F_MEMBER_LVALUE;
    default:
        return 0;
    }
}
bool is_range_op(int op) {
    switch (op) {
    case F_NN_RANGE:
    case F_RN_RANGE:
    case F_RR_RANGE:
    case F_NR_RANGE:
    case F_NE_RANGE:
    case F_RE_RANGE:
        return true;
    default:
        return false;
    }
}
bool is_range_lvalue_op(int op) {
    return op == F_NN_RANGE_LVALUE || op == F_RN_RANGE_LVALUE || op == F_RR_RANGE_LVALUE ||
           op == F_NR_RANGE_LVALUE;
}
bool is_assign_op(int op) {
    // Relies on the assignment instructions being numbered consecutively from F_ADD_EQ to
    // F_ASSIGN.
    return (op >= F_ADD_EQ && op <= F_ASSIGN);
}
bool is_range_lvalue(parse_node_t *n) {
    // The kind is tested before the instruction is read, and null is accepted.
    return n && (n->kind == NODE_TERNARY_OP || n->kind == NODE_BINARY_OP) &&
           is_range_lvalue_op(instruction(n));
}

parse_node_t *fold_numbers(int op, parse_node_t *l, parse_node_t *r) {
    // One real operand is enough to make the whole operation a float one: 1 + 2.5 folds to 3.5.
    // Any operation other than the three named is taken as division, so the caller must have ruled
    // out a zero divisor.
    if (l->kind == NODE_REAL || r->kind == NODE_REAL) {
        float a = constant_as_float(l), b = constant_as_float(r);
        float v = op == F_ADD ? a + b : op == F_SUBTRACT ? a - b : op == F_MULTIPLY ? a * b : a / b;
        return make_real_node(v);
    }
    // Integer sums, differences and products are computed unsigned because signed overflow is
    // undefined in C++. They wrap instead: 2147483647 + 1 folds to -2147483648.
    uint32_t a = static_cast<uint32_t>(l->v.number), b = static_cast<uint32_t>(r->v.number);
    switch (op) {
    case F_ADD:
        return make_number_node(static_cast<int32_t>(a + b));
    case F_SUBTRACT:
        return make_number_node(static_cast<int32_t>(a - b));
    case F_MULTIPLY:
        return make_number_node(static_cast<int32_t>(a * b));
    default: {
        int32_t x = l->v.number, y = r->v.number;
        // INT_MIN / -1 wraps to INT_MIN, as the run-time operator gives.
        return make_number_node(y == -1 ? static_cast<int32_t>(0u - a) : x / y);
    }
    }
}

void type_clash(const char *prefix, int a, int b, const char *suffix = ".") {
    compile_msg().add(prefix).add_two_types(a, b).add(suffix).error();
}

} // namespace

// ==== Sequences and logic ====

parse_node_t *comma_node(parse_node_t *l, parse_node_t *r) {
    // The left operand is evaluated for its effects only, so its value is popped before the right
    // one is computed.
    return make_seq(insert_pop_value(l), r);
}

parse_node_t *land_lor_node(int op, parse_node_t *l, parse_node_t *r) {
    // The result may be either operand, so a precise type is kept only when both have the same
    // one.
    int type = exact_types && l->type == r->type ? l->type : TYPE_MIXED;
    // A chain of the same operator shares one exit.
    if (l->kind == NODE_LAND_LOR && l->v.number == op) l->kind = NODE_BRANCH_LINK;
    return make_node(NODE_LAND_LOR, type, op, l, r);
}

// Mismatched branches draw only a warning, and the result is then mixed.
parse_node_t *conditional_node(parse_node_t *cond, parse_node_t *a, parse_node_t *b) {
    int type = TYPE_MIXED;
    if (exact_types) {
        if (!compatible_types2(a->type, b->type))
            compile_msg()
                .add("Types in ?: do not match ")
                .add_two_types(a->type, b->type)
                .add(".")
                .warn();
        else if (a->type == b->type)
            type = a->type;
    }
    // A negated condition is compiled without the negation by exchanging the branches: !x ? a : b
    // becomes x ? b : a.
    if (cond->kind == NODE_UNARY_OP && cond->v.number == F_NOT) {
        cond = cond->r.expr;
        std::swap(a, b);
    }
    return make_node(NODE_IF, type, cond, a, b);
}

// ==== Operators ====

parse_node_t *bitwise_node(int op, const char *text, parse_node_t *l, parse_node_t *r) {
    if (is_boolean(l) && is_boolean(r)) yywarn("bitwise operation on boolean values.");
    // With checks off, or with no array on either side, the operands are treated as integers. What
    // remains below is the array form of the operator.
    if (!exact_types || (!is_array(l->type) && !is_array(r->type)))
        return binary_int_op(l, r, op, text);
    int type = l->type;
    // Two arrays of different types, or an array and a mixed value, give an array of mixed. An
    // array with, say, an int is an error.
    if (l->type != r->type) {
        if (l->type != TYPE_MIXED && r->type != TYPE_MIXED &&
            !(is_array(l->type) && is_array(r->type))) {
            compile_msg()
                .add("Incompatible types for ")
                .add(text)
                .add(" ")
                .add_two_types(l->type, r->type)
                .add(".")
                .error();
        }
        type = TYPE_ARRAY_OF | TYPE_MIXED;
    }
    return make_binary(op, l, r, type);
}

parse_node_t *equality_node(int op, parse_node_t *l, parse_node_t *r) {
    // The mismatch is reported, yet a node is still built so that parsing can continue.
    if (exact_types && !compatible_types2(l->type, r->type)) {
        type_clash(op == F_EQ ? "== always false because of incompatible types "
                              : "!= always true because of incompatible types ",
                   l->type, r->type);
    }
    if (op == F_EQ) {
        // Comparing with the constant 0 is the same as logical not, so x == 0 becomes !x. If the
        // other side is constant as well, not_node folds it: 0 == 3 gives 0 and 0 == 0 gives 1.
        if (is_number(l, 0)) return not_node(r);
        if (is_number(r, 0)) return not_node(l);
    }
    return make_binary(op, l, r, TYPE_INT);
}

parse_node_t *order_node(int op, parse_node_t *l, parse_node_t *r) {
    if (exact_types) {
        const char *text = op == F_LT ? "<" : op == F_LE ? "<=" : op == F_GT ? ">" : ">=";
        // Arrays and classes are excluded by their bits first; the rest must be compatible with
        // int or string.
        auto usable = [](int t) {
            return !(t & (TYPE_ARRAY_OF | TYPE_CLASS)) &&
                   (compatible_types(t, TYPE_INT) || compatible_types(t, TYPE_STRING));
        };
        bool ok = true;
        if (!usable(l->type)) {
            type_error(compile_msg().add("Bad left argument to '").add(text).add("' ").str(),
                       l->type);
            ok = false;
        }
        if (!usable(r->type)) {
            type_error(compile_msg().add("Bad right argument to '").add(text).add("' ").str(),
                       r->type);
            ok = false;
        }
        // The operands are compared with each other only if each is usable alone, so one bad
        // operand does not produce two errors.
        if (ok && !compatible_types2(l->type, r->type)) {
            compile_msg()
                .add("Arguments to ")
                .add(text)
                .add(" do not have compatible types : ")
                .add_two_types(l->type, r->type)
                .error();
        }
    }
    return make_binary(op, l, r, TYPE_INT);
}

namespace {

// The rules run from specific to general: equal types keep their type, mixed yields to the other
// side, a string absorbs numbers, int with float gives float, and two different arrays give an
// array of mixed.
int add_result_type(int a, int b) {
    if (a == b) return a;
    // A function can never be added, so it is refused even when the other operand's type is
    // unknown until run time.
    if (a == TYPE_MIXED) {
        if (b == TYPE_FUNCTION) {
            yyerror("Bad right argument to '+' (function)");
            return TYPE_MIXED;
        }
        return b;
    }
    if (b == TYPE_MIXED) {
        if (a == TYPE_FUNCTION) {
            yyerror("Bad left argument to '+' (function)");
            return TYPE_MIXED;
        }
        return a;
    }
    if ((a == TYPE_STRING && is_int_or_float(b)) || (is_int_or_float(a) && b == TYPE_STRING))
        return TYPE_STRING;
    if (is_int_or_float(a) && is_int_or_float(b)) return TYPE_FLOAT;
    if (is_array(a) && is_array(b)) return TYPE_ARRAY_OF | TYPE_MIXED;
    type_clash("Invalid argument types to '+' ", a, b);
    return TYPE_MIXED;
}

// Strings are missing from the accepted types, so even two strings are refused. Arrays are allowed
// for array difference.
int subtract_result_type(int a, int b) {
    auto ok = [](int t) { return is_int_or_float(t) || is_array(t); };
    if (a == b) {
        if (int_like(a) || is_array(a)) return a;
        yyerror("Bad argument number 1 to '-'");
        return TYPE_MIXED;
    }
    // When one side is mixed, the other must be usable on its own, and the error names the
    // argument that is not.
    if (a == TYPE_MIXED) {
        if (ok(b)) return b;
        yyerror("Bad argument number 2 to '-'");
        return TYPE_MIXED;
    }
    if (b == TYPE_MIXED) {
        if (ok(a)) return a;
        yyerror("Bad argument number 1 to '-'");
        return TYPE_MIXED;
    }
    if (is_int_or_float(a) && is_int_or_float(b)) return TYPE_FLOAT;
    if (is_array(a) && is_array(b)) return TYPE_ARRAY_OF | TYPE_MIXED;
    type_clash("Invalid types to '-' ", a, b);
    return TYPE_MIXED;
}

// Mappings can be multiplied with mappings or mixed values, but not with numbers; mapping * int
// falls through to the clash at the end.
int multiply_result_type(int a, int b) {
    auto ok = [](int t) { return t == TYPE_INT || t == TYPE_FLOAT || t == TYPE_MAPPING; };
    if (a == b) {
        if (ok(a) || a == TYPE_MIXED) return a;
        yyerror("Bad argument number 1 to '*'");
        return TYPE_MIXED;
    }
    if (a == TYPE_MIXED) {
        if (ok(b)) return b;
        yyerror("Bad argument number 2 to '*'");
        return TYPE_MIXED;
    }
    if (b == TYPE_MIXED) {
        if (ok(a)) return a;
        yyerror("Bad argument number 1 to '*'");
        return TYPE_MIXED;
    }
    if (is_int_or_float(a) && is_int_or_float(b)) return TYPE_FLOAT;
    type_clash("Invalid types to '*' ", a, b);
    return TYPE_MIXED;
}

// Only numbers and mixed are accepted. int / int stays int, while int / float gives float.
int divide_result_type(int a, int b) {
    if (a == b) {
        if (int_like(a)) return a;
        yyerror("Bad argument 1 to '/'");
        return TYPE_MIXED;
    }
    if (a == TYPE_MIXED) {
        if (is_int_or_float(b)) return b;
        yyerror("Bad argument 2 to '/'");
        return TYPE_MIXED;
    }
    if (b == TYPE_MIXED) {
        if (is_int_or_float(a)) return a;
        yyerror("Bad argument 1 to '/'");
        return TYPE_MIXED;
    }
    if (is_int_or_float(a) && is_int_or_float(b)) return TYPE_FLOAT;
    type_clash("Invalid types to '/' ", a, b);
    return TYPE_MIXED;
}

} // namespace

parse_node_t *add_node(parse_node_t *l, parse_node_t *r) {
    // The type is worked out before any folding, so type errors are reported even when no addition
    // is left in the tree.
    int type = exact_types ? add_result_type(l->type, r->type) : TYPE_MIXED;
    if (l->kind == NODE_STRING && r->kind == NODE_STRING) return fold_string_constants(l, r);
    if (is_numeric_constant(l) && is_numeric_constant(r)) return fold_numbers(F_ADD, l, r);
    // Adding the constant 0 is dropped only if the other side is known to be a number. For a
    // string it must stay, since "a" + 0 has to append the digit.
    if (is_number(l, 0) && is_int_or_float(r->type)) return r;
    if (is_number(r, 0) && is_int_or_float(l->type)) return l;
    // The constant is moved to the right, so 1 + i becomes i + 1. Strings are excluded because
    // concatenation depends on order, and mixed because it may turn out to be a string.
    if (is_numeric_constant(l) && r->type != TYPE_STRING && r->type != TYPE_MIXED) std::swap(l, r);
    return make_binary(F_ADD, l, r, type);
}

parse_node_t *subtract_node(parse_node_t *l, parse_node_t *r) {
    int type = exact_types ? subtract_result_type(l->type, r->type) : TYPE_MIXED;
    if (is_numeric_constant(l) && is_numeric_constant(r)) return fold_numbers(F_SUBTRACT, l, r);
    // Subtracting from the constant 0 becomes a negation. The case where both sides are constants
    // has already been folded.
    if (is_number(l, 0)) return make_unary(F_NEGATE, r, type);
    return make_binary(F_SUBTRACT, l, r, type);
}

parse_node_t *multiply_node(parse_node_t *l, parse_node_t *r) {
    int type = exact_types ? multiply_result_type(l->type, r->type) : TYPE_MIXED;
    if (is_numeric_constant(l) && is_numeric_constant(r)) return fold_numbers(F_MULTIPLY, l, r);
    // No operand type accepted here depends on order the way strings do in add_node, so the
    // constant can move right unconditionally.
    if (is_numeric_constant(l)) std::swap(l, r);
    return make_binary(F_MULTIPLY, l, r, type);
}

parse_node_t *divide_node(parse_node_t *l, parse_node_t *r) {
    int type = exact_types ? divide_result_type(l->type, r->type) : TYPE_MIXED;
    if (is_numeric_constant(l) && is_numeric_constant(r)) {
        // Checked before folding, since the compiler itself would otherwise perform the division.
        // The dividend stands in as the result.
        if (is_zero_constant(r)) {
            yyerror("Divide by zero in constant");
            return l;
        }
        return fold_numbers(F_DIVIDE, l, r);
    }
    return make_binary(F_DIVIDE, l, r, type);
}

parse_node_t *not_node(parse_node_t *e) {
    // Only integer constants are folded; a real constant keeps the run-time operator.
    if (e->kind == NODE_NUMBER) return make_number_node(!e->v.number);
    return make_unary(F_NOT, e, TYPE_INT);
}

parse_node_t *compl_node(parse_node_t *e) {
    if (exact_types && e->type != TYPE_INT && e->type != TYPE_MIXED)
        type_error("Bad argument to ~", e->type);
    if (e->kind == NODE_NUMBER)
        return make_number_node(static_cast<int32_t>(~static_cast<uint32_t>(e->v.number)));
    return make_unary(F_COMPL, e, TYPE_INT);
}

// A real constant is negated in place and the same node returned, while an integer constant gets a
// new node.
parse_node_t *negate_node(parse_node_t *e) {
    int type = e->type;
    if (exact_types && !compatible_types(e->type, TYPE_INT)) {
        type_error("Bad argument to unary '-'", e->type);
        type = TYPE_MIXED;
    }
    if (e->kind == NODE_REAL) {
        e->v.real = -e->v.real;
        return e;
    }
    // The unsigned subtraction lets the smallest integer wrap to itself instead of overflowing.
    if (e->kind == NODE_NUMBER)
        return make_number_node(static_cast<int32_t>(0u - static_cast<uint32_t>(e->v.number)));
    return make_unary(F_NEGATE, e, type);
}

// The operand must already have been turned into an lvalue. op selects the increment or decrement,
// and text is used only in the error message.
parse_node_t *incdec_node(int op, const char *text, parse_node_t *lv) {
    int type = lv->type;
    if (exact_types && !int_like(type)) {
        type_error(compile_msg().add("Bad argument 1 to ").add(text).str(), type);
        type = TYPE_MIXED;
    }
    return make_unary(op, lv, type);
}

parse_node_t *cast_node(int type, parse_node_t *e) {
    if (exact_types && e->type != type && e->type != TYPE_MIXED && e->type != TYPE_UNKNOWN &&
        type != TYPE_VOID) {
        compile_msg().add("Cannot cast ").add_type(e->type).add("to ").add_type(type).error();
    }
    // A cast emits no conversion: it only relabels the node, so the value at run time is what the
    // expression produced.
    e->type = static_cast<uint8_t>(type);
    return e;
}

// ==== Assignments and lvalues ====

parse_node_t *assign_node(int op, parse_node_t *lv, parse_node_t *value) {
    if (exact_types && !compatible_types(value->type, lv->type)) {
        // One mismatch is tolerated: adding a string onto a variable of numeric type with +=.
        // Arrays and classes are ruled out first.
        bool string_onto_number = op == F_ADD_EQ && value->type == TYPE_STRING &&
                                  !(lv->type & (TYPE_ARRAY_OF | TYPE_CLASS)) &&
                                  compatible_types(lv->type, TYPE_INT);
        if (!string_onto_number) type_clash("Bad assignment ", lv->type, value->type);
    }
    // Compound operators skip the promotion and keep the value as it is.
    if (op == F_ASSIGN) value = do_promotions(value, lv->type);
    // The value is the left child and the target the right one, which is the layout make_lvalue
    // relies on when it inspects an assignment's target.
    return make_binary(op, value, lv, value->type);
}

// Gives the parser a harmless constant 0 to continue with after the error.
parse_node_t *illegal_lhs() {
    yyerror("Illegal LHS");
    return make_number_node(0);
}

// Turns a read into a store target by rewriting instructions in place. Errors are reported and the
// same node is returned, possibly half converted, so the caller needs no null check.
parse_node_t *make_lvalue(parse_node_t *e) {
    if (e->kind == NODE_PARAMETER) {
        e->kind = NODE_PARAMETER_LVALUE;
        return e;
    }
    if (!is_operator_kind(e)) {
        yyerror("Illegal lvalue");
        return e;
    }
    // A plain variable or member is finished here; only index and range nodes need the walk below.
    if (int lv = variable_lvalue_op(instruction(e))) {
        set_instruction(e, lv);
        return e;
    }
    int top = instruction(e);
    if (top != F_INDEX && top != F_RINDEX && !is_range_op(top)) {
        yyerror("Illegal lvalue");
        return e;
    }
    // Down the indexed operands to the variable at the bottom.
    bool index_seen = false, range_seen = false;
    // The indexed value is the right child, so the walk follows right children. For a[i][j] it
    // converts the outer index, then the inner one, and ends by turning the read of a into its
    // lvalue form.
    for (parse_node_t *n = e;;) {
        if (n->kind == NODE_PARAMETER) {
            n->kind = NODE_PARAMETER_LVALUE;
            return e;
        }
        if (!is_operator_kind(n)) {
            yyerror("Illegal lvalue");
            return e;
        }
        int op = instruction(n);
        if ((op == F_INDEX || op == F_RINDEX) && n->kind == NODE_BINARY_OP) {
            n->v.number = op == F_INDEX ? F_INDEX_LVALUE : F_RINDEX_LVALUE;
            index_seen = true;
            n = n->r.expr;
            continue;
        }
        if (is_range_op(op)) {
            if (range_seen) {
                yyerror("Can't do range lvalue of range lvalue.");
                return e;
            }
            // The walk goes from the outside in, so an index seen before a range means x[a..b][i],
            // which is refused. The reverse nesting, x[i][a..b], meets the range first and is
            // accepted.
            if (index_seen) {
                yyerror("Can't do indexed lvalue of range lvalue.");
                return e;
            }
            parse_node_t *inner;
            if (n->kind == NODE_BINARY_OP) {
                // x[a..] and x[<a..] become ranges up to <1.
                inner = make_node_no_line(NODE_BINARY_OP, n->type,
                                          op == F_NE_RANGE ? F_NR_RANGE_LVALUE : F_RR_RANGE_LVALUE,
                                          make_number_node(1), n->r.expr);
                n->kind = NODE_TERNARY_OP;
                n->r.expr = inner;
            } else {
                inner = n->r.expr;
                // Relies on each three-operand range instruction being followed directly by its
                // lvalue form in the numbering.
                inner->v.number = op + 1;
            }
            range_seen = true;
            // The indexed value sits below the inner node, so the walk resumes from there and not
            // from n.
            n = inner->r.expr;
            continue;
        }
        if (is_assign_op(op)) {
            // An assignment can start an lvalue only when its result is indexed, as in (x = y)[a].
            // Even then its own target may not be a range.
            if (!index_seen)
                yyerror("Illegal lvalue, a possible lvalue is (x <assign> y)[a]");
            else if (is_range_lvalue(n->r.expr))
                yyerror("Illegal to have (x[a..b] <assign> y) to be the beginning of an lvalue");
            return e;
        }
        if (int lv = variable_lvalue_op(op)) {
            // Reaching a variable or a member ends the walk successfully. What a member belongs to
            // is not converted.
            set_instruction(n, lv);
            return e;
        }
        yyerror("Illegal lvalue");
        return e;
    }
}

parse_node_t *make_ref_node(parse_node_t *lv) {
    // References are counted only inside an argument list, and the count stops growing at 0x3fffff
    // so that it stays within that bound.
    if (!(context & CTX_ARG_LIST))
        yyerror("ref illegal outside function argument list");
    else if (num_refs < 0x3fffff)
        num_refs++;
    if (is_range_lvalue(lv)) yyerror("Illegal to make reference to range");
    // The operand records which instruction produced the lvalue. Parameters and nodes without a
    // readable instruction are recorded as local lvalues.
    int producer = lv->kind == NODE_PARAMETER_LVALUE ? F_LOCAL_LVALUE
                   : is_operator_kind(lv)            ? instruction(lv)
                                                     : F_LOCAL_LVALUE;
    return make_unary_1(F_MAKE_REF, producer, lv, TYPE_MIXED);
}

// ==== Variables ====

parse_node_t *variable_node(ident_hash_elem_t *ihe) {
    // Locals are tested first, so a local hides a global of the same name.
    if (ihe->dn.local_num != -1) {
        int slot = ihe->dn.local_num;
        int type = type_of_locals_ptr[slot];
        // Any reference counts as a use, whether it later becomes a read or a store target.
        type_of_locals_ptr[slot] = static_cast<uint16_t>(type & ~LOCAL_UNUSED);
        // Inside a function pointer, each reference to a local is counted, so naming the same
        // local twice adds two.
        if (current_function_context) current_function_context->num_locals++;
        return make_opcode_1((type & LOCAL_REF) ? F_REF : F_LOCAL, slot, type & TYPE_MOD_MASK);
    }
    if (ihe->dn.global_num != -1) {
        int index = ihe->dn.global_num;
        int type = area_items<variable_t>(AREA_ALL_VARIABLES)[index].type;
        // Access is checked at the use, not at the inherit. The node is built even after the
        // error.
        if (type & DECL_HIDDEN)
            compile_msg().add("Illegal to use private variable '").add(ihe->name).add("'").error();
        // Touching a global ties the function pointer to its object, so the enclosing context is
        // marked as not bindable.
        if (current_function_context) current_function_context->bindable = FP_NOT_BINDABLE;
        return make_opcode_1(F_GLOBAL, index, type & TYPE_MOD_MASK);
    }
    return undefined_variable(ihe->name);
}

parse_node_t *undefined_variable(const char *name) {
    compile_msg().add("Undefined variable '").add(name).add("'").error();
    // Declared as a local, so that it is reported once.
    if (max_num_locals < MAX_LOCAL_VARIABLES) add_local_name(const_cast<char *>(name), TYPE_MIXED);
    return make_number_node(0);
}

parse_node_t *parameter_node(int n) {
    // The type is mixed because nothing about the argument is declared.
    return make_node(NODE_PARAMETER, TYPE_MIXED, n);
}

// $(expr): a value computed when the pointer is made, read inside it as the
// local slot of its number.
parse_node_t *eval_value_node(parse_node_t *expr) {
    function_context_t *ctx = current_function_context;
    // Without a usable context or a value list there is nowhere to keep the expression, so a
    // constant 0 takes its place.
    if (!ctx || ctx->num_parameters == -2 || !ctx->values_list) return make_number_node(0);
    parse_node_t *head = ctx->values_list;
    // The list head stores its element count in kind and its last element in l.expr. The count
    // before the insertion is the new value's slot: with 2 values present this one gets slot 2 and
    // the count becomes 3.
    int index = head->kind;
    parse_node_t *e = new_node_no_line();
    e->v.expr = expr;
    // Links the new element behind the current last one, then makes it the last. The two steps
    // cannot be exchanged, or the element would be linked to itself.
    head->l.expr->r.expr = e;
    head->l.expr = e;
    head->kind++;
    return make_opcode_1(F_LOCAL, index, expr->type);
}

parse_node_t *member_node(parse_node_t *value, const char *name) {
    int t = value->type;
    int type = TYPE_MIXED;
    int index;
    // Without a known class the name is looked up across all classes; otherwise only in the class
    // whose number is in the low six bits of the type.
    if (t == TYPE_MIXED || t == TYPE_UNKNOWN) {
        index = lookup_any_class_member(name, &type);
    } else if ((t & TYPE_CLASS) && !(t & TYPE_ARRAY_OF)) {
        index = lookup_class_member(t & 0x3f, name, &type);
    } else {
        yyerror("Left argument of -> is not a class");
        return make_number_node(0);
    }
    // A failed lookup yields a constant 0, so no member instruction is built with a negative
    // index.
    if (index < 0) return make_number_node(0);
    return make_unary_1(F_MEMBER, index, value, type);
}

// ==== Indexing and ranges ====

parse_node_t *index_node(parse_node_t *value, parse_node_t *index, bool reverse) {
    // Indexing an array literal with a constant is resolved at compile time, by returning the
    // element's own expression.
    if (value->kind == NODE_CALL && value->v.number == F_AGGREGATE && index->kind == NODE_NUMBER) {
        int size = list_count(value->r.expr);
        int i = index->v.number;
        // Counting from the end starts at 1, counting from the front at 0, so <0 is out of range
        // although 0 is valid.
        bool ok = reverse ? (i > 0 && i <= size) : (i >= 0 && i < size);
        if (ok) {
            parse_node_t *elt = value->r.expr;
            // Converts both forms into steps from the head. For ({ 10, 20, 30 }), [1] takes 1 step
            // to 20, and [<1] takes 3 - 1 = 2 steps to 30.
            for (int k = reverse ? size - i : i; k > 0; k--)
                elt = elt->r.expr;
            return elt->v.expr;
        }
        yyerror("Illegal index to array constant.");
    } else if (!reverse && index->kind == NODE_NUMBER && index->v.number < 0) {
        yywarn("A negative constant in arr[x] no longer means indexing from the end.  Use arr[<x]");
    }
    int type = TYPE_MIXED;
    if (exact_types) {
        int t = value->type;
        bool check_index = false;
        // An element of a string or buffer is a number, so indexing one gives int.
        if (t == TYPE_STRING || t == TYPE_BUFFER) {
            type = TYPE_INT;
            check_index = true;
        } else if (t == TYPE_MIXED) {
            type = TYPE_MIXED;
        } else if (t == TYPE_MAPPING) {
            // Mapping keys can have any type, so the index type is not checked and the result
            // stays mixed. Counting from the end makes no sense without an order.
            if (reverse) yyerror("Illegal index for mapping.");
        } else if (is_array(t)) {
            type = t & ~TYPE_ARRAY_OF;
            check_index = true;
        } else {
            type_error("Value indexed has a bad type ", t);
        }
        if (check_index && index->type != TYPE_INT && index->type != TYPE_MIXED)
            type_error("Bad type of index", index->type);
    }
    // The index is the left child and the indexed value the right one; make_lvalue depends on this
    // order.
    return make_binary(reverse ? F_RINDEX : F_INDEX, index, value, type);
}

parse_node_t *range_node(parse_node_t *value, parse_node_t *low, bool low_rev, parse_node_t *high,
                         bool high_rev) {
    int op;
    // Any constant bound below 2 counted from the end is handled as open-ended, so <0 and negative
    // values are covered too. x[1..<2] keeps its upper bound.
    if (high && high_rev && high->kind == NODE_NUMBER && high->v.number < 2)
        high = nullptr; // x[a..<1] is the whole tail
    if (!high)
        op = low_rev ? F_RE_RANGE : F_NE_RANGE;
    else if (low_rev)
        op = high_rev ? F_RR_RANGE : F_RN_RANGE;
    else
        op = high_rev ? F_NR_RANGE : F_NN_RANGE;
    if (op == F_NN_RANGE && high->kind == NODE_NUMBER && high->v.number < 0 &&
        value->type != TYPE_MAPPING) {
        yywarn("A negative constant as the second element of arr[x..y] no longer means indexing "
               "from the end.  Use arr[x..<y]");
    }
    return make_range_node(op, value, low, high);
}

// ==== Literals and special forms ====

parse_node_t *array_literal(parse_node_t *list) {
    int n = list_count(list);
    // The error does not stop the node from being built, so the rest of the source is still
    // checked.
    if (n > MAX_AGGREGATE_SIZE) yyerror("Too many elements in array constant");
    return make_node(NODE_CALL, TYPE_ARRAY_OF | TYPE_MIXED, F_AGGREGATE, n, list);
}

parse_node_t *mapping_literal(parse_node_t *pairs) {
    int n = list_count(pairs);
    if (n > MAX_AGGREGATE_SIZE) yyerror("Too many elements in mapping constant");
    // The result is typed as a mapping, which lets index_node and the operator rules recognise a
    // literal without further analysis.
    return make_node(NODE_CALL, TYPE_MAPPING, F_AGGREGATE_ASSOC, n, pairs);
}

parse_node_t *guarded_node(int kind, parse_node_t *body) {
    // Shared by the forms that wrap a body; the kind alone tells them apart. The two unused fields
    // are left empty, and the result type is mixed because the body does not determine it.
    return make_node(kind, TYPE_MIXED, {}, {}, body);
}

parse_node_t *tree_node(parse_node_t *expr) {
    parse_node_t *form = nullptr;
    // The form is handed back through the second argument, and the caller receives that tree in
    // place of the expression itself.
    vyn_tree_form(expr, &form);
    return form;
}

namespace {

// The call of an efun that assigns to its target lvalues (sscanf,
// parse_command), with those targets.
parse_node_t *lvalue_efun_node(parse_node_t *call, parse_node_t *targets) {
    return make_node(NODE_LVALUE_EFUN, TYPE_INT, {}, call, targets);
}

} // namespace

parse_node_t *sscanf_node(parse_node_t *s, parse_node_t *fmt, parse_node_t *targets) {
    // The head of the target list carries the number of targets in its kind; no list at all means
    // zero.
    int count = targets ? targets->kind : 0;
    if (count > MAX_LVALUE_TARGETS) yyerror("Too many arguments to sscanf");
    // The type position of this node carries the target count instead of a type. The type of the
    // whole expression, int, is set on the node wrapped around it.
    parse_node_t *call = make_node(NODE_BINARY_OP_1, count, F_SSCANF, s, fmt);
    return lvalue_efun_node(call, targets);
}

parse_node_t *parse_command_node(parse_node_t *s, parse_node_t *ob, parse_node_t *pattern,
                                 parse_node_t *targets) {
    int count = targets ? targets->kind : 0;
    if (count > MAX_LVALUE_TARGETS) yyerror("Too many arguments to parse_command");
    // Three operands need two nodes. As with other ternaries, the inner node holds the
    // instruction; here it also carries the target count in its type position, while the outer
    // node has a real type.
    parse_node_t *inner = make_node_no_line(NODE_BINARY_OP, count, F_PARSE_COMMAND, ob, pattern);
    parse_node_t *call = make_node(NODE_TERNARY_OP_1, TYPE_INT, {}, s, inner);
    return lvalue_efun_node(call, targets);
}
