// Tests of the compiler as a whole: source files to programs, the messages
// of erroneous files, switch preparation, program assembly and the limits
// that keep bad sources from crashing the driver.
#include <cstring>
#include <random>
#include <string>

#include "compiler/grammar_state.h"
#include "interpreter/bytecode.h"
#include "tests/unit/vyn_runner.h"

namespace {

// One row of error_cases or warning_cases. The name becomes the test's name through case_name, the
// source is compiled as a whole file, and the messages must match what the compile reports
// character for character, so a changed wording, line number or order fails the row.
struct message_case_t {
    const char *name;
    const char *source;
    // In error_cases the text leaves warnings out, because errors_only strips them before the
    // comparison. In warning_cases nothing is stripped, so the warnings stand here in full. A
    // report that spans lines keeps its further lines, as in "Wrong number of arguments to g".
    const char *messages; // every report, in order
};

// Files that fail to compile, with what they report. Each report names the
// line the lexer was on when the error was found.
const message_case_t error_cases[] = {
    // ==== Program level ====
    {"empty modifier section", ":\nint x;\n", "/test.c line 1: modifier list may not be empty.\n"},
    {"varargs modifier section", "varargs:\nint x;\n",
     "/test.c line 1: Illegal modifier 'varargs' in global modifier list.\n"},
    {"untyped function under strict types", "f() { }\n",
     "/test.c line 1: \"#pragma strict_types\" requires type of function\n"},
    {"varargs variable", "varargs int x;\n",
     "/test.c line 1: Illegal to declare varargs variable.\n"},
    {"void variable", "void x;\nvoid y = 1;\n",
     "/test.c line 1: Illegal to declare global variable of type void.\n"
     "/test.c line 2: Illegal to declare global variable of type void.\n"},
    {"compound global initialiser", "int x += 1;\n",
     "/test.c line 1: Only '=' is legal in initializers.\n"},
    {"global initialiser type", "int x = \"s\";\n",
     "/test.c line 1: Type mismatch ( int vs string ) when initializing x\n"},
    {"untyped global", "x;\n", "/test.c line 1: Missing type for global variable declaration\n"},
    {"inherit after variables", "int x;\ninherit \"base\";\n",
     "/test.c line 2: Illegal to inherit after defining global variables.\n"},
    {"redeclared function", "int f() { return 1; }\nint f() { return 2; }\n",
     "/test.c line 2: Redeclaration of function f.\n"},

    // ==== Classes ====
    {"void member", "class c {\n  void m;\n}\n",
     "/test.c line 2: Illegal to declare class member of type void.\n"},
    {"class redefined differently", "class c { int a; }\nclass c { string a; }\n",
     "/test.c line 2: Illegal to redefine class c\n"},
    {"undefined class type", "class nosuch x;\n", "/test.c line 1: Undefined class 'nosuch'\n"},
    {"undefined class in new", "mixed f() {\n  return new(class nosuch);\n}\n",
     "/test.c line 2: Undefined class 'nosuch'\n"},
    {"unknown member",
     "class c { int a; }\nint f() {\n  class c v = new(class c);\n  return v->b;\n}\n",
     "/test.c line 4: Class 'c' has no member 'b'\n"},
    {"member of no class", "int f() {\n  mixed v;\n  return v->nosuchmember;\n}\n",
     "/test.c line 3: No class in scope has no member 'nosuchmember'\n"},
    {"member of two classes",
     "class a { int x; }\nclass b { int y; int x; }\nint f() {\n  mixed v;\n  return v->x;\n}\n",
     "/test.c line 5: More than one class in scope has member 'x'; use a cast to disambiguate\n"},
    {"arrow on a number", "int f() {\n  int x;\n  return x->y;\n}\n",
     "/test.c line 3: Left argument of -> is not a class\n"},
    {"member given twice",
     "class c { int a; }\nmixed f() {\n  return new(class c, a: 1, a: 2);\n}\n",
     "/test.c line 3: Redefinition of member 'a' in instantiation of class  'c'\n"},

    // ==== Parameters ====
    {"void parameter", "int f(void x) { return 0; }\n",
     "/test.c line 1: Illegal to declare argument of type void.\n"},
    {"void among parameters", "int f(int a, void) { return a; }\n",
     "/test.c line 1: argument of type void must be the only argument.\n"},
    {"untyped parameter", "int f(x) { return 0; }\n",
     "/test.c line 1: Missing type for argument\n"},
    {"reference holds remainder", "int f(int ref *rest...) { return 0; }\n",
     "/test.c line 1: Variable to hold remainder of args may not be a reference\n"},
    {"anonymous varargs", "mixed f() {\n  return function(mixed *a...) { return a; };\n}\n",
     "/test.c line 2: Anonymous varargs functions aren't implemented\n"},
    {"anonymous of another type", "mixed f() {\n  return int(int a) { return a; };\n}\n",
     "/test.c line 2: Reserved type name unexpected.\n"},

    // ==== Statements ====
    {"void local", "void f() {\n  void x;\n}\n",
     "/test.c line 2: Illegal to declare local variable of type void.\n"},
    {"compound local initialiser", "void f() {\n  int x += 1;\n}\n",
     "/test.c line 2: Only '=' is allowed in initializers.\n"},
    {"local initialiser type", "void f() {\n  int x = \"a\";\n}\n",
     "/test.c line 2: Type mismatch ( int vs string ) when initializing x\n"},
    {"for initialiser type", "void f() {\n  for (int x = \"a\"; ; ) break;\n}\n",
     "/test.c line 2: Type mismatch ( int vs string ) when initializing.\n"},
    {"redeclared local", "void f(int a) {\n  int a;\n}\n",
     "/test.c line 2: Illegal to redeclare local name 'a'\n"},
    {"break outside loop", "void f() {\n  break;\n}\n",
     "/test.c line 2: break statement outside loop\n"},
    {"continue outside loop", "void f() {\n  continue;\n}\n",
     "/test.c line 2: continue statement outside loop\n"},
    {"break out of catch", "void f() {\n  while (1) {\n    catch { break; };\n  }\n}\n",
     "/test.c line 3: Cannot break out of catch { } or time_expression { }\n"},
    {"continue out of time_expression",
     "void f() {\n  while (1) {\n    time_expression { continue; };\n  }\n}\n",
     "/test.c line 3: Cannot continue out of catch { } or time_expression { }\n"},
    {"foreach over no variable", "void f() {\n  foreach (y in ({ })) ;\n}\n",
     "/test.c line 2: 'y' is not a local or a global variable.\n"},
    {"foreach reference key", "void f() {\n  mapping m;\n  foreach (int ref k, int v in m) ;\n}\n",
     "/test.c line 3: Mapping key may not be a reference in foreach()\n"},
    {"mixed labels",
     "void f(mixed x) {\n  switch (x) {\n  case 1: break;\n  case \"a\": break;\n  }\n}\n",
     "/test.c line 4: Mixed case label list not allowed\n"},
    {"string range bound",
     "void f(mixed x) {\n  switch (x) {\n  case \"a\"..\"b\": break;\n  }\n}\n",
     "/test.c line 3: String case labels not allowed as range bounds\n"},
    {"duplicate default",
     "void f(int x) {\n  switch (x) {\n  default: break;\n  default: break;\n  }\n}\n",
     "/test.c line 4: Duplicate default\n"},
    {"case division by zero", "void f(int x) {\n  switch (x) {\n  case 1 / 0: break;\n  }\n}\n",
     "/test.c line 3: Division by zero\n"},
    {"case modulo by zero", "void f(int x) {\n  switch (x) {\n  case 1 % 0: break;\n  }\n}\n",
     "/test.c line 3: Modulo by zero\n"},
    {"returned value of a void function", "void f() {\n  return 1;\n}\n",
     "/test.c line 2: Type of returned value doesn't match function return type ( int vs void )\n"},
    {"returned value type", "int f() {\n  return \"a\";\n}\n",
     "/test.c line 2: Type of returned value doesn't match function return type ( string vs int "
     ")\n"},

    // ==== Expressions ====
    {"undefined variable", "int f() {\n  return x + x;\n}\n",
     "/test.c line 2: Undefined variable 'x'\n"},
    {"undefined function", "void f() {\n  nosuch();\n  nosuch();\n}\n",
     "/test.c line 2: Undefined function nosuch\n"},
    {"illegal lvalue", "void f() {\n  (1) = 2;\n}\n", "/test.c line 2: Illegal lvalue\n"},
    {"assignment as lvalue", "void f() {\n  int x, y;\n  (x = y) = 1;\n}\n",
     "/test.c line 3: Illegal lvalue\n"},
    {"range of assignment", "void f() {\n  mixed a, b;\n  (a = b)[1..2] = ({ });\n}\n",
     "/test.c line 3: Illegal lvalue, a possible lvalue is (x <assign> y)[a]\n"},
    {"index of range lvalue", "void f() {\n  mixed a;\n  a[1..2][0] = 1;\n}\n",
     "/test.c line 3: Can't do indexed lvalue of range lvalue.\n"},
    {"range of range lvalue", "void f() {\n  mixed a;\n  a[1..2][0..1] = 1;\n}\n",
     "/test.c line 3: Can't do range lvalue of range lvalue.\n"},
    {"reference to range",
     "void g(mixed ref x) { }\nvoid f() {\n  mixed a;\n  g(ref a[1..2]);\n}\n",
     "/test.c line 4: Illegal to make reference to range\n"},
    {"reference outside arguments", "void f() {\n  int x;\n  ref x;\n}\n",
     "/test.c line 3: ref illegal outside function argument list\n"},
    {"nested reference", "void g(mixed x) { }\nvoid f() {\n  int x;\n  g(({ ref x }));\n}\n",
     "/test.c line 4: Illegal use of ref\n"},
    {"invalid subtraction", "int f() {\n  return \"a\" - 1;\n}\n",
     "/test.c line 2: Invalid types to '-' ( string vs int ).\n"},
    {"invalid addition", "mixed f() {\n  object o;\n  return o + 1;\n}\n",
     "/test.c line 3: Invalid argument types to '+' ( object vs int ).\n"},
    {"function in addition", "mixed f() {\n  mixed a;\n  function p;\n  return a + p;\n}\n",
     "/test.c line 4: Bad right argument to '+' (function)\n"},
    {"invalid multiplication", "mixed f() {\n  string s;\n  return s * 2;\n}\n",
     "/test.c line 3: Invalid types to '*' ( string vs int ).\n"},
    {"invalid division", "mixed f() {\n  string s;\n  return s / 2;\n}\n",
     "/test.c line 3: Invalid types to '/' ( string vs int ).\n"},
    {"complement of a string", "int f() {\n  string s;\n  return ~s;\n}\n",
     "/test.c line 3: Bad argument to ~: \"string \"\n"},
    {"minus of a string", "mixed f() {\n  string s;\n  return -s;\n}\n",
     "/test.c line 3: Bad argument to unary '-': \"string \"\n"},
    {"order of an object", "int f() {\n  object o;\n  return o < 1;\n}\n",
     "/test.c line 3: Bad left argument to '<' : \"object \"\n"},
    {"order of unlike types", "int f() {\n  int a;\n  string b;\n  return a <= b;\n}\n",
     "/test.c line 4: Arguments to <= do not have compatible types : ( int vs string )\n"},
    {"equality of unlike types", "int f() {\n  int a;\n  string b;\n  return a == b;\n}\n",
     "/test.c line 4: == always false because of incompatible types ( int vs string ).\n"},
    {"inequality of unlike types", "int f() {\n  int a;\n  string b;\n  return a != b;\n}\n",
     "/test.c line 4: != always true because of incompatible types ( int vs string ).\n"},
    {"modulo of a string", "int f() {\n  string s;\n  return s % 2;\n}\n",
     "/test.c line 3: Bad left argument to '%' : \"string\"\n"},
    {"array or string", "mixed f() {\n  int *a;\n  string s;\n  return a | s;\n}\n",
     "/test.c line 4: Incompatible types for | ( int array vs string ).\n"},
    {"increment of a string", "void f() {\n  string s;\n  s++;\n}\n",
     "/test.c line 3: Bad argument 1 to x++: \"string \"\n"},
    {"cast of a string", "int f() {\n  string s;\n  return (int)s;\n}\n",
     "/test.c line 3: Cannot cast string to int \n"},
    {"bad assignment", "void f() {\n  string s;\n  s = 1;\n}\n",
     "/test.c line 3: Bad assignment ( string vs int ).\n"},
    {"string += int", "void f() {\n  string s;\n  s += 1;\n}\n",
     "/test.c line 3: Bad assignment ( string vs int ).\n"},
    {"index type", "int f() {\n  int *a;\n  return a[\"x\"];\n}\n",
     "/test.c line 3: Bad type of index: \"string \"\n"},
    {"indexed object", "mixed f() {\n  object o;\n  return o[1];\n}\n",
     "/test.c line 3: Value indexed has a bad type : \"object \"\n"},
    {"reverse index of a mapping", "mixed f() {\n  mapping m;\n  return m[<1];\n}\n",
     "/test.c line 3: Illegal index for mapping.\n"},
    {"array constant index", "int f() {\n  return ({ 1, 2 })[2];\n}\n",
     "/test.c line 2: Illegal index to array constant.\n"},
    {"constant division by zero", "int f() {\n  return 1 / 0;\n}\n",
     "/test.c line 2: Divide by zero in constant\n"},
    {"constant modulo by zero", "int f() {\n  return 7 % 0;\n}\n",
     "/test.c line 2: Modulo by zero constant\n"},
    {"illegal left-hand side", "void f() {\n  1 = 2;\n}\n",
     "/test.c line 2: syntax error\n/test.c line 2: Illegal LHS\n"},

    // ==== Calls and function pointers ====
    {"wrong argument count", "int g(int a) { return a; }\nint f() {\n  return g(1, 2);\n}\n",
     "/test.c line 3: Wrong number of arguments to g\n    Expected: 1  Got: 2\n"},
    {"too few efun arguments", "int f() {\n  return sizeof();\n}\n",
     "/test.c line 2: Too few arguments to sizeof\n"},
    {"unknown efun", "int f() {\n  return efun::nosuch();\n}\n",
     "/test.c line 2: Unknown efun: nosuch\n"},
    {"local in a functional", "mixed f() {\n  int x;\n  return (: x :);\n}\n",
     "/test.c line 3: Illegal to use local variable in a functional.\n"},
    {"local read in a functional", "mixed f() {\n  int x;\n  return (: $1 + x :);\n}\n",
     "/test.c line 3: Illegal to use local variable in functional.\n"},
    {"too many bound efun arguments", "mixed f() {\n  return (: sizeof, 1, 2 :);\n}\n",
     "/test.c line 2: Too many arguments to sizeof\n"},

    // ==== The error limit ====
    {"six errors at most", "int f() {\n  a1; a2; a3;\n  a4; a5; a6;\n  a7; a8; a9;\n  a10;\n}\n",
     "/test.c line 2: Undefined variable 'a1'\n/test.c line 2: Undefined variable 'a2'\n"
     "/test.c line 2: Undefined variable 'a3'\n/test.c line 3: Undefined variable 'a4'\n"
     "/test.c line 3: Undefined variable 'a5'\n/test.c line 3: Undefined variable 'a6'\n"},
};

// Kept apart from CompileWarnings because googletest runs each TEST_P of a suite with each value
// given to that suite. With one shared fixture the error rows would also go through the warning
// test, which expects a program.
class CompileErrors : public VynCompileTest,
                      public ::testing::WithParamInterface<message_case_t> {};

// Googletest accepts only letters, digits and underscores in a parameter name, and it refuses
// duplicates. Each other character turns into one underscore: "string += int" gives
// "string____int". Two rows of one table whose names differ just in punctuation would therefore
// collide.
std::string case_name(const char *text) {
    std::string n;
    // The cast matters because isalnum is undefined for a negative value, which a plain char can
    // hold for a byte above 127.
    for (const char *p = text; *p; p++)
        n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

// Warnings of the sources pass: no warning means a clean line.
std::string errors_only(const std::string &messages) {
    // Walks the text one report at a time: it cuts the first line, gathers the continuation lines
    // after it, then keeps or drops the report as a unit. Order and text of what is kept stay as
    // they were.
    std::string out, line;
    // There is no step in the loop header: at moves to end at the bottom, once the whole report is
    // consumed. An empty input skips the loop and returns an empty string.
    for (size_t at = 0; at < messages.size();) {
        // When the last line has no newline, find returns npos and the rest of the text is taken
        // as the line. Otherwise end lies one past the newline, so the newline belongs to the
        // line.
        size_t nl = messages.find('\n', at);
        // A message may continue on further lines that do not start with "/".
        size_t end = nl == std::string::npos ? messages.size() : nl + 1;
        line = messages.substr(at, end - at);
        // A new report starts with the "/" of its file name, so a line with any other first
        // character belongs to the report before it. "    Expected: 1  Got: 2" is joined to its
        // first line this way, and so is the empty line after "max is 64." Each pass moves end
        // forward by at least one character, so the loop ends.
        while (end < messages.size() && messages[end] != '/') {
            size_t next = messages.find('\n', end);
            size_t stop = next == std::string::npos ? messages.size() : next + 1;
            line += messages.substr(end, stop - end);
            end = stop;
        }
        // The test looks at the joined report, so a warning goes away together with its
        // continuation lines instead of leaving them behind as stray text.
        if (line.find(": Warning: ") == std::string::npos) out += line;
        at = end;
    }
    return out;
}

// Three things must hold together: no program comes back, the error count is above zero, and the
// errors read exactly as the row says. Checking the count as well catches a compile that reports
// text but does not count it as a failure.
TEST_P(CompileErrors, ReportsAndBuildsNothing) {
    const message_case_t &c = GetParam();
    compiled_t r = compile(c.source);
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_GT(r.errors, 0);
    EXPECT_EQ(errors_only(r.messages), c.messages) << c.source;
}

// ValuesIn makes one test per row, and the lambda replaces googletest's default number with the
// row's name. A row then runs alone under a filter such as
// Table/CompileErrors.ReportsAndBuildsNothing/void_variable.
INSTANTIATE_TEST_SUITE_P(Table, CompileErrors, ::testing::ValuesIn(error_cases),
                         [](const ::testing::TestParamInfo<message_case_t> &info) {
                             return case_name(info.param.name);
                         });

// ==== Warnings ====

const message_case_t warning_cases[] = {
    {"stray semicolon", "int f() { return 1; };\n",
     "/test.c line 1: Warning: Extra ';'. Ignored.\n"},
    {"unused local", "void f() {\n  int x;\n}\n",
     "/test.c line 3: Warning: Unused local variable 'x'\n"},
    {"return without value", "int f() {\n  return;\n}\n",
     "/test.c line 2: Warning: Non-void functions must return a value.\n"},
    {"value without effect", "void f() {\n  int x = 1;\n  x + 1;\n}\n",
     "/test.c line 3: Warning: Expression has no side effects, and the value is unused\n"},
    {"unused comparison", "void f() {\n  int x = 1;\n  x == 2;\n}\n",
     "/test.c line 3: Warning: Value of conditional expression is unused\n"},
    {"conditional types", "mixed f(int c) {\n  return c ? 1 : \"a\";\n}\n",
     "/test.c line 2: Warning: Types in ?: do not match ( int vs string ).\n"},
    {"bitwise booleans", "int f(int a, int b) {\n  return (a < b) & (b < a);\n}\n",
     "/test.c line 2: Warning: bitwise operation on boolean values.\n"},
    {"negative index", "mixed f(mixed *a) {\n  return a[-1];\n}\n",
     "/test.c line 2: Warning: A negative constant in arr[x] no longer means indexing from the "
     "end.  "
     "Use arr[<x]\n"},
    {"negative range end", "mixed f(mixed *a) {\n  return a[0..-1];\n}\n",
     "/test.c line 2: Warning: A negative constant as the second element of arr[x..y] no longer "
     "means indexing from the end.  Use arr[x..<y]\n"},
    {"string functional", "mixed f() {\n  return (: \"s\" :);\n}\n",
     "/test.c line 2: Warning: Function pointer returning string constant is NOT a function "
     "call\n"},
    {"remainder not an array", "int f(int a...) {\n  return a;\n}\n",
     "/test.c line 1: Warning: Variable to hold remainder of arguments should be an array.\n"},
};

class CompileWarnings : public VynCompileTest,
                        public ::testing::WithParamInterface<message_case_t> {};

TEST_P(CompileWarnings, ReportedUnderThePragmaOnly) {
    const message_case_t &c = GetParam();
    compiled_t r = compile(c.source);
    EXPECT_NE(r.prog, nullptr) << r.messages;
    // Compared without errors_only, so a second, unexpected warning fails the row too. A new
    // source must be free of other warnings, for instance by using each local it declares.
    EXPECT_EQ(r.messages, c.messages) << c.source;
    // The same file without the pragma: no report, the same program.
    compiled_t quiet = compile(std::string("#pragma no_warnings\n") + c.source);
    EXPECT_NE(quiet.prog, nullptr) << quiet.messages;
    EXPECT_EQ(quiet.messages, "");
}

INSTANTIATE_TEST_SUITE_P(Table, CompileWarnings, ::testing::ValuesIn(warning_cases),
                         [](const ::testing::TestParamInfo<message_case_t> &info) {
                             return case_name(info.param.name);
                         });

// ==== Programs ====

class CompiledProgram : public VynCompileTest {
  protected:
    // Searches by strcmp from the start because the table is ordered by the address of the name,
    // not by its letters. A prototype without a body is found as well. The result points into
    // function_table, so subtracting the table's start gives the index that function_flags uses.
    // Null when the name is absent.
    static const function_t *function_named(program_t *p, const char *name) {
        for (uint32_t i = 0; i < p->num_functions_defined; i++)
            if (strcmp(p->function_table[i].name, name) == 0) return &p->function_table[i];
        return nullptr;
    }
    // The first instruction with opcode op in the body of a function.
    static const unsigned char *find_instruction(program_t *p, const char *fn, int op) {
        // Steps from one instruction to the next by its length instead of scanning bytes, since an
        // operand byte may have the same value as the opcode looked for.
        const function_t *f = function_named(p, fn);
        if (!f) return nullptr;
        const unsigned char *pc = p->program + f->address;
        const unsigned char *end = p->program + p->program_size;
        // Nothing in the walk marks where the function ends, so the first return instruction
        // serves as the limit, and end merely bounds the whole program. An instruction that comes
        // after an earlier return is therefore not found. The wanted opcode is compared as well,
        // so a search for F_RETURN itself would succeed.
        while (pc < end && *pc != op && *pc != F_RETURN && *pc != F_RETURN_ZERO) {
            int n = instruction_length(pc);
            // A length of zero would keep pc in place for good and a negative one would move it
            // backwards, so either one ends the search with null.
            if (n <= 0) return nullptr;
            pc += n;
        }
        // The loop stops for three reasons: the opcode was found, a return came first, or the code
        // ran out. Only the first gives a pointer, and pc is tested against end before it is read.
        return pc < end && *pc == op ? pc : nullptr;
    }
    // The type byte of the first switch of f.
    int switch_type(const std::string &body) {
        // The parameter is mixed so that integer and string labels are both accepted for it. The
        // result is -1 when the source does not compile or no switch is found; a real type byte
        // lies between 0 and 255, so the two cannot be confused.
        program_t *p = compile_ok("int f(mixed x) {\n" + body + "\n  return 0;\n}\n");
        if (!p) return -1;
        const unsigned char *sw = find_instruction(p, "f", F_SWITCH);
        return sw ? sw[1] : -1;
    }
};

// Checks the byte after F_SWITCH against the labels. Integers without a gap give SWITCH_DIRECT, in
// whatever order they are written and even for the single label -5. A gap, as in 1, 2, 4, gives
// another kind. In the rows with integer labels the high half of the byte is F, in the rows with
// string labels the low half is. Nine integer labels give 0xF3 where three give 0xF1.
TEST_F(CompiledProgram, SwitchKindFollowsItsLabels) {
    struct {
        const char *body;
        int type;
    } cases[] = {
        {"switch (x) { case 1: case 2: case 3: return 1; }", 0xF0 | SWITCH_DIRECT},
        {"switch (x) { case 3: case 1: case 2: return 1; }", 0xF0 | SWITCH_DIRECT},
        {"switch (x) { case 1: case 2: case 4: return 1; }", 0xF1},
        {"switch (x) { case -5: return 1; }", 0xF0 | SWITCH_DIRECT},
        {"switch (x) { case 1..5: return 1; case 7: return 2; }", 0xF1},
        {"switch (x) { case \"a\": case \"b\": case \"c\": case \"d\": case \"e\": return 1; }",
         0x2F},
        {"switch (x) { case 0: case \"a\": return 1; }", 0x1F},
        {"switch (x) { case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 10: "
         "return 1; }",
         0xF3},
        {"switch (x) { default: return 1; }", 0xF0},
    };
    // The body is printed on a mismatch because the rows have no names. EXPECT lets the remaining
    // rows run after one fails.
    for (const auto &c : cases)
        EXPECT_EQ(switch_type(c.body), c.type) << c.body;
}

// Equal keys would let the run-time search pick either label: reported in
// every kind of switch, like overlapping ranges.
TEST_F(CompiledProgram, DuplicateCaseLabelsAreReported) {
    const char *bodies[] = {
        "switch (x) {\n  case 1: break;\n  case 1: break;\n  }",
        "switch (x) {\n  case 10: break;\n  case 10: break;\n  }",
        "switch (x) {\n  case \"a\": break;\n  case \"a\": break;\n  }",
        "switch (x) {\n  case 0: break;\n  case 0: break;\n  case \"b\": break;\n  }",
        "switch (x) {\n  case 1..5: break;\n  case 3: break;\n  }",
        "switch (x) {\n  case 1..5: break;\n  case 5..9: break;\n  }",
    };
    for (const char *body : bodies) {
        compiled_t r = compile(std::string("int f(mixed x) {\n  ") + body + "\n  return 0;\n}\n");
        EXPECT_EQ(r.prog, nullptr) << body;
        // Reported at the closing brace, for the label and the one before it.
        int close = 5 + (strstr(body, "\"b\"") ? 1 : 0);
        EXPECT_EQ(errors_only(r.messages),
                  "/test.c line " + std::to_string(close) +
                      ": Overlapping cases: test.c:line 4 and test.c:line 3.\n")
            << body;
    }
    // Touching ranges and distinct keys are fine.
    compile_ok(
        "int f(int x) { switch (x) { case 1..4: case 5..9: case 10: return 1; } return 0; }\n");
}

TEST_F(CompiledProgram, OverlapNamesTheFilesOfBothLabels) {
    write_file("cases.h", "\n  case 2:\n");
    compiled_t r = compile("int f(int x) {\n  switch (x) {\n#include \"cases.h\"\n  case 1..3:\n"
                           "    return 1;\n  }\n  return 0;\n}\n");
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_EQ(errors_only(r.messages),
              "/test.c line 6: Overlapping cases: cases.h:line 2 and test.c:line 4.\n");
}

TEST_F(CompiledProgram, FunctionTableIsSortedByName) {
    // Gives five table entries: a, b, the prototype d, heart_beat, and the hidden function that
    // holds the initialiser of c. Without "int c = 3" the fifth entry would have no reason to
    // exist and the count below would fail.
    program_t *p = compile_ok("int b() { return 2; }\nint a() { return 1; }\nint c = 3;\n"
                              "int d();\nvoid heart_beat() { }\n");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "test.c");
    EXPECT_STREQ(p->strings[0], "test.c");
    EXPECT_EQ(p->last_inherited, 0u);
    EXPECT_EQ(p->inherit, nullptr);
    // An ASSERT, because the lines below index the table and its flags up to entry 4.
    ASSERT_EQ(p->num_functions_defined, 5u);
    // Compares neighbours among the first four entries only: with five functions i runs over 0, 1
    // and 2, which leaves the initialiser at the end out of the order. Writing i + 2 on the left
    // avoids an unsigned subtraction that would wrap for a small count. The order is that of the
    // name addresses, hence the casts to integers.
    for (uint32_t i = 0; i + 2 < p->num_functions_defined; i++)
        EXPECT_LT(reinterpret_cast<uintptr_t>(p->function_table[i].name),
                  reinterpret_cast<uintptr_t>(p->function_table[i + 1].name));
    // The variable initialiser comes last, hidden and strictly typed.
    EXPECT_STREQ(p->function_table[4].name, "#global_init#");
    // The mask limits the check to these two flags, so other flags on the entry do not matter, but
    // both of these must be set.
    EXPECT_EQ(p->function_flags[4] & (DECL_HIDDEN | FUNC_STRICT_TYPES),
              DECL_HIDDEN | FUNC_STRICT_TYPES);
    // The prototype without body stays a prototype; heart_beat has a body.
    const function_t *d = function_named(p, "d");
    ASSERT_NE(d, nullptr);
    // function_flags runs parallel to function_table, so the distance of d from the table's start
    // is its index there.
    EXPECT_TRUE(p->function_flags[d - p->function_table] & FUNC_PROTOTYPE);
    const function_t *hb = function_named(p, "heart_beat");
    ASSERT_NE(hb, nullptr);
    // The field holds the index plus one, which leaves 0 free to mean that the program has no
    // heart_beat. A function at index 0 is stored as 1.
    EXPECT_EQ(p->heart_beat, uint32_t(hb - p->function_table) + 1);
}

// The name alone is not enough: a prototype without a body leaves the field at 0, the value for
// none.
TEST_F(CompiledProgram, HeartBeatWithoutBodyIsNone) {
    program_t *p = compile_ok("void heart_beat();\nint f() { return 1; }\n");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->heart_beat, 0u);
}

