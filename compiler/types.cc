// Compile-time types: compatibility, type names in messages, and the checking
// of calls to the file's functions and to efuns (defaults, promotions).
#include "compiler/types.h"

#include <cmath>
#include <cstdio>

#include "compiler/compile_state.h"
#include "compiler/efun_table.h"
#include "compiler/parse_tree.h"
#include "compiler/program.h"
#include "compiler/symbols.h"
#include "base/errors.h"
#include "interpreter/bytecode.h"
#include "values/stralloc.h"

// Decides at compile time which types fit together, words the messages when they do not, and
// checks calls against what the callee declares. The base types are small codes that index two bit
// tables, and arrays and classes are compared apart from these. Function calls are only reported
// on and yield a result type, whereas efun calls are rewritten in place, with default arguments
// added and int or float arguments converted. `exact_types` switches on the argument type checks
// in both, and the function argument counts. An error still yields a usable type or node, so
// parsing can go on.
int exact_types = 0;

namespace {

constexpr uint16_t bit(int t) {
    return uint16_t(1u << t);
}
constexpr uint16_t ALL_TYPES = uint16_t((1u << NUM_BASE_TYPES) - 1);
constexpr int MESSAGE_SIZE = 256;
constexpr int SPREAD_FLAG = 1;          // bit 0 of a list element's type: written with "..."
constexpr int MAX_EFUN_ARGUMENTS = 255; // the argument count is a byte operand

} // namespace

const char *const compiler_type_names[NUM_BASE_TYPES] = {
    "unknown", "mixed",   "void",     "void",  "int",    "string",
    "object",  "mapping", "function", "float", "buffer",
};

// The row is the type a value has and the bits are the declared types that take it, so the table
// is not symmetric. The void row contains int, but the int row lacks void. Int and float accept
// each other here.
const uint16_t compatible[NUM_BASE_TYPES] = {
    0,                                                                    // unknown
    ALL_TYPES,                                                            // mixed
    bit(TYPE_MIXED) | bit(TYPE_NOVALUE) | bit(TYPE_VOID) | bit(TYPE_INT), // novalue
    bit(TYPE_MIXED) | bit(TYPE_VOID) | bit(TYPE_INT),                     // void
    bit(TYPE_MIXED) | bit(TYPE_INT) | bit(TYPE_FLOAT),                    // int
    bit(TYPE_MIXED) | bit(TYPE_STRING),                                   // string
    bit(TYPE_MIXED) | bit(TYPE_OBJECT),                                   // object
    bit(TYPE_MIXED) | bit(TYPE_MAPPING),                                  // mapping
    bit(TYPE_MIXED) | bit(TYPE_FUNCTION),                                 // function
    bit(TYPE_MIXED) | bit(TYPE_INT) | bit(TYPE_FLOAT),                    // float
    bit(TYPE_MIXED) | bit(TYPE_BUFFER),                                   // buffer
};

// A narrower table than `compatible`: int and float no longer stand for each other, and void does
// not count as int.
const uint16_t is_type[NUM_BASE_TYPES] = {
    0,                                                    // unknown
    ALL_TYPES,                                            // mixed
    bit(TYPE_MIXED) | bit(TYPE_NOVALUE) | bit(TYPE_VOID), // novalue
    bit(TYPE_MIXED) | bit(TYPE_NOVALUE) | bit(TYPE_VOID), // void
    bit(TYPE_MIXED) | bit(TYPE_INT),
    bit(TYPE_MIXED) | bit(TYPE_STRING),
    bit(TYPE_MIXED) | bit(TYPE_OBJECT),
    bit(TYPE_MIXED) | bit(TYPE_MAPPING),
    bit(TYPE_MIXED) | bit(TYPE_FUNCTION),
    bit(TYPE_MIXED) | bit(TYPE_FLOAT),
    bit(TYPE_MIXED) | bit(TYPE_BUFFER),
};

