// The preprocessor: macro expansion, conditionals and the #if evaluator,
// includes and their confinement to the mudlib, pragmas and the other
// directives, text blocks, and the predefined macros.
#include <string>

#include "tests/unit/lex_fixture.h"

namespace {

// One row of a table test: lex() runs the source as a whole file and the text it returns is
// compared with the output. Tokens are joined by one blank, so "(a * b)" called with 1 and 2 has
// to be written "( 1 * 2 )". Rows carry no name; a failing check prints the source instead.
struct pp_case {
    const char *source;
    const char *output; // the token stream
};

class Preprocessor : public LexTest {};

// ----- Macros -----

TEST_F(Preprocessor, MacroExpansion) {
    // A character constant comes out as its number, so F(',') gives 44, the code of the comma; had
    // the quoted comma split the arguments, the call would have had two. In SQ(SQ(2)) the inner
    // call has to end up whole inside both pairs of parentheses of the outer body, which explains
    // the long run of brackets.
    const pp_case cases[] = {
        {"#define X 1\nX + X", "1 + 1"},
        {"#define X\nX a", "a"},
        {"#define F(a, b) (a * b)\nF(1, 2)", "( 1 * 2 )"},
        {"#define F( a ,b ) a-b\nF( x ,  y )", "x - y"},
        {"#define F() 7\nF()", "7"},
        {"#define F(a) [a]\nF( (1, 2) )", "[ ( 1 , 2 ) ]"}, // commas inside parentheses
        {"#define F(a) a\nF(\"a,)b\")", "\"a,)b\""},        // ... and inside quotes
        {"#define F(a) a\nF(',')", "44"},
        {"#define F(a) a\nF(  x   y  )", "x y"},   // blank runs become one blank
        {"#define F(a, b) a b\nF(1,\n 2)", "1 2"}, // arguments over lines
        {"#define F(a) a\nF(1 /* , */)", "1"},     // comments are skipped
        {"#define F(a) a\nF\n(9)", "9"},
        {"#define A B\n#define B 3\nA", "3"}, // rescanning
        {"#define SQ(x) ((x)*(x))\nSQ(SQ(2))", "( ( ( ( 2 ) * ( 2 ) ) ) * ( ( ( 2 ) * ( 2 ) ) ) )"},
        {"#define X 1 \\\n + 2\nX", "1 + 2"}, // continuation lines
        {"#define X \\\n 5\nX", "5"},
        {"#define F(a) a \\\n + a\nF(3)", "3 + 3"},
        {"#define E(a) \"a@b\"\nE(1)", "\"a@b\""}, // "@" in the body survives
        {"#define E() \"x@y\"\nE()", "\"x@y\""},
        {"#define N(a) a\n#define M 4\nN(M)", "4"}, // a whole argument that names a macro
        {"#define X 1\n#undef X\nX", "X"},
        {"#define X 1\n#undef X\n#define X 2\nX", "2"},
        {"#undef NOT_DEFINED\nx", "x"},
    };
    for (const auto &c : cases) {
        lexed_t r = lex(c.source);
        EXPECT_EQ(r.text, c.output) << c.source;
        // Text alone is not enough: a redefinition, for example, only warns and still gives the
        // right tokens, so a row also has to stay silent.
        EXPECT_EQ(r.messages, "") << c.source;
    }
}

// Lookups first test the first two bytes of a name against those of the
// macros: names that share them, one-letter names, and macros that end with
// their file, while the predefined ones stay.
TEST_F(Preprocessor, MacroLookupByLeadingBytes) {
    // Each row defines one name and then uses near misses of it. With AB defined, ABC shares both
    // leading bytes, while A and AX share only the first; a lookup that stopped after the two
    // bytes would wrongly expand ABC. For a one-letter name the second byte is the string's
    // terminator, which is why A and _ get rows of their own.
    const pp_case cases[] = {
        {"#define AB 1\nAB ABC A AX", "1 ABC A AX"},
        {"#define A 2\nA AB ABC a", "2 AB ABC a"},
        {"#define ABC 3\nAB ABC ABCD", "AB 3 ABCD"},
        {"#define _ 4\n_ __ _x", "4 __ _x"},
    };
    for (const auto &c : cases) {
        lexed_t r = lex(c.source);
        EXPECT_EQ(r.text, c.output) << c.source;
        EXPECT_EQ(r.messages, "") << c.source;
    }
    // The macros of the files before are gone; a predefined one expands.
    EXPECT_EQ(lex("AB A ABC _").text, "AB A ABC _");
    // Run twice because the clean-up at the end of the first source could take the predefined
    // macro along with the file's own; only the second run would notice.
    EXPECT_EQ(lex("#ifdef ORVEX\nyes\n#endif\n").text, "yes");
    EXPECT_EQ(lex("#ifdef ORVEX\nyes\n#endif\n").text, "yes");
}

// Covers "#" and "##" in macro bodies, and "##" between names in plain source, which joins them as
// well. The name on the right is still expanded there: with Y defined as yy, x##Y gives xyy and
// not xY. Stringifying escapes the quotes of its argument and shrinks runs of blanks to one.
TEST_F(Preprocessor, StringifyAndPaste) {
    const pp_case cases[] = {
        {"#define A(x) #x\nA(a \"b\")", "\"a \\\"b\\\"\""},
        {"#define A(x) #x\nA(  one   two )", "\"one two\""},
        {"#define P(x) pre_##x\nP(foo)", "pre_foo"},
        {"#define P(x) pre_ ## x\nP(foo)", "pre_foo"},
        {"#define S(x) x##_s\nS(foo)", "foo_s"}, // expands to foo##_s, pasted by the lexer
        {"#define J(a, b) a##b\nJ(left, right)", "leftright"},
        {"#define J(a, b) a ## b\nJ(1, 2)", "12"},
        {"ab##cd", "abcd"},
        {"a##b##c d", "abc d"},
        {"#define Y yy\nx##Y", "xyy"},
    };
    for (const auto &c : cases) {
        lexed_t r = lex(c.source);
        EXPECT_EQ(r.text, c.output) << c.source;
        EXPECT_EQ(r.messages, "") << c.source;
    }
    // A name pasted right after a function-pointer opener keeps the opener.
    std::string write_fp = "(:3/" + std::to_string(lookup_ident("write")->dn.efun_num) + " : )";
    // The body becomes wr##ite, so the efun's name exists only after pasting; it must still be
    // recognised as one behind the "(:" opener. The expected text takes the efun's number from the
    // identifier table, so renumbering the efuns does not break the test.
    EXPECT_EQ(lex("#define FN(n) (: n##ite :)\nFN(wr)").text, write_fp);
    EXPECT_EQ(lex("(:wr##ite:)").text, write_fp);
}

// Errors fall into two groups, told apart by the x that follows them. After some, such as a wrong
// argument count, reading goes on and x appears; others, such as an invalid macro name, end the
// input and leave the text empty.
TEST_F(Preprocessor, MacroErrors) {
    // The messages are compared whole, with file, line and the blank line after a redefinition
    // warning. Defining a macro again with the same body is silent; with another body it warns and
    // the new body wins, so X gives 2. A macro refused for a misplaced "##" stays undefined, and X
    // comes out as itself.
    struct {
        const char *source;
        const char *output;
        const char *messages;
    } cases[] = {
        {"#define F(a, b) a\nF(1, 2, 3) x", "x",
         "/test.c line 2: Wrong number of macro arguments\n"},
        {"#define F(a) a\nF x", "x", "/test.c line 2: Missing '(' in macro call\n"},
        {"#define F(a) a\nF(\"x\n\")", "", "/test.c line 2: Newline in string\n"},
        {"#define F(a) a\nF(1", "", "/test.c line 2: Unexpected end of file\n"},
        {"#define 9x 1\nx", "", "/test.c line 1: Invalid macro name\n"},
        {"#define F(1) a\nx", "", "/test.c line 1: Invalid macro argument\n"},
        {"#define F(a b) a\nx", "x", "/test.c line 1: Missing ',' in #define parameter list\n"},
        {"#define X+1\nx", "", "/test.c line 1: Illegal macro symbol\n"},
        {"#define X ## y\nX", "X", "/test.c line 1: '##' at start of macro definition\n"},
        {"#define X y ##\nX", "X", "/test.c line 1: '##' at end of macro definition\n"},
        {"#define X 1\n#define X 1\nX", "1", ""},
        {"#define X 1\n#define X 2\nX", "2",
         "/test.c line 2: Warning: redefinition of #define X\n\n"},
        {"#define ORVEX 1\nx", "x", "/test.c line 1: Illegal to redefine predefined value.\n"},
        {"#undef ORVEX\nx", "x", "/test.c line 1: Illegal to #undef a predefined value.\n"},
        {"#undef\nx", "", "/test.c line 1: Illegal # command\n"},
    };
    for (const auto &c : cases) {
        lexed_t r = lex(c.source);
        EXPECT_EQ(r.text, c.output) << c.source;
        EXPECT_EQ(r.messages, c.messages) << c.source;
    }
}

TEST_F(Preprocessor, ParameterCountLimits) {
    std::string params, args;
    // Builds "p0,p1,...,p23" and "0,1,...,23", that is 24 parameters and 24 matching arguments;
    // the first round leaves out the comma.
    for (int i = 0; i < 24; i++) {
        params += (i ? ",p" : "p") + std::to_string(i);
        args += (i ? "," : "") + std::to_string(i);
    }
    // The body uses the first and the last parameter, so the result "0 23" shows that the highest
    // slot is filled properly at the limit.
    lexed_t r = lex("#define F(" + params + ") p0 p23\nF(" + args + ")");
    EXPECT_EQ(r.text, "0 23");
    EXPECT_EQ(r.messages, "");

    // p24 is the 25th parameter, one more than is allowed. The definition is refused, with no call
    // needed.
    r = lex("#define F(" + params + ",p24) p0\nx");
    EXPECT_EQ(r.messages, "/test.c line 1: Too many macro arguments\n");

    // 26 arguments for a macro of one parameter. The limit on collecting arguments is reported,
    // not the wrong count, so the collecting stops before the two counts are compared.
    r = lex("#define F(a) a\nF(" + args + ",1,2)");
    EXPECT_EQ(r.messages, "/test.c line 2: Maximum macro argument count exceeded\n");
}

TEST_F(Preprocessor, NameAndBodyLimits) {
    // 256 characters is one too many for a name; substr(1) below drops one and gives the longest
    // name accepted, 255.
    std::string name(256, 'n');
    EXPECT_EQ(lex("#define " + name + " 1\n").messages, "/test.c line 1: Name too long\n");
    EXPECT_EQ(lex("#define " + name.substr(1) + " 1\n").messages, "");

    // Bodies over several continuation lines.
    std::string body;
    for (int i = 0; i < 5; i++)
        body += std::string(900, 'b') + " \\\n";
    EXPECT_EQ(lex("#define X " + body + "\nx").messages, "/test.c line 6: Macro text too long\n");
}

TEST_F(Preprocessor, SelfReferenceStopsAtTheExpansionLimit) {
    // Expanding X puts X back into the input, where it is expanded again. Nothing but the count of
    // expansions ends this.
    lexed_t r = lex("#define X X\nX");
    EXPECT_EQ(r.text, "X"); // the last one stays unexpanded, and the input ends
    EXPECT_EQ(r.messages, "/test.c line 2: Too many macro expansions\n");

    // The count is per line.
    std::string src = "#define A 1\n";
    for (int i = 0; i < 100; i++)
        src += "A A A\n";
    r = lex(src);
    EXPECT_EQ(r.messages, "");
}

TEST_F(Preprocessor, ArgumentChainsAreCappedWithoutDeepRecursion) {
    // A chain of macros naming one another, used as an argument.
    std::string src;
    for (int i = 0; i < 300; i++)
        src += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + "\n";
    src += "#define ID(x) x\nID(M0)\n";
    lexed_t r = lex(src);
    EXPECT_EQ(r.messages, "/test.c line 302: Too many macro expansions\n");

    // A cycle inside the argument is cut by the names being expanded; the
    // rescan of the result then runs into the per-line limit.
    r = lex("#define P Q\n#define Q P\n#define ID(x) [x]\nID(P)");
    // The "[" was read before the limit struck. P is then left as it is and the input ends, so the
    // closing bracket never arrives.
    EXPECT_EQ(r.text, "[ P");
    EXPECT_EQ(r.messages, "/test.c line 4: Too many macro expansions\n");
}

TEST_F(Preprocessor, ExpansionsLargerThanTheBufferAreRefused) {
    // Arguments may run over several lines; 5 lines of 999 characters and
    // the 4 blanks between them, twice, and a blank: 9999 characters.
    std::string big;
    for (int i = 0; i < 5; i++)
        big += std::string(999, 'q') + "\n";
    lexed_t r = lex("#define B(x) x x\nB(" + big + ")");
    EXPECT_EQ(r.messages, "/test.c line 7: Macro expansion buffer overflow\n");
    // One more character turns the last newline into an inner blank: 4995 characters, 5 blanks and
    // the q make 5001, twice that and a blank 10003. The message differs from the one for 9999
    // characters, so two separate limits are being checked, and both have to stay.
    r = lex("#define B(x) x x\nB(" + big + "q)");
    EXPECT_EQ(r.messages, "/test.c line 7: Macro expansion overflow\n");
    // Expansions that double on every level: each is read before the next
    // is pushed, so the input stays small, and the per-line count bounds
    // the work.
    std::string nest = "E";
    // Wraps E in 11 calls of D. Each call doubles what it holds, so 2 to the power of 11, or 2048,
    // copies of E come out.
    for (int i = 0; i < 11; i++)
        nest = "D(" + nest + ")";
    r = lex("#define D(x) x x\n#define E " + std::string(900, 'e') + "\n" + nest);
    EXPECT_EQ(r.messages, "");
    // Each copy is one token of 900 characters followed by a blank, 901 in all, except that the
    // last has no blank after it: 2048 * 901 - 1.
    EXPECT_EQ(r.text.size(), 2048 * 901 - 1);
    // Four more levels make 15, which would double up to 32768 copies. E is now a single
    // character, so it is the number of expansions and not the size of the text that is refused.
    nest = "D(" + std::string("D(D(D(") + nest + "))))";
    r = lex("#define D(x) x x\n#define E e\n" + nest);
    EXPECT_EQ(r.messages, "/test.c line 3: Too many macro expansions\n");
}

// ----- Conditionals -----

TEST_F(Preprocessor, IfExpressions) {
    // Rows are chosen so that a wrong grouping changes the answer where it matters. "10 - 4 - 3"
    // is 3 from the left but 9 from the right, and "1 || 0 && 0" is true only if && binds tighter.
    // Values are 32 bits wide and wrap: 65536 * 65536 is 2 to the power of 32 and so 0, and a
    // shift by 33 is a shift by 1.
    struct {
        const char *expr;
        bool taken;
    } cases[] = {
        {"1", true},
        {"0", false},
        {"0x10 == 16", true},
        {"0X1f == 31", true},
        {"010 == 8", true},
        {"1 ? 2 : 0", true},
        {"0 ? 1 : 0", false},
        {"1 ? 0 : 1", false},
        {"defined(TEST_FLAG)", true},
        {"defined ( TEST_FLAG )", true},
        {"defined(NOPE)", false},
        {"NOPE", false}, // an undefined name counts as 0
        {"NOPE == 0", true},
        {"!NOPE && defined(ORVEX)", true},
        {"efun_defined(write)", true},
        {"efun_defined(nosuchefun)", false},
        {"efun_defined(_call_other)", false},
        {"2 + 3 * 4 == 14", true},
        {"(2 + 3) * 4 == 20", true},
        {"10 - 4 - 3 == 3", true}, // left associative
        {"100 / 10 / 5 == 2", true},
        {"7 % 4 == 3", true},
        {"-7 / 2 == -3", true},
        {"1 << 4 == 16", true},
        {"1 << 33 == 2", true}, // shift counts modulo 32
        {"-16 >> 2 == -4", true},
        {"3 & 6 | 8 ^ 1", true},
        {"(3 & 6) == 2 && (3 | 6) == 7 && (3 ^ 6) == 5", true},
        {"~0 == -1", true},
        {"!0 && !!5", true},
        {"+5 == 5 && -(-5) == 5", true},
        {"1 < 2 && 2 <= 2 && 3 > 2 && 3 >= 3 && 1 != 2", true},
        {"0 || 0", false},
        {"1 || 0 && 0", true},
        {"0 ? 1 : 0 ? 1 : 1", true}, // right associative
        // 32-bit wrap-around, and the two cases that trap in hardware.
        {"2147483647 + 1 == -2147483647 - 1", true},
        {"(-2147483647 - 1) / -1 == -2147483647 - 1", true},
        {"(-2147483647 - 1) % -1 == 0", true},
        {"5 / -1 == -5 && 5 % -1 == 0", true},
        {"65536 * 65536 == 0", true},
        {"-(-2147483647 - 1) == -2147483647 - 1", true},
        {"0xFFFFFFFF == -1", true},
        {"0x1g", true}, // the first non-digit ends the number... and is left over
    };
    for (const auto &c : cases) {
        // Both branches print a word, so a false condition gives "no" and cannot be mistaken for
        // an input that an error cut short.
        std::string src = std::string("#if ") + c.expr + "\nyes\n#else\nno\n#endif\n";
        lexed_t r = lex(src);
        // The odd row out, for which taken is not looked at. The number ends as 0x1, and the g
        // left behind is a second operand with no operator between, the same fault as "1 2". The
        // contents are compared through std::string, since comparing the pointers would say
        // nothing.
        if (std::string(c.expr) == "0x1g") {
            EXPECT_EQ(r.messages, "/test.c line 1: Condition too complex in #if\n");
            continue;
        }
        EXPECT_EQ(r.text, c.taken ? "yes" : "no") << c.expr;
        EXPECT_EQ(r.messages, "") << c.expr;
    }
}

TEST_F(Preprocessor, IfExpressionMacros) {
    // Conditions are expanded before they are evaluated: F(2) becomes (2 + 1), which equals 3. In
    // the last row the call G(1 is never closed, and nothing is left of the input, not even the
    // "after" behind the #endif. Only the text is compared here.
    const pp_case cases[] = {
        {"#define X 0\n#if defined(X) && !X\nyes\n#endif", "yes"},
        {"#define V 3\n#if V * 2 == 6\nyes\n#endif", "yes"},
        {"#define F(a) (a + 1)\n#if F(2) == 3\nyes\n#endif", "yes"},
        {"#define G(a) a\n#if G(1\nyes\n#endif\nafter", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lex(c.source).text, c.output) << c.source;
}

TEST_F(Preprocessor, IfExpressionErrors) {
    // Two kinds of failure. A lexical one stops the compile at once; in the others the expression
    // was read but does not add up to one value, and the file goes on after the directive.
    struct {
        const char *expr;
        const char *message;
        bool lexical; // a lexical error ends the input
    } cases[] = {
        {"1/0", "division by 0 in #if", true},
        {"1%0", "modulo by 0 in #if", true},
        {"@", "illegal character in #if", true},
        {"", "missing expression in #if", true},
        {"1 +", "missing expression in #if", true},
        {"* 1", "illegal unary operator in #if", true},
        {"1 = 1", "illegal operator use in #if", true},
        {"1 ~ 1", "illegal operator use in #if", true},
        {"(1", "bracket not paired in #if", false},
        {"1 ? 2", "'?' without ':' in #if", false},
        {"1 2", "Condition too complex in #if", false},
        {"defined X", "Missing ( in defined", false},
        {"defined(X", "Missing ) in defined", false},
    };
    for (const auto &c : cases) {
        lexed_t r = lex(std::string("#if ") + c.expr + "\nyes\n#endif\nafter\n");
        // The comparison is with exactly one message. A bad condition must still leave the
        // conditional open, or the #endif below it would add an "Unexpected #endif" of its own.
        EXPECT_EQ(r.messages, std::string("/test.c line 1: ") + c.message + "\n") << c.expr;
        // For the milder errors only the text after the #endif is required; whether the branch
        // itself was taken is left open. The unbraced if and else are fine here, as the gtest
        // macros guard against a dangling else.
        if (c.lexical)
            EXPECT_EQ(r.text, "") << c.expr;
        else
            EXPECT_NE(r.text.find("after"), std::string::npos) << c.expr;
    }
    // A failed #if leads to the #elif, whose condition is evaluated only then. The message must
    // name #elif and its own line.
    lexed_t r = lex("#if 0\n#elif 1 2\nyes\n#endif\n");
    EXPECT_EQ(r.messages, "/test.c line 2: Condition too complex in #elif\n");

    // Nesting fed by macros is bounded instead of exhausting the stack.
    r = lex("#define P " + std::string(900, '(') + "\n#if P P P P P P P P P P P P 1\n#endif\n");
    // Each P is 900 parentheses, so twelve of them open 10800 levels from one short line. The
    // length of a source line therefore does not bound the depth, and the evaluator needs a limit
    // of its own.
    EXPECT_EQ(r.messages, "/test.c line 2: #if expression nested too deep\n");
    // Deep nesting within the limit still has to work. 899 is odd, so negating 0 that many times
    // gives 1 and the branch is taken.
    r = lex("#if " + std::string(899, '!') + "0\nyes\n#endif\n");
    EXPECT_EQ(r.text, "yes");
    EXPECT_EQ(r.messages, "");
}

TEST_F(Preprocessor, ConditionalBranches) {
    // Several rows guard the skipping of a branch. Inner conditionals have to be counted while
    // skipping: in the row that ends in e, the inner "#elif 1" belongs to the #ifdef, and taking
    // it for the outer #if would switch reading back on too early.
    const pp_case cases[] = {
        {"#if 1\na\n#else\nb\n#endif\nc", "a c"},
        {"#if 0\na\n#else\nb\n#endif\nc", "b c"},
        {"#if 0\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif", "b"},
        {"#if 1\na\n#elif 1\nb\n#endif", "a"}, // a taken branch skips a true #elif
        {"#if 0\na\n#elif 0\nb\n#else\nc\n#endif", "c"},
        {"#ifdef TEST_FLAG\na\n#endif\n#ifndef TEST_FLAG\nb\n#endif", "a"},
        {"#ifdef NOPE\na\n#else\nb\n#endif", "b"},
        {"#if 0\n#if 1\na\n#else\nb\n#endif\nc\n#else\nd\n#endif", "d"}, // nesting while skipping
        {"#if 0\n#ifdef X\n#elif 1\n#endif\n#endif\ne", "e"},
        {"#if 1\n#if 0\na\n#endif\nb\n#endif", "b"},
        {"#  if 1\nx\n#\tendif", "x"},                      // blanks between "#" and the word
        {"#if 0\n  #endif\nstill skipped\n#endif\ny", "y"}, // only column 1 counts
        {"#if 1\nlast\n#endif", "last"},                    // no final newline
    };
    for (const auto &c : cases) {
        lexed_t r = lex(c.source);
        EXPECT_EQ(r.text, c.output) << c.source;
        EXPECT_EQ(r.messages, "") << c.source;
    }
}

TEST_F(Preprocessor, ConditionalLineNumbers) {
    begin("#if 0\na\nb\n#else\nc\n#endif\nd");
    EXPECT_EQ(next(), "c");
    EXPECT_EQ(current_line, 5);
    EXPECT_EQ(next(), "d");
    EXPECT_EQ(current_line, 7);
    finish();
}

TEST_F(Preprocessor, ConditionalErrors) {
    struct {
        const char *source;
        const char *messages;
    } cases[] = {
        {"#if 1\nx\n", "/test.c line 3: Missing #endif\n"},
        {"#if 0\n#else\nx\n", "/test.c line 4: Missing #endif\n"},
        {"#if 0\nx\n", "/test.c line 3: Unexpected end of file while looking for #endif\n"},
        {"#elif 1\n", "/test.c line 1: Unexpected #elif\n"},
        {"#else\n", "/test.c line 1: Unexpected #else\n"},
        {"#endif\n", "/test.c line 1: Unexpected #endif\n"},
        {"#ifdef\n", "/test.c line 1: Illegal # command\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lex(c.source).messages, c.messages) << c.source;
}

// ----- Other directives -----

TEST_F(Preprocessor, ErrorWarnEchoAndUnknownDirectives) {
    // #error counts as an error, yet the rest of the file is still read and x arrives. #warn below
    // gives the same kind of message but leaves the count at 0, so it does not fail a compile by
    // itself.
    lexed_t r = lex("#error Something broke\nx");
    EXPECT_EQ(r.messages, "/test.c line 1: Something broke\n\n");
    EXPECT_EQ(r.errors, 1);
    EXPECT_EQ(r.text, "x");

    r = lex("#warn Careful here\nx");
    EXPECT_EQ(r.messages, "/test.c line 1: Warning: Careful here\n\n");
    EXPECT_EQ(r.errors, 0);

    r = lex("#echo hello world\nx");
    // Unlike the two before it, #echo writes its text bare, with no file or line in front.
    EXPECT_EQ(r.messages, "hello world\n");

    // Text from a compiled file is data: no format directives, no control
    // characters in the log.
    r = lex("#echo %s %n \x1b[2J\x07 done\n");
    // The doubled backslashes matter: the log must hold the four visible characters \x1b in place
    // of the single byte 0x1b, while %s and %n pass through untouched.
    EXPECT_EQ(r.messages, "%s %n \\x1b[2J\\x07 done\n");

    r = lex("#frobnicate\nx");
    EXPECT_EQ(r.messages, "/test.c line 1: Unrecognised # directive\n");
    EXPECT_EQ(r.text, "x");

    // A known directive that leaves no message here, in contrast to the unknown one above.
    r = lex("#breakpoint\nx");
    EXPECT_EQ(r.messages, "");
}

TEST_F(Preprocessor, CommentsInDirectives) {
    // Comments are removed before the body is stored, but not inside a string. One that runs over
    // a line end does not cut the directive short: what follows it still belongs to the #define.
    // Only the text is compared.
    const pp_case cases[] = {
        {"#define X 1 // one\nX", "1"},
        {"#define X 2 /* two */ + 1\nX", "2 + 1"},
        {"#define X \"/* not a comment */\"\nX", "\"/* not a comment */\""},
        {"#define X 3 /* over\n lines */\nX", "3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lex(c.source).text, c.output) << c.source;
}

TEST_F(Preprocessor, Pragmas) {
    // In each row exactly one of set and cleared is non-zero, and that decides both the starting
    // value and the expected one below.
    struct {
        const char *pragma;
        int set, cleared;
    } cases[] = {
        {"strict_types", PRAGMA_STRICT_TYPES, 0},
        {"no_strict_types", 0, PRAGMA_STRICT_TYPES},
        {"save_types", PRAGMA_SAVE_TYPES, 0},
        {"no_save_types", 0, PRAGMA_SAVE_TYPES},
        {"save_binary", PRAGMA_SAVE_BINARY, 0},
        {"warnings", PRAGMA_WARNINGS, 0},
        {"no_warnings", 0, PRAGMA_WARNINGS},
        {"optimize", PRAGMA_OPTIMIZE, 0},
        {"no_optimize", 0, PRAGMA_OPTIMIZE},
        {"show_error_context", PRAGMA_ERROR_CONTEXT, 0},
        {"no_show_error_context", 0, PRAGMA_ERROR_CONTEXT},
    };
    for (const auto &c : cases) {
        begin(std::string("#pragma ") + c.pragma + "\nx");
        pragmas = c.set ? 0 : 0x3f;
        EXPECT_EQ(next(), "x");
        if (c.set)
            EXPECT_EQ(pragmas, c.set) << c.pragma;
        else
            EXPECT_EQ(pragmas, 0x3f & ~c.cleared) << c.pragma;
        EXPECT_EQ(finish().messages, "") << c.pragma;
    }

    // The defaults of every file.
    begin("x");
    // The error context bit is or-ed in before comparing, so the check holds whether begin()
    // leaves that bit on or off; the other defaults must match exactly.
    EXPECT_EQ(pragmas | PRAGMA_ERROR_CONTEXT, 0x27);
    finish();

    EXPECT_EQ(lex("#pragma warnings \nx").messages,
              "/test.c line 1: Warning: Unknown #pragma, ignored.\n");
    EXPECT_EQ(lex("#pragma nonsense\nx").messages,
              "/test.c line 1: Warning: Unknown #pragma, ignored.\n");
    // Without warnings, warnings are not shown.
    EXPECT_EQ(lex("#pragma no_warnings\n#pragma nonsense\nx").messages, "");
}

// ----- Text blocks -----

TEST_F(Preprocessor, TextBlocks) {
    // "@" makes one string with a newline after each line, "@@" an array with one string per line
    // and no newlines. The lines are taken raw: a backslash followed by n in the block stays two
    // characters and shows as \\n in the token. Text behind the name on the opening line is the
    // first line of the block, unless it is the terminator itself.
    const pp_case cases[] = {
        {"x = @END\nline \"one\"\n  two\\n\nEND;", "x = \"line \\\"one\\\"\\n  two\\\\n\\n\" ;"},
        {"@END first\nsecond\nEND", "\"first\\nsecond\\n\""},
        {"@END\nEND", "\"\""},
        {"@E\nEND\nE_\nE", "\"END\\nE_\\n\""}, // the terminator needs a non-word character after it
        {"@@END\na\nb\nEND;", "({ \"a\" , \"b\" } ) ;"},
        {"@@END\nEND", "({ } )"},
        {"@@END END\nx", "({ } ) x"}, // the terminator on the first line
        {"@@END\n\"q\" \\\nEND", "({ \"\\\"q\\\" \\\\\" } )"},
        {"@@X\n  padded  \nX) + 1", "({ \"  padded  \" } ) ) + 1"},
    };
    for (const auto &c : cases) {
        lexed_t r = lex(c.source);
        EXPECT_EQ(r.text, c.output) << c.source;
        EXPECT_EQ(r.messages, "") << c.source;
    }
}

TEST_F(Preprocessor, TextBlockLinesAreCounted) {
    begin("a @END\n1\n2\nEND b\nc");
    EXPECT_EQ(next(), "a");
    EXPECT_EQ(next(), "\"1\\n2\\n\"");
    EXPECT_EQ(next(), "b");
    EXPECT_EQ(current_line, 4);
    EXPECT_EQ(next(), "c");
    EXPECT_EQ(current_line, 5);
    finish();
}

TEST_F(Preprocessor, TextBlockErrors) {
    EXPECT_EQ(lex("@ x").messages, "/test.c line 1: Illegal terminator\n");
    EXPECT_EQ(lex("@END\nno end\n").messages, "/test.c line 3: End of file in text block\n");
    EXPECT_EQ(lex("@@END\nno end").messages, "/test.c line 2: End of file in array block\n");

    std::string lines;
    for (int i = 0; i < 12; i++)
        lines += std::string(800, 'l') + "\n";
    lexed_t r = lex("@END\n" + lines + "END x");
    EXPECT_EQ(r.messages, "/test.c line 14: Text block exceeded maximum length\n");
    // The block is refused but read up to its terminator, so the x behind it is still seen as code
    // and not as part of the text.
    EXPECT_NE(r.text.find("x"), std::string::npos);

    r = lex("@@END\n" + lines + "END x");
    EXPECT_EQ(r.messages.substr(0, 49), "/test.c line 14: Array block exceeded maximum len");
}

// ----- Includes -----

TEST_F(Preprocessor, IncludeRelativeAndFromIncludeDirectories) {
    // The sources below are compiled as d/file.c, so a quoted name is looked for under d first.
    // inc and sys/include serve as the include directories for names in angle brackets and for
    // quoted names not found otherwise.
    write_file("d/sub/local.h", "local_token\n");
    write_file("d/top.h", "top_token\n");
    write_file("inc/std.h", "std_token\n");
    write_file("sys/include/sys.h", "sys_token\n");
    // A quoted name inside an include is resolved against the directory of that include, here
    // inc/deep, and not against that of the file being compiled.
    write_file("inc/deep/more.h", "#include \"sibling.h\"\n");
    write_file("inc/deep/sibling.h", "sibling_token\n");
    const pp_case cases[] = {
        {"#include \"sub/local.h\"\nx", "local_token x"},
        {"#include \"./sub//local.h\"\nx", "local_token x"},
        {"#include \"/d/top.h\"\nx", "top_token x"},
        {"#include \"top.h\"\nx", "top_token x"},
        {"#include <std.h>\nx", "std_token x"},
        {"#include \"std.h\"\nx",
         "std_token x"}, // quoted names fall back to the include directories
        {"#include <sys.h>\nx", "sys_token x"},
        {"#include <deep/more.h>\nx", "sibling_token x"},
        {"#define H <std.h>\n#include H\nx", "std_token x"},
    };
    for (const auto &c : cases) {
        lexed_t r = lex(c.source, "d/file.c");
        EXPECT_EQ(r.text, c.output) << c.source;
        EXPECT_EQ(r.messages, "") << c.source;
    }
}

TEST_F(Preprocessor, IncludesStayInsideTheMudlib) {
    // A file next to the mudlib directory that includes must never reach:
    // ".." may not climb above the mudlib's top.
    std::filesystem::create_directories("lib/d");
    // Written while the working directory is still the one above lib. After the change of
    // directory below, lib is the mudlib's top and this file lies just outside it, where a ".."
    // too many would find it.
    write_file("secret.h", "secret_token\n");
    write_file("lib/d/x.h", "x_token\n");
    std::filesystem::current_path("lib");
    // The paths climb out from the file's directory, from the top and from an include directory.
    // Others are refused for different reasons: an illegal "#", no name at all, a directory, or
    // simply no such file. "..x.h" only begins with two dots and fails because it does not exist.
    struct {
        const char *line;
        const char *messages;
    } cases[] = {
        {"#include \"../secret.h\"",
         "/d/f.c line 1: Cannot #include ../secret.h\n"},
        {"#include \"../../secret.h\"",
         "/d/f.c line 1: Cannot #include ../../secret.h\n"},
        {"#include \"/../secret.h\"",
         "/d/f.c line 1: Cannot #include /../secret.h\n"},
        {"#include \"x.h/..\"",
         "/d/f.c line 1: Cannot #include x.h/..\n"},
        {"#include <../secret.h>",
         "/d/f.c line 1: Cannot #include ../secret.h\n"},
        {"#include \"x#.h\"", "/d/f.c line 1: Cannot #include x#.h\n"},
        {"#include \"/\"", "/d/f.c line 1: Cannot #include /\n"},
        {"#include \"nothere.h\"", "/d/f.c line 1: Cannot #include nothere.h\n"},
        {"#include \".\"", "/d/f.c line 1: Cannot #include .\n"}, // a directory
        {"#include \"x.h\"", ""},
        {"#include \"..x.h\"",
         "/d/f.c line 1: Cannot #include ..x.h\n"}, // an ordinary name
    };
    for (const auto &c : cases) {
        lexed_t r = lex(std::string(c.line) + "\nafter", "d/f.c");
        EXPECT_EQ(r.messages, c.messages) << c.line;
        // Checked apart from the messages, so that content leaking in next to a correct error
        // would still fail. The line after the include must be reached as well: a refused include
        // does not end the file.
        EXPECT_EQ(r.text.find("secret_token"), std::string::npos) << c.line;
        EXPECT_NE(r.text.find("after"), std::string::npos) << c.line;
    }
    // ".." inside the mudlib resolves against the including file's directory.
    write_file("top.h", "top_token\n");
    // From d/f.c this resolves to top.h directly under lib, which is still inside. So ".." is not
    // refused as such, only where it climbs past the top.
    lexed_t up = lex("#include \"../top.h\"\nafter", "d/f.c");
    EXPECT_EQ(up.messages, "");
    EXPECT_EQ(up.text, "top_token after");
    // The working directory belongs to the whole process, so it has to be put back for whatever
    // runs next. The checks above are EXPECT ones, which carry on after a failure, so this line is
    // still reached.
    std::filesystem::current_path("..");
}

TEST_F(Preprocessor, OnlyRegularFilesAreIncluded) {
    // Opening a pipe without a writer must not block the driver.
    ASSERT_EQ(mkfifo("pipe.h", 0600), 0);
    // A directory can be opened for reading on POSIX systems, so a successful open is not enough
    // to accept the name; the kind of file has to be looked at.
    std::filesystem::create_directory("dir.h");
    lexed_t r = lex("#include \"pipe.h\"\n#include \"dir.h\"\nafter");
    EXPECT_EQ(r.messages,
              "/test.c line 1: Cannot #include pipe.h\n/test.c line 2: Cannot #include dir.h\n");
    EXPECT_EQ(r.text, "after");
}

TEST_F(Preprocessor, IncludeSyntaxErrors) {
    // These errors cost only the directive itself; the next line is read as usual.
    struct {
        const char *line;
        const char *message;
    } cases[] = {
        {"#include", "Missing leading \" or < in #include"},
        {"#include name.h", "Missing leading \" or < in #include"},
        {"#include \"open.h", "Missing trailing \" or > in #include"},
        {"#include <open.h", "Missing trailing \" or > in #include"},
    };
    for (const auto &c : cases) {
        lexed_t r = lex(std::string(c.line) + "\nafter");
        EXPECT_EQ(r.messages, std::string("/test.c line 1: ") + c.message + "\n") << c.line;
        EXPECT_EQ(r.text, "after") << c.line;
    }
    // 930 characters are refused for their length before any file is looked for: the message is
    // not "Cannot #include".
    lexed_t r = lex("#include \"" + std::string(930, 'n') + "\"\n");
    EXPECT_EQ(r.messages, "/test.c line 1: Include name too long.\n");
}

TEST_F(Preprocessor, IncludeDepth) {
    // Each file includes the next: 31 levels open, the 32nd is refused.
    for (int i = 1; i <= 40; i++)
        write_file("n" + std::to_string(i) + ".h", "#include \"n" + std::to_string(i + 1) +
                                                       ".h\"\nlevel" + std::to_string(i) + "\n");
    lexed_t r = lex("#include \"n1.h\"\nmain");
    // The report names the file and line holding the refused #include, n31.h, not the main file.
    // The files from n32.h on are never opened.
    EXPECT_EQ(r.messages, "/n31.h line 1: Maximum include depth exceeded.\n");
    // Each file prints its level after its #include, so the levels appear in the order in which
    // the files end: the deepest first, then back to level1 and main. The numbers are the lengths
    // of the expected pieces, 15 and 11.
    EXPECT_EQ(r.text.substr(0, 15), "level31 level30");
    EXPECT_EQ(r.text.substr(r.text.size() - 11), "level1 main");
}

TEST_F(Preprocessor, IncludeLineBookkeeping) {
    write_file("two.h", "i1\ni2 bad_here\n");
    // Two ways of counting run side by side. current_line is the line within the current file,
    // while current_line_base is adjusted so that the sum of the two keeps rising across includes.
    // For i1 the base is 2, giving 2 + 1 = 3.
    begin("m1\n#include \"two.h\"\nm3\nm4");
    EXPECT_EQ(next(), "m1");
    EXPECT_EQ(current_line_base + current_line, 1);
    EXPECT_EQ(next(), "i1");
    EXPECT_STREQ(current_file, "two.h");
    // Inside the include current_file changes, but the name of the file being compiled must not.
    EXPECT_STREQ(main_file_name(), "test.c");
    EXPECT_EQ(current_line, 1);
    EXPECT_EQ(current_line_base + current_line, 3);
    EXPECT_EQ(next(), "i2");
    // Called by the test itself, right after i2 was read, to see which file and line an error is
    // given at that moment. The second call below does the same once the include has ended.
    yyerror("an error inside the include");
    EXPECT_EQ(next(), "bad_here");
    EXPECT_EQ(next(), "m3");
    EXPECT_STREQ(current_file, "test.c");
    EXPECT_EQ(current_line, 3);
    // The include took lines 3 to 5 of the absolute numbering (its two
    // lines and its end-of-file line).
    EXPECT_EQ(current_line_base + current_line, 6);
    yyerror("an error after the include");
    EXPECT_EQ(next(), "m4");
    EXPECT_EQ(current_line_base + current_line, 7);
    // An empty token marks the end of the input.
    EXPECT_EQ(next(), "");
    lexed_t r = finish();
    EXPECT_EQ(r.messages, "/two.h line 2: an error inside the include\n"
                          "/test.c line 3: an error after the include\n");
}

TEST_F(Preprocessor, IncludedFilesWithoutFinalNewline) {
    // The last directive has no newline, yet it must close the #if before the including file goes
    // on. FROM_A outlives its header and expands in the main source.
    write_file("a.h", "#define FROM_A 1\n#if FROM_A\nok_a\n#endif");
    // A comment that runs to the end of the file must not go on into the including file and
    // swallow its next line.
    write_file("b.h", "// only a comment");
    lexed_t r = lex("#include \"a.h\"\n#include \"b.h\"\nFROM_A end");
    EXPECT_EQ(r.text, "ok_a 1 end");
    EXPECT_EQ(r.messages, "");
}

TEST_F(Preprocessor, GlobalIncludeFile) {
    write_file("inc/global.h", "#define GLOBAL_DEFINED 5\n");
    // The setting has to be in place before begin(), as the file is included ahead of the first
    // line. The value carries its own brackets or quotes, like the rest of an #include line.
    driver_test::set_config_str(CFG_GLOBAL_INCLUDE_FILE, "<global.h>");
    begin("GLOBAL_DEFINED\nnext");
    EXPECT_EQ(next(), "5");
    EXPECT_EQ(current_line, 1); // the main file still starts at line 1
    EXPECT_EQ(next(), "next");
    EXPECT_EQ(current_line, 2);
    EXPECT_EQ(finish().messages, "");

    // Its failures stop the compile and carry no excerpt.
    driver_test::set_config_str(CFG_GLOBAL_INCLUDE_FILE, "\"missing_global.h\"");
    lexed_t r = lex("x", "test.c", true);
    // Nothing of the main file is read. That is stricter than a missing file in an ordinary
    // #include, after which the compile goes on.
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.messages, "/test.c line 1: Cannot #include missing_global.h\n");
}

TEST_F(Preprocessor, FileAndDirMacros) {
    // Lies in an include directory, so its own path differs from that of each file compiled below.
    write_file("inc/where.h", "__FILE__ __DIR__\n");
    // __DIR__ keeps its final slash, so a file at the top gives "/" and a name can be appended
    // directly in either case.
    const struct {
        const char *file;
        const char *output;
    } cases[] = {
        {"std/room.c", "\"/std/room.c\" \"/std/\""},
        {"top.c", "\"/top.c\" \"/\""},
        {"a/b/c.c", "\"/a/b/c.c\" \"/a/b/\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lex("__FILE__ __DIR__", c.file).text, c.output) << c.file;
    // Inside an include they still name the file being compiled.
    EXPECT_EQ(lex("#include <where.h>", "std/room.c").text, "\"/std/room.c\" \"/std/\"");
}

TEST_F(Preprocessor, MacrosDoNotOutliveTheirFile) {
    // The result is dropped; what counts is the state left in the macro table once the file is
    // done.
    lex("#define ONLY_HERE 1\n");
    EXPECT_EQ(lookup_define("ONLY_HERE"), nullptr);
    EXPECT_EQ(lex("ONLY_HERE").text, "ONLY_HERE");
    EXPECT_NE(lookup_define("ORVEX"), nullptr);
}

// ----- Predefined macros -----

TEST_F(Preprocessor, PredefinedMacros) {
    // Macros used as flags have an empty body and vanish, so their rows add an x to show that
    // something was read. A name that is not defined comes back unchanged, which is how the last
    // row shows that the macro is missing.
    const pp_case cases[] = {
        {"ORVEX x", "x"},
        {"__VERSION__", "\"" ORVEX_VERSION_TEXT "\""},
        {"__PORT__", "4242"},
        {"__ARCH__", "\"Linux-x86_64\""},
        {"__COMPILER__", "\"gcc\""},
        {"__OPTIMIZATION__", "\"\""},
        {"MUD_NAME", "\"Test Mud\""},
        {"HAS_ED HAS_PRINTF HAS_RUSAGE x", "x"},
        {"TEST_FLAG x", "x"},
        {"TEST_VALUE", "some text"},
        {"__SAVE_EXTENSION__", "\".o\""},
        {"__CFG_MAX_LOCAL_VARIABLES__", "25"},
        {"__LARGEST_PRINTABLE_STRING__", "8192"},
        {"__DEFAULT_PRAGMAS__",
         "PRAGMA_STRICT_TYPES + PRAGMA_WARNINGS + PRAGMA_ERROR_CONTEXT + PRAGMA_SAVE_TYPES"},
        {"__CONFIG_FILE_DIR__", "\"../etc/config.kfg\""},
        {"__HEARTBEAT_INTERVAL__", "2000000"},
        {"__PACKAGE_SOCKETS__ __NO_WIZARDS__ x", "x"},
        // Addresses are 64-bit on this build.
        {"__USE_32BIT_ADDRESSES__", "__USE_32BIT_ADDRESSES__"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lex(c.source).text, c.output) << c.source;

    // Every option macro but the 32-bit one is predefined.
    for (int i = 0; i < 2 * NUM_OPTION_DEFS; i += 2) {
        defn_t *d = lookup_define(option_defs[i]);
        if (std::string(option_defs[i]) == "__USE_32BIT_ADDRESSES__") {
            EXPECT_EQ(d, nullptr);
            continue;
        }
        // ASSERT, because the next lines read through d.
        ASSERT_NE(d, nullptr) << option_defs[i];
        EXPECT_TRUE(d->flags & DEFN_PREDEFINED);
        EXPECT_STREQ(d->exps, option_defs[i + 1]);
    }
}

using PredefinedFlags = driver_test::DriverTest;

TEST_F(PredefinedFlags, DashDFlagsAreSplitAtTheFirstEquals) {
    // The value may hold further equals signs: cut at the first one, this gives the name SPLIT_A
    // and the body "x=y".
    char a[] = "SPLIT_A=x=y";
    char b[] = "SPLIT_B=ok\x01rest";
    char c[] = "SPLIT_C";
    // A flag with an empty name. Nothing is checked for it beyond the call coming back and the
    // other three flags being defined.
    char d[] = "=nameless";
    // Linked from the tail, since each node needs the address of the next. Read from na, the order
    // is SPLIT_A, SPLIT_B, SPLIT_C and the nameless one.
    vyn_predef_t nd = {d, nullptr}, nc = {c, &nd}, nb = {b, &nc}, na = {a, &nb};
    driver_test::add_test_predefines(&na);
    ASSERT_NE(lookup_define("SPLIT_A"), nullptr);
    EXPECT_STREQ(lookup_define("SPLIT_A")->exps, "x=y");
    EXPECT_STREQ(lookup_define("SPLIT_B")->exps, "ok"); // printable text only
    // Without an equals sign the macro is defined with an empty body.
    EXPECT_STREQ(lookup_define("SPLIT_C")->exps, "");
    EXPECT_TRUE(lookup_define("SPLIT_C")->flags & DEFN_PREDEFINED);
}

// Predefines with the one -D flag given.
void predefine_flag(std::string &flag) {
    // The node lives on the stack and is gone when this returns. The text is the caller's own
    // string, which is why it comes in as a reference that is not const.
    vyn_predef_t p = {flag.data(), nullptr};
    driver_test::add_test_predefines(&p);
}

TEST_F(PredefinedFlags, OverlongFlagsAreFatal) {
    std::string name = std::string(256, 'N') + "=1";
    std::string value = "LONG_VALUE=" + std::string(4096, 'v');
    // A death test runs its statement in a child process, so the fatal exit does not end the test
    // run, and nothing the child defined is left here for the checks below.
    EXPECT_DEATH(predefine_flag(name), "NSIZE exceeded");
    EXPECT_DEATH(predefine_flag(value), "MLEN exceeded");
    // 255 characters of name and 4095 of value are accepted.
    std::string ok_name = std::string(255, 'K') + "=" + std::string(4095, 'w');
    predefine_flag(ok_name);
    ASSERT_NE(lookup_define(std::string(255, 'K').c_str()), nullptr);
    // The length is checked as well as the name, since a body cut short to make it fit would also
    // be defined.
    EXPECT_EQ(strlen(lookup_define(std::string(255, 'K').c_str())->exps), 4095u);
}

using IncludeList = driver_test::DriverTest;

TEST_F(IncludeList, EntriesMustBeLegalPaths) {
    // The first entry is fine and only the second climbs, so the entries have to be checked one by
    // one.
    char bad[] = "/inc:../outside";
    EXPECT_EXIT(set_inc_list(bad), ::testing::ExitedWithCode(255),
                "'include dirs' must give paths without any '..'");
    // No ".." here, but "#" is illegal in a path too, as in the include tests, and gets the same
    // message. The expected text is a pattern that may match any part of the output, so a few
    // words of it are enough.
    char hash[] = "in#c";
    EXPECT_EXIT(set_inc_list(hash), ::testing::ExitedWithCode(255), "without any");
    // No setting at all stops the driver with the same exit code but with a message of its own.
    EXPECT_EXIT(set_inc_list(nullptr), ::testing::ExitedWithCode(255),
                "The config string 'include dirs' must bet set.\n"
                "It should contain a list of all directories to be searched\n"
                "for include files, separated by a ':'.\n");
}

} // namespace
