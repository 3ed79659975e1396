// Compile-time types: compatibility tables, type names, and the checking of
// calls to the file's functions and to efuns.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "symbols_fixture.h"
#include "tests/unit/driver_fixture.h"

namespace {

using Msgs = std::vector<std::string>;

// Both are flags that are combined with the rest of a type code. Behind CLS the low bits are a
// class index and not a basic type, so CLS | TYPE_INT is a class whose index happens to equal the
// code of int.
constexpr int ARR = TYPE_ARRAY_OF;
constexpr int CLS = TYPE_CLASS;

// ==== Compatibility ====

struct compat_case {
    // For the assignment rule the two sides have different roles: what is given and what was
    // declared. The symmetric table uses the same fields simply as a left and a right type.
    int value, declared;
    int expected;
};

using TypeCompatibility = driver_test::DriverTest;

// The rule has a direction. A void value is accepted where int is declared, but an int is not
// accepted for void, so swapping the two arguments in a caller would change which programs
// compile.
TEST_F(TypeCompatibility, AssignmentRuleTable) {
    // Rows that pair a basic type with a class of the same number check that the flag is looked at
    // first: int against CLS | TYPE_INT must be 0 although the low bits agree.
    const compat_case cases[] = {
        {TYPE_MIXED, TYPE_INT, 1},
        {TYPE_STRING, TYPE_MIXED, 1},
        {TYPE_INT, TYPE_FLOAT, 1},
        {TYPE_FLOAT, TYPE_INT, 1},
        {TYPE_INT, TYPE_STRING, 0},
        {TYPE_STRING, TYPE_INT, 0},
        {TYPE_VOID, TYPE_INT, 1}, // returning a void call from an int function
        {TYPE_INT, TYPE_VOID, 0}, // returning an int from a void function
        {TYPE_NOVALUE, TYPE_VOID, 1},
        {TYPE_VOID, TYPE_NOVALUE, 0},
        {TYPE_UNKNOWN, TYPE_INT, 0},
        {TYPE_INT, TYPE_UNKNOWN, 0},
        {TYPE_OBJECT, TYPE_OBJECT, 1},
        {TYPE_MAPPING, TYPE_FUNCTION, 0},
        {TYPE_BUFFER, TYPE_BUFFER, 1},
        // arrays
        {ARR | TYPE_MIXED, ARR | TYPE_STRING, 1},
        {ARR | TYPE_STRING, ARR | TYPE_MIXED, 1},
        {ARR | TYPE_INT, ARR | TYPE_INT, 1},
        {ARR | TYPE_INT, ARR | TYPE_STRING, 0},
        {ARR | TYPE_INT, TYPE_INT, 0},
        {TYPE_INT, ARR | TYPE_INT, 0},
        {ARR | TYPE_INT, TYPE_MIXED, 1},
        {ARR | TYPE_MIXED, ARR | CLS | 3, 1},
        // classes: equality, mixed, and never the class index as a type code
        {CLS | 2, CLS | 2, 1},
        {CLS | 2, CLS | 3, 0},
        {CLS | 2, TYPE_MIXED, 1},
        {TYPE_MIXED, CLS | 2, 1},
        {CLS | 4, TYPE_INT, 0},
        {TYPE_INT, CLS | TYPE_INT, 0},
        {TYPE_INT, CLS | TYPE_MIXED, 0},
        {TYPE_OBJECT, CLS | TYPE_OBJECT, 0},
        {CLS | 63, CLS | 63, 1},
        {ARR | CLS | 5, ARR | CLS | 5, 1},
        {ARR | CLS | 5, CLS | 5, 0},
        // declaration modifiers ride along and are ignored
        {DECL_PRIVATE | TYPE_INT, DECL_NOMASK | TYPE_FLOAT, 1},
        {DECL_PUBLIC | TYPE_STRING, TYPE_INT, 0},
    };
    // The codes are printed in hexadecimal, where the flags and the index can be told apart.
    for (const compat_case &c : cases)
        EXPECT_EQ(compatible_types(c.value, c.declared), c.expected)
            << std::hex << "value 0x" << c.value << " declared 0x" << c.declared;
}

TEST_F(TypeCompatibility, SymmetricRuleTable) {
    // void with int is 1 here in either order, unlike in the assignment table. Unknown does not
    // even match itself.
    const compat_case cases[] = {
        {TYPE_INT, TYPE_FLOAT, 1},
        {TYPE_INT, TYPE_STRING, 0},
        {TYPE_VOID, TYPE_INT, 1},
        {TYPE_STRING, TYPE_MIXED, 1},
        {TYPE_OBJECT, TYPE_INT, 0},
        {ARR | TYPE_INT, ARR | TYPE_INT, 1},
        {ARR | TYPE_INT, ARR | TYPE_MIXED, 1},
        {ARR | TYPE_INT, ARR | TYPE_FLOAT, 0},
        {ARR | TYPE_INT, TYPE_INT, 0},
        {CLS | 1, CLS | 1, 1},
        {CLS | 1, CLS | 2, 0},
        {CLS | 1, TYPE_MIXED, 1},
        // A class on the right used to index the table with its whole code.
        {TYPE_STRING, CLS | 5, 0},
        {TYPE_INT, CLS | 63, 0},
        {TYPE_INT, CLS | TYPE_INT, 0},
        {TYPE_BUFFER, ARR | CLS | 40, 0},
        {TYPE_UNKNOWN, TYPE_UNKNOWN, 0},
    };
    // Each row is checked in both orders, so the table needs to list a pair only once.
    for (const compat_case &c : cases) {
        EXPECT_EQ(compatible_types2(c.value, c.declared), c.expected)
            << std::hex << "0x" << c.value << " with 0x" << c.declared;
        EXPECT_EQ(compatible_types2(c.declared, c.value), c.expected)
            << std::hex << "0x" << c.declared << " with 0x" << c.value;
    }
}

TEST_F(TypeCompatibility, EveryTypeCodeIsSafeOnBothSides) {
    // Every byte value on either side: no table read or shift out of range
    // (the sanitizer build checks), and the symmetric rule is symmetric.
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++) {
            // The fatal checks stop at the first bad pair, which keeps a broken table from
            // printing thousands of failures. compatible_types has a direction, so for it the test
            // asks only for a result that is not negative.
            int ab = compatible_types2(a, b);
            ASSERT_EQ(ab, compatible_types2(b, a)) << a << " " << b;
            ASSERT_GE(compatible_types(a, b), 0);
        }
}