// Variables stay in the order of declaration, unlike functions. A plain global is implicitly
// public, static gives both the not-saved and the protected flag, and a "public:" section marks
// the variable after it as explicitly public, which is a different flag from the implicit one.
TEST_F(CompiledProgram, VariablesCarryTheirModifiers) {
    program_t *p = compile_ok("int a;\nstatic string b;\nprivate mixed *c;\npublic:\nint d;\n");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->num_variables_defined, 4u);
    EXPECT_EQ(p->num_variables_total, 4u);
    EXPECT_STREQ(p->variable_table[0], "a");
    EXPECT_EQ(p->variable_types[0], TYPE_INT | DECL_IMPLICIT_PUBLIC);
    EXPECT_EQ(p->variable_types[1], TYPE_STRING | DECL_NOT_SAVED | DECL_PROTECTED);
    EXPECT_EQ(p->variable_types[2], TYPE_MIXED | TYPE_ARRAY_OF | DECL_PRIVATE);
    EXPECT_EQ(p->variable_types[3], TYPE_INT | DECL_PUBLIC);
}

TEST_F(CompiledProgram, ClassesAndTheirMembers) {
    // Gives three records: pair at 0, its repetition at 1, and other at 2. A repetition with
    // different members is an error instead, as the row "class redefined differently" shows.
    program_t *p = compile_ok("class pair { int a; string *b; }\nclass pair { int a; string *b; }\n"
                              "class other { class pair p; }\n");
    ASSERT_NE(p, nullptr);
    // An identical redefinition adds an equal record.
    ASSERT_EQ(p->num_classes, 3u);
    EXPECT_STREQ(p->strings[p->classes[0].name], "pair");
    EXPECT_EQ(p->classes[0].size, 2);
    // A class record holds the index of its first member in class_members, and the members follow
    // in order, so + 1 reaches b. Names of classes and members are indexes into the program's
    // strings, not pointers.
    const class_member_entry_t &b = p->class_members[p->classes[0].index + 1];
    EXPECT_STREQ(p->strings[b.name], "b");
    EXPECT_EQ(b.type, TYPE_STRING | TYPE_ARRAY_OF);
    // The type of a member that is itself a class carries the number of that class. The 0 says
    // that the name pair resolves to the first of its two equal records.
    EXPECT_EQ(p->class_members[p->classes[2].index].type, TYPE_CLASS | 0);
}