namespace {

// The base code of a type without array or class bit, or -1: only these
// codes may index the tables or select a bit.
int plain_base(int t) {
    t &= TYPE_MOD_MASK;
    if (t & (TYPE_ARRAY_OF | TYPE_CLASS)) return -1;
    return t < NUM_BASE_TYPES ? t : -1;
}

// `t` picks the row and `u` the bit, so swapping them can change the answer. An array or class on
// either side gives false.
bool row_has(const uint16_t *table, int t, int u) {
    int a = plain_base(t), b = plain_base(u);
    return a >= 0 && b >= 0 && (table[a] & bit(b)) != 0;
}

// Compares the whole value, so modifiers must be masked off first, as both compatibility tests do.
bool is_array_of_mixed(int t) {
    return t == (TYPE_ARRAY_OF | TYPE_MIXED);
}

// Rules shared by both compatibility tests: mixed on either side, and an
// array of mixed with any array.
bool trivially_compatible(int a, int b) {
    if (a == TYPE_MIXED || b == TYPE_MIXED) return true;
    if (is_array_of_mixed(a) && (b & TYPE_ARRAY_OF)) return true;
    if (is_array_of_mixed(b) && (a & TYPE_ARRAY_OF)) return true;
    return false;
}

} // namespace

// An array or class gives false here even against mixed or against itself, because this goes
// straight to the table.
bool type_counts_as(int t, int u) {
    return row_has(is_type, t, u);
}

bool type_row_has(int t, int u) {
    return row_has(compatible, t, u);
}

// Pass the type of the value first and the declared type second. Void for a declared int gives 1
// through the void row, but int for a declared void gives 0.
int compatible_types(int t1, int t2) {
    t1 &= TYPE_MOD_MASK;
    t2 &= TYPE_MOD_MASK;
    if (trivially_compatible(t1, t2)) return 1;
    if (t1 & TYPE_CLASS) return t1 == t2;
    if (t1 & TYPE_ARRAY_OF) return t1 == t2;
    if (t2 & TYPE_ARRAY_OF) return 0;
    // A class is declared but the value is a plain type: never compatible
    // (the class index bits are no type code).
    if (t2 & TYPE_CLASS) return 0;
    return type_row_has(t1, t2);
}

// The test without a direction: either order may match, so int with void passes here because the
// void row contains int.
int compatible_types2(int t1, int t2) {
    t1 &= TYPE_MOD_MASK;
    t2 &= TYPE_MOD_MASK;
    if (trivially_compatible(t1, t2)) return 1;
    // Classes and arrays on either side need the same type on the other.
    if ((t1 | t2) & (TYPE_CLASS | TYPE_ARRAY_OF)) return t1 == t2;
    return type_row_has(t1, t2) || type_row_has(t2, t1);
}

// ==== Type names ====

char *get_type_modifiers(char *buf, char *end, int type) {
    struct word_t {
        int bit;
        const char *text;
    };
    static constexpr word_t words[] = {
        {DECL_HIDDEN, "hidden "},    {DECL_PUBLIC, "public "}, {DECL_PRIVATE, "private "},
        {DECL_PROTECTED, "static "}, {DECL_NOMASK, "nomask "}, {FUNC_VARARGS, "varargs "},
    };
    // Ends the text at the starting position first, so the buffer holds a valid string even when
    // no modifier is set.
    if (buf < end) *buf = '\0';
    for (const word_t &w : words) {
        // In a class type the varargs bit is part of the class index.
        if (w.bit == FUNC_VARARGS && (type & TYPE_CLASS)) continue;
        if (type & w.bit) buf = strput(buf, end, w.text);
    }
    return buf;
}