// The two helpers answer different questions. Float does not count as int, yet the row of float
// does include int, so they cannot be exchanged. Array and class flags must keep a type out of the
// row of its low bits.
TEST_F(TypeCompatibility, OperatorRows) {
    EXPECT_TRUE(type_counts_as(TYPE_INT, TYPE_INT));
    EXPECT_TRUE(type_counts_as(TYPE_MIXED, TYPE_INT));
    EXPECT_FALSE(type_counts_as(TYPE_FLOAT, TYPE_INT));
    EXPECT_TRUE(type_counts_as(TYPE_VOID, TYPE_NOVALUE));
    EXPECT_FALSE(type_counts_as(TYPE_UNKNOWN, TYPE_MIXED));
    EXPECT_FALSE(type_counts_as(ARR | TYPE_INT, TYPE_INT));
    EXPECT_TRUE(type_row_has(TYPE_FLOAT, TYPE_INT));
    EXPECT_TRUE(type_row_has(TYPE_MIXED, TYPE_STRING));
    EXPECT_FALSE(type_row_has(TYPE_OBJECT, TYPE_STRING));
    EXPECT_FALSE(type_row_has(CLS | TYPE_INT, TYPE_INT));
}

// ==== Type names ====

class TypeNames : public CompileTest {
  protected:
    // The second argument is the end of the buffer, not its length. Returning a std::string copies
    // the text before the local buffer disappears.
    static std::string name(int type) {
        char buf[256];
        get_type_name(buf, buf + sizeof buf, type);
        return buf;
    }
};

TEST_F(TypeNames, RenderingTable) {
    // Names end in a space so that they can be put in front of an identifier. Modifiers appear in
    // a fixed order whatever the order of the flags, protected reads as static, two flags that
    // both mean static give the word once, and an implicit public is not shown.
    struct {
        int type;
        const char *text;
    } cases[] = {
        {TYPE_INT, "int "},
        {TYPE_STRING, "string "},
        {TYPE_NOVALUE, "void "},
        {TYPE_VOID, "void "},
        {TYPE_UNKNOWN, "unknown "},
        {TYPE_BUFFER, "buffer "},
        {ARR | TYPE_STRING, "string array "},
        {ARR | TYPE_MIXED, "array "},
        {DECL_PRIVATE | ARR | TYPE_MIXED, "private array "},
        {DECL_NOMASK | DECL_PROTECTED | DECL_PRIVATE | TYPE_INT, "private static nomask int "},
        {DECL_HIDDEN | DECL_PUBLIC | FUNC_VARARGS | TYPE_OBJECT, "hidden public varargs object "},
        {DECL_NOT_SAVED | DECL_PROTECTED | TYPE_MAPPING, "static mapping "},
        {DECL_IMPLICIT_PUBLIC | TYPE_FLOAT, "float "},
    };
    for (auto &c : cases)
        EXPECT_EQ(name(c.type), c.text) << std::hex << c.type;
}