TEST_F(CompiledProgram, TooManyClassMembers) {
    std::string src = "class big {";
    for (int i = 0; i < 26; i++)
        src += " int m" + std::to_string(i) + ";";
    compiled_t r = compile(src + " }\n");
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_EQ(errors_only(r.messages), "/test.c line 1: Too many local variables\n");
}

TEST_F(CompiledProgram, AtMostSixtyFourClasses) {
    std::string src;
    for (int i = 0; i < 64; i++)
        src += "class c" + std::to_string(i) + " { int a; }\n";
    EXPECT_NE(compile_ok(src), nullptr);
    compiled_t r = compile(src + "class one_too_many { int a; }\n");
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_EQ(errors_only(r.messages), "/test.c line 65: Too many classes, max is 64.\n\n");
}

// Reads the line information by hand, so it fixes its layout. Word 0 is the size of the block in
// bytes, word 1 the offset of the line records in 16-bit words, and between them stand two-word
// file entries. The line records take 5 bytes each.
TEST_F(CompiledProgram, LineBlockCoversTheCode) {
    write_file("inc.h", "int g() {\n  return 2;\n}\n");
    program_t *p =
        compile_ok("int f() {\n  return 1;\n}\n#include \"inc.h\"\nint h() { return 3; }\n");
    ASSERT_NE(p, nullptr);
    const uint16_t *block = p->file_info;
    ASSERT_NE(block, nullptr);
    // The two leading words are taken off, which leaves the words of the file entries. With three
    // entries word 1 is 8, file_words is 6, and the line records begin at byte 16.
    int file_words = block[1] - 2;
    EXPECT_EQ(p->line_info, reinterpret_cast<const unsigned char *>(block) + 2 * block[1]);
    // The total is in bytes and the offset in words, so the offset is doubled before the
    // subtraction. The remainder must divide by 5, or the loop below would read past the last
    // whole record.
    uint32_t record_bytes = block[0] - 2u * block[1];
    ASSERT_EQ(record_bytes % 5, 0u);
    // The first byte of a record is the number of code bytes it stands for. The sum has to equal
    // the program size, so that each code address falls into some record.
    uint32_t covered = 0;
    for (uint32_t i = 0; i < record_bytes; i += 5)
        covered += p->line_info[i];
    EXPECT_EQ(covered, p->program_size);
    // The main file, then the include, then the main file again (after the
    // global include of the fixture).
    ASSERT_GE(file_words, 6);
    // The second word of an entry is the string index plus one, so one is taken off to look up the
    // name. The vector lists the files in the order the compiler entered them, with a file again
    // each time it is returned to.
    std::vector<std::string> files;
    for (int i = 0; i < file_words; i += 2)
        files.push_back(p->strings[block[2 + i + 1] - 1]);
    // Only the last three entries are compared, since the fixture's own include puts entries in
    // front. The ASSERT on six words makes sure there are three to take.
    std::vector<std::string> tail(files.end() - 3, files.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"test.c", "inc.h", "test.c"}));
}