// Returns the new write position. The text ends in a blank, which lets callers append the next
// word directly.
char *get_type_name(char *buf, char *end, int type) {
    buf = get_type_modifiers(buf, end, type);
    int t = type & TYPE_MOD_MASK;
    bool array = (t & TYPE_ARRAY_OF) != 0;
    if (t & TYPE_CLASS) {
        buf = strput(buf, end, "class ");
        // The low six bits are the class index, enough for the 64 of MAX_CLASSES. The name can be
        // looked up only during a compile, since the class and string tables belong to it;
        // otherwise the text is just "class ".
        int which = t & 0x3F;
        if (current_file && which < num_compile_classes()) {
            int name = compile_class(which)->name;
            if (name < num_prog_strings()) buf = strput(buf, end, prog_string(name));
        }
    } else {
        int base = t & 0x1F; // bit 0x20 is the varargs modifier
        if (base >= NUM_BASE_TYPES) fatal("Bad type\n");
        // An array of mixed is shown as "array " alone, while an array of strings becomes "string
        // array ".
        if (array && base == TYPE_MIXED) return strput(buf, end, "array ");
        buf = strput(buf, end, compiler_type_names[base]);
    }
    buf = strput(buf, end, " ");
    if (array) buf = strput(buf, end, "array ");
    return buf;
}

// For int and string this writes "( int vs string )", the inner blanks coming from the type names.
char *get_two_types(char *buf, char *end, int a, int b) {
    buf = strput(buf, end, "( ");
    buf = get_type_name(buf, end, a);
    buf = strput(buf, end, "vs ");
    buf = get_type_name(buf, end, b);
    return strput(buf, end, ")");
}

void type_error(const char *msg, int type) {
    char buf[MESSAGE_SIZE];
    char *end = buf + sizeof buf;
    char *p = strput(buf, end, msg);
    p = strput(p, end, ": \"");
    p = get_type_name(p, end, type);
    strput(p, end, "\"");
    yyerror(buf);
}

// ==== Calls of the file's functions ====

namespace {

// The head of an argument list is also its first element, and its `kind` holds the element count
// instead of a node kind. A null list is empty.
int list_count(const parse_node_t *list) {
    return list ? list->kind : 0;
}

int count_spread(const parse_node_t *list) {
    int n = 0;
    for (const parse_node_t *e = list; e; e = e->r.expr)
        if (e->type & SPREAD_FLAG) n++;
    return n;
}

// The recorded argument types of a record's function, or null.
const uint16_t *argument_types_of(const compiler_temp_t *rec, const function_t *func, int needed) {
    // A function of the file being compiled has its types in the compile's growing areas, found by
    // its own function index. An inherited one has them in its finished program, found by its
    // position in that function table.
    if (!rec->prog) {
        int index = rec->u.index;
        const mem_block_t &idx = mem_block[AREA_ARG_INDEX];
        if (uint32_t(index) >= idx.current_size / sizeof(uint16_t)) return nullptr;
        uint16_t start = reinterpret_cast<const uint16_t *>(idx.block)[index];
        const mem_block_t &types = mem_block[AREA_ARG_TYPES];
        // A start of 0xFFFF means that no types were recorded. The range test covers all the
        // entries the caller will read: start 10 with 3 needed fails when only 12 entries exist.
        if (start == 0xFFFF ||
            uint32_t(start) + uint32_t(needed) > types.current_size / sizeof(uint16_t))
            return nullptr;
        return reinterpret_cast<const uint16_t *>(types.block) + start;
    }
    const program_t *prog = rec->prog;
    if (!prog->argument_types || !prog->type_start) return nullptr;
    uint16_t start = prog->type_start[func - prog->function_table];
    if (start == 0xFFFF) return nullptr;
    return prog->argument_types + start;
}

} // namespace