TEST_F(TypeNames, ClassesByNameWhileCompiling) {
    // The first class declared gets index 0, which the next two checks rely on.
    declare_class("point", {{"x", TYPE_INT}});
    EXPECT_EQ(name(CLS | 0), "class point ");
    EXPECT_EQ(name(ARR | CLS | 0), "class point array ");
    // An index the compile does not have, and any class outside a compile.
    EXPECT_EQ(name(CLS | 33), "class  ");
    // Class names come from the compile in progress, and a null current_file means there is none.
    // The pointer is put back afterwards, because the fixture still counts on its compile.
    char *saved = current_file;
    current_file = nullptr;
    EXPECT_EQ(name(CLS | 0), "class  ");
    current_file = saved;
}

TEST_F(TypeNames, TwoTypesAndTypeErrors) {
    char buf[256];
    get_two_types(buf, buf + sizeof buf, TYPE_INT, ARR | TYPE_STRING);
    EXPECT_STREQ(buf, "( int vs string array )");
    // The tilde is not replaced: the type is added after the whole text. The call also counts as a
    // parse error, which the last check shows.
    type_error("Bad argument to ~", TYPE_STRING);
    EXPECT_EQ(take_messages(), Msgs{"Bad argument to ~: \"string \""});
    EXPECT_EQ(num_parse_error, 1);
}

TEST_F(TypeNames, BoundedAppendsCutAndTerminate) {
    char buf[8];
    // The buffer is filled with a marker so that a write past the given end can be seen.
    std::memset(buf, 'x', sizeof buf);
    // The end is given as 6 although the buffer has 8 bytes. "private string " is cut to five
    // characters and the terminator, and the returned pointer is the terminator's place, where a
    // further append would go on.
    char *end = get_type_name(buf, buf + 6, DECL_PRIVATE | TYPE_STRING);
    EXPECT_STREQ(buf, "priva");
    EXPECT_EQ(end, buf + 5);
    EXPECT_EQ(buf[6], 'x') << "wrote past the end";
    // With a single byte there is room for the terminator alone, so nothing is written before it
    // and the start is returned.
    char one[1] = {'x'};
    EXPECT_EQ(get_type_name(one, one + 1, TYPE_INT), one);
    EXPECT_EQ(one[0], '\0');
}

using TypeNamesDeathTest = TypeNames;
TEST_F(TypeNamesDeathTest, BaseCodeAboveBufferIsFatal) {
    // The capture is ended before the death test starts its child process, since the expected text
    // is matched against what that child prints.
    stop_capture();
    char buf[64];
    EXPECT_DEATH(get_type_name(buf, buf + sizeof buf, 11), "Bad type");
}

// ==== Calls of the file's functions ====

class FunctionCallChecks : public CompileTest {};

TEST_F(FunctionCallChecks, CheckedCallsOfStrictFunctions) {
    int f = function("f", TYPE_STRING, {TYPE_INT, TYPE_STRING});
    // A value other than 0 turns on the checks in the caller. Later tests set it to 0 to turn them
    // off.
    exact_types = TYPE_INT;
    // The second argument of args is the position of a spread argument, counted from 0; without it
    // there is none. In the messages the declared type comes first and the given one second.
    struct {
        parse_node_t *arguments;
        Msgs expected;
    } cases[] = {
        {args({expr(TYPE_INT), expr(TYPE_STRING)}), {}},
        {args({expr(TYPE_FLOAT), expr(TYPE_MIXED)}), {}},
        {args({expr(TYPE_INT)}), {"Wrong number of arguments to f\n    Expected: 2  Got: 1"}},
        {nullptr, {"Wrong number of arguments to f\n    Expected: 2  Got: 0"}},
        {args({expr(TYPE_INT), expr(TYPE_INT)}),
         {"Bad type for argument 2 of f ( string vs int )"}},
        {args({expr(ARR | TYPE_INT), expr(TYPE_OBJECT)}),
         {"Bad type for argument 1 of f ( int vs int array )",
          "Bad type for argument 2 of f ( string vs object )"}},
        {args({expr(TYPE_INT), expr(ARR | TYPE_MIXED)}, 1),
         {"Illegal to pass a variable number of arguments to non-varargs function f\n"}},
    };
    // The declared result type is returned even when the call is wrong, so that one mistake does
    // not cause further type errors around it. The counter is reset so that errors do not add up
    // over the rows.
    for (auto &c : cases) {
        num_parse_error = 0;
        EXPECT_EQ(validate_function_call(f, c.arguments), TYPE_STRING);
        EXPECT_EQ(take_messages(), c.expected);
    }
}