// The report carries the include's name and the line counted within it. The line of the #include
// in the main file does not appear.
TEST_F(CompiledProgram, ErrorsInsideAnIncludeNameIt) {
    write_file("bad.h", "int g() {\n  return nosuch;\n}\n");
    compiled_t r = compile("int f() { return 1; }\n#include \"bad.h\"\n");
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_EQ(errors_only(r.messages), "/bad.h line 2: Undefined variable 'nosuch'\n");
}

TEST_F(CompiledProgram, ArgumentTypesKeptUnderSaveTypes) {
    program_t *p = compile_ok("int f(int a, string b) { return a; }\n");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->argument_types, nullptr);
    ASSERT_NE(p->type_start, nullptr);
    const uint16_t *types = p->argument_types + p->type_start[0];
    EXPECT_EQ(types[0], TYPE_INT);
    EXPECT_EQ(types[1], TYPE_STRING);
    program_t *q = compile_ok("#pragma no_save_types\nint f(int a) { return a; }\n", "q.c");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->argument_types, nullptr);
}

// The only sign of the inherit that is not loaded is its path in inherit_file. The undefined name
// in f must stay unreported, so a caller cannot tell this case from the messages and has to look
// at inherit_file when no program comes back.
TEST_F(CompiledProgram, UnloadedInheritStopsTheCompileSilently) {
    compiled_t r = compile("inherit \"/std/base\";\nint f() { return nosuch; }\n");
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_EQ(r.messages, "");
    ASSERT_NE(inherit_file, nullptr);
    EXPECT_STREQ(inherit_file, "/std/base");
}

