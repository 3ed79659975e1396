// Test support for the lexer and the preprocessor: a scratch mudlib
// directory per test, and a source text lexed into a readable token stream
// with the compile messages that the debug log received.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/compile_errors.h"
#include "compiler/efun_table.h"
#include "compiler/ident_table.h"
#include "compiler/lex.h"
#include "compiler/preprocessor.h"
#include "compiler/scratchpad.h"
#include "base/config.h"
#include "driver/startup.h"
#include "grammar.tab.h"
#include "values/stralloc.h"
#include "tests/unit/driver_fixture.h"

// Turns LPC source into text that a test can compare. The begin method writes the source to a
// file, sets the compile globals and starts to capture stderr; next pulls one token through yylex
// and describe_token; finish ends the compile, collects messages and the error count, and releases
// what the compile allocated. The lex method runs all three steps for tests that need nothing
// between tokens. The state behind it is global, so one compile has to be finished before the next
// begins.
extern int yychar; // the parser's lookahead, read by the error excerpt

// Escapes only newline, tab, quote and backslash. Other control bytes pass through raw, so an
// expected text must hold the byte itself.
inline std::string escape_text(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

// An opcode without a case comes out as "op" and its number, so an unexpected one shows up in the
// failed comparison.
inline std::string opcode_text(int op) {
    switch (op) {
    case F_ASSIGN:
        return "=";
    case F_ADD_EQ:
        return "+=";
    case F_SUB_EQ:
        return "-=";
    case F_MULT_EQ:
        return "*=";
    case F_DIV_EQ:
        return "/=";
    case F_MOD_EQ:
        return "%=";
    case F_AND_EQ:
        return "&=";
    case F_OR_EQ:
        return "|=";
    case F_XOR_EQ:
        return "^=";
    case F_LSH_EQ:
        return "<<=";
    case F_RSH_EQ:
        return ">>=";
    case F_LE:
        return "<=";
    case F_GE:
        return ">=";
    case F_GT:
        return ">";
    default:
        return "op" + std::to_string(op);
    }
}

// The token just returned by yylex, as text: literals by value, names by
// their text (defined names in angle brackets), operators by their spelling.
inline std::string describe_token(int tok) {
    // Each case reads the yylval member that belongs to its token, so this has to run before the
    // next yylex call overwrites it.
    switch (tok) {
    case L_NUMBER:
        return std::to_string(yylval.number);
    // %g drops trailing zeros and the "f" keeps a real apart from an integer: 1. becomes "1f"
    // while 1 stays "1".
    case L_REAL: {
        char buf[64];
        snprintf(buf, sizeof buf, "%gf", static_cast<double>(yylval.real));
        return buf;
    }
    case L_STRING:
        return "\"" + escape_text(yylval.string) + "\"";
    case L_IDENTIFIER:
        return yylval.string;
    case L_DEFINED_NAME:
        return std::string("<") + yylval.ihe->name + ">";
    case L_BASIC_TYPE:
        return "type" + std::to_string(yylval.number);
    case L_TYPE_MODIFIER:
        return "mod" + std::to_string(yylval.number);
    case L_ASSIGN:
    case L_ORDER:
        return opcode_text(yylval.number);
    // The token counts parameters from zero: $3 arrives as 2 and is printed as "$3" again.
    case L_PARAMETER:
        return "$" + std::to_string(yylval.number + 1);
    // Two numbers share the value: the low byte is the kind of pointer and the bits above it the
    // index. 5 * 256 + 2 = 1282 prints as "(:2/5".
    case L_NEW_FUNCTION_OPEN:
        return "(:" + std::to_string(yylval.number & 0xff) + "/" +
               std::to_string(yylval.number >> 8);
    case L_FUNCTION_OPEN:
        return "(:";
    case L_ARRAY_OPEN:
        return "({";
    case L_MAPPING_OPEN:
        return "([";
    case L_NE:
        return "!=";
    case L_EQ:
        return "==";
    case L_NOT:
        return "!";
    case L_LAND:
        return "&&";
    case L_LOR:
        return "||";
    case L_INC:
        return "++";
    case L_DEC:
        return "--";
    case L_LSH:
        return "<<";
    case L_RSH:
        return ">>";
    case L_ARROW:
        return "->";
    case L_COLON_COLON:
        return "::";
    case L_RANGE:
        return "..";
    case L_DOT_DOT_DOT:
        return "...";
    case L_TREE:
        return "__TREE__";
    case L_ARRAY:
        return "array";
    case L_BREAK:
        return "break";
    case L_CASE:
        return "case";
    case L_CATCH:
        return "catch";
    case L_CLASS:
        return "class";
    case L_CONTINUE:
        return "continue";
    case L_DEFAULT:
        return "default";
    case L_DO:
        return "do";
    case L_EFUN:
        return "efun";
    case L_ELSE:
        return "else";
    case L_FOR:
        return "for";
    case L_FOREACH:
        return "foreach";
    case L_IF:
        return "if";
    case L_IN:
        return "in";
    case L_INHERIT:
        return "inherit";
    case L_NEW:
        return "new";
    case L_PARSE_COMMAND:
        return "parse_command";
    case L_REF:
        return "ref";
    case L_RETURN:
        return "return";
    case L_SSCANF:
        return "sscanf";
    case L_SWITCH:
        return "switch";
    case L_TIME_EXPRESSION:
        return "time_expression";
    case L_WHILE:
        return "while";
    // A bare blank would be lost among the blanks that lex puts between tokens.
    case ' ':
        return "<sp>";
    default:
        if (tok > 0 && tok < 256) return std::string(1, static_cast<char>(tok));
        return "tok" + std::to_string(tok);
    }
}

struct lexed_t {
    std::string text;     // the tokens, separated by single blanks
    std::string messages; // what the debug log received
    int errors = 0;
};

class LexTest : public driver_test::MudlibTest {
  protected:
    // A failed ASSERT leaves a test early with its compile still open. Finishing it here ends the
    // stderr capture and frees the compile's data before the base class tears down.
    void TearDown() override {
        if (open_) finish();
        MudlibTest::TearDown();
    }

    // Starts a compile of `src` as the file `name`; with context false the
    // messages carry no excerpt, which keeps expected texts short.
    void begin(const std::string &src, const std::string &name = "test.c", bool context = false) {
        write_file(name, src);
        fd_ = open(name.c_str(), O_RDONLY);
        ASSERT_GE(fd_, 0);
        current_file = make_shared_string(name.c_str());
        num_parse_error = 0;
        // Starts before start_new_file, so that its messages are captured too. Google Test allows
        // one stderr capture at a time, which finish ends.
        testing::internal::CaptureStderr();
        start_new_file(fd_);
        if (!context) pragmas &= ~PRAGMA_ERROR_CONTEXT;
        // Set last, so that TearDown finishes only a compile that has really started.
        open_ = true;
    }

    // The next token as text, or "" at the end of the input.
    std::string next() {
        int tok = yylex();
        // An empty text can serve as the end mark because an empty string literal still comes back
        // as its two quotes.
        return tok > 0 ? describe_token(tok) : std::string();
    }

    // The text is only passed through into the result; a test that reads its tokens itself leaves
    // it empty.
    lexed_t finish(const std::string &text = std::string()) {
        lexed_t r;
        r.text = text;
        end_new_file();
        // Read after end_new_file, so that messages from ending the compile are included.
        r.messages = testing::internal::GetCapturedStderr();
        r.errors = num_parse_error;
        free_string(current_file);
        current_file = nullptr;
        close(fd_);
        // Ends the life of token strings in the scratch pad. Tokens from next are copies and stay
        // usable.
        scratch_destroy();
        free_unused_identifiers();
        clear_function_contexts();
        open_ = false;
        return r;
    }

    lexed_t lex(const std::string &src, const std::string &name = "test.c", bool context = false) {
        begin(src, name, context);
        std::string text;
        // The bound ends the loop even if the lexer never reports the end of the input.
        for (int n = 0; n < 200000; n++) {
            std::string t = next();
            if (t.empty()) break;
            if (!text.empty()) text += ' ';
            text += t;
        }
        return finish(text);
    }

    int fd_ = -1;
    bool open_ = false;
};