TEST_F(FunctionCallChecks, UncheckedCallersAndCalleesAreNotCounted) {
    // Checking needs both sides. This function has types but is called from code without checks,
    // so a wrong count and a wrong type pass in silence and the result type is still known.
    int strict = function("strict", TYPE_INT, {TYPE_INT});
    // A return type of 0 marks a function declared without types. It stays unchecked even when the
    // caller is strict, as the call with one argument instead of two shows.
    int loose = function("loose", 0, {TYPE_MIXED, TYPE_MIXED});
    exact_types = 0;
    EXPECT_EQ(validate_function_call(strict, args({expr(TYPE_STRING), expr(TYPE_INT)})), TYPE_INT);
    exact_types = TYPE_VOID;
    validate_function_call(loose, args({expr(TYPE_STRING)}));
    EXPECT_EQ(take_messages(), Msgs{});
    EXPECT_EQ(num_parse_error, 0);
}

TEST_F(FunctionCallChecks, VarargsCallees) {
    // With FUNC_VARARGS the number of arguments is free in both directions: none, three for two
    // parameters, and a spread are accepted below. The types that are given still count.
    int v = function("v", TYPE_INT, {TYPE_INT, TYPE_STRING}, DECL_IMPLICIT_PUBLIC | FUNC_VARARGS);
    // The last parameter collects the rest and is not checked.
    int rest = function("rest", TYPE_INT, {TYPE_INT, ARR | TYPE_MIXED},
                        DECL_IMPLICIT_PUBLIC | FUNC_VARARGS | FUNC_TRUE_VARARGS);
    exact_types = TYPE_INT;
    validate_function_call(v, nullptr);
    validate_function_call(v, args({expr(TYPE_INT), expr(TYPE_STRING), expr(TYPE_OBJECT)}));
    validate_function_call(v, args({expr(TYPE_INT), expr(ARR | TYPE_MIXED)}, 1));
    // The last parameter is declared as an array, yet an object and a float are passed singly,
    // because they are collected into it.
    validate_function_call(rest, args({expr(TYPE_INT), expr(TYPE_OBJECT), expr(TYPE_FLOAT)}));
    EXPECT_EQ(take_messages(), Msgs{});
    // Types before a spread argument are still checked, none after it.
    validate_function_call(v, args({expr(TYPE_OBJECT), expr(ARR | TYPE_MIXED), expr(TYPE_INT)}, 1));
    // The third argument is not mentioned: after the spread at position 1, its final position is
    // not known until the call runs.
    EXPECT_EQ(take_messages(), Msgs{"Bad type for argument 1 of v ( int vs object )"});
}

TEST_F(FunctionCallChecks, UndefinedCalleesAndTheirMark) {
    // A call before any declaration declares the function implicitly.
    char *g = make_shared_string("g");
    // The function is registered as undefined, with no arguments, locals or types. The name's own
    // reference can be dropped right after.
    int def = define_new_function(g, 0, 0, FUNC_UNDEFINED | DECL_IMPLICIT_PUBLIC, 0);
    free_string(g);
    exact_types = TYPE_INT;
    // Calling it is allowed to parse but reports the name once, as the first of the messages this
    // test collects.
    validate_function_call(def, nullptr);
    EXPECT_EQ(take_messages(), Msgs{"Function g undefined"});
    // The grammar's mark after reporting it: an own record flagged inherited.
    // Its function is still found in the own table.
    function_def(def)->flags = FUNC_INHERITED | FUNC_VARARGS | DECL_IMPLICIT_PUBLIC;
    // Calling it twice shows that the mark keeps silencing the message and is not used up by the
    // first call. The result type is unknown, as nothing was declared.
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(validate_function_call(def, args({expr(TYPE_INT)})), TYPE_UNKNOWN);
    EXPECT_EQ(take_messages(), Msgs{});
}

TEST_F(FunctionCallChecks, InheritedCalleesUseTheirProgramsTypes) {
    // The base program is compiled separately, so class pt has index 0 there. That index means
    // nothing in the inheriting file until it is translated.
    program_t *base = compile("base.c", [&] {
        declare_class("pt", {{"x", TYPE_INT}});
        function("make", CLS | 0, {TYPE_INT, CLS | 0});
        function("secret", TYPE_INT, {}, DECL_PRIVATE);
    });
    // Another class first, so that the inherited class gets a new index.
    declare_class("other", {{"y", TYPE_STRING}});
    // The class other already holds index 0 here, so inheriting gives pt the index 1.
    inherit(base);
    ASSERT_EQ(num_compile_classes(), 2);
    int make = lookup_ident("make")->dn.function_num;
    exact_types = TYPE_INT;
    // Both the parameter and the result are translated from the base program's index 0 to 1 in
    // this file.
    EXPECT_EQ(validate_function_call(make, args({expr(TYPE_INT), expr(CLS | 1)})), CLS | 1);
    EXPECT_EQ(take_messages(), Msgs{});
    // Here class 0 is other. Comparing it with the untranslated index of the base program would
    // wrongly accept the call.
    validate_function_call(make, args({expr(TYPE_INT), expr(CLS | 0)}));
    EXPECT_EQ(take_messages(), Msgs{"Bad type for argument 2 of make ( class pt vs class other )"});
    exact_types = 0;
    // Whether a private function may be called does not depend on type checking, so the message
    // comes with exact_types off as well.
    validate_function_call(lookup_ident("secret")->dn.function_num, nullptr);
    EXPECT_EQ(take_messages(), Msgs{"Illegal to call inherited private function 'secret'"});
}