// The one exception to the assignment rule: a string added onto a number.
TEST_F(CompiledProgram, StringAddedOntoANumberIsAccepted) {
    // Covers int, float and mixed targets. The opposite direction stays an error: the row "string
    // += int" in error_cases expects a bad assignment.
    EXPECT_NE(
        compile_ok("void f() { int x; float y; mixed z; x += \"a\"; y += \"b\"; z += \"c\"; }\n"),
        nullptr);
}

// An untyped create and a global with a modifier but no type are let through. The same forms
// without that excuse, "f() { }" and "x;", are errors in error_cases.
TEST_F(CompiledProgram, StrictTypesAcceptCreateAndModifiers) {
    EXPECT_NE(compile_ok("create() { }\nstatic x;\n"), nullptr);
}

TEST_F(CompiledProgram, ReportsCarryTheSourceExcerpt) {
    // The false as third argument leaves the source excerpt in the messages. The same error in the
    // tests that leave the argument out ends after the name, without "before the end of line".
    compiled_t r = compile("int f() {\n  return x;\n}\n", "test.c", false);
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_EQ(r.messages, "/test.c line 2: Undefined variable 'x' before the end of line\n");
}

// sscanf and parse_command: the call with its count of targets, then each
// target's lvalue assigned in turn.
TEST_F(CompiledProgram, LvalueEfunsCountTheirTargets) {
    // The targets differ in number, two for sscanf and one for parse_command, so a count that
    // wrongly included the leading arguments would show.
    program_t *p = compile_ok("int f(string s) {\n  int a;\n  string b;\n"
                              "  return sscanf(s, \"%d %s\", a, b);\n}\n"
                              "int g(string s, object o) {\n  mixed x;\n"
                              "  return parse_command(s, o, \"%s\", x);\n}\n");
    ASSERT_NE(p, nullptr);
    const unsigned char *sscanf_op = find_instruction(p, "f", F_SSCANF);
    ASSERT_NE(sscanf_op, nullptr);
    // The count of targets is the byte after the opcode. Then comes the first target: the lvalue
    // opcode at 2, its local slot at 3, and the assignment at 4. The slot is not checked.
    EXPECT_EQ(sscanf_op[1], 2);
    EXPECT_EQ(sscanf_op[2], F_LOCAL_LVALUE);
    EXPECT_EQ(sscanf_op[4], F_VOID_ASSIGN);
    const unsigned char *parse_op = find_instruction(p, "g", F_PARSE_COMMAND);
    ASSERT_NE(parse_op, nullptr);
    EXPECT_EQ(parse_op[1], 1);
    // The count has to fit into one byte, which ends at 255, so 256 targets must be refused
    // instead of wrapping round to 0. The same local may be repeated as a target.
    std::string targets;
    for (int i = 0; i < 256; i++)
        targets += ", x";
    compiled_t r =
        compile("int f(string s) {\n  mixed x;\n  return sscanf(s, \"\"" + targets + ");\n}\n");
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_EQ(errors_only(r.messages), "/test.c line 3: Too many arguments to sscanf\n");
}

