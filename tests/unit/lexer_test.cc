// The lexer: token streams of source snippets, literals and their messages,
// reserved words, $N parameters, function-pointer openers and contexts.
#include <string>

#include "compiler/parse_tree.h"
#include "tests/unit/lex_fixture.h"
#include "tests/unit/driver_fixture.h"

namespace {

// Checks the lexer by running short sources through the LexTest fixture, and checks the identifier
// table and the scratch pad, which the lexer relies on, by calling them directly. Tables of cases
// compare whole token streams and messages. Tests that look at yylval, current_line or the
// function contexts between two tokens call begin, then next or yylex, then finish. All this state
// is global, so names added during a test are dropped by free_unused_identifiers and scratch
// strings by scratch_destroy, or they would show up in a later test.
struct lex_case {
    const char *source;
    const char *tokens;
};

class Lexer : public LexTest {};

TEST_F(Lexer, OperatorsTakeTheLongestMatch) {
    // Operators stand beside their own prefixes, so a match that stops too early changes the
    // stream. Four dots split into "..." and a single dot, which is an illegal character and comes
    // back as a blank.
    const lex_case cases[] = {
        {"a != b ! c", "a != b ! c"},
        {"a %= b % c", "a %= b % c"},
        {"a && b &= c & d", "a && b &= c & d"},
        {"a *= b * c", "a *= b * c"},
        {"a ++ += +", "a ++ += +"},
        {"a -= -> -- -", "a -= -> -- -"},
        {"... .. ....", "... .. ... <sp>"},
        {"a /= b / c", "a /= b / c"},
        {"a :: b : c", "a :: b : c"},
        {"<<= << <= <", "<<= << <= <"},
        {"== =", "== ="},
        {">= >>= >> >", ">= >>= >> >"},
        {"^= ^", "^= ^"},
        {"|= || |", "|= || |"},
        {") , ; ? [ ] { } ~", ") , ; ? [ ] { } ~"},
        {"a<b", "a < b"},
        {"a>>=b", "a >>= b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lex(c.source).text, c.tokens) << c.source;
}

TEST_F(Lexer, LoneOrderOperatorsCarryTheirOpcodes) {
    // "<" alone is the character token, while ">" is an ordering operator.
    begin("< > <= >=");
    // Reads raw tokens because describe_token would print an L_ORDER with F_GT and a plain '>'
    // character alike.
    EXPECT_EQ(yylex(), '<');
    EXPECT_EQ(yylex(), L_ORDER);
    EXPECT_EQ(yylval.number, F_GT);
    EXPECT_EQ(yylex(), L_ORDER);
    EXPECT_EQ(yylval.number, F_LE);
    EXPECT_EQ(yylex(), L_ORDER);
    EXPECT_EQ(yylval.number, F_GE);
    EXPECT_EQ(yylex(), 0);
    finish();
}

TEST_F(Lexer, OpeningParenthesisLooksAhead) {
    // Blanks and newlines between the parenthesis and the bracket are skipped, and the two form
    // one opener. The closing side stays two tokens. "(::" must not be taken for a function
    // pointer opener followed by a colon.
    const lex_case cases[] = {
        {"([ 1 ])", "([ 1 ] )"},
        {"( \n\t [", "(["},
        {"({ 1 })", "({ 1 } )"},
        {"(\n{", "({"},
        {"(::create)", "( :: create )"},
        {"( x )", "( x )"},
        {"(:", "(:"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lex(c.source).text, c.tokens) << c.source;
}

TEST_F(Lexer, NumberLiterals) {
    // A dot belongs to the number unless a second dot follows, so "1..2" is a range and "1." a
    // real. Decimal and hex values beyond 2147483647 stop there instead of wrapping. Without a hex
    // digit, "0x" gives 0 and leaves the x as a name.
    const lex_case cases[] = {
        {"0", "0"},
        {"010", "10"}, // no octal
        {"0x1F 0X1f", "31 31"},
        {"0xFFFFFFFF", "2147483647"}, // saturates
        {"2147483647 2147483648 99999999999999999999", "2147483647 2147483647 2147483647"},
        {"1.5", "1.5f"},
        {"1.", "1f"},
        {"1..2", "1 .. 2"},
        {"1..", "1 .."},
        {"0.25+1", "0.25f + 1"},
        {"0x", "0 x"},
        {"12abc", "12 abc"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lex(c.source).text, c.tokens) << c.source;
}

TEST_F(Lexer, CharacterConstants) {
    // A value that does not fit a byte is replaced by 120, the code of 'x': octal 400 and hex 100
    // are both 256. Octal 377 is 255 and fits, but reads as 255 - 256 = -1. An unknown escape
    // stands for the character itself, so '\q' is 113.
    struct {
        const char *source;
        const char *tokens;
        const char *message; // the warning or error, if any
    } cases[] = {
        {"'a'", "97", nullptr},
        {"'\\n' '\\t' '\\r' '\\b' '\\a' '\\e'", "10 9 13 8 7 27", nullptr},
        {"'\\'' '\\\"' '\\\\'", "39 34 92", nullptr},
        {"'\\101' '\\x41' '\\0'", "65 65 0", nullptr},
        {"'\\377'", "-1", nullptr}, // signed 8-bit
        {"'\\400'", "120", "Warning: Illegal character constant."},
        {"'\\x100'", "120", "Warning: Illegal character constant."},
        {"'\\x'", "120",
         "Warning: \\x must be followed by a valid hex value; interpreting as 'x' instead."},
        {"'\\q'", "113", "Warning: Unknown \\ escape."},
        {"'", "0", "Illegal character constant"},
    };
    for (const auto &c : cases) {
        lexed_t r = lex(c.source);
        EXPECT_EQ(r.text, c.tokens) << c.source;
        // The whole log is compared, so a second message fails the case, and so does any message
        // where none is listed.
        if (c.message)
            EXPECT_EQ(r.messages, std::string("/test.c line 1: ") + c.message + "\n") << c.source;
        else
            EXPECT_EQ(r.messages, "") << c.source;
    }
    // A missing closing quote: the value 0, and lexing goes on at the
    // character after the constant's first one.
    lexed_t r = lex("'ab' x");
    // The first quote fails at b and gives 0, then b is read as a name. The second quote takes the
    // blank as its character, finds x where a quote should be and gives another 0, then x follows.
    EXPECT_EQ(r.text, "0 b 0 x");
    EXPECT_EQ(r.messages, "/test.c line 1: Illegal character constant\n"
                          "/test.c line 1: Illegal character constant\n");
}

TEST_F(Lexer, BackslashNewlineInCharacterConstantCountsTheLine) {
    begin("'\\\n'\nx");
    EXPECT_EQ(next(), "10");
    EXPECT_EQ(next(), "x");
    EXPECT_EQ(current_line, 3);
    finish();
}

TEST_F(Lexer, StringLiterals) {
    // A backslash before a newline removes both, while a bare newline stays in the string. Octal
    // 400 and hex 100 are 256, too large for a byte, and become "x". An unterminated string yields
    // no token.
    struct {
        const char *source;
        const char *tokens;
        const char *message;
    } cases[] = {
        {"\"abc\"", "\"abc\"", nullptr},
        {"\"a\\tb\\nc\\\\d\\\"e\"", "\"a\\tb\\nc\\\\d\\\"e\"", nullptr},
        {"\"\\101\\x42\"", "\"AB\"", nullptr},
        {"\"\\e\"", "\"\x1b\"", nullptr},
        {"\"line\\\nnext\"", "\"linenext\"", nullptr},
        {"\"raw\nnewline\"", "\"raw\\nnewline\"", nullptr},
        {"\"\\400\"", "\"x\"", "Warning: Illegal character constant in string."},
        {"\"\\x100\"", "\"x\"", "Warning: Illegal character constant."},
        {"\"\\x\"", "\"x\"",
         "Warning: \\x must be followed by a valid hex value; interpreting as 'x' instead."},
        {"\"\\'\"", "\"'\"", "Warning: Unknown \\ escape."},
        {"\"a\" \"b\"", "\"a\" \"b\"", nullptr}, // joining is the grammar's business
        {"\"unterminated", "", "End of file in string"},
    };
    for (const auto &c : cases) {
        lexed_t r = lex(c.source);
        EXPECT_EQ(r.text, c.tokens) << c.source;
        // Searches the log instead of comparing all of it, so further messages beside the expected
        // one do not fail the case.
        if (c.message)
            EXPECT_NE(r.messages.find(std::string("line 1: ") + c.message + "\n"),
                      std::string::npos)
                << c.source << ": " << r.messages;
        else
            EXPECT_EQ(r.messages, "") << c.source;
    }
}

TEST_F(Lexer, StringLengthLimit) {
    // 1022 characters is the longest string accepted; the case below adds one more and is refused.
    std::string ok(1022, 'a');
    lexed_t r = lex("\"" + ok + "\" x");
    EXPECT_EQ(r.text, "\"" + ok + "\" x");
    EXPECT_EQ(r.errors, 0);

    // Escapes count after they are resolved.
    std::string escaped;
    // The source holds 2044 characters between the quotes, but they resolve to 1022 newlines, just
    // within the limit.
    for (int i = 0; i < 1022; i++)
        escaped += "\\n";
    EXPECT_EQ(lex("\"" + escaped + "\"").errors, 0);

    r = lex("\"" + ok + "a\" x");
    EXPECT_EQ(r.messages, "/test.c line 1: String too long\n");
    EXPECT_EQ(r.text, ""); // a lexical error ends the input
}

TEST_F(Lexer, LongStringsGoToTheHeapAndShortOnesToTheBlock) {
    begin("\"short\" \"" + std::string(300, 'b') + "\"");
    ASSERT_EQ(yylex(), L_STRING);
    // The byte two places before the text tells where a string lives: 0 in the block,
    // SCRATCH_MAGIC on the heap. scratch_free and scratch_realloc depend on it.
    EXPECT_EQ(static_cast<unsigned char>(yylval.string[-2]), 0);
    ASSERT_EQ(yylex(), L_STRING);
    EXPECT_EQ(static_cast<unsigned char>(yylval.string[-2]), SCRATCH_MAGIC);
    EXPECT_EQ(strlen(yylval.string), 300u);
    finish();
}

TEST_F(Lexer, ReservedWordsAndTheirValues) {
    // Types and modifiers are compared by their raw values, so renumbering them means changing
    // these texts. The value of static, 9216, is 8192 + 1024 and so includes the bit of protected.
    const lex_case cases[] = {
        {"int string object mapping function float buffer mixed void",
         "type4 type5 type6 type7 type8 type9 type10 type1 type3"},
        {"nomask private protected public static varargs",
         "mod4096 mod512 mod1024 mod16384 mod9216 mod32"},
        {"if else while do for foreach in switch case default break continue return",
         "if else while do for foreach in switch case default break continue return"},
        {"inherit efun class new ref catch sscanf parse_command time_expression __TREE__ array",
         "inherit efun class new ref catch sscanf parse_command time_expression __TREE__ array"},
        // "asm" ends the token stream like the end of the file.
        {"a asm b", "a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lex(c.source).text, c.tokens) << c.source;
}

TEST_F(Lexer, IdentifiersAndDefinedNames) {
    begin("nosuchname write _x9 call_other _call_other");
    ASSERT_EQ(yylex(), L_IDENTIFIER);
    // Checked before the next yylex call, which overwrites yylval.
    EXPECT_STREQ(yylval.string, "nosuchname");
    ASSERT_EQ(yylex(), L_DEFINED_NAME);
    EXPECT_STREQ(yylval.ihe->name, "write");
    // An ASSERT, because the number indexes predefs on the next line.
    ASSERT_GE(yylval.ihe->dn.efun_num, 0);
    EXPECT_STREQ(predefs[yylval.ihe->dn.efun_num].word, "write");
    EXPECT_EQ(yylex(), L_IDENTIFIER);
    ASSERT_EQ(yylex(), L_DEFINED_NAME); // the visible alias
    EXPECT_EQ(yylex(), L_IDENTIFIER);   // hidden efuns cannot be named
    finish();
}

TEST_F(Lexer, IllegalCharacters) {
    // An illegal character is reported once and replaced by a blank token, so lexing carries on
    // with the text after it.
    struct {
        const char *source;
        const char *tokens;
        const char *message; // as the debug log shows it (control bytes escaped)
    } cases[] = {
        {"a # b", "a <sp> b", "Illegal character (hex 23) '#'"},
        {" #define X", "<sp> define X",
         "Illegal character (hex 23) '#'"}, // directives start in column 1
        {"a . b", "a <sp> b", "Illegal character (hex 2e) '.'"},
        {"\x01", "<sp>", "Illegal character (hex 01) '\\x01'"},
        {"\x80", "<sp>", "Illegal character (hex 80) '\x80'"},
        {"`", "<sp>", "Illegal character (hex 60) '`'"},
    };
    for (const auto &c : cases) {
        lexed_t r = lex(c.source);
        EXPECT_EQ(r.text, c.tokens) << c.source;
        EXPECT_EQ(r.messages, std::string("/test.c line 1: ") + c.message + "\n") << c.source;
    }
}

TEST_F(Lexer, ByteFFEndsTheFile) {
    // The b is never read, and no message tells that the input was cut short.
    lexed_t r = lex("a \xff b");
    EXPECT_EQ(r.text, "a");
    EXPECT_EQ(r.messages, "");
}

TEST_F(Lexer, CommentsAndLineCounting) {
    begin("a // comment\n/* one\n two */ b\n\nc /* /* */");
    EXPECT_EQ(next(), "a");
    EXPECT_EQ(next(), "b");
    EXPECT_EQ(current_line, 3);
    EXPECT_EQ(next(), "c");
    EXPECT_EQ(current_line, 5);
    EXPECT_EQ(next(), "");
    lexed_t r = finish();
    EXPECT_EQ(r.messages, "/test.c line 5: Warning: /* found in comment.\n");

    r = lex("a /* never closed\n\n");
    EXPECT_EQ(r.text, "a");
    EXPECT_EQ(r.messages, "/test.c line 3: End of file in a comment\n");
}

TEST_F(Lexer, LongLines) {
    // A line of 1024 characters is always accepted.
    std::string line = "x" + std::string(1020, ' ') + "yz;";
    // 1 + 1020 + 3 characters make 1024. The line comes twice, once ended by a newline and once by
    // the end of the file.
    EXPECT_EQ(lex(line + "\n" + line).text, "x yz ; x yz ;");

    // An identifier longer than the token buffer.
    lexed_t r = lex(std::string(1020, 'a'));
    // This message has no final period, unlike the one for an overlong input line below. The exact
    // text shows which of the two limits was hit.
    EXPECT_EQ(r.messages, "/test.c line 1: Line too long\n");

    // No newline within two chunks of input.
    r = lex("a\n" + std::string(5000, 'b') + "\nc\n");
    // The line before the overlong one is still delivered, but c after it is not: the error ends
    // the input.
    EXPECT_EQ(r.text, "a");
    EXPECT_EQ(r.messages, "/test.c line 2: Line too long.\n");
}

TEST_F(Lexer, ManyLinesAcrossBufferRefills) {
    std::string src;
    // Each line has a name of its own, so text lost, doubled or split at a refill shows at the
    // line where it happens.
    for (int i = 0; i < 5000; i++)
        src += "tok" + std::to_string(i) + " ;\n";
    begin(src);
    int n = 0;
    for (std::string t; !(t = next()).empty();) {
        if (t != ";") {
            ASSERT_EQ(t, "tok" + std::to_string(n));
            // Checked right after the name is read, before the lexer moves past the newline. Name
            // n stands on line n + 1.
            ASSERT_EQ(current_line, n + 1);
            n++;
        }
    }
    EXPECT_EQ(n, 5000);
    EXPECT_EQ(total_lines, 5000);
    finish();
}

// ----- $N parameters and function pointers -----

TEST_F(Lexer, ParametersOutsideFunctionPointers) {
    lexed_t r = lex("$1");
    // The dollar comes back as a plain character and the digit as a number of its own, not as
    // L_PARAMETER.
    EXPECT_EQ(r.text, "$ 1");
    EXPECT_EQ(r.messages, "/test.c line 1: $var illegal outside of function pointer.\n");
}

TEST_F(Lexer, ParametersInsideFunctionPointers) {
    begin("(: $3 + $1 + $ x :)");
    EXPECT_EQ(next(), "(:");
    ASSERT_NE(current_function_context, nullptr);
    EXPECT_EQ(next(), "$3");
    // num_parameters keeps the highest number used, not a count: $3 alone makes it 3, and the
    // later $1 does not lower it.
    EXPECT_EQ(current_function_context->num_parameters, 3);
    EXPECT_EQ(next(), "+");
    EXPECT_EQ(next(), "$1");
    EXPECT_EQ(current_function_context->num_parameters, 3);
    EXPECT_EQ(next(), "+");
    EXPECT_EQ(next(), "$"); // no digit
    finish();
}

TEST_F(Lexer, ParameterNumberLimits) {
    // The last column is num_parameters after the token; a refused number leaves it at 0. The
    // eleven-digit case is too large for a 32-bit int and must be refused, not wrap into a number
    // that looks valid.
    struct {
        const char *source;
        const char *message;
        int highest;
    } cases[] = {
        {"(: $0 :)", "In function parameter $num, num must be >= 1.", 0},
        {"(: $256 :)", nullptr, 256},
        {"(: $257 :)", "only 256 parameters allowed.", 0},
        {"(: $99999999999 :)", "only 256 parameters allowed.", 0},
    };
    for (const auto &c : cases) {
        begin(c.source);
        EXPECT_EQ(next(), "(:");
        // Even a refused number comes back as an L_PARAMETER with a value from 0 to 255. $256, the
        // highest allowed, has the value 255.
        ASSERT_EQ(yylex(), L_PARAMETER);
        EXPECT_GE(yylval.number, 0);
        EXPECT_LE(yylval.number, 255);
        EXPECT_EQ(current_function_context->num_parameters, c.highest) << c.source;
        lexed_t r = finish();
        EXPECT_EQ(r.messages, c.message ? std::string("/test.c line 1: ") + c.message + "\n" : "")
            << c.source;
    }
}

TEST_F(Lexer, ParametersInsideAnonymousFunctions) {
    begin("$1");
    push_function_context();
    // The value -2 makes the lexer treat the context as an anonymous function, where $ parameters
    // are refused with a message of their own. The context is pushed by hand because no grammar
    // runs here.
    current_function_context->num_parameters = -2;
    EXPECT_EQ(next(), "$");
    lexed_t r = finish();
    EXPECT_EQ(r.messages, "/test.c line 1: $var illegal inside anonymous function pointer.\n");
}

TEST_F(Lexer, FunctionPointerOpeners) {
    // Give names meanings as the grammar would.
    auto give = [](const char *name, int local, int global, int function, int simul) {
        // In the calls below, -1 means that the name has no meaning of that sort.
        ident_hash_elem_t *ihe = find_or_add_ident(name, IDENT_ADD_COPY);
        ihe->dn.local_num = static_cast<int16_t>(local);
        ihe->dn.global_num = static_cast<int16_t>(global);
        ihe->dn.function_num = static_cast<int16_t>(function);
        ihe->dn.simul_num = static_cast<int16_t>(simul);
        // Without a nonzero sem_value the name would count as having no meaning, and the lexer
        // would return a plain identifier.
        ihe->sem_value = 1;
    };
    // Looked up at run time, so that the expected text does not depend on the order of the efun
    // table. The case with a null text uses it.
    int write_row = lookup_ident("write")->dn.efun_num;
    // An opener prints as kind and index: 2 for a function, 3 an efun, 4 a simul, 6 a global and 7
    // a local. A known name gets such an opener only if ":" or "," follows; "fun + 1" is an
    // expression and keeps the plain "(:". The closing ":)" is two tokens.
    const lex_case cases[] = {
        {"(: fun :)", "(:2/5 : )"},
        {"(: fun, 1 :)", "(:2/5 , 1 : )"},
        {"(: loc :)", "(:7/3 : )"},
        {"(: loc, 1 :)", "(: <loc> , 1 : )"}, // a local with "," is an expression
        {"(: glob :)", "(:6/9 : )"},
        {"(: both, 1 :)", "(:2/4 , 1 : )"}, // a global with "," tries the function
        {"(: sim :)", "(:4/2 : )"},
        {"(:write:)", nullptr},
        {"(: fun + 1 :)", "(: <fun> + 1 : )"},
        {"(: unknown :)", "unknown : )"}, // the opener is gone: a syntax error follows
        {"(: int x :)", "(: type4 x : )"},
        {"(: (1) :)", "(: ( 1 ) : )"},
        {"( : fun :)", "(:2/5 : )"},
        {"(:\n fun\t:)", "(:2/5 : )"},
    };
    for (const auto &c : cases) {
        begin(c.source);
        // Repeated for each case, since finish calls free_unused_identifiers, which wipes these
        // meanings.
        give("fun", -1, -1, 5, -1);
        give("loc", 3, -1, -1, -1);
        give("glob", -1, 9, -1, -1);
        give("both", -1, 8, 4, -1);
        give("sim", -1, -1, -1, 2);
        std::string text;
        for (std::string t; !(t = next()).empty();)
            text += (text.empty() ? "" : " ") + t;
        finish();
        // Builds the expected text of the write case from its row in the efun table.
        std::string want = c.tokens ? c.tokens : "(:3/" + std::to_string(write_row) + " : )";
        EXPECT_EQ(text, want) << c.source;
    }
}

TEST_F(Lexer, FunctionPointerContextsNestTenDeep) {
    std::string src;
    for (int i = 0; i < 11; i++)
        src += "(: ";
    begin(src);
    for (int i = 0; i < 11; i++)
        EXPECT_EQ(next(), "(:");
    // The index of the top context: ten contexts fill 0 to 9. The eleventh opener is still
    // returned as a token but gets no context, only the message.
    EXPECT_EQ(last_function_context, 9);
    // The grammar pops once per construct, eleven times: only the ten real
    // contexts go, and the stack never underflows.
    for (int i = 0; i < 11; i++)
        pop_function_context();
    EXPECT_EQ(last_function_context, -1);
    EXPECT_EQ(current_function_context, nullptr);
    pop_function_context();
    EXPECT_EQ(last_function_context, -1);
    lexed_t r = finish();
    EXPECT_EQ(r.messages, "/test.c line 1: Function pointers nested too deep.\n");
}

TEST_F(Lexer, FunctionContextsLinkToTheirParents) {
    // The source is empty: only a running compile is needed, and the contexts are pushed by hand.
    begin("");
    push_function_context();
    function_context_t *outer = current_function_context;
    push_function_context();
    EXPECT_EQ(current_function_context->parent, outer);
    EXPECT_EQ(current_function_context->num_parameters, 0);
    parse_node_t *list = current_function_context->values_list;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->kind, 0);
    EXPECT_EQ(list->l.expr, list); // empty: the last element is the head
    pop_function_context();
    // Popping makes the parent current again; after the last pop there is none and the pointer is
    // null.
    EXPECT_EQ(current_function_context, outer);
    pop_function_context();
    EXPECT_EQ(current_function_context, nullptr);
    finish();
}

TEST_F(Lexer, ErrorContextExcerpt) {
    begin("a b c d e f g h i j k l m n o p\nnext");
    EXPECT_EQ(next(), "a");
    // No parser runs here, so the test sets the lookahead itself. A nonzero yychar gives "before"
    // and zero gives "around". The excerpt starts at the unread text and stops after ten words,
    // here at k, although the line goes on to p.
    yychar = 'a';
    EXPECT_STREQ(show_error_context(), " before  b c d e f g h i j k\n");
    yychar = 0;
    EXPECT_STREQ(show_error_context(), " around  b c d e f g h i j k\n");
    // Skips the fourteen names b to o, so that p is the next token and the last on its line.
    for (int i = 0; i < 14; i++)
        next();
    EXPECT_EQ(next(), "p");
    yychar = 'p';
    EXPECT_STREQ(show_error_context(), " before the end of line\n");
    EXPECT_EQ(next(), "next");
    // yychar is still 'p' here; with no input left, the message names the end of the file instead.
    EXPECT_STREQ(show_error_context(), " at the end of the file\n");
    finish();
}

// ----- The identifier table -----

class IdentTable : public LexTest {};

TEST_F(IdentTable, CompileNamesVanishAtTheEndOfTheCompile) {
    ident_hash_elem_t *x = find_or_add_ident("compile_local_name", IDENT_ADD_COPY);
    EXPECT_EQ(lookup_ident("compile_local_name"), nullptr); // no meaning yet
    x->dn.global_num = 0;
    x->sem_value = 1;
    EXPECT_EQ(lookup_ident("compile_local_name"), x);
    // Without an add flag the call only searches, and it has to return the existing entry.
    EXPECT_EQ(find_or_add_ident("compile_local_name", 0), x);
    free_unused_identifiers();
    EXPECT_EQ(lookup_ident("compile_local_name"), nullptr);
    ident_hash_elem_t *again = find_or_add_ident("compile_local_name", IDENT_ADD_COPY);
    // The new entry may reuse the old memory, so the cleared fields are checked and not the
    // address.
    EXPECT_EQ(again->sem_value, 0);
    EXPECT_EQ(again->dn.global_num, -1);
    free_unused_identifiers();
}

TEST_F(IdentTable, CopiedNamesDoNotKeepTheCallersPointer) {
    // A local array, which is gone after the test: the table has to hold its own copy of the text.
    char name[] = "transient_name";
    ident_hash_elem_t *ihe = find_or_add_ident(name, IDENT_ADD_COPY);
    EXPECT_NE(ihe->name, name);
    EXPECT_STREQ(ihe->name, "transient_name");
    free_unused_identifiers();
}

TEST_F(IdentTable, EfunNameUsedAsGlobalIsCleanedUp) {
    ident_hash_elem_t *w = lookup_ident("write");
    ASSERT_NE(w, nullptr);
    // sem_value counts the meanings of a name, here just the efun.
    EXPECT_EQ(w->sem_value, 1);
    EXPECT_TRUE(w->token & IDENT_EFUN);
    // The grammar asks twice (say, after an error) before giving a meaning:
    // the entry must still be listed once.
    EXPECT_EQ(find_or_add_ident("write", IDENT_ADD_GLOBAL), w);
    EXPECT_EQ(find_or_add_ident("write", IDENT_ADD_GLOBAL), w);
    w->dn.global_num = 3;
    w->sem_value++;
    w->dn.function_num = 1;
    w->sem_value++;
    // By now sem_value is 3: the efun, the global and the function. Cleaning up takes away the two
    // meanings of the compile and leaves the efun, so the next compile finds write as before.
    free_unused_identifiers();
    EXPECT_EQ(w->dn.global_num, -1);
    EXPECT_EQ(w->dn.function_num, -1);
    EXPECT_EQ(w->sem_value, 1);
    EXPECT_GE(w->dn.efun_num, 0);
    EXPECT_EQ(lookup_ident("write"), w);
    EXPECT_EQ(ident_dirty_list, nullptr);
}

TEST_F(IdentTable, ReservedWordsAreEntriesOfTheirOwn) {
    for (const resword_t &rw : reswords) {
        ident_hash_elem_t *ihe = lookup_ident(rw.word);
        ASSERT_NE(ihe, nullptr) << rw.word;
        EXPECT_TRUE(ihe->token & IDENT_RESERVED);
        // The token field holds flag bits and the token number together, so the number has to be
        // masked out before comparing.
        EXPECT_EQ(ihe->token & IDENT_TOKEN_MASK, rw.token);
        EXPECT_EQ(ihe->sem_value, rw.sem_value);
        EXPECT_EQ(ihe->dn.global_num, -1);
    }
}

TEST_F(IdentTable, HiddenEfunsAreRemembered) {
    // Stops the test here if the efun was not found, because a negative number would index before
    // the start of predefs.
    ASSERT_GE(arrow_efun, 0);
    // The table keeps the hidden names as they are.
    EXPECT_STREQ(predefs[arrow_efun].word, "_call_other");
    EXPECT_STREQ(predefs[evaluate_efun].word, "_evaluate");
    EXPECT_STREQ(predefs[this_efun].word, "_this_object");
    EXPECT_STREQ(predefs[to_int_efun].word, "_to_int");
    EXPECT_STREQ(predefs[to_float_efun].word, "_to_float");
    EXPECT_STREQ(predefs[new_efun].word, "_new");
    EXPECT_STREQ(visible_efun_name(predefs[new_efun].word), "new");
    EXPECT_STREQ(visible_efun_name("write"), "write");
    EXPECT_EQ(lookup_ident("new")->token & IDENT_TOKEN_MASK, L_NEW); // the reserved word
    // The visible alias is a separate row.
    EXPECT_NE(lookup_ident("call_other")->dn.efun_num, arrow_efun);
}

TEST_F(IdentTable, PermanentEntriesSurviveCompiles) {
    // Static because a permanent entry keeps the caller's pointer, as the next check shows, so the
    // text has to outlive the entry.
    static const char name[] = "simul_like_name";
    ident_hash_elem_t *p = find_or_add_perm_ident(name);
    EXPECT_EQ(p->name, name);
    p->dn.simul_num = 4;
    p->sem_value = 1;
    // Temporary entries of a compile do not disturb it.
    ident_hash_elem_t *t = find_or_add_ident("other_temporary_name", IDENT_ADD_COPY);
    t->sem_value = 1;
    free_unused_identifiers();
    EXPECT_EQ(lookup_ident(name), p);
    EXPECT_EQ(find_or_add_perm_ident(name), p);
    // The entry outlives the test, so its meaning is taken back; otherwise a later lookup would
    // still find the name.
    p->dn.simul_num = -1;
    p->sem_value = 0;
}

TEST_F(IdentTable, ManyNamesInOneCompile) {
    std::vector<ident_hash_elem_t *> entries;
    for (int i = 0; i < 3000; i++) {
        std::string n = "name_" + std::to_string(i);
        ident_hash_elem_t *e = find_or_add_ident(n.c_str(), IDENT_ADD_COPY);
        e->dn.local_num = static_cast<int16_t>(i % 25);
        e->sem_value = 1;
        entries.push_back(e);
    }
    // The lookups start only after all names are in, so an entry that was lost or moved while the
    // table filled would show.
    for (int i = 0; i < 3000; i++) {
        std::string n = "name_" + std::to_string(i);
        ASSERT_EQ(lookup_ident(n.c_str()), entries[i]);
    }
    EXPECT_NE(lookup_ident("write"), nullptr);
    free_unused_identifiers();
    EXPECT_EQ(lookup_ident("name_17"), nullptr);
    EXPECT_NE(lookup_ident("write"), nullptr);
}

// ----- The scratch pad -----

class Scratchpad : public driver_test::DriverTest {
  protected:
    // Frees the heap strings that a test leaves behind and empties the block, so the next test
    // starts with a clean pad.
    void TearDown() override { scratch_destroy(); }
};

TEST_F(Scratchpad, BlockStringsStackAndUnstack) {
    char *a = scratch_copy("alpha");
    char *b = scratch_copy("beta");
    char *c = scratch_copy("gamma");
    EXPECT_STREQ(a, "alpha");
    EXPECT_EQ(static_cast<unsigned char>(a[-2]), 0);
    // scr_last points at the text of the newest block string, which is the only one that can be
    // given back at once.
    EXPECT_EQ(reinterpret_cast<unsigned char *>(c), scr_last);
    scratch_free(b); // not the newest: only marked
    EXPECT_EQ(reinterpret_cast<unsigned char *>(c), scr_last);
    scratch_free(c); // the newest, and the freed one before it goes too
    EXPECT_EQ(reinterpret_cast<unsigned char *>(a), scr_last);
    char *d = scratch_copy("delta");
    // Freeing c moved the end of the block back over b as well, so the new string starts where b
    // did.
    EXPECT_EQ(d, b); // the space is reused
    EXPECT_STREQ(a, "alpha");
}

TEST_F(Scratchpad, EmptyStringsStayDistinct) {
    // A block string whose first byte is 0 counts as freed, so empty
    // strings live on the heap where freeing others cannot reclaim them.
    char *e = scratch_copy("");
    char *x = scratch_copy("x");
    // If e lay in the block, its 0 byte would look like a freed string, and this call would give
    // back its space along with that of x. The next copy would then overwrite it.
    scratch_free(x);
    char *y = scratch_copy("yyyy");
    EXPECT_STREQ(e, "");
    EXPECT_STREQ(y, "yyyy");
}

TEST_F(Scratchpad, HeapStringsHaveTheirHeaderBeforeTheText) {
    char *big = scratch_alloc(1000);
    EXPECT_EQ(static_cast<unsigned char>(big[-2]), SCRATCH_MAGIC);
    // The text starts two bytes into the block member, so stepping back over those two and the
    // member's offset gives the header. block[0] is then the same byte as big[-2].
    auto *hdr = reinterpret_cast<sp_block_t *>(big - offsetof(sp_block_t, block) - 2);
    EXPECT_EQ(hdr, scratch_head);
    EXPECT_EQ(hdr->block[0], SCRATCH_MAGIC);
    // Fills all 1000 bytes asked for, the terminator included.
    memset(big, 'z', 999);
    big[999] = 0;
    // Puts even a short string on the heap. New blocks go to the front of the list, so big is now
    // second, and freeing it tests unlinking behind the head.
    char *big2 = scratch_large_alloc(10);
    EXPECT_EQ(scratch_head->next, hdr);
    scratch_free(big);
    EXPECT_EQ(scratch_head->next, nullptr);
    scratch_free(big2);
    EXPECT_EQ(scratch_head, nullptr);
}

TEST_F(Scratchpad, FullBlockFallsBackToTheHeap) {
    // 30 strings of 200 characters need over 6000 bytes, more than the block holds: the first lies
    // in the block and the last on the heap.
    std::vector<char *> all;
    std::string s(200, 'q');
    for (int i = 0; i < 30; i++)
        all.push_back(scratch_copy(s.c_str()));
    EXPECT_EQ(static_cast<unsigned char>(all.front()[-2]), 0);
    EXPECT_EQ(static_cast<unsigned char>(all.back()[-2]), SCRATCH_MAGIC);
    // Compared only after all copies are made, so a copy that ran over its neighbour would show.
    for (char *p : all)
        EXPECT_EQ(std::string(p), s);
    EXPECT_LT(scr_tail, scratch_end);
}

TEST_F(Scratchpad, JoinInTheBlockAndOnTheHeap) {
    char *a = scratch_copy("foo");
    char *b = scratch_copy("bar");
    char *j = scratch_join(a, b);
    // The second string is moved up against the first, so the result keeps the first one's address
    // and is the newest string.
    EXPECT_EQ(j, a);
    EXPECT_STREQ(j, "foobar");
    EXPECT_EQ(reinterpret_cast<unsigned char *>(j), scr_last);

    std::string l(200, 'l'), r(100, 'r');
    char *x = scratch_copy(l.c_str());
    char *y = scratch_copy(r.c_str());
    char *k = scratch_join(x, y); // too long for the block
    EXPECT_EQ(static_cast<unsigned char>(k[-2]), SCRATCH_MAGIC);
    EXPECT_EQ(std::string(k), l + r);
    EXPECT_EQ(reinterpret_cast<unsigned char *>(j), scr_last); // both released

    // Joins a heap string with one in the block, so the two parts come from different places.
    char *h = scratch_join(k, scratch_copy("!"));
    EXPECT_EQ(std::string(h), l + r + "!");
}

TEST_F(Scratchpad, Realloc) {
    char *a = scratch_copy("abc");
    char *a2 = scratch_realloc(a, 10); // the newest grows in place
    EXPECT_EQ(a2, a);
    // Fits the 10 bytes asked for: six characters and the terminator take 7.
    strcat(a2, "def");
    char *b = scratch_copy("zz");
    char *a3 = scratch_realloc(a2, 20); // an older one moves
    EXPECT_NE(a3, a2);
    EXPECT_STREQ(a3, "abcdef");
    EXPECT_EQ(a2[0], 0);                 // marked freed
    char *a4 = scratch_realloc(a3, 600); // to the heap
    EXPECT_EQ(static_cast<unsigned char>(a4[-2]), SCRATCH_MAGIC);
    EXPECT_STREQ(a4, "abcdef");
    // From heap to heap: the text has to survive even if the block moves.
    char *a5 = scratch_realloc(a4, 5000);
    EXPECT_STREQ(a5, "abcdef");
    EXPECT_STREQ(b, "zz");
}

TEST_F(Scratchpad, CopyStringResolvesEscapes) {
    // The argument is source text with its quotes: the outer pair is dropped and each escape
    // becomes one character.
    EXPECT_STREQ(scratch_copy_string("\"a\\\"b\\\\c\\n\\t\\r\\b\""), "a\"b\\c\n\t\r\b");
    std::string longer = "\"" + std::string(300, 'w') + "\"";
    char *p = scratch_copy_string(longer.c_str());
    EXPECT_EQ(static_cast<unsigned char>(p[-2]), SCRATCH_MAGIC);
    EXPECT_EQ(strlen(p), 300u);
}

TEST_F(Scratchpad, DestroyResetsTheBlock) {
    scratch_copy("one");
    // Large enough for the heap, so that scratch_destroy has both a block string and a heap string
    // to release.
    scratch_alloc(2000);
    scratch_destroy();
    EXPECT_EQ(scratch_head, nullptr);
    // The first two bytes of the block are reserved for what stands before a string's text, so an
    // empty block begins at offset 2 and not 0.
    EXPECT_EQ(scr_tail, scratchblock + 2);
    EXPECT_EQ(scr_last, scratchblock + 2);
}

using ScratchpadDeath = driver_test::DriverTest;

TEST_F(ScratchpadDeath, ForeignPointersAreFatal) {
    // The pointer passed is two bytes in, so the tag byte read before it is foreign[0]. Its value
    // 1 marks neither a block string nor a heap string.
    char foreign[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    EXPECT_DEATH(scratch_free(foreign + 2), "scratch_free called on non-scratchpad string");
    EXPECT_DEATH(scratch_realloc(foreign + 2, 4), "scratch_realloc on non-scratchpad string");
    // The newest string is c, so b cannot be moved up against a and the join is refused. The
    // statement runs in a child process, so its strings never reach this process's pad.
    EXPECT_DEATH(
        {
            char *a = scratch_copy("a");
            char *b = scratch_copy("b");
            scratch_copy("c");
            scratch_join(a, b);
        },
        "Argument 2 to scratch_join was not the last allocated string");
}

} // namespace