// ==== Efun calls ====

class EfunCallChecks : public CompileTest {
  protected:
    // The validated call may be a different node from the one passed in, such as a number after an
    // error or a folded constant, so tests have to use the returned node.
    parse_node_t *efun(const char *name, parse_node_t *arguments) {
        return validate_efun_call(efun_index(name), call_node(arguments));
    }
    // An argument list is a chain: r.expr leads to the next element and v.expr holds the argument.
    // Positions count from 0 and are not checked against the length.
    static parse_node_t *arg(const parse_node_t *call, int i) {
        const parse_node_t *e = call->r.expr;
        while (i-- > 0)
            e = e->r.expr;
        return e->v.expr;
    }
};

TEST_F(EfunCallChecks, DefaultArguments) {
    // Several names share one opcode and differ just in the number that is added: eval_cost,
    // max_eval_cost and reset_eval_cost become F_SET_EVAL_LIMIT with -1, 1 and 0. An added 0 has
    // type mixed, while other numbers are int.
    struct {
        const char *name;
        int given;
        int opcode;
        int appended; // number appended, or INT_MIN for this_object()
        int appended_type;
    } cases[] = {
        {"all_inventory", 0, F_ALL_INVENTORY, INT_MIN, TYPE_MIXED},
        {"find_object", 1, F_FIND_OBJECT, 0, TYPE_MIXED},
        {"load_object", 1, F_FIND_OBJECT, 1, TYPE_INT},
        {"eval_cost", 0, F_SET_EVAL_LIMIT, -1, TYPE_INT},
        {"max_eval_cost", 0, F_SET_EVAL_LIMIT, 1, TYPE_INT},
        {"reset_eval_cost", 0, F_SET_EVAL_LIMIT, 0, TYPE_MIXED},
        {"this_interactive", 0, F_THIS_PLAYER, 1, TYPE_INT},
        {"all_previous_objects", 0, F_PREVIOUS_OBJECT, -1, TYPE_INT},
    };
    for (auto &c : cases) {
        parse_node_t *a = c.given ? args({expr(TYPE_STRING)}) : nullptr;
        parse_node_t *n = efun(c.name, a);
        ASSERT_EQ(n->kind, NODE_EFUN) << c.name;
        EXPECT_EQ(n->v.number, c.opcode) << c.name;
        // The count is kept in two places, in the call node and in the head of the list, and both
        // must include the added argument.
        EXPECT_EQ(n->l.number, c.given + 1) << c.name;
        ASSERT_EQ(n->r.expr->kind, c.given + 1) << c.name;
        const parse_node_t *extra = arg(n, c.given);
        // INT_MIN is used as a marker because no efun in the table adds it as a number. The
        // argument is then a call of its own, without arguments.
        if (c.appended == INT_MIN) {
            EXPECT_EQ(extra->kind, NODE_EFUN) << c.name;
            EXPECT_EQ(extra->v.number, F__THIS_OBJECT) << c.name;
            EXPECT_EQ(extra->l.number, 0) << c.name;
        } else {
            EXPECT_EQ(extra->kind, NODE_NUMBER) << c.name;
            EXPECT_EQ(extra->v.number, c.appended) << c.name;
        }
        EXPECT_EQ(extra->type, c.appended_type) << c.name;
    }
    // No default for a spread call, and none where the efun has none.
    efun("all_inventory", args({expr(ARR | TYPE_MIXED)}, 0));
    // A missing argument is filled in only where a default exists. This efun has none, although
    // names sharing its opcode do.
    efun("set_eval_limit", nullptr);
    EXPECT_EQ(
        take_messages(),
        (Msgs{"Illegal to pass variable number of arguments to non-varargs efun all_inventory",
              "Too few arguments to set_eval_limit"}));
}