// Only compiles these forms and runs none of them, so the object named in new() need not exist.
TEST_F(CompiledProgram, CallFormsCompile) {
    EXPECT_NE(compile_ok("object f() { return new(\"/obj/thing\"); }\n"
                         "mixed g(object o) { return o->query(1, 2); }\n"
                         "mixed h() { return (: sizeof :); }\n"
                         "mixed i() { return (: efun::sizeof, ({ 1 }) :); }\n"
                         "mixed j(function p) { return (*p)(1); }\n"
                         "int k() { return efun::sizeof(({ })); }\n"),
              nullptr);
}

// With a master its valid_override decides about efun::, and a master that lacks the function
// refuses, as the tests with a master show. With no master at all the call has to compile.
TEST_F(CompiledProgram, EfunOverrideWithoutMasterIsAllowed) {
    program_t *p = compile_ok("int f() { return efun::sizeof(({ 1, 2 })); }\n");
    EXPECT_NE(p, nullptr);
}

// ==== Limits ====

TEST_F(CompiledProgram, TooManyArguments) {
    // Builds "0, 0, ..." with 256 values. The callee takes varargs, so the count of its declared
    // parameters cannot be what refuses the call.
    std::string args;
    for (int i = 0; i < 256; i++)
        args += i ? ", 0" : "0";
    compiled_t r = compile("varargs int g(mixed *a...) { return 0; }\nint f() {\n  return g(" +
                           args + ");\n}\n");
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_EQ(errors_only(r.messages), "/test.c line 3: Too many arguments to g\n");
    // Dropping the first three characters, "0, ", leaves 255 arguments, the largest number that is
    // accepted.
    compile_ok("varargs int g(mixed *a...) { return 0; }\nint f() { return g(" + args.substr(3) +
               "); }\n");
}

