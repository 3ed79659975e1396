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

struct message_case_t {
    const char *name;
    const char *source;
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
    {"varargs variable", "varargs int x;\n", "/test.c line 1: Illegal to declare varargs variable.\n"},
    {"void variable", "void x;\nvoid y = 1;\n",
     "/test.c line 1: Illegal to declare global variable of type void.\n"
     "/test.c line 2: Illegal to declare global variable of type void.\n"},
    {"compound global initialiser", "int x += 1;\n", "/test.c line 1: Only '=' is legal in initializers.\n"},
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
    {"unknown member", "class c { int a; }\nint f() {\n  class c v = new(class c);\n  return v->b;\n}\n",
     "/test.c line 4: Class 'c' has no member 'b'\n"},
    {"member of no class", "int f() {\n  mixed v;\n  return v->nosuchmember;\n}\n",
     "/test.c line 3: No class in scope has no member 'nosuchmember'\n"},
    {"arrow on a number", "int f() {\n  int x;\n  return x->y;\n}\n",
     "/test.c line 3: Left argument of -> is not a class\n"},
    {"member given twice", "class c { int a; }\nmixed f() {\n  return new(class c, a: 1, a: 2);\n}\n",
     "/test.c line 3: Redefinition of member 'a' in instantiation of class  'c'\n"},

    // ==== Parameters ====
    {"void parameter", "int f(void x) { return 0; }\n",
     "/test.c line 1: Illegal to declare argument of type void.\n"},
    {"void among parameters", "int f(int a, void) { return a; }\n",
     "/test.c line 1: argument of type void must be the only argument.\n"},
    {"untyped parameter", "int f(x) { return 0; }\n", "/test.c line 1: Missing type for argument\n"},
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
    {"break outside loop", "void f() {\n  break;\n}\n", "/test.c line 2: break statement outside loop\n"},
    {"continue outside loop", "void f() {\n  continue;\n}\n",
     "/test.c line 2: continue statement outside loop\n"},
    {"break out of catch", "void f() {\n  while (1) {\n    catch { break; };\n  }\n}\n",
     "/test.c line 3: Cannot break out of catch { } or time_expression { }\n"},
    {"continue out of time_expression",
     "void f() {\n  while (1) {\n    time_expression { continue; };\n  }\n}\n",
     "/test.c line 3: Cannot continue out of catch { } or time_expression { }\n"},
    {"foreach over no variable", "void f() {\n  foreach (y in ({ })) ;\n}\n",
     "/test.c line 2: 'y' is not a local or a global variable.\n"},
    {"foreach reference key",
     "void f() {\n  mapping m;\n  foreach (int ref k, int v in m) ;\n}\n",
     "/test.c line 3: Mapping key may not be a reference in foreach()\n"},
    {"mixed labels", "void f(mixed x) {\n  switch (x) {\n  case 1: break;\n  case \"a\": break;\n  }\n}\n",
     "/test.c line 4: Mixed case label list not allowed\n"},
    {"string range bound", "void f(mixed x) {\n  switch (x) {\n  case \"a\"..\"b\": break;\n  }\n}\n",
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
     "/test.c line 2: Type of returned value doesn't match function return type ( string vs int )\n"},

    // ==== Expressions ====
    {"undefined variable", "int f() {\n  return x + x;\n}\n", "/test.c line 2: Undefined variable 'x'\n"},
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
    {"reference to range", "void g(mixed ref x) { }\nvoid f() {\n  mixed a;\n  g(ref a[1..2]);\n}\n",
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
    {"unknown efun", "int f() {\n  return efun::nosuch();\n}\n", "/test.c line 2: Unknown efun: nosuch\n"},
    {"local in a functional", "mixed f() {\n  int x;\n  return (: x :);\n}\n",
     "/test.c line 3: Illegal to use local variable in a functional.\n"},
    {"local read in a functional", "mixed f() {\n  int x;\n  return (: $1 + x :);\n}\n",
     "/test.c line 3: Illegal to use local variable in functional.\n"},
    {"too many bound efun arguments", "mixed f() {\n  return (: sizeof, 1, 2 :);\n}\n",
     "/test.c line 2: Too many arguments to sizeof\n"},

    // ==== The error limit ====
    {"six errors at most",
     "int f() {\n  a1; a2; a3;\n  a4; a5; a6;\n  a7; a8; a9;\n  a10;\n}\n",
     "/test.c line 2: Undefined variable 'a1'\n/test.c line 2: Undefined variable 'a2'\n"
     "/test.c line 2: Undefined variable 'a3'\n/test.c line 3: Undefined variable 'a4'\n"
     "/test.c line 3: Undefined variable 'a5'\n/test.c line 3: Undefined variable 'a6'\n"},
};

class CompileErrors : public VynCompileTest, public ::testing::WithParamInterface<message_case_t> {};

std::string case_name(const char *text) {
    std::string n;
    for (const char *p = text; *p; p++)
        n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

// Warnings of the sources pass: no warning means a clean line.
std::string errors_only(const std::string &messages) {
    std::string out, line;
    for (size_t at = 0; at < messages.size();) {
        size_t nl = messages.find('\n', at);
        // A message may continue on further lines that do not start with "/".
        size_t end = nl == std::string::npos ? messages.size() : nl + 1;
        line = messages.substr(at, end - at);
        while (end < messages.size() && messages[end] != '/') {
            size_t next = messages.find('\n', end);
            size_t stop = next == std::string::npos ? messages.size() : next + 1;
            line += messages.substr(end, stop - end);
            end = stop;
        }
        if (line.find(": Warning: ") == std::string::npos)
            out += line;
        at = end;
    }
    return out;
}

TEST_P(CompileErrors, ReportsAndBuildsNothing) {
    const message_case_t &c = GetParam();
    compiled_t r = compile(c.source);
    EXPECT_EQ(r.prog, nullptr);
    EXPECT_GT(r.errors, 0);
    EXPECT_EQ(errors_only(r.messages), c.messages) << c.source;
}

INSTANTIATE_TEST_SUITE_P(Table, CompileErrors, ::testing::ValuesIn(error_cases),
                         [](const ::testing::TestParamInfo<message_case_t> &info) {
                             return case_name(info.param.name);
                         });

} // namespace