TEST_F(EfunCallChecks, ArgumentCountErrors) {
    // The spread for sprintf stands at position 0, so it takes the place of the fixed format
    // argument and the call is refused. Below, the same efun accepts it at position 1.
    struct {
        const char *name;
        parse_node_t *arguments;
        const char *message;
    } cases[] = {
        {"explode", args({expr(TYPE_STRING)}), "Too few arguments to explode"},
        {"explode", args({expr(TYPE_STRING), expr(TYPE_STRING), expr(TYPE_STRING)}),
         "Too many arguments to explode"},
        {"explode", args({expr(TYPE_STRING), expr(ARR | TYPE_MIXED)}, 1),
         "Illegal to pass variable number of arguments to non-varargs efun explode"},
        {"sprintf", args({expr(ARR | TYPE_MIXED)}, 0), "Too few arguments to sprintf"},
    };
    // A refused call is replaced by the number 0, so the tree stays complete and parsing can go on
    // to find more errors.
    for (auto &c : cases) {
        num_parse_error = 0;
        parse_node_t *n = efun(c.name, c.arguments);
        EXPECT_EQ(n->kind, NODE_NUMBER) << c.message;
        EXPECT_EQ(n->v.number, 0);
        EXPECT_EQ(take_messages(), Msgs{c.message});
    }
    // A spread argument counts for an unlimited efun once its fixed ones
    // are there.
    EXPECT_EQ(efun("sprintf", args({expr(TYPE_STRING), expr(ARR | TYPE_MIXED)}, 1))->kind,
              NODE_EFUN);
    // A refused efun:: override: the number 0 and no second message.
    parse_node_t *refused = validate_efun_call(-1, call_node(nullptr));
    // Index -1 means the error was reported earlier, so repeating it would only add noise.
    EXPECT_EQ(refused->kind, NODE_NUMBER);
    EXPECT_EQ(refused->type, TYPE_MIXED);
    EXPECT_EQ(take_messages(), Msgs{});
}

TEST_F(EfunCallChecks, ArgumentCountMustFitItsByte) {
    parse_node_t *list = nullptr;
    // A null list starts a new one, so this loop gives exactly 255 arguments, the largest count a
    // byte can hold.
    for (int i = 0; i < 255; i++)
        list = add_list_element(list, expr(TYPE_MIXED), 0);
    EXPECT_EQ(efun("sprintf", list)->kind, NODE_EFUN);
    // One element plus 255 more makes 256. In a byte that would wrap to 0, so the call must be
    // refused instead.
    list = add_list_element(nullptr, expr(TYPE_MIXED), 0);
    for (int i = 0; i < 255; i++)
        list = add_list_element(list, expr(TYPE_MIXED), 0);
    EXPECT_EQ(efun("sprintf", list)->kind, NODE_NUMBER);
    EXPECT_EQ(take_messages(), Msgs{"Too many arguments to sprintf"});
}

TEST_F(EfunCallChecks, ResultTypesAndNoValueEfuns) {
    parse_node_t *n = efun("write", args({expr(TYPE_STRING)}));
    // For an efun without a value a flag is added to the opcode, so code that compares v.number
    // with a plain opcode must take that into account. explode below has no such flag.
    EXPECT_EQ(n->v.number, F_WRITE | EFUN_NOVALUE);
    EXPECT_EQ(n->type, TYPE_VOID);
    n = efun("explode", args({expr(TYPE_STRING), expr(TYPE_STRING)}));
    EXPECT_EQ(n->v.number, F_EXPLODE);
    EXPECT_EQ(n->type, ARR | TYPE_STRING);
    EXPECT_EQ(n->l.number, 2);
}

TEST_F(EfunCallChecks, CheckedArgumentTypes) {
    // The calls produce one message each where something is wrong, in the order of the calls.
    // member_array accepts an array as its second argument and refuses a mapping, so only its
    // second call is reported.
    exact_types = TYPE_INT;
    efun("explode", args({expr(TYPE_INT), expr(TYPE_STRING)}));
    efun("strlen", args({expr(ARR | TYPE_INT)}));
    efun("replace_string", args({expr(TYPE_STRING), expr(TYPE_STRING), expr(TYPE_STRING),
                                 expr(TYPE_INT), expr(TYPE_OBJECT)}));
    efun("member_array", args({expr(TYPE_OBJECT), expr(ARR | TYPE_OBJECT)}));
    efun("member_array", args({expr(TYPE_OBJECT), expr(TYPE_MAPPING)}));
    // Efuns with any number of arguments are not checked against lists.
    efun("sprintf", args({expr(TYPE_INT), expr(TYPE_OBJECT)}));
    EXPECT_EQ(
        take_messages(),
        (Msgs{"Bad argument 1 to efun explode()", "Bad argument 1 to efun strlen()",
              "Bad argument 5 to efun replace_string()", "Bad argument 2 to efun member_array()"}));
    // With checks off the same kinds of mistakes give no message.
    exact_types = 0;
    efun("explode", args({expr(TYPE_INT), expr(TYPE_OBJECT)}));
    EXPECT_EQ(take_messages(), Msgs{});
}