// Errors are reported but do not end the checks, and the result type is returned regardless. A bad
// index gives mixed, which is compatible with everything and so causes no follow-on type errors.
int validate_function_call(int def_index, parse_node_t *args) {
    if (def_index < 0 || def_index >= num_function_defs()) return TYPE_MIXED;
    const compiler_temp_t *rec = function_def(def_index);
    const function_t *func = def_function(rec);
    // The flags come from the record, not from the function it leads to, while the name, argument
    // count and type come from the function.
    const int flags = rec->flags;
    const char *name = func->name;
    const int num_arg = list_count(args);
    const int num_spread = count_spread(args);
    char buf[MESSAGE_SIZE];

    if (flags & DECL_HIDDEN) {
        snprintf(buf, sizeof buf, "Illegal to call inherited private function '%s'", name);
        yyerror(buf);
    }
    if (exact_types) {
        if (flags & FUNC_UNDEFINED) {
            snprintf(buf, sizeof buf, "Function %s undefined", name);
            yyerror(buf);
        }
        // The count is enforced only for strictly typed functions without varargs. A spread
        // element hides the real count until run time, so it is refused outright instead of being
        // counted as one.
        if (!(flags & FUNC_VARARGS) && (flags & FUNC_STRICT_TYPES)) {
            if (num_spread) {
                snprintf(buf, sizeof buf,
                         "Illegal to pass a variable number of arguments to non-varargs "
                         "function %s\n",
                         name);
                yyerror(buf);
            } else if (num_arg != func->num_arg) {
                snprintf(buf, sizeof buf,
                         "Wrong number of arguments to %s\n    Expected: %d  Got: %d", name,
                         func->num_arg, num_arg);
                yyerror(buf);
            }
        }
        // With true varargs the last parameter is left out of the check. Three parameters and five
        // arguments give 2 checked positions; a single argument lowers that to 1.
        int checked = func->num_arg - ((flags & FUNC_TRUE_VARARGS) ? 1 : 0);
        if (checked > num_arg) checked = num_arg;
        const uint16_t *types = checked > 0 ? argument_types_of(rec, func, checked) : nullptr;
        const parse_node_t *e = args;
        for (int i = 0; types && e && i < checked; i++, e = e->r.expr) {
            // After a spread element the later arguments no longer have known positions, so
            // checking stops there.
            if ((e->type & SPREAD_FLAG) || !e->v.expr) break;
            int declared = types[i];
            // Class indexes in messages are looked up in this compile's tables, so a type from
            // another program goes through `fix_class_type` before it is compared or printed.
            if (rec->prog) fix_class_type(&declared, rec->prog);
            int actual = e->v.expr->type;
            if (!compatible_types(actual, declared)) {
                char *end = buf + sizeof buf;
                char *p = strput(buf, end, "Bad type for argument ");
                p = strput_int(p, end, i + 1);
                p = strput(p, end, " of ");
                p = strput(p, end, name);
                p = strput(p, end, " ");
                get_two_types(p, end, declared, actual);
                yyerror(buf);
            }
        }
    }
    int type = func->type;
    if (rec->prog) fix_class_type(&type, rec->prog);
    return type & TYPE_MOD_MASK;
}

// ==== Efun calls ====

namespace {

// Joins two non-null expressions in order, and the pair takes the type of the second.
parse_node_t *two_values(parse_node_t *first, parse_node_t *second) {
    parse_node_t *n = new_node_no_line();
    n->kind = NODE_TWO_VALUES;
    n->type = second->type;
    n->l.expr = first;
    n->r.expr = second;
    return n;
}

parse_node_t *efun_node(int opcode, parse_node_t *args, int type) {
    return make_node(NODE_EFUN, type, opcode, list_count(args), args);
}

bool is_array_literal(const parse_node_t *n) {
    return n && n->kind == NODE_CALL && n->v.number == F_AGGREGATE;
}

// Whether t occurs in the list from p up to its terminating 0.
bool list_has(const int32_t *p, const int32_t *limit, int t) {
    for (; p < limit && *p; p++)
        if (*p == t) return true;
    return false;
}

// Literals are recognised by node kind as well as by type, because a constant zero can be typed
// mixed, as `promote_to_int` does.
bool int_like_argument(const parse_node_t *n) {
    return (n->type & TYPE_MOD_MASK) == TYPE_INT || n->kind == NODE_NUMBER;
}

bool float_argument(const parse_node_t *n) {
    return (n->type & TYPE_MOD_MASK) == TYPE_FLOAT || n->kind == NODE_REAL;
}

// Checks the arguments of a fixed-count efun against its lists of allowed
// types, promoting int and float where only the other is allowed.
void check_efun_arguments(const keyword_t &row, parse_node_t *args) {
    const int32_t *limit = efun_arg_types + num_efun_arg_types;
    // The table is flat: each argument's allowed types are followed by a 0, as in int, string, 0,
    // float, 0. A negative index starts at the limit, which skips the checks altogether.
    const int32_t *list = row.arg_index >= 0 ? efun_arg_types + row.arg_index : limit;
    int i = 0;
    for (parse_node_t *e = args; e && list < limit; e = e->r.expr, i++) {
        parse_node_t *arg = e->v.expr;
        if ((e->type & SPREAD_FLAG) || !arg) break;
        const int32_t *p = list;
        // Stops at the first allowed type that the argument fits; the promotion choice below
        // depends on that entry.
        while (p < limit && *p && !compatible_types(arg->type, *p))
            p++;
        if (p >= limit || !*p) {
            char buf[MESSAGE_SIZE];
            snprintf(buf, sizeof buf, "Bad argument %d to efun %s()", i + 1,
                     visible_efun_name(row.word));
            // An int argument fits an entry of float because the two are compatible. It is
            // converted if float is the only choice, but stays an int if int comes later in the
            // same list. The second case mirrors this for floats.
            yyerror(buf);
        } else if (*p == TYPE_FLOAT && int_like_argument(arg) &&
                   !list_has(p + 1, limit, TYPE_INT)) {
            e->v.expr = promote_to_float(arg);
        } else if (*p == TYPE_INT && float_argument(arg) && !list_has(p + 1, limit, TYPE_FLOAT)) {
            e->v.expr = promote_to_int(arg);
        }
        // `list` moves on by itself, since `p` may have stopped anywhere within this argument's
        // types.
        while (list < limit && *list)
            list++;
        list++; // past this argument's terminating 0
    }
}

} // namespace

