// The efun definition table, the instruction table built from it, the
// dispatch table and the option macros.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "compiler/efun_table.h"
#include "base/errors.h"
#include "interpreter/error_context.h"
#include "tests/unit/driver_fixture.h"

namespace {

using EfunTable = driver_test::DriverTest;

// The scan stops at the first match and gives nullptr for a name the table lacks. The tests that
// loop over a list of names assert on the result before they read through it.
const keyword_t *row(const char *name) {
    for (const keyword_t &k : predefs)
        if (strcmp(k.word, name) == 0) return &k;
    return nullptr;
}

// A row is an alias when the instruction table does not hold its own copy.
bool is_alias(const keyword_t &k) {
    // Compares the two name pointers, not their text. The row that filled the slot left its own
    // word pointer there, so strlen, whose token is 125, finds the pointer of sizeof and counts as
    // an alias. The answer means something only once the instruction table has been filled.
    return instrs[k.token].name != k.word;
}

TEST_F(EfunTable, HasTheNamesInTableOrder) {
    EXPECT_EQ(sizeof predefs / sizeof predefs[0], 257u);
    EXPECT_STREQ(predefs[0].word, "_call_other");
    EXPECT_STREQ(predefs[5].word, "_to_int");
    EXPECT_STREQ(predefs[6].word, "acos");
    EXPECT_STREQ(predefs[256].word, "write_file");
    // vyn_info stands between lower_case and malloc_status.
    int lower = int(row("lower_case") - predefs);
    // Both neighbours are found relative to lower_case, so this checks their order and not their
    // absolute index.
    EXPECT_STREQ(predefs[lower + 1].word, "vyn_info");
    EXPECT_STREQ(predefs[lower + 2].word, "malloc_status");

    std::set<std::string> names;
    for (const keyword_t &k : predefs)
        names.insert(k.word);
    // A set drops duplicates, so a size equal to the row count proves that no name occurs twice.
    EXPECT_EQ(names.size(), 257u);
}

// Splits the 257 rows into 21 aliases and 236 owners of an opcode. The opcodes run from 120 to
// 355, which is 236 values, so 236 distinct ones that start at EFUN_BASE and end at EFUN_MAX leave
// no gap.
TEST_F(EfunTable, EfunsHaveDistinctOpcodesCoveringTheEfunRange) {
    std::set<int> ops;
    int aliases = 0;
    for (const keyword_t &k : predefs) {
        EXPECT_GE(k.token, EFUN_BASE) << k.word;
        EXPECT_LE(k.token, EFUN_MAX) << k.word;
        // An alias repeats its target's opcode by design, so only the other rows go into the set,
        // where insert reports false for an opcode that is there already.
        if (is_alias(k))
            aliases++;
        else
            EXPECT_TRUE(ops.insert(k.token).second) << k.word << " shares opcode " << k.token;
        EXPECT_EQ(k.sem_value, 0);
        EXPECT_EQ(k.next, nullptr);
    }
    EXPECT_EQ(aliases, 21);
    EXPECT_EQ(ops.size(), 236u);
    EXPECT_EQ(*ops.begin(), EFUN_BASE);
    EXPECT_EQ(*ops.rbegin(), EFUN_MAX);
}

// Pins some opcodes to literal numbers, so that a renumbering shows even when the table and the
// macros move together.
TEST_F(EfunTable, FixedOpcodes) {
    const std::pair<const char *, int> fixed[] = {
        {"_to_int", 120},      {"_to_float", 121},
        {"this_player", 122},  {"previous_object", 123},
        {"sizeof", 125},       {"set_eval_limit", 192},
        {"_call_other", 222},  {"_evaluate", 223},
        {"_this_object", 224}, {"_new", 225},
        {"find_object", 251},  {"shadow", 286},
        {"filter", 304},       {"map", 305},
    };
    for (auto [name, op] : fixed) {
        const keyword_t *k = row(name);
        // Stops the test on a missing name, since the next line reads through the pointer.
        ASSERT_NE(k, nullptr) << name;
        EXPECT_EQ(k->token, op) << name;
    }
    // A macro is F_ followed by the efun's name in capitals, which gives two underscores where the
    // name itself starts with one.
    EXPECT_EQ(F__TO_INT, 120);
    EXPECT_EQ(F__CALL_OTHER, 222);
    EXPECT_EQ(F_MAP, 305);
}

// The opcode alone must tell the emitter which encoding to use, so the rule has to hold both ways:
// a one-argument efun may not sit above EFUN_ONE_BYTE_MAX, and nothing else may sit at or below
// it.
TEST_F(EfunTable, OneByteOpcodesAreExactlyTheOneArgumentEfuns) {
    int one_byte = 0;
    for (const keyword_t &k : predefs) {
        if (is_alias(k)) continue;
        // An efun with a variable count, whose max_args is -1, fails this test even if one
        // argument is its minimum.
        bool one_arg = k.min_args == 1 && k.max_args == 1;
        EXPECT_EQ(one_arg, k.token <= EFUN_ONE_BYTE_MAX) << k.word << " opcode " << k.token;
        one_byte += one_arg;
    }
    // The range from 120 to 221 has 102 opcodes, and the count of one-argument efuns has to fill
    // it exactly.
    EXPECT_EQ(one_byte, EFUN_ONE_BYTE_MAX - EFUN_BASE + 1);
}

// Checks the direction of each pair as well as the shared number: the target must own the
// instruction row and the alias must not. The 21 pairs match the alias count taken over the whole
// table above.
TEST_F(EfunTable, AliasesShareTheirTargetsOpcode) {
    const std::pair<const char *, const char *> aliases[] = {
        {"all_previous_objects", "previous_object"},
        {"arrayp", "pointerp"},
        {"call_other", "_call_other"},
        {"clone_object", "_new"},
        {"eval_cost", "set_eval_limit"},
        {"evaluate", "_evaluate"},
        {"filter_array", "filter"},
        {"filter_mapping", "filter"},
        {"inherit_list", "shallow_inherit_list"},
        {"load_object", "find_object"},
        {"map_array", "map"},
        {"map_mapping", "map"},
        {"max_eval_cost", "set_eval_limit"},
        {"nullp", "undefinedp"},
        {"reset_eval_cost", "set_eval_limit"},
        {"strlen", "sizeof"},
        {"this_interactive", "this_player"},
        {"this_object", "_this_object"},
        {"this_user", "this_player"},
        {"to_float", "_to_float"},
        {"to_int", "_to_int"},
    };
    for (auto [alias, target] : aliases) {
        const keyword_t *a = row(alias), *t = row(target);
        // Both lookups are checked together because the lines below read through both pointers.
        ASSERT_TRUE(a && t) << alias;
        EXPECT_TRUE(is_alias(*a)) << alias;
        EXPECT_FALSE(is_alias(*t)) << target;
        EXPECT_EQ(a->token, t->token) << alias;
    }
}

// The rows that make aliases fixed calls of their targets, and the others
// whose counts and defaults the compiler relies on.
TEST_F(EfunTable, TellingRows) {
    // One expected row: its name, opcode, least and greatest argument count, return type and
    // default. A max of -1 stands for no upper limit, and DEFAULT_NONE says that no argument may
    // be left out.
    struct expect {
        const char *name;
        int op, min, max, ret, dflt;
    };
    // An array type is the element type with the TYPE_ARRAY_OF bit added.
    const int OBJECTS = TYPE_ARRAY_OF | TYPE_OBJECT;
    const expect rows[] = {
        {"previous_object", 123, 1, 1, TYPE_MIXED, 0},
        {"all_previous_objects", 123, 1, 1, OBJECTS, -1},
        {"set_eval_limit", 192, 1, 1, TYPE_INT, DEFAULT_NONE},
        {"eval_cost", 192, 1, 1, TYPE_INT, -1},
        {"max_eval_cost", 192, 1, 1, TYPE_INT, 1},
        {"reset_eval_cost", 192, 1, 1, TYPE_INT, 0},
        {"this_player", 122, 1, 1, TYPE_OBJECT, 0},
        {"this_interactive", 122, 1, 1, TYPE_OBJECT, 1},
        {"this_user", 122, 1, 1, TYPE_OBJECT, 0},
        {"find_object", 251, 2, 2, TYPE_OBJECT, 0},
        {"load_object", 251, 2, 2, TYPE_OBJECT, 1},
        {"sizeof", 125, 1, 1, TYPE_INT, DEFAULT_NONE},
        {"strlen", 125, 1, 1, TYPE_INT, DEFAULT_NONE},
        {"filter", 304, 2, -1, TYPE_MIXED, DEFAULT_NONE},
        {"filter_array", 304, 2, -1, TYPE_MIXED, DEFAULT_NONE},
        {"filter_mapping", 304, 2, -1, TYPE_MAPPING, DEFAULT_NONE},
        {"map", 305, 2, -1, TYPE_MIXED, DEFAULT_NONE},
        {"map_array", 305, 2, -1, TYPE_ARRAY_OF | TYPE_MIXED, DEFAULT_NONE},
        {"map_mapping", 305, 2, -1, TYPE_MAPPING, DEFAULT_NONE},
        {"_call_other", 222, 2, -1, TYPE_UNKNOWN, DEFAULT_NONE},
        {"call_other", 222, 2, -1, TYPE_MIXED, DEFAULT_NONE},
        {"shadow", 286, 2, 2, TYPE_OBJECT, 1},
    };
    // The defaults are what set aliases of one opcode apart. eval_cost, max_eval_cost and
    // reset_eval_cost all carry opcode 192, and with the argument left out they stand for
    // set_eval_limit with -1, 1 and 0.
    for (const expect &e : rows) {
        const keyword_t *k = row(e.name);
        ASSERT_NE(k, nullptr) << e.name;
        EXPECT_EQ(k->token, e.op) << e.name;
        EXPECT_EQ(k->min_args, e.min) << e.name;
        EXPECT_EQ(k->max_args, e.max) << e.name;
        EXPECT_EQ(k->ret_type, e.ret) << e.name;
        EXPECT_EQ(k->Default, e.dflt) << e.name;
    }
    // strlen checks a string where sizeof takes anything.
    EXPECT_EQ(row("strlen")->arg_type1, T_STRING);
    // The two share opcode 125, whose instruction row holds the mask of sizeof, so the narrower
    // mask of strlen is found only in its own row here.
    EXPECT_EQ(row("sizeof")->arg_type1, T_ANY);
}

// Sorts the rows by name into those that default to this_object(), those that default to 0, and
// the rest. The rest may still have a default, such as the -1 of eval_cost, but not
// DEFAULT_THIS_OBJECT.
TEST_F(EfunTable, DefaultArguments) {
    std::set<std::string> this_object = {
        "all_inventory",  "clonep",           "deep_inherit_list", "deep_inventory",
        "file_name",      "first_inventory",  "function_profile",  "in_edit",
        "in_input",       "inherit_list",     "interactive",       "living",
        "next_inventory", "query_heart_beat", "query_privs",       "shallow_inherit_list",
    };
    std::set<std::string> zero = {"call_stack",      "mud_status",  "get_dir",   "stat",
                                  "functions",       "variables",   "strsrch",   "socket_address",
                                  "previous_object", "this_player", "this_user", "find_object",
                                  "reset_eval_cost"};
    for (const keyword_t &k : predefs) {
        std::string name = k.word;
        if (this_object.count(name))
            EXPECT_EQ(k.Default, DEFAULT_THIS_OBJECT) << name;
        else if (zero.count(name))
            EXPECT_EQ(k.Default, 0) << name;
        else
            EXPECT_NE(k.Default, DEFAULT_THIS_OBJECT) << name;
        // A default stands for the last of min_args arguments.
        if (k.Default != DEFAULT_NONE) {
            // With min_args at 0 there would be no argument for the default to fill.
            EXPECT_GE(k.min_args, 1) << name;
        }
    }
}

// Each row's argument lists: one list per declared argument, each ended by
// 0, holding only the compile-time types that efun signatures use; every
// fixed-count efun has exactly max_args lists.
TEST_F(EfunTable, ArgumentTypeLists) {
    const std::set<int> allowed = {TYPE_MIXED,
                                   TYPE_INT,
                                   TYPE_STRING,
                                   TYPE_OBJECT,
                                   TYPE_MAPPING,
                                   TYPE_FUNCTION,
                                   TYPE_FLOAT,
                                   TYPE_BUFFER,
                                   TYPE_ARRAY_OF | TYPE_MIXED,
                                   TYPE_ARRAY_OF | TYPE_STRING,
                                   TYPE_ARRAY_OF | TYPE_OBJECT,
                                   TYPE_ARRAY_OF | TYPE_FLOAT};
    for (int i = 0; i < NUM_PREDEFS; i++) {
        const keyword_t &k = predefs[i];
        // A row stores only where its lists start. They end where the next row's begin, or at the
        // end of the whole array for the last row, so arg_index must rise in table order.
        int end = i + 1 < NUM_PREDEFS ? predefs[i + 1].arg_index : num_efun_arg_types;
        int lists = 0;
        for (int j = k.arg_index; j < end; j++) {
            // Each 0 closes one list. The entries TYPE_STRING, TYPE_OBJECT, 0, TYPE_INT, 0 would
            // make two lists, the first allowing two types.
            if (efun_arg_types[j] == 0) {
                lists++;
                EXPECT_NE(j, k.arg_index) << k.word << ": an empty list";
            } else {
                EXPECT_TRUE(allowed.count(efun_arg_types[j]))
                    << k.word << " type " << efun_arg_types[j];
            }
        }
        // An efun without arguments has no entries at all, so there is no closing 0 to look at.
        if (end > k.arg_index) {
            EXPECT_EQ(efun_arg_types[end - 1], 0) << k.word;
        }
        // For a variable count there is no maximum to compare with, so the lists must at least
        // cover the required arguments.
        if (k.max_args >= 0)
            EXPECT_EQ(lists, k.max_args) << k.word;
        else
            EXPECT_GE(lists, k.min_args) << k.word;
    }
}

TEST_F(EfunTable, RunTimeMasks) {
    for (const keyword_t &k : predefs) {
        // Copies the four separate mask fields into an array so that the argument number can index
        // them.
        const uint16_t masks[4] = {k.arg_type1, k.arg_type2, k.arg_type3, k.arg_type4};
        for (int i = 0; i < 4; i++) {
            // A mask of 0 would accept no type at all, and a bit outside T_ANY would name a type
            // that does not exist at run time.
            EXPECT_NE(masks[i], 0) << k.word << " argument " << i + 1;
            EXPECT_EQ(masks[i] & ~T_ANY, 0) << k.word << " argument " << i + 1;
            // Slots past the last argument must hold T_ANY. An efun with max_args 2 has its third
            // and fourth slots checked here, while one with a variable count is exempt.
            if (k.max_args >= 0 && i >= k.max_args) {
                EXPECT_EQ(masks[i], T_ANY) << k.word << " argument " << i + 1;
            }
        }
    }
    // A few signatures, as the interpreter checks them.
    EXPECT_EQ(row("_to_int")->arg_type1, T_STRING | T_REAL | T_NUMBER | T_BUFFER);
    EXPECT_EQ(row("tell_room")->arg_type2, T_STRING | T_OBJECT | T_NUMBER | T_REAL);
    EXPECT_EQ(row("lookat_rotate")->arg_type1, T_ARRAY);
    EXPECT_EQ(row("lookat_rotate")->arg_type4, T_REAL);
    // The socket efuns check their callbacks themselves.
    EXPECT_EQ(row("socket_connect")->arg_type3, T_ANY);
    EXPECT_EQ(row("socket_connect")->arg_type2, T_STRING);
}

TEST_F(EfunTable, InstructionRowsCopyTheirEfunRows) {
    const instr_t &to_int = instrs[120];
    EXPECT_STREQ(to_int.name, "_to_int");
    EXPECT_EQ(to_int.min_arg, 1);
    EXPECT_EQ(to_int.max_arg, 1);
    // Efun rows carry no routine text, whereas the internal instructions below must have one.
    EXPECT_EQ(to_int.routine, nullptr);
    for (const keyword_t &k : predefs) {
        // The slot holds the target's values, which an alias may differ from: strlen has another
        // first mask than sizeof, and eval_cost another default than set_eval_limit.
        if (is_alias(k)) continue;
        const instr_t &in = instrs[k.token];
        EXPECT_EQ(in.min_arg, k.min_args) << k.word;
        EXPECT_EQ(in.max_arg, k.max_args) << k.word;
        // The casts bring both sides to the unsigned 16-bit form of the efun row before they are
        // compared. The first and the last of the four masks stand for the set.
        EXPECT_EQ(uint16_t(in.type[0]), k.arg_type1) << k.word;
        EXPECT_EQ(uint16_t(in.type[3]), k.arg_type4) << k.word;
        EXPECT_EQ(in.Default, k.Default) << k.word;
        EXPECT_EQ(in.ret_type, k.ret_type) << k.word;
        EXPECT_EQ(in.arg_index, k.arg_index) << k.word;
    }
    // Slots past the last efun stay nameless, which is what makes query_instr_name build a name
    // for them.
    for (int op = EFUN_MAX + 1; op < INSTR_TABLE_SIZE; op++)
        EXPECT_EQ(instrs[op].name, nullptr);
}

TEST_F(EfunTable, InternalInstructions) {
    const std::pair<int, const char *> names[] = {
        {F_POP, "pop"},
        {F_NBYTE, "-byte"},
        {F_LOR, "||"},
        {F_OR_EQ, "|="},
        {F_OR, "|"},
        {F_RETURN, "return"},
        {F_FUNCTION_CONSTRUCTOR, "(::)"},
        {F_BBRANCH_LT, "bbranch_lt"},
        {F_EXPAND_VARARGS, "expand_varargs"},
    };
    for (auto [op, name] : names)
        EXPECT_STREQ(instrs[op].name, name) << op;
    for (int op = 0; op <= LAST_INSTRUCTION; op++) {
        // Opcode 0 and the run from F_PUSH to F_SHORT_INT have no name, yet they still need a
        // routine text, as the assertion below demands.
        bool unnamed = op == 0 || (op >= F_PUSH && op <= F_SHORT_INT);
        EXPECT_EQ(instrs[op].name == nullptr, unnamed) << op;
        ASSERT_NE(instrs[op].routine, nullptr) << op;
    }
    // The backslashes break up the trigraph for an opening bracket, which two question marks and a
    // parenthesis would otherwise form. The text itself is three question marks followed by the
    // call.
    EXPECT_STREQ(instrs[F_NUMBER].routine, "?\?\?();\n");
    EXPECT_STREQ(instrs[F_PUSH].routine, "?\?\?();\n");
    EXPECT_STREQ(instrs[F_RETURN].routine, "c_return();\nreturn;\n");
    // The %i is part of the stored text and is compared as it stands.
    EXPECT_STREQ(instrs[F_GLOBAL_LVALUE].routine,
                 "C_LVALUE(&current_object->variables[variable_index_offset + %i]);\n");
    EXPECT_EQ(instrs[F_POP].ret_type, -1);
}

TEST_F(EfunTable, QueryInstrName) {
    // A leading underscore is left out of the reported name, so _call_other reads call_other.
    EXPECT_STREQ(query_instr_name(F_RETURN), "return");
    EXPECT_STREQ(query_instr_name(F__CALL_OTHER), "call_other");
    EXPECT_STREQ(query_instr_name(F__TO_INT), "to_int");
    EXPECT_STREQ(query_instr_name(F_SIZEOF), "sizeof");
    // Numbers with no named row, including ones below 0 and past the table, get a name made from
    // the whole number: (7 << 8) | 3 is 7 * 256 + 3, or 1795.
    const std::pair<int, const char *> unnamed[] = {
        {5, "efun5"},     {0, "efun0"},   {400, "efun400"},           {511, "efun511"},
        {512, "efun512"}, {-1, "efun-1"}, {(7 << 8) | 3, "efun1795"},
    };
    for (auto [op, text] : unnamed)
        EXPECT_STREQ(query_instr_name(op), text) << op;
    // One static buffer: the next unnamed query overwrites the last.
    const char *first = query_instr_name(5);
    const char *second = query_instr_name(400);
    // Compares addresses, not text. A caller that needs a made-up name for longer must copy it.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "efun400");
}

TEST_F(EfunTable, InitInstrsRunsOnce) {
    // A copy, not a reference, so that a change made by the second init_instrs call would show
    // against it.
    instr_t saved = instrs[F_SIZEOF];
    init_instrs();
    EXPECT_EQ(instrs[F_SIZEOF].arg_index, saved.arg_index);
    EXPECT_EQ(instrs[F_SIZEOF].type[0], T_ANY); // strlen's row never replaces sizeof's
}

// Opcodes written out by hand, at both ends of both opcode ranges: an entry
// filed one slot off, or under its alias's row, shows here.
TEST_F(EfunTable, DispatchTableFollowsOpcodes) {
    const std::pair<int, efun_function_t> known[] = {
        {120, &f__to_int},        {121, &f__to_float},
        {122, &f_this_player},    {123, &f_previous_object},
        {124, &f_acos},           {125, &f_sizeof},
        {192, &f_set_eval_limit}, {219, &f_values},
        {221, &f_write},          {222, &f__call_other},
        {223, &f__evaluate},      {225, &f__new},
        {251, &f_find_object},    {286, &f_shadow},
        {304, &f_filter},         {305, &f_map},
        {355, &f_write_file},
    };
    // The table starts at the first efun, so opcode 355 is found in slot 355 - 120 = 235.
    for (auto [op, f] : known)
        EXPECT_EQ(efun_table[op - EFUN_BASE], f) << "opcode " << op;
    // Every slot holds an efun of its own: no slot is empty, none repeated.
    std::set<efun_function_t> distinct;
    for (efun_function_t f : efun_table) {
        EXPECT_NE(f, nullptr);
        distinct.insert(f);
    }
    // As many distinct pointers as slots means that no function is filed twice.
    EXPECT_EQ(distinct.size(), size_t(NUM_EFUNS));
}

using EfunUnbuilt = driver_test::DriverTest;

// The error leaves by a throw and its text stays in error_text, where it can be read after the
// catch. The text starts with an asterisk, and a leading underscore is dropped from the efun's
// name.
TEST_F(EfunUnbuilt, RaisesAClearError) {
    EXPECT_THROW(efun_not_built("_call_other"), error_unwind);
    EXPECT_STREQ(error_text, "*The efun call_other() is not built yet.\n");
    EXPECT_THROW(efun_not_built("write"), error_unwind);
    EXPECT_STREQ(error_text, "*The efun write() is not built yet.\n");
}

using OptionDefs = driver_test::DriverTest;

TEST_F(OptionDefs, FiftyThreePairsInOrder) {
    std::map<std::string, std::string> defs;
    // The array is flat, with each name followed by its value, and NUM_OPTION_DEFS counts pairs.
    // With 53 pairs there are 106 entries, and the last name stands at index 104.
    for (int i = 0; i < 2 * NUM_OPTION_DEFS; i += 2) {
        ASSERT_NE(option_defs[i], nullptr);
        ASSERT_NE(option_defs[i + 1], nullptr);
        // emplace refuses a name that is there already, so a macro defined twice fails here.
        EXPECT_TRUE(defs.emplace(option_defs[i], option_defs[i + 1]).second) << option_defs[i];
    }
    EXPECT_EQ(defs.size(), 53u);
    EXPECT_STREQ(option_defs[0], "__LOCALS_IN_TRACEBACK__");
    EXPECT_STREQ(option_defs[104], "__NO_WIZARDS__");
    // Indexing the map adds an empty entry for an absent name, so the size is checked before these
    // lookups.
    EXPECT_EQ(defs["__CFG_MAX_LOCAL_VARIABLES__"], "25");
    // The quotes belong to the value, because the macro must expand to a string literal.
    EXPECT_EQ(defs["__SAVE_EXTENSION__"], "\".o\"");
    EXPECT_EQ(defs["__CONFIG_FILE_DIR__"], "\"../etc/config.kfg\"");
    EXPECT_EQ(defs["__DEFAULT_PRAGMAS__"],
              "PRAGMA_STRICT_TYPES + PRAGMA_WARNINGS + PRAGMA_ERROR_CONTEXT + PRAGMA_SAVE_TYPES");
    EXPECT_EQ(defs["__HEARTBEAT_INTERVAL__"], "2000000");
    EXPECT_EQ(defs["__LARGEST_PRINTABLE_STRING__"], "8192");
    EXPECT_EQ(defs["__VYN_TO_C__"], "");
    int valued = 0;
    for (auto &[name, value] : defs)
        valued += !value.empty();
    // An empty value is a macro that is defined without text. That leaves 37 such macros among the
    // 53.
    EXPECT_EQ(valued, 16);
}

} // namespace