TEST_F(CompiledProgram, TooManyAggregateElements) {
    std::string elems;
    for (int i = 0; i < 65536; i++)
        elems += "0,\n";
    compiled_t r = compile("mixed f() {\n  return ({ " + elems + " });\n}\n");
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_EQ(errors_only(r.messages), "/test.c line 65538: Too many elements in array constant\n");
}

// $256 is the last parameter that compiles and $257 the first that is refused. The upper limit
// holds for a functional that binds nothing.
TEST_F(CompiledProgram, ParameterNumbersUpTo256) {
    compile_ok("mixed f() { return (: $255 :); }\n");
    compile_ok("mixed f() { return (: $256 :); }\n");
    compiled_t r = compile("mixed f() {\n  return (: $257 :);\n}\n");
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_EQ(errors_only(r.messages), "/test.c line 2: only 256 parameters allowed.\n");
    // A bound value moves $256 past the last local slot a byte names.
    r = compile("mixed f(int x) {\n  return (: $256 + $(x) :);\n}\n");
    // Only the refusal is checked here, not its wording. Without the bound value the same $256
    // compiles, as shown above.
    EXPECT_EQ(r.prog, nullptr);
}

// Code generation finds errors of its own (a branch past 16 bits): then
// the program is not built either.
TEST_F(CompiledProgram, GenerationErrorsBuildNoProgram) {
    // The body has to be too long for the jump over it. Even at 5 bytes a statement, 14000 of them
    // make 70000 bytes, and 16 bits end at 65535. The source has no other error, so parsing alone
    // would have let it pass.
    std::string body;
    for (int i = 0; i < 14000; i++)
        body += "    x = x * 3 + 1000;\n";
    compiled_t r = compile("int f(int x) {\n  if (x) {\n" + body + "  }\n  return x;\n}\n");
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_GT(r.errors, 0);
    EXPECT_NE(r.messages.find("branch limit exceeded in if"), std::string::npos) << r.messages;
}

// Lists that real worlds make long stay within the parser stack: statement
// lists and switch bodies are left-recursive, else-if chains fit.
TEST_F(CompiledProgram, LongListsCompile) {
    // The three texts load the parser in different ways. The 1000 statements and 500 cases are
    // reduced as they are read and need little stack, while each of the 299 else-ifs is nested in
    // the one before and holds its place on the stack until the chain ends.
    std::string block, cases, chain;
    for (int i = 0; i < 1000; i++)
        block += "  x++;\n";
    for (int i = 0; i < 500; i++)
        cases += "  case " + std::to_string(i) + ": x += " + std::to_string(i) + "; break;\n";
    chain = "  if (x == 0) return 0;\n";
    for (int i = 1; i < 300; i++)
        chain += "  else if (x == " + std::to_string(i) + ") return " + std::to_string(i) + ";\n";
    EXPECT_NE(compile_ok("int f(int x) {\n" + block + "  return x;\n}\n"), nullptr);
    EXPECT_NE(compile_ok("int f(int x) {\n  switch (x) {\n" + cases + "  }\n  return x;\n}\n"),
              nullptr);
    EXPECT_NE(compile_ok("int f(int x) {\n" + chain + "  return -1;\n}\n"), nullptr);
}

TEST_F(CompiledProgram, ParserStackOverflowIsAnError) {
    // No parenthesis can be reduced before its partner is read, so 20000 open ones must all be
    // held at once. The parser has to answer with an error instead of growing or overrunning its
    // stack.
    std::string open, close(20000, ')');
    for (int i = 0; i < 20000; i++)
        open += "(\n";
    compiled_t r = compile("int f() {\n  return " + open + "1" + close + ";\n}\n");
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_NE(r.messages.find("parser stack overflow"), std::string::npos) << r.messages;
}