TEST_F(EfunCallChecks, IntAndFloatArgumentsArePromoted) {
    exact_types = TYPE_INT;
    // float only: an int expression goes through to_float, a constant is converted.
    parse_node_t *n = efun("pow", args({expr(TYPE_INT), make_number_node(3)}));
    // The conversion is a call wrapped around the argument, and the original int expression is
    // found one level further down.
    const parse_node_t *a = arg(n, 0);
    EXPECT_EQ(a->kind, NODE_EFUN);
    EXPECT_EQ(a->v.number, F__TO_FLOAT);
    EXPECT_EQ(a->type, TYPE_FLOAT);
    EXPECT_EQ(a->r.expr->v.expr->type, TYPE_INT);
    const parse_node_t *b = arg(n, 1);
    // A constant needs no call at run time: the node itself becomes the real 3.0.
    EXPECT_EQ(b->kind, NODE_REAL);
    EXPECT_EQ(b->v.real, 3.0f);
    // int only: a float constant is truncated, an expression goes through to_int.
    n = efun("random", args({make_number_node(0)}));
    EXPECT_EQ(arg(n, 0)->kind, NODE_NUMBER);
    // The real constant is put together by hand, with kind, type and value all set, as the
    // conversion looks at the node itself.
    parse_node_t *f = new_node();
    f->kind = NODE_REAL;
    f->type = TYPE_FLOAT;
    f->v.real = -7.9f;
    n = efun("random", args({f}));
    EXPECT_EQ(arg(n, 0)->kind, NODE_NUMBER);
    // Truncation goes towards zero: -7.9 becomes -7, where rounding down would give -8.
    EXPECT_EQ(arg(n, 0)->v.number, -7);
    n = efun("random", args({expr(TYPE_FLOAT)}));
    EXPECT_EQ(arg(n, 0)->v.number, F__TO_INT);
    // Lists that allow both keep the argument as it is.
    parse_node_t *i = expr(TYPE_INT);
    n = efun("to_float", args({i}));
    // The same node comes back, so nothing was wrapped or copied.
    EXPECT_EQ(arg(n, 0), i);
    EXPECT_EQ(take_messages(), Msgs{});
}

TEST_F(EfunCallChecks, SizeofOfAnArrayLiteralFolds) {
    // Builds the call that an array literal turns into. An empty literal has no list at all, so
    // the count is taken from the list head only if there is one.
    auto literal = [](std::initializer_list<parse_node_t *> items, int spread_at = -1) {
        parse_node_t *n = new_node();
        n->kind = NODE_CALL;
        n->v.number = F_AGGREGATE;
        n->r.expr = args(items, spread_at);
        n->l.number = n->r.expr ? n->r.expr->kind : 0;
        n->type = ARR | TYPE_MIXED;
        return n;
    };
    parse_node_t *f = expr(TYPE_INT), *g = expr(TYPE_STRING);
    parse_node_t *n = efun("sizeof", args({literal({f, make_number_node(7), g})}));
    // The elements' effects first, then the count.
    ASSERT_EQ(n->kind, NODE_TWO_VALUES);
    EXPECT_EQ(n->type, TYPE_INT);
    EXPECT_EQ(n->r.expr->kind, NODE_NUMBER);
    EXPECT_EQ(n->r.expr->v.number, 3);
    std::vector<const parse_node_t *> seen;
    // The tree is walked with a list of pending nodes, so the test does not depend on how the
    // effects are nested. Two-value nodes have two branches, unary ones just the right.
    std::vector<const parse_node_t *> todo{n->l.expr};
    while (!todo.empty()) {
        const parse_node_t *t = todo.back();
        todo.pop_back();
        if (t == f || t == g) seen.push_back(t);
        if (t->kind == NODE_TWO_VALUES || t->kind == NODE_UNARY_OP) {
            if (t->kind == NODE_TWO_VALUES) todo.push_back(t->l.expr);
            todo.push_back(t->r.expr);
        }
    }
    EXPECT_EQ(seen.size(), 2u) << "both calls are kept for their effects";

    // Constants have no effects to keep, so nothing but the number 2 remains.
    n = efun("sizeof", args({literal({make_number_node(1), make_number_node(2)})}));
    EXPECT_EQ(n->kind, NODE_NUMBER);
    EXPECT_EQ(n->v.number, 2);
    n = efun("sizeof", args({literal({})}));
    EXPECT_EQ(n->kind, NODE_NUMBER);
    EXPECT_EQ(n->v.number, 0);
    // A count of 0 has type mixed and not int, like other zero constants here.
    EXPECT_EQ(n->type, TYPE_MIXED);
    // strlen shares the opcode.
    EXPECT_EQ(efun("strlen", args({literal({g})}))->kind, NODE_TWO_VALUES);
    // A spread element makes the count a run-time matter.
    n = efun("sizeof", args({literal({f, expr(ARR | TYPE_MIXED)}, 1)}));
    // The spread array's length is not known while compiling, so folding to 2 would be wrong and
    // the call stays.
    EXPECT_EQ(n->kind, NODE_EFUN);
    EXPECT_EQ(n->v.number, F_SIZEOF);
}