// On success the given call node is itself turned into the efun node. On failure a number node 0
// replaces it, so callers must use the returned node.
parse_node_t *validate_efun_call(int efun, parse_node_t *call) {
    if (efun < 0 || efun >= NUM_PREDEFS) return make_number_node(0);
    const keyword_t &row = predefs[efun];
    const int opcode = row.token;
    parse_node_t *args = call->r.expr;
    int num_arg = list_count(args);
    const int num_spread = count_spread(args);
    char buf[MESSAGE_SIZE];

    // sizeof of an array literal is its element count; the elements are kept
    // for their side effects. A spread element makes the count unknown.
    if (opcode == F_SIZEOF && num_arg == 1 && !num_spread && is_array_literal(args->v.expr) &&
        !count_spread(args->v.expr->r.expr)) {
        parse_node_t *literal = args->v.expr;
        // For sizeof(({ f(), 2 })) the count is 2. Whatever remains of the elements goes in front
        // of it, so the pair still has the type of the count.
        parse_node_t *count = make_number_node(list_count(literal->r.expr));
        parse_node_t *effects = throw_away_call(literal);
        return effects ? two_values(effects, count) : count;
    }

    // Fills in just one argument, and only when the call is exactly one short of the minimum: with
    // a minimum of 2, one argument gets the default but none is still an error. A spread rules
    // this out because it may already supply the value.
    if (!num_spread && row.Default != DEFAULT_NONE && num_arg == row.min_args - 1) {
        parse_node_t *extra = row.Default == DEFAULT_THIS_OBJECT
                                  ? efun_node(F__THIS_OBJECT, nullptr, TYPE_MIXED)
                                  : make_number_node(row.Default);
        // `args` must be reassigned, as an empty list gets its first node here.
        args = add_list_element(args, extra, 0);
        num_arg++;
    }

    const char *error_format = nullptr;
    // A spread may expand to nothing, so it does not count towards the minimum: with a minimum of
    // 2, one plain argument and one spread are too few. The byte limit applies even to efuns with
    // unlimited arguments.
    if (num_spread && row.max_args != EFUN_UNLIMITED_ARGS)
        error_format = "Illegal to pass variable number of arguments to non-varargs efun %s";
    else if (num_arg - num_spread < row.min_args)
        error_format = "Too few arguments to %s";
    else if ((row.max_args != EFUN_UNLIMITED_ARGS && num_arg > row.max_args) ||
             num_arg > MAX_EFUN_ARGUMENTS)
        error_format = "Too many arguments to %s";
    if (error_format) {
        snprintf(buf, sizeof buf, error_format, visible_efun_name(row.word));
        yyerror(buf);
        return make_number_node(0);
    }

    // Runs after the default is added and the count accepted, so a default is type-checked too.
    // Efuns with unlimited arguments, and calls without `exact_types`, get no int or float
    // conversion here.
    if (exact_types && row.max_args != EFUN_UNLIMITED_ARGS) check_efun_arguments(row, args);

    call->kind = NODE_EFUN;
    call->l.number = num_arg;
    call->r.expr = args;
    // The node becomes void here just as for an efun whose return type is void, so only the
    // EFUN_NOVALUE bit in the opcode tells the two apart.
    if (row.ret_type == TYPE_NOVALUE) {
        call->v.number = opcode | EFUN_NOVALUE;
        call->type = TYPE_VOID;
    } else {
        call->v.number = opcode;
        call->type = uint8_t(row.ret_type);
    }
    return call;
}

