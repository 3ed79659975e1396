// The efun definition table, its argument type lists and dispatch table, all
// generated from the efun list; the instruction table and the option macros.
#include "compiler/efun_table.h"

#include <array>
#include <cstdio>
#include <initializer_list>

// ==== Rows of the efun list ====

namespace {

enum : int {
#define EFUN(name, ...) PREDEF_ROW_##name,
#define ALIAS(name, ...) PREDEF_ROW_##name,
#include "compiler/efun_defs.h"
    PREDEF_ROWS
};
static_assert(PREDEF_ROWS == NUM_PREDEFS, "the efun list must have 257 names");

struct row_shape_t {
    int opcode, min_args, max_args;
    bool alias;
    int arg_types; // length of the row's argument lists
};

constexpr row_shape_t row_shapes[] = {
#define EFUN(name, NAME, op, mn, mx, ret, t1, t2, t3, t4, dflt, fam, ...)                          \
    {op, mn, mx, false, int(std::initializer_list<int32_t>{__VA_ARGS__}.size())},
#define ALIAS(name, TARGET, mn, mx, ret, t1, t2, t3, t4, dflt, fam, ...)                           \
    {F_##TARGET, mn, mx, true, int(std::initializer_list<int32_t>{__VA_ARGS__}.size())},
#include "compiler/efun_defs.h"
};

// The invariants that the interpreter and the emitter rely on, checked when
// the table is compiled: every efun opcode 120..355 is taken exactly once,
// an opcode is one byte exactly when its efun takes one argument and no
// other count, and aliases share an efun's opcode.
constexpr bool rows_are_consistent() {
    int efuns = 0, aliases = 0;
    bool seen[NUM_EFUNS] = {};
    for (const row_shape_t &r : row_shapes) {
        if (r.opcode < EFUN_BASE || r.opcode > EFUN_MAX) return false;
        if (r.alias) {
            aliases++;
            continue;
        }
        efuns++;
        if (seen[r.opcode - EFUN_BASE]) return false;
        seen[r.opcode - EFUN_BASE] = true;
        bool one_arg = r.min_args == 1 && r.max_args == 1;
        if (one_arg != (r.opcode <= EFUN_ONE_BYTE_MAX)) return false;
        if (r.max_args != EFUN_UNLIMITED_ARGS && r.max_args < r.min_args) return false;
    }
    return efuns == NUM_EFUNS && aliases == NUM_EFUN_ALIASES;
}
static_assert(rows_are_consistent(), "efun opcodes must cover 120..355 once, one-byte iff 1..1");

constexpr std::array<int16_t, NUM_PREDEFS> compute_arg_index() {
    std::array<int16_t, NUM_PREDEFS> index{};
    int next = 0;
    for (int i = 0; i < NUM_PREDEFS; i++) {
        index[i] = int16_t(next);
        next += row_shapes[i].arg_types;
    }
    return index;
}
constexpr std::array<int16_t, NUM_PREDEFS> arg_index = compute_arg_index();

constexpr std::array<efun_function_t, NUM_EFUNS> build_efun_table() {
    std::array<efun_function_t, NUM_EFUNS> table{};
#define EFUN(name, NAME, op, ...) table[op - EFUN_BASE] = f_##name;
#include "compiler/efun_defs.h"
    return table;
}
} // namespace

const int32_t efun_arg_types[] = {
#define EFUN(name, NAME, op, mn, mx, ret, t1, t2, t3, t4, dflt, fam, ...) __VA_ARGS__ __VA_OPT__(, )
#define ALIAS(name, TARGET, mn, mx, ret, t1, t2, t3, t4, dflt, fam, ...) __VA_ARGS__ __VA_OPT__(, )
#include "compiler/efun_defs.h"
};
const int num_efun_arg_types = int(sizeof efun_arg_types / sizeof efun_arg_types[0]);

// clang-format off
const keyword_t predefs[NUM_PREDEFS] = {
#define EFUN(name, NAME, op, mn, mx, ret, t1, t2, t3, t4, dflt, fam, ...) \
    {#name, uint16_t(op), 0, nullptr, mn, mx, ret, uint16_t(t1), uint16_t(t2), uint16_t(t3), \
     uint16_t(t4), arg_index[PREDEF_ROW_##name], dflt},
#define ALIAS(name, TARGET, mn, mx, ret, t1, t2, t3, t4, dflt, fam, ...) \
    {#name, uint16_t(F_##TARGET), 0, nullptr, mn, mx, ret, uint16_t(t1), \
     uint16_t(t2), uint16_t(t3), uint16_t(t4), arg_index[PREDEF_ROW_##name], dflt},
#include "compiler/efun_defs.h"
};
// clang-format on

constinit const std::array<efun_function_t, NUM_EFUNS> efun_table = build_efun_table();

int arrow_efun = -1, evaluate_efun = -1, this_efun = -1, to_int_efun = -1, to_float_efun = -1,
    new_efun = -1;

instr_t instrs[INSTR_TABLE_SIZE];

// ==== Internal instructions ====

namespace {

struct internal_instr_t {
    int opcode;
    const char *name;
    const char *routine; // null: keeps "???();\n"
    int ret_type;        // run-time mask, -1 for no result
};

constexpr int T_RANGE_RESULT = T_STRING | T_ARRAY | T_BUFFER;

constexpr internal_instr_t internal_instrs[] = {
    {F_POP, "pop", "pop_stack();\n", -1},
    {F_NUMBER, "number", nullptr, T_NUMBER},
    {F_REAL, "real", nullptr, T_REAL},
    {F_BYTE, "byte", nullptr, T_NUMBER},
    {F_NBYTE, "-byte", nullptr, T_NUMBER},
    {F_STRING, "string", nullptr, T_STRING},
    {F_SHORT_STRING, "short_string", nullptr, T_STRING},
    {F_CONST0, "const0", "push_number(0);\n", T_NUMBER},
    {F_CONST1, "const1", "push_number(1);\n", T_NUMBER},
    {F_AGGREGATE, "aggregate", "C_AGGREGATE(%i);\n", T_ARRAY},
    {F_AGGREGATE_ASSOC, "aggregate_assoc", "C_AGGREGATE_ASSOC(%i);\n", T_MAPPING},
    {F_BREAK_POINT, "break_point", "break_point();\n", -1},
    {F_BRANCH_WHEN_ZERO, "branch_when_zero", nullptr, -1},
    {F_BRANCH_WHEN_NON_ZERO, "branch_when_non_zero", nullptr, -1},
    {F_BRANCH, "branch", nullptr, -1},
    {F_BBRANCH_WHEN_ZERO, "bbranch_when_zero", nullptr, -1},
    {F_BBRANCH_WHEN_NON_ZERO, "bbranch_when_non_zero", nullptr, -1},
    {F_BBRANCH, "bbranch", nullptr, -1},
    {F_BRANCH_NE, "branch_ne", nullptr, -1},
    {F_BRANCH_GE, "branch_ge", nullptr, -1},
    {F_BRANCH_LE, "branch_le", nullptr, -1},
    {F_BRANCH_EQ, "branch_eq", nullptr, -1},
    {F_BBRANCH_LT, "bbranch_lt", nullptr, -1},
    {F_FOREACH, "foreach", nullptr, -1},
    {F_NEXT_FOREACH, "next_foreach", "c_next_foreach();\n", -1},
    {F_EXIT_FOREACH, "exit_foreach", "c_exit_foreach();\n", -1},
    {F_LOOP_COND_LOCAL, "loop_cond_local", "C_LOOP_COND_LV(%i, %i); if (vyn_int)\n", -1},
    {F_LOOP_COND_NUMBER, "loop_cond_number", "C_LOOP_COND_NUM(%i, %i); if (vyn_int)\n", -1},
    {F_LOOP_INCR, "loop_incr", "C_LOOP_INCR(%i);\n", -1},
    {F_WHILE_DEC, "while_dec", "C_WHILE_DEC(%i); if (vyn_int)\n", -1},
    {F_LOR, "||", nullptr, T_ANY},
    {F_LAND, "&&", nullptr, T_ANY},
    {F_CATCH, "catch", nullptr, T_ANY},
    {F_END_CATCH, "end_catch", nullptr, -1},
    {F_TIME_EXPRESSION, "time_expression", nullptr, -1},
    {F_END_TIME_EXPRESSION, "end_time_expression", nullptr, T_NUMBER},
    {F_SWITCH, "switch", nullptr, -1},
    {F_CALL, "call", "c_call(%i, %i);\n", T_ANY},
    {F_CALL_INHERITED, "call_inherited", "c_call_inherited(%i, %i, %i);\n", T_ANY},
    {F_RETURN, "return", "c_return();\nreturn;\n", -1},
    {F_RETURN_ZERO, "return_zero", "c_return_zero();\nreturn;\n", -1},
    {F_EQ, "==", "f_eq();\n", T_NUMBER},
    {F_NE, "!=", "f_ne();\n", T_NUMBER},
    {F_LE, "<=", "c_le();\n", T_NUMBER},
    {F_LT, "<", "c_lt();\n", T_NUMBER},
    {F_GE, ">=", "c_ge();\n", T_NUMBER},
    {F_GT, ">", "c_gt();\n", T_NUMBER},
    {F_INC, "inc(x)", "c_inc();\n", -1},
    {F_DEC, "dec(x)", "c_dec();\n", -1},
    {F_PRE_INC, "++x", "c_pre_inc();\n", T_NUMBER | T_REAL},
    {F_POST_INC, "x++", "c_post_inc();\n", T_NUMBER | T_REAL},
    {F_PRE_DEC, "--x", "c_pre_dec();\n", T_NUMBER | T_REAL},
    {F_POST_DEC, "x--", "c_post_dec();\n", T_NUMBER | T_REAL},
    {F_TRANSFER_LOCAL, "transfer_local", "C_TRANSFER_LOCAL(%i);\n", T_ANY},
    {F_MAKE_REF, "make_ref", "c_make_ref(%i);\n", T_REF},
    {F_KILL_REFS, "kill_refs", "c_kill_refs(%i);\n", -1},
    {F_LOCAL, "local", "C_LOCAL(%i);\n", T_ANY},
    {F_LOCAL_LVALUE, "local_lvalue", "C_LVALUE(fp + %i);\n", T_LVALUE},
    {F_REF, "ref", "C_REF(%i);\n", T_ANY},
    {F_REF_LVALUE, "ref_lvalue", "C_REF_LVALUE(%i);\n", T_LVALUE},
    {F_GLOBAL, "global", "C_GLOBAL(%i);\n", T_ANY},
    {F_GLOBAL_LVALUE, "global_lvalue",
     "C_LVALUE(&current_object->variables[variable_index_offset + %i]);\n", T_LVALUE},
    {F_MEMBER, "member", "c_member(%i);\n", T_ANY},
    {F_MEMBER_LVALUE, "member_lvalue", "c_member_lvalue(%i);\n", T_LVALUE},
    {F_INDEX, "index", "c_index();\n", T_ANY},
    {F_INDEX_LVALUE, "index_lvalue", "push_indexed_lvalue(0);\n", T_LVALUE},
    {F_RINDEX, "rindex", "c_rindex();\n", T_ANY},
    {F_RINDEX_LVALUE, "rindex_lvalue", "push_indexed_lvalue(1);\n", T_LVALUE},
    {F_NN_RANGE, "nn_range", "f_range(0x00);\n", T_RANGE_RESULT},
    {F_NN_RANGE_LVALUE, "nn_range_lvalue", "push_lvalue_range(0x00);\n", T_LVALUE},
    {F_RN_RANGE, "rn_range", "f_range(0x10);\n", T_RANGE_RESULT},
    {F_RN_RANGE_LVALUE, "rn_range_lvalue", "push_lvalue_range(0x10);\n", T_LVALUE},
    {F_RR_RANGE, "rr_range", "f_range(0x11);\n", T_RANGE_RESULT},
    {F_RR_RANGE_LVALUE, "rr_range_lvalue", "push_lvalue_range(0x11);\n", T_LVALUE},
    {F_NR_RANGE, "nr_range", "f_range(0x01);\n", T_RANGE_RESULT},
    {F_NR_RANGE_LVALUE, "nr_range_lvalue", "push_lvalue_range(0x01);\n", T_LVALUE},
    {F_NE_RANGE, "ne_range", "f_extract_range(0);\n", T_RANGE_RESULT},
    {F_RE_RANGE, "re_range", "f_extract_range(1);\n", T_RANGE_RESULT},
    {F_ADD_EQ, "+=", "c_add_eq(0);\n", T_ANY},
    {F_SUB_EQ, "-=", "f_sub_eq();\n", T_ANY},
    {F_AND_EQ, "&=", "f_and_eq();\n", T_ANY},
    {F_OR_EQ, "|=", "f_or_eq();\n", T_ANY},
    {F_XOR_EQ, "^=", "f_xor_eq();\n", T_NUMBER},
    {F_LSH_EQ, "<<=", "f_lsh_eq();\n", T_NUMBER},
    {F_RSH_EQ, ">>=", "f_rsh_eq();\n", T_NUMBER},
    {F_MULT_EQ, "*=", "f_mult_eq();\n", T_NUMBER | T_REAL},
    {F_DIV_EQ, "/=", "f_div_eq();\n", T_NUMBER | T_REAL},
    {F_MOD_EQ, "%=", "f_mod_eq();\n", T_NUMBER},
    {F_ASSIGN, "assign", "c_assign();\n", T_ANY},
    {F_VOID_ADD_EQ, "(void)+=", "c_add_eq(1);\n", -1},
    {F_VOID_ASSIGN, "(void)assign", "c_void_assign();\n", -1},
    {F_VOID_ASSIGN_LOCAL, "(void)assign_local", "c_void_assign_local(fp + %i);\n", -1},
    {F_ADD, "+", "c_add();\n", T_ANY},
    {F_SUBTRACT, "subtract", "c_subtract();\n", T_ANY},
    {F_MULTIPLY, "*", "c_multiply();\n", T_NUMBER | T_REAL},
    {F_DIVIDE, "/", "c_divide();\n", T_NUMBER | T_REAL},
    {F_MOD, "%", "c_mod();\n", T_NUMBER},
    {F_AND, "&", "f_and();\n", T_ANY},
    {F_OR, "|", "f_or();\n", T_ANY},
    {F_XOR, "^", "f_xor();\n", T_NUMBER},
    {F_LSH, "<<", "f_lsh();\n", T_NUMBER},
    {F_RSH, ">>", "f_rsh();\n", T_NUMBER},
    {F_NOT, "!", "c_not();\n", T_NUMBER},
    {F_NEGATE, "-", "c_negate();\n", T_NUMBER | T_REAL},
    {F_COMPL, "~", "c_compl();\n", T_NUMBER},
    {F_FUNCTION_CONSTRUCTOR, "(::)", nullptr, T_FUNCTION},
    {F_SIMUL_EFUN, "simul_efun",
     "call_simul_efun(%i, (vyn_int = %i + num_varargs, num_varargs = 0, vyn_int));\n", T_ANY},
    {F_SSCANF, "sscanf", "c_sscanf(%i);\n", T_NUMBER},
    {F_PARSE_COMMAND, "parse_command", "c_parse_command(%i);\n", T_NUMBER},
    {F_NEW_CLASS, "new_class", "c_new_class(%i, 1);\n", T_CLASS},
    {F_NEW_EMPTY_CLASS, "new_empty_class", "c_new_class(%i, 0);\n", T_CLASS},
    {F_EXPAND_VARARGS, "expand_varargs", nullptr, -1},
};
// Every instruction but 0 and 2..8 (F_PUSH, the efun prefixes, F_SHORT_INT)
// has a name.
static_assert(sizeof internal_instrs / sizeof internal_instrs[0] == LAST_INSTRUCTION - 7);

} // namespace

void int_add_instr_name(const char *name, const char *routine, int opcode, int ret_type) {
    instrs[opcode].name = name;
    instrs[opcode].ret_type = int16_t(ret_type);
    if (routine) instrs[opcode].routine = routine;
}

void init_instrs() {
    static bool done = false;
    if (done) return;
    done = true;

    for (int i = 0; i <= LAST_INSTRUCTION; i++) {
        instrs[i].ret_type = -1;
        instrs[i].routine = "?\?\?();\n"; // escaped: not a trigraph
    }
    for (int row = 0; row < NUM_PREDEFS; row++) {
        if (row_shapes[row].alias) continue; // the target's row fills the opcode
        const keyword_t &k = predefs[row];
        instr_t &in = instrs[k.token];
        in.max_arg = k.max_args;
        in.min_arg = k.min_args;
        in.name = k.word;
        in.type[0] = int16_t(k.arg_type1);
        in.type[1] = int16_t(k.arg_type2);
        in.type[2] = int16_t(k.arg_type3);
        in.type[3] = int16_t(k.arg_type4);
        in.Default = k.Default;
        in.ret_type = k.ret_type;
        in.arg_index = k.arg_index;
    }
    for (const internal_instr_t &i : internal_instrs)
        int_add_instr_name(i.name, i.routine, i.opcode, i.ret_type);
}

const char *query_instr_name(int instr) {
    static char buf[32];
    if (instr >= 0 && instr < INSTR_TABLE_SIZE && instrs[instr].name)
        return visible_efun_name(instrs[instr].name);
    snprintf(buf, sizeof buf, "efun%d", instr);
    return buf;
}

// ==== Option macros ====

// clang-format off
const char *const option_defs[2 * NUM_OPTION_DEFS] = {
    "__LOCALS_IN_TRACEBACK__", "",
    "__ARRAY_RESERVED_WORD__", "",
    "__CFG_MAX_LOCAL_VARIABLES__", "25",
    "__SUPPRESS_ARGUMENT_WARNINGS__", "",
    "__CALLOUT_HANDLES__", "",
    "__SAVE_EXTENSION__", "\".o\"",
    "__DEFAULT_PRAGMAS__", "PRAGMA_STRICT_TYPES + PRAGMA_WARNINGS + PRAGMA_ERROR_CONTEXT + PRAGMA_SAVE_TYPES",
    "__GET_CHAR_IS_BUFFERED__", "",
    "__CONFIG_FILE_DIR__", "\"../etc/config.kfg\"",
    "__USE_32BIT_ADDRESSES__", "",
    "__HEARTBEAT_INTERVAL__", "2000000",
    "__NO_LIGHT__", "",
    "__SYSMALLOC__", "",
    "__RESTRICTED_ED__", "",
    "__ARRAY_STATS__", "",
    "__ARGUMENTS_IN_TRACEBACK__", "",
    "__SMALL_STRING_SIZE__", "100",
    "__HEART_BEAT_CHUNK__", "32",
    "__PACKAGE_CONTRIB__", "",
    "__OLD_ED__", "",
    "__CACHE_STATS__", "",
    "__LARGE_STRING_SIZE__", "1000",
    "__APPLY_CACHE_BITS__", "12",
    "__BINARIES__", "",
    "__STRING_STATS__", "",
    "__SANE_EXPLODE_STRING__", "",
    "__CFG_MAX_CALL_DEPTH__", "50",
    "__LOG_CATCHES__", "",
    "__MAX_SAVE_SVALUE_DEPTH__", "25",
    "__MUDLIB_ERROR_HANDLER__", "",
    "__CFG_EVALUATOR_STACK_SIZE__", "1000",
    "__CALLOUT_CYCLE_SIZE__", "32",
    "__VYN_TO_C__", "",
    "__PACKAGE_SOCKETS__", "",
    "__CFG_LIVING_HASH_SIZE__", "256",
    "__TRACE_CODE__", "",
    "__THIS_PLAYER_IN_CALL_OUT__", "",
    "__NONINTERACTIVE_STDERR_WRITE__", "",
    "__REF_RESERVED_WORD__", "",
    "__MESSAGE_BUFFER_SIZE__", "4096",
    "__INTERACTIVE_CATCH_TELL__", "",
    "__TRACE__", "",
    "__NEXT_MALLOC_DEBUG__", "",
    "__PROFILE_FUNCTIONS__", "",
    "__TRAP_CRASHES__", "",
    "__LARGEST_PRINTABLE_STRING__", "8192",
    "__CUSTOM_CRYPT__", "",
    "__PACKAGE_DEVELOP__", "",
    "__PRIVS__", "",
    "__PACKAGE_MATRIX__", "",
    "__PACKAGE_MATH__", "",
    "__PACKAGE_PARSER__", "",
    "__NO_WIZARDS__", "",
};
// clang-format on