TEST_F(EfunCallChecks, Promotions) {
    parse_node_t *zero = make_number_node(0);
    parse_node_t *p = do_promotions(zero, TYPE_FLOAT);
    // A constant is converted in place: the node passed in is changed and returned, and so it
    // cannot be used as an int afterwards.
    EXPECT_EQ(p, zero);
    EXPECT_EQ(p->kind, NODE_REAL);
    EXPECT_EQ(p->type, TYPE_FLOAT);
    parse_node_t *i = expr(TYPE_INT);
    // An expression is wrapped and is itself left as it was, which is why i can be used again in
    // the next two checks.
    EXPECT_EQ(do_promotions(i, TYPE_FLOAT)->v.number, F__TO_FLOAT);
    EXPECT_EQ(do_promotions(i, TYPE_STRING), i);
    EXPECT_EQ(do_promotions(i, TYPE_INT), i);
    parse_node_t *fl = expr(TYPE_FLOAT);
    // Modifiers in the wanted type are ignored, so a private int still means int.
    EXPECT_EQ(do_promotions(fl, DECL_PRIVATE | TYPE_INT)->v.number, F__TO_INT);
    EXPECT_EQ(do_promotions(fl, TYPE_MIXED), fl);

    // Float constants convert without undefined behaviour at the ends.
    struct {
        // A plain cast from float to int is undefined when the value does not fit. 2147483648 is
        // one above the largest int and is held at INT32_MAX, its negative just fits, and a value
        // that is not a number becomes 0.
        float value;
        int32_t expected;
    } cases[] = {
        {2.9f, 2},
        {-2.9f, -2},
        {0.4f, 0},
        {3e9f, INT32_MAX},
        {-3e9f, INT32_MIN},
        {2147483648.0f, INT32_MAX},
        {-2147483648.0f, INT32_MIN},
        {NAN, 0},
        {INFINITY, INT32_MAX},
    };
    for (auto &c : cases) {
        // Each row gets a fresh node, since the conversion rewrites the node it is given.
        parse_node_t *r = new_node();
        r->kind = NODE_REAL;
        r->type = TYPE_FLOAT;
        r->v.real = c.value;
        parse_node_t *out = promote_to_int(r);
        EXPECT_EQ(out->kind, NODE_NUMBER);
        EXPECT_EQ(out->v.number, c.expected) << c.value;
        // Values that truncate to 0, such as 0.4, end up as mixed because 0 is accepted for other
        // types too. The others are int.
        EXPECT_EQ(out->type, c.expected ? TYPE_INT : TYPE_MIXED);
    }
}

TEST_F(EfunCallChecks, DiscardedMappingKeepsKeyThenValueEffects) {
    // The mapping is ([ k : 1, 2 : v ]): the first pair has an effect in its key alone, the second
    // in its value alone, so each constant half must be dropped without losing its partner.
    parse_node_t *k = expr(TYPE_STRING), *v = expr(TYPE_INT);
    parse_node_t *m = new_node();
    m->kind = NODE_CALL;
    m->v.number = F_AGGREGATE_ASSOC;
    m->r.expr = args({k, make_number_node(1), make_number_node(2), v});
    parse_node_t *effects = throw_away_mapping(m);
    ASSERT_NE(effects, nullptr);
    ASSERT_EQ(effects->kind, NODE_TWO_VALUES);
    // An effect may be kept as the bare expression or inside one unary node, and both are accepted
    // here.
    auto holds = [](const parse_node_t *t, const parse_node_t *want) {
        return t == want || (t->kind == NODE_UNARY_OP && t->r.expr == want);
    };
    // The left side is evaluated first, so k must be there and v on the right.
    EXPECT_TRUE(holds(effects->l.expr, k));
    EXPECT_TRUE(holds(effects->r.expr, v));
    // The same node is given a new list of constants. With no effects left the result is null,
    // which a caller has to expect.
    m->r.expr = args({make_number_node(1), make_number_node(2)});
    EXPECT_EQ(throw_away_mapping(m), nullptr);
}

} // namespace