// A long left-associative chain builds a deep tree: it compiles or is
// refused with an error, never overflows the stack.
TEST_F(CompiledProgram, LongOperatorChainsDoNotOverflow) {
    // Puts 100000 additions on one line. Whether that compiles is left open, but a refusal has to
    // count at least one error.
    std::string line = "x";
    for (int i = 0; i < 100000; i++)
        line += " + x";
    compiled_t one = compile("mixed f(int x) {\n  return " + line + ";\n}\n");
    if (!one.prog) {
        EXPECT_GT(one.errors, 0);
    }
    // One term a line: deep trees whose code still fits, and longer ones.
    for (int terms : {15000, 100000})
        for (const char *op : {" + ", " - ", " || ", " , ", " & "}) {
            // Ten compiles in all, two lengths with five operators, since each operator may build
            // and walk its tree in code of its own. As above, either outcome passes as long as a
            // missing program comes with an error.
            std::string expr = "x";
            for (int i = 0; i < terms; i++)
                expr += std::string("\n") + op + "x";
            compiled_t r = compile("mixed f(int x) {\n  return " + expr + ";\n}\n");
            if (!r.prog) {
                EXPECT_GT(r.errors, 0) << op;
            }
        }
    // Assignment groups from the right, so no term can be reduced before the last is read, and the
    // parser has to hold them all. Here the outcome is certain, unlike with the chains above, and
    // the overflow error is demanded.
    std::string assigns = "x";
    for (int i = 0; i < 100000; i++)
        assigns += "\n = x";
    compiled_t r = compile("mixed f(int x) {\n  return " + assigns + ";\n}\n");
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_NE(r.messages.find("parser stack overflow"), std::string::npos);
}

// ==== Fuzzing ====

// Random and cut sources: the compiler reports what it finds and never
// crashes or leaks (run under the sanitizers).
TEST_F(CompiledProgram, RandomAndTruncatedSourcesNeverCrash) {
    // Keywords mostly carry a trailing space so that they stay separate words, while names and
    // operators may run into their neighbours. Openers such as "({", "M(" and "#if 1" appear
    // without a partner, which leads the lexer and the parser to the end of the file in the middle
    // of something.
    const char *pieces[] = {
        "int ",
        "string ",
        "mixed ",
        "void ",
        "class ",
        "c ",
        "f",
        "x",
        "y",
        "(",
        ")",
        "{",
        "}",
        "[",
        "]",
        "({",
        "})",
        "([",
        "])",
        "(:",
        ":)",
        "$1",
        "$(",
        ";",
        ",",
        ":",
        "::",
        "?",
        "=",
        "+=",
        "+",
        "-",
        "*",
        "/",
        "%",
        "<",
        ">",
        "<<",
        "&&",
        "||",
        "!",
        "~",
        "++",
        "--",
        "..",
        "...",
        "->",
        "if ",
        "else ",
        "while ",
        "for ",
        "foreach ",
        " in ",
        "switch ",
        "case ",
        "default ",
        "break",
        "continue",
        "return ",
        "catch ",
        "new",
        "efun",
        "ref ",
        "sscanf",
        "parse_command",
        "time_expression ",
        "__TREE__",
        "inherit ",
        "static ",
        "private ",
        "varargs ",
        "0",
        "1",
        "-2147483648",
        "2147483647",
        "1.5",
        "\"s\"",
        "'c'",
        "function ",
        "array ",
        "\n",
        "#define M(a) a+a\n",
        "M(",
        "#if 1\n",
        "#endif\n",
        "@END\nx\nEND\n",
    };
    // A fixed seed keeps the test repeatable; ORVEX_FUZZ_SEED tries others.
    const char *seed = getenv("ORVEX_FUZZ_SEED");
    // The text of the variable is read as a decimal number, and text without digits gives seed 0.
    // The generator's own sequence is fixed by the standard, but the distribution's mapping is
    // not, so one seed may give other sources with another standard library.
    std::mt19937 rng(seed ? static_cast<unsigned>(strtoul(seed, nullptr, 10)) : 20240611u);
    // Both bounds are inclusive, so the upper one is the last index and not the number of pieces.
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    for (int round = 0; round < 400; round++) {
        std::string src;
        // Between 1 and 120 pieces, since the remainder lies between 0 and 119.
        int n = 1 + static_cast<int>(rng() % 120);
        for (int i = 0; i < n; i++)
            src += pieces[pick(rng)];
        compiled_t r = compile(src);
        // Most of such sources are expected to fail, so the outcome is not compared. The one rule
        // checked is that a program and an error count above zero do not come together.
        if (r.prog) {
            EXPECT_EQ(r.errors, 0);
        }
    }
    // Valid programs cut at every few bytes.
    const char *whole =
        "class p { int a; }\nint g = 1, *h = ({ 1 });\nvarargs int f(int x, mixed *r...) {\n"
        "  mapping m = ([ 1: 2 ]);\n  foreach (mixed k, mixed v in m) x += k;\n"
        "  switch (x) { case 1..2: x++; break; case 3: default: x--; }\n"
        "  function fp = function(int a) { return a + $(x); };\n"
        "  catch { x = x / (x - x); };\n  return (: $1 + g :)[0] ? sizeof(r) : x;\n}\n";
    std::string text = whole;
    // Starts with the empty source. The step of 3 keeps the number of compiles down while still
    // cutting inside words, strings and brackets. The full text is among the cuts only if its
    // length is a multiple of 3.
    for (size_t cut = 0; cut <= text.size(); cut += 3) {
        compiled_t r = compile(text.substr(0, cut));
        if (r.prog) {
            EXPECT_EQ(r.errors, 0);
        }
    }
    // The same program with a piece put in, or a stretch taken out.
    for (int round = 0; round < 300; round++) {
        // A fresh copy each round, so a source differs from the valid one by a single change and
        // much of it still reaches the later stages of the compiler.
        std::string mutated = text;
        // The position lies inside the text, so both insert and erase accept it. Odd rounds insert
        // a piece, even rounds remove 1 to 8 characters, and erase stops by itself at the end of
        // the string.
        size_t at = rng() % mutated.size();
        if (round % 2)
            mutated.insert(at, pieces[pick(rng)]);
        else
            mutated.erase(at, 1 + rng() % 8);
        compiled_t r = compile(mutated);
        if (r.prog) {
            EXPECT_EQ(r.errors, 0);
        }
    }
}

} // namespace