// ==== Promotions ====

namespace {

// Truncation towards zero, clamped to the 32-bit range (NaN gives 0), so a
// constant converts without undefined behaviour.
int32_t float_to_int(float f) {
    if (std::isnan(f)) return 0;
    // The bound is 2147483648 because a float cannot hold INT32_MAX exactly. The largest float
    // below it, 2147483520, still fits an int.
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int32_t(f);
}

} // namespace

// A constant is converted in place, with kind, value and type changed together; other expressions
// are wrapped in a conversion efun. Large ints may round: 16777217 becomes 16777216.0.
parse_node_t *promote_to_float(parse_node_t *node) {
    if (node->kind == NODE_NUMBER) {
        node->kind = NODE_REAL;
        node->v.real = float(node->v.number);
        node->type = TYPE_FLOAT;
        return node;
    }
    return efun_node(F__TO_FLOAT, add_list_element(nullptr, node, 0), TYPE_FLOAT);
}

parse_node_t *promote_to_int(parse_node_t *node) {
    if (node->kind == NODE_REAL) {
        int32_t n = float_to_int(node->v.real);
        node->kind = NODE_NUMBER;
        node->v.number = n;
        // A zero result is typed mixed and so passes where other types are declared: 0.5 becomes a
        // mixed 0, while 2.9 becomes the int 2.
        node->type = n ? TYPE_INT : TYPE_MIXED;
        return node;
    }
    return efun_node(F__TO_INT, add_list_element(nullptr, node, 0), TYPE_INT);
}

// Converts only between int and float and does not check whether other types fit. The result may
// be a new node around the old one, so the caller must store it.
parse_node_t *do_promotions(parse_node_t *node, int type) {
    type &= TYPE_MOD_MASK;
    if (type == TYPE_FLOAT && int_like_argument(node)) return promote_to_float(node);
    if (type == TYPE_INT && float_argument(node)) return promote_to_int(node);
    return node;
}

// ==== Discarded literals ====

namespace {

parse_node_t *throw_away_elements(parse_node_t *list) {
    parse_node_t *result = nullptr;
    for (parse_node_t *e = list; e; e = e->r.expr) {
        if (!e->v.expr) continue;
        // `insert_pop_value` can give null when nothing of an element needs to stay, and such
        // elements are left out.
        parse_node_t *effect = insert_pop_value(e->v.expr);
        if (!effect) continue;
        // Nests to the left, ((a, b), c), which keeps the effects in source order.
        result = result ? two_values(result, effect) : effect;
    }
    return result;
}

} // namespace

// Drops the literal itself and keeps its elements' effects. The result is null when none remain,
// which callers must handle as `validate_efun_call` does.
parse_node_t *throw_away_call(parse_node_t *node) {
    return throw_away_elements(node->r.expr);
}

// Takes the element list from the same field as an array literal, with the same possible null
// result.
parse_node_t *throw_away_mapping(parse_node_t *node) {
    return throw_away_elements(node->r.expr);
}
