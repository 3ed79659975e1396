// Small Vyn programs compiled and run: the value each function returns. The
// table covers every statement and operator form, so that the compiler and
// the interpreter are checked against each other.
#include "tests/unit/vyn_run.h"

namespace {

// One row is one complete test. The program goes through expand and run, and the text that comes
// back is compared with expected. The members point at string literals, which live as long as the
// process, so copying a row copies three pointers and the copies stay valid. A row can therefore
// be added without touching the code below the table, provided that its name stays distinct.
struct program_case_t {
    // Becomes the last part of the test's name, with each character other than a letter or digit
    // turned into an underscore. Two names must still differ after that change, because GoogleTest
    // refuses duplicate test names within one instantiation: "if else" and "if-else" would both
    // become if_else.
    const char *name;
    const char *source;
    // The returned value in printed form, compared as text, so spacing and suffixes matter.
    // Strings keep their quotes and show a newline as backslash n, which needs two backslashes
    // here. Floats end in f, so a float 1 is "1f" and cannot be mistaken for the int "1". Arrays
    // print as "({ 1, 2 })" and mappings with "([ ])" around their pairs, but an empty array is
    // "({})" without the inner space that the source form has.
    const char *expected;
};

// Several rows pack independent results into one number, so a wrong digit shows which part failed.
// For "bit ops", 12 & 10 = 8, 12 | 10 = 14 and 12 ^ 10 = 6 give 8 + 1400 + 60000 = 61408. For
// "increments", b runs through 5, 12, 19 and 24 while a ends at 5, giving 245. Some operations
// appear once on constants and once on variables, such as INT_MIN divided by -1, because folding
// and execution must agree. Many rows rely on uninitialised locals starting at 0.
const program_case_t program_cases[] = {
    // ==== Arithmetic and folding ====
    {"add ints", "int f() { int a = 2, b = 3; return a + b; }", "5"},
    {"folded add", "int f() { return 2 + 3 * 4; }", "14"},
    {"precedence", "int f() { int a = 2; return a + 3 * a - 8 / a % 3; }", "7"},
    {"parentheses", "int f() { int a = 2; return (a + 3) * a; }", "10"},
    {"float fold", "float f() { return 1 + 2.5; }", "3.5f"},
    {"float mix", "float f() { int a = 1; float b = 2.5; return a + b; }", "3.5f"},
    {"int division truncates", "int f() { int a = -7; return a / 2; }", "-3"},
    {"modulo sign", "int f() { int a = -7; return a % 3; }", "-1"},
    {"wrapping fold", "int f() { return 2147483647 + 1; }", "-2147483648"},
    {"INT_MIN div -1 folded", "int f() { return (-2147483647 - 1) / -1; }", "-2147483648"},
    {"INT_MIN mod -1 folded", "int f() { return (-2147483647 - 1) % -1; }", "0"},
    {"INT_MIN div -1 at run time", "int f() { int a = -2147483647 - 1, b = -1; return a / b; }",
     "-2147483648"},
    {"unary minus", "int f() { int a = 5; return -a + -(-3); }", "-2"},
    {"negate float", "float f() { float x = 1.5; return -x; }", "-1.5f"},
    {"zero minus x", "int f() { int a = 4; return 0 - a; }", "-4"},
    {"string concat", "string f() { string s = \"ab\"; return s + \"cd\" + 1; }", "\"abcd1\""},
    {"folded strings", "string f() { return \"ab\" \"cd\" + \"ef\"; }", "\"abcdef\""},
    {"int plus string", "string f() { int a = 3; return a + \"x\"; }", "\"3x\""},
    {"array add", "int *f() { int *a = ({ 1, 2 }); return a + ({ 3 }); }", "({ 1, 2, 3 })"},
    {"array subtract", "int *f() { int *a = ({ 1, 2, 3, 2 }); return a - ({ 2 }); }", "({ 1, 3 })"},
    {"x plus zero", "int f() { int a = 6; return a + 0; }", "6"},

    // ==== Bits, comparisons, logic ====
    {"bit ops", "int f() { int a = 12, b = 10; return (a & b) + (a | b) * 100 + (a ^ b) * 10000; }",
     "61408"},
    {"complement", "int f() { int a = 5; return ~a; }", "-6"},
    {"shifts", "int f() { int a = 1, b = -16; return (a << 4) + (b >> 2); }", "12"},
    {"folded shift modulo 32", "int f() { return 1 << 33; }", "2"},
    {"comparisons",
     "int f() { int a = 3, b = 4; return (a < b) + (a <= b) * 2 + (a > b) * 4 + (a >= b) * 8; }",
     "3"},
    {"string order", "int f() { string a = \"abc\", b = \"abd\"; return a < b; }", "1"},
    {"equality", "int f() { int a = 3; return (a == 3) + (a != 3) * 2 + (a == 0) * 4; }", "1"},
    {"not of zero", "int f() { int a; return !a; }", "1"},
    {"and or short circuit",
     "int n; int bump() { n++; return 1; } int f() { int z; if (z && bump()) ; if (1 || bump()) ; "
     "return n; }",
     "0"},
    {"and or chains",
     "int f() { int a = 1, b = 2, c = 0; return (a && b && c) + (c || a || b) * 10; }", "10"},
    {"and or values", "mixed f() { int a = 0; string s = \"x\"; return ({ a || s, s && 5 }); }",
     "({ \"x\", 5 })"},
    {"conditional", "string f() { int a = 2; return a > 1 ? \"big\" : \"small\"; }", "\"big\""},
    {"conditional of not", "int f() { int a = 0; return !a ? 7 : 8; }", "7"},
    {"nested conditional", "int f() { int a = 5; return a < 3 ? 1 : a < 6 ? 2 : 3; }", "2"},

    // ==== Assignments and lvalues ====
    {"compound assignments",
     "int f() { int a = 10; a += 5; a -= 3; a *= 2; a /= 4; a %= 4; return a; }", "2"},
    {"bit assignments",
     "int f() { int a = 12; a &= 10; a |= 1; a ^= 3; a <<= 2; a >>= 1; return a; }", "20"},
    {"chained assignment", "int f() { int a, b, c; a = b = c = 4; return a + b + c; }", "12"},
    {"assignment value", "int f() { int a; return (a = 3) + a; }", "6"},
    {"increments",
     "int f() { int a = 5, b; b = a++; b += ++a; b += a--; b += --a; return b * 10 + a; }", "245"},
    {"global increments", "int g = 3; int f() { g++; ++g; return g--; }", "5"},
    {"array element assign", "int *f() { int *a = ({ 1, 2, 3 }); a[1] = 9; a[<1] += 1; return a; }",
     "({ 1, 9, 4 })"},
    {"nested element assign",
     "mixed f() { mixed *a = ({ ({ 1, 2 }), ({ 3 }) }); a[0][1] = 7; a[1][0]++; return a; }",
     "({ ({ 1, 7 }), ({ 4 }) })"},
    {"mapping element assign",
     "mapping f() { mapping m = ([ \"a\": 1 ]); m[\"b\"] = 2; m[\"a\"] += 10; return m; }",
     "([ \"a\": 11, \"b\": 2 ])"},
    {"range assign", "int *f() { int *a = ({ 1, 2, 3, 4 }); a[1..2] = ({ 8 }); return a; }",
     "({ 1, 8, 4 })"},
    {"tail range assign", "int *f() { int *a = ({ 1, 2, 3 }); a[1..] = ({ 5, 6, 7 }); return a; }",
     "({ 1, 5, 6, 7 })"},
    {"float promotion on assign", "float f() { float x; x = 3; return x / 2; }", "1.5f"},
    {"initialiser promotion", "float f() { float x = 1; return x; }", "1f"},

    // ==== Indexing and ranges ====
    {"index and reverse index", "int f() { int *a = ({ 4, 5, 6 }); return a[0] * 100 + a[<1]; }",
     "406"},
    {"folded literal index", "int f() { return ({ 1, 2, 3 })[1]; }", "2"},
    {"folded literal rindex", "int f() { return ({ 1, 2, 3 })[<1]; }", "3"},
    {"string index", "int f() { string s = \"abc\"; return s[1]; }", "98"},
    {"ranges",
     "mixed f() { int *a = ({ 0, 1, 2, 3, 4 }); return ({ a[1..2], a[<2..], a[0..0], a[1..<2], "
     "a[<3..<2] }); }",
     "({ ({ 1, 2 }), ({ 3, 4 }), ({ 0 }), ({ 1, 2, 3 }), ({ 2, 3 }) })"},
    {"string ranges", "string f() { string s = \"hello\"; return s[1..3] + s[<2..] + s[2..<1]; }",
     "\"elllollo\""},
    {"mapping lookup",
     "mixed f() { mapping m = ([ 1: \"one\", \"two\": 2 ]); return ({ m[1], m[\"two\"], m[3] }); }",
     "({ \"one\", 2, 0 })"},
    {"trailing commas", "mixed f() { return ({ ({ 1, 2, }), ([ 1: 2, ]) }); }",
     "({ ({ 1, 2 }), ([ 1: 2 ]) })"},
    {"empty literals", "mixed f() { return ({ ({ }), ([ ]) }); }", "({ ({}), ([]) })"},

    // ==== Statements ====
    {"if else",
     "int f() { int a = 3; if (a > 5) return 1; else if (a > 2) return 2; else return 3; }", "2"},
    {"if without else", "int f() { int a = 3; if (a) a = 7; return a; }", "7"},
    {"empty then", "int f() { int a = 0; if (a) ; else a = 4; return a; }", "4"},
    {"if not equal zero", "int f() { int a = 2; if (a != 0) return 1; return 0; }", "1"},
    {"while", "int f() { int i, t; while (i < 5) { t += i; i++; } return t; }", "10"},
    {"do while", "int f() { int i = 10, n; do { n++; } while (i < 5); return n; }", "1"},
    {"for", "int f() { int t; for (int i = 0; i < 4; i++) t += i; return t; }", "6"},
    {"for without parts", "int f() { int i; for (;;) { if (++i > 3) break; } return i; }", "4"},
    {"while countdown", "int f() { int i = 5, n; while (i--) n++; return n * 10 + i; }", "49"},
    {"continue",
     "int f() { int t; for (int i = 0; i < 6; i++) { if (i % 2) continue; t += i; } return t; }",
     "6"},
    {"break in while", "int f() { int i; while (1) { if (i == 3) break; i++; } return i; }", "3"},
    {"continue in do",
     "int f() { int i, t; do { i++; if (i == 2) continue; t += i; } while (i < 4); return t; }",
     "8"},
    {"nested loops",
     "int f() { int t; for (int i = 0; i < 3; i++) for (int j = 0; j < 3; j++) { if (j > i) break; "
     "t++; } return t; }",
     "6"},
    {"block scopes",
     "int f() { int a = 1; { int b = 2; a += b; } { int c = 3; a += c; } return a; }", "6"},
    {"local shadows global", "int x = 5; int f() { int x = 2; return x; }", "2"},
    {"initialiser reads outer", "int x = 5; int f() { int y = x; return y + x; }", "10"},
    {"foreach array", "int f() { int t; foreach (int x in ({ 1, 2, 3 })) t += x; return t; }", "6"},
    {"foreach mapping",
     "int f() { int t; foreach (string k, int v in ([ \"a\": 1, \"b\": 2 ])) t += v * k[0]; return "
     "t; }",
     "293"},
    {"foreach string", "int f() { int t; foreach (int c in \"ab\") t += c; return t; }", "195"},
    {"foreach ref", "int *f() { int *a = ({ 1, 2 }); foreach (int ref x in a) x *= 10; return a; }",
     "({ 10, 20 })"},
    {"foreach break",
     "int f() { int t; foreach (int x in ({ 1, 2, 3, 4 })) { if (x == 3) break; t += x; } return "
     "t; }",
     "3"},
    {"foreach continue",
     "int f() { int t; foreach (int x in ({ 1, 2, 3, 4 })) { if (x == 2) continue; t += x; } "
     "return t; }",
     "8"},
    {"return from foreach",
     "int f() { foreach (int x in ({ 5, 6 })) { foreach (int y in ({ 7 })) return x + y; } return "
     "0; }",
     "12"},
    {"foreach over global",
     "int g; int f() { int t; foreach (g in ({ 3, 4 })) t += g; return t * 10 + g; }", "74"},
    {"switch in foreach",
     "int f() { int t; foreach (int x in ({ 1, 2, 3 })) { switch (x) { case 2: continue; default: "
     "t += x; break; } t += 100; } return t; }",
     "204"},

    // ==== Switches ====
    {"direct switch",
     "string f() { string s = \"\"; for (int i = 0; i < 5; i++) switch (i) { case 1: s += \"a\"; "
     "break; case 2: s += \"b\"; case 3: s += \"c\"; break; default: s += \"-\"; } return s; }",
     "\"-abcc-\""},
    {"sparse switch",
     "int f() { int t; foreach (int x in ({ 100, -5, 7, 9 })) switch (x) { case -5: t += 1; break; "
     "case 7: t += 10; break; case 100: t += 100; break; } return t; }",
     "111"},
    {"range switch",
     "int f() { int t; foreach (int x in ({ 0, 3, 7, 12 })) switch (x) { case 1..5: t += 1; break; "
     "case 6..10: t += 10; break; default: t += 100; } return t; }",
     "211"},
    {"string switch",
     "int f() { int t; foreach (string s in ({ \"a\", \"b\", \"zz\" })) switch (s) { case \"a\": t "
     "+= 1; break; case \"zz\": t += 10; break; default: t += 100; } return t; }",
     "111"},
    {"string switch with 0",
     "int f() { mixed x = 0; switch (x) { case \"a\": return 1; case 0: return 2; } return 3; }",
     "2"},
    {"folded case labels",
     "int f() { int x = 12; switch (x) { case 3 * 4: return 1; case (1 << 3) | 1: return 2; } "
     "return 0; }",
     "1"},
    {"negative case label",
     "int f() { int x = -3; switch (x) { case -3: return 1; case ~3: return 2; } return 0; }", "1"},
    {"default only", "int f() { int x = 4; switch (x) { default: x++; } return x; }", "5"},
    {"no matching case", "int f() { int x = 4; switch (x) { case 1: return 1; } return 9; }", "9"},
    {"nested switches",
     "int f() { int a = 1, b = 2; switch (a) { case 1: switch (b) { case 2: a = 10; break; "
     "default: a = 20; } a++; break; default: a = 30; } return a; }",
     "11"},
    {"break leaves switch in loop",
     "int f() { int i, n; while (i < 3) { switch (i) { case 1: break; } i++; n++; } return n; }",
     "3"},
    {"locals in switch",
     "int f() { int x = 1; switch (x) { int y; case 1: y = 5; return y; } return 0; }", "5"},

    // ==== Functions and calls ====
    {"call own function", "int sq(int x) { return x * x; } int f() { return sq(4) + sq(2); }",
     "20"},
    {"recursion",
     "int fact(int n) { return n <= 1 ? 1 : n * fact(n - 1); } int f() { return fact(6); }", "720"},
    {"call before definition",
     "#pragma no_strict_types\nf() { return later(3); } int later(int x) { return x + 1; }", "4"},
    {"prototype",
     "int later(int x); int f() { return later(3); } int later(int x) { return x * 2; }", "6"},
    {"implicit return zero", "int g() { } int f() { return g() + 1; }", "1"},
    {"void function", "int n; void set() { n = 4; } int f() { set(); return n; }", "4"},
    {"varargs",
     "int count(int x, mixed *rest...) { return x + rest[0] + rest[<1]; } int f() { return "
     "count(10, 1, 2, 3); }",
     "14"},
    {"spread arguments",
     "varargs int add3(int a, int b, int c) { return a + b * 10 + c * 100; } int f() { int *v = ({ "
     "2, 3 }); return add3(1, v...); }",
     "321"},
    {"ref argument",
     "void inc(int ref x) { x++; } int f() { int y = 4; inc(ref y); inc(ref y); return y; }", "6"},
    {"ref to element",
     "void put(mixed ref x) { x = 9; } mixed f() { int *a = ({ 1, 2 }); put(ref a[0]); return a; }",
     "({ 9, 2 })"},
    {"sizeof of literal folds", "int f() { return sizeof(({ 1, 2, 3 })); }", "3"},

    // ==== Globals ====
    {"global initialisers",
     "int a = 2; int b = a * 3; string s = \"x\" + b; string f() { return s; }", "\"x6\""},
    {"global array", "int *list = ({ 1, 2 }); int f() { list += ({ 3 }); return list[2]; }", "3"},

    // ==== Function pointers ====
    {"pointer to function",
     "int twice(int x) { return 2 * x; } int f() { function p = (: twice :); return (*p)(21); }",
     "42"},
    {"bound arguments",
     "int sub(int a, int b) { return a - b; } int f() { function p = (: sub, 10 :); return "
     "(*p)(3); }",
     "7"},
    {"functional", "int f() { function p = (: $1 * $2 + 1 :); return (*p)(3, 4); }", "13"},
    {"functional reading global",
     "int g = 7; int f() { function p = (: g :); g = 8; return (*p)(); }", "8"},
    {"bound value", "int f() { int x = 5; function p = (: $(x) + $1 :); x = 100; return (*p)(1); }",
     "6"},
    {"anonymous function",
     "int f() { function p = function(int a, int b) { return a * b; }; return (*p)(6, 7); }", "42"},
    {"anonymous with locals",
     "int f() { int y = 3; function p = function(int a) { int z = a + 1; return z * 2; }; return "
     "(*p)(y) + y; }",
     "11"},
    {"nested anonymous",
     "int f() { function p = function() { function q = function(int x) { return x + 1; }; return "
     "(*q)(4); }; return (*p)(); }",
     "5"},

    // ==== Classes ====
    {"class members",
     "class point { int x; int y; } int f() { class point p = new(class point); p->x = 3; p->y = "
     "4; return p->x * 10 + p->y; }",
     "34"},
    {"class initialisers",
     "class point { int x; int y; } int f() { class point p = new(class point, y: 5, x: 1); return "
     "p->x * 10 + p->y; }",
     "15"},
    {"class member arrays",
     "class bag { int *items; } int f() { class bag b = new(class bag, items: ({ 1 })); b->items "
     "+= ({ 2 }); b->items[0] = 7; return b->items[0] + b->items[1]; }",
     "9"},

    // ==== catch, time_expression, __TREE__ ====
    {"catch returns 0", "mixed f() { int a; return catch(a = 1); }", "0"},
    {"catch error", "mixed f() { int z; return catch(z = 1 / z); }", "\"*Division by zero\\n\""},
    {"catch block",
     "mixed f() { int z; mixed e = catch { z = 5; z = 1 % (z - 5); }; return ({ e, z }); }",
     "({ \"*Modulus by zero.\\n\", 5 })"},
    {"time expression", "int f() { return time_expression { int i; i++; } >= 0; }", "1"},
    {"tree of expression", "mixed f() { int x; return __TREE__(x); }",
     "({ \"opcode_1\", \"local\", 0 })"},
    // ==== More forms ====
    {"cast", "int f() { mixed x = 3; return (int)x + 1; }", "4"},
    {"comma expression", "int f() { int a; return (a = 1, a + 2); }", "3"},
    {"for with commas",
     "int f() { int i, j, n; for (i = 0, j = 10; i < j; i++, j--) n++; return n; }", "5"},
    {"loop test of two locals",
     "int f() { int t, n = 4; for (int i = 0; i < n; i++) t += i; return t; }", "6"},
    {"loop test of a number", "int f() { int i, t; while (i < 5) t += i++; return t; }", "10"},
    {"negative range", "int f() { int x = -3; switch (x) { case -5..-1: return 1; } return 0; }",
     "1"},
    {"empty range matches nothing",
     "int f() { int x = 3; switch (x) { case 5..1: return 1; default: return 2; } return 0; }",
     "2"},
    {"range at the edges",
     "int f() { int x = -2147483647 - 1; switch (x) { case -2147483647 - 1..0: return 1; case "
     "1..2147483647: return 2; } return 0; }",
     "1"},
    {"defaults in nested switches",
     "int f() { int a = 5, b = 6; switch (a) { default: switch (b) { default: return 7; } } return "
     "0; }",
     "7"},
    {"string switch default",
     "int f() { string s = \"q\"; switch (s) { case \"a\": return 1; default: return 2; } return "
     "0; }",
     "2"},
    {"initialiser calls a function",
     "int h(); int g = h() + 1; int h() { return 4; } int f() { return g; }", "5"},
    {"optimized moves",
     "#pragma optimize\nint *f() { int *a = ({ 1 }); int *b = a; b += ({ 2 }); return b; }",
     "({ 1, 2 })"},
    {"optimized loops",
     "#pragma optimize\nint f() { int t; for (int i = 0; i < 3; i++) { int k = i; t += k; } return "
     "t; }",
     "3"},
    {"float arithmetic", "mixed f() { float x = 2.5; return ({ x * 2, 1.0 / 4, x - 1, x > 2 }); }",
     "({ 5f, 0.25f, 1.5f, 1 })"},
    {"assignment as the base of an index",
     "mixed f() { mixed a, b = ({ 1, 2 }); (a = b)[0] = 5; return a; }", "({ 5, 2 })"},
    {"tail range lvalue up to <1",
     "int *f() { int *a = ({ 1, 2, 3 }); a[1..<1] = ({ 9 }); return a; }", "({ 1, 9 })"},
    {"same name initialiser", "int x = 5; int f() { int x = x + 1; return x; }", "6"},
    {"else binds to the nearest if",
     "int f() { int a = 1, b = 0; if (a) if (b) return 1; else return 2; return 3; }", "2"},
    {"break after nested loop",
     "int f() { int n; foreach (int x in ({ 1, 2 })) { for (int i = 0; i < 5; i++) { if (i == 1) "
     "break; n++; } n += 10; } return n; }",
     "22"},
    {"functional with bound and parameters",
     "int f() { function p = (: $1 + $(10) * $2 :); return (*p)(1, 2); }", "21"},
    {"anonymous reading a global",
     "int g = 3; int f() { function p = function() { return g * 2; }; g = 4; return (*p)(); }",
     "8"},
    {"long else-if chain", "int f() { int x = 299; if (x == 0) return 0; ELSEIFS return -1; }",
     "299"},
};

// The else-if chain of a long command parser.
std::string expand(const char *source) {
    // Works on a copy, since the table's text is a constant shared by every run.
    std::string s = source;
    // Finds the first marker only, so a source may use it once. It has to follow a complete if
    // statement, because the generated text starts with "else"; the table's row puts "if (x == 0)
    // return 0;" in front and "return -1;" behind it.
    size_t at = s.find("ELSEIFS");
    // A source without the marker is returned unchanged, which lets the test pass every row
    // through here without asking which kind it is.
    if (at != std::string::npos) {
        std::string chain;
        // Builds 299 branches, for 1 to 299, each returning the number it tests. With x = 299 the
        // program must fail the leading test for 0 and the 298 branches before the last one, so a
        // jump that goes wrong anywhere along the chain shows up as a different result or as -1.
        // The newline after each branch keeps the generated program from being one enormous line.
        for (int i = 1; i < 300; i++)
            chain += "else if (x == " + std::to_string(i) + ") return " + std::to_string(i) + ";\n";
        // 7 is the length of "ELSEIFS" and must change together with the marker; a smaller number
        // would leave some of its letters in the program.
        s.replace(at, 7, chain);
    }
    return s;
}

// Joins the compile-and-run fixture with GoogleTest's parameter interface, which supplies
// GetParam. Each row gets a new fixture object with its own SetUp and TearDown, so a failing row
// does not stop the others from running. The class adds no state of its own.
class VynPrograms : public VynRunTest, public ::testing::WithParamInterface<program_case_t> {};

TEST_P(VynPrograms, ReturnsItsValue) {
    // The reference stays valid for the whole test, since GoogleTest keeps the parameter until the
    // test has finished.
    const program_case_t &c = GetParam();
    // The table's sources end without a newline, so one is added to finish the last line. On
    // failure the source from the table is printed and not the expanded one, which keeps the
    // message for the long else-if row short: it shows the marker instead of 299 branches.
    EXPECT_EQ(run(expand(c.source) + "\n"), c.expected) << c.source;
}

// Makes one test from each row, so a single program can be run with a filter. The row "add ints"
// becomes Table/VynPrograms.ReturnsItsValue/add_ints. The lambda supplies that last part; without
// it the tests would be numbered, and inserting a row would rename those after it.
INSTANTIATE_TEST_SUITE_P(Table, VynPrograms, ::testing::ValuesIn(program_cases),
                         [](const ::testing::TestParamInfo<program_case_t> &info) {
                             // Collects a name made of letters, digits and underscores, which is
                             // what GoogleTest accepts. Each character is replaced by exactly one,
                             // so the length is kept: "INT_MIN div -1 folded" becomes
                             // INT_MIN_div__1_folded, where the space and the minus sign give two
                             // underscores in a row.
                             std::string n;
                             // Walks up to the terminating zero, so an empty name would give an
                             // empty result, which is not a valid test name. The cast to unsigned
                             // char inside the loop is needed because isalnum is undefined for
                             // negative values, which a plain char can hold.
                             for (const char *p = info.param.name; *p; p++)
                                 n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

} // namespace

namespace {

// A mapping literal past the size limit raises an error that catch holds; the
// values already moved into the mapping and those still on the stack are each
// released once.
TEST_F(VynRunTest, MappingLiteralPastTheLimitIsCaught) {
    // The CFG_ constants for integer settings are numbered from BASE_CONFIG_INT, so that base is
    // subtracted to get the index into config_int. A limit of 2 is enough to make short literals
    // fail, and it applies to both programs below: the first has four pairs and the second has
    // three.
    config_int[CFG_MAX_MAPPING_SIZE - BASE_CONFIG_INT] = 2;
    // The literal mixes kinds of values on purpose. s is joined at run time to "k1" and used as a
    // key, s + "x" exists only as a temporary, and the array a is the value of three pairs, so a
    // release that is missing or done twice can hit any of them. catch returns the error text, and
    // the outer quotes and the backslash n in the expected string come from printing that text as
    // a value. The second program uses the array after the failure, when its only rightful holder
    // is the local variable.
    EXPECT_EQ(run("mixed f() { string s = \"k\" + 1; mixed *a = ({ 1 }); mapping m;\n"
                  "  return catch(m = ([ s: a, 2: a, 3: s + \"x\", 4: a ])); }\n"),
              "\"*Mapping exceeded maximum allowed size of 2.\\n\"");
    // The array is still intact afterwards (a double release would free it).
    EXPECT_EQ(run("mixed f() { mixed *a = ({ 1 }); mapping m; catch(m = ([ 1: a, 2: a, 3: a ]));\n"
                  "  return a; }\n"),
              "({ 1 })");
}

} // namespace
