// The lexer: reads the preprocessor's input at outp and returns the grammar's
// tokens, with literals, reserved words, identifiers, $N parameters and the
// function-pointer openers.
#include "compiler/lex.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "compiler/compile_errors.h"
#include "compiler/efun_table.h"
#include "compiler/ident_table.h"
#include "compiler/parse_tree.h"
#include "compiler/preprocessor.h"
#include "compiler/scratchpad.h"
#include "grammar.tab.h"

// Entries 0 to last_function_context are in use. current_function_context points to the top one,
// or is null when the stack is empty, and each entry links to the one it is nested in.
function_context_t function_context_stack[MAX_FUNCTION_DEPTH];
function_context_t *current_function_context;
int last_function_context = -1;
// Set by lexerror; from then on yylex returns 0, the end of input, whatever is left in the buffer.
int lex_fatal;
// Text of the last identifier read. Both the lexer and the #if evaluator fill it before they call
// expand_define, and each identifier overwrites it, so a name that must last is copied.
char yytext[MAXLINE];

namespace {

// Openers refused because the stack was full: their pops are ignored, so
// that pops always match the pushes that happened.
int refused_function_contexts;

// yylex keeps reading after this (a directive, a comment, an expansion).
constexpr int LEX_CONTINUE = -1;

inline bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
// The -1 for other characters doubles as the callers' test for the end of the digits.
inline int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A newline read by the lexer: count it, and refill the input when it was
// the last one buffered.
void lex_newline() {
    nexpands = 0;
    current_line++;
    total_lines++;
    // Callers have already moved outp past the newline, which is why being beyond last_nl means
    // that no complete line is left.
    if (outp > last_nl) refill_buffer();
}

// Reads the identifier at outp into yytext; false after "Line too long".
bool read_identifier() {
    int len = 0;
    while (is_ident_char(*outp)) {
        // Checked before the character is stored, so yytext holds at most MAX_TOKEN_TEXT
        // characters plus the terminator.
        if (len >= MAX_TOKEN_TEXT) {
            lexerror("Line too long");
            return false;
        }
        yytext[len++] = static_cast<char>(*outp++);
    }
    yytext[len] = 0;
    return true;
}

// Octal digits after a backslash (the first already read); saturates so
// that a long run cannot overflow.
uint32_t read_octal(unsigned char first) {
    // Takes as many octal digits as follow, not just three: \101 is 65, while \1234 is 668, which
    // the callers refuse because it is above 255.
    uint32_t v = first - '0';
    while (*outp >= '0' && *outp <= '7') {
        v = v * 8 + (*outp++ - '0');
        if (v > 0xffff) v = 0xffff;
    }
    return v;
}

// Hexadecimal digits after "\x"; -1 when there is none.
int32_t read_hex_escape() {
    // Nothing is consumed in this case, so the characters behind the x are then read as ordinary
    // text.
    if (hex_value(*outp) < 0) return -1;
    uint32_t v = 0;
    while (hex_value(*outp) >= 0) {
        v = v * 16 + hex_value(*outp++);
        if (v > 0xffff) v = 0xffff;
    }
    return static_cast<int32_t>(v);
}

// The result is always a character code from 0 to 255: \x41 gives 65, and \x100 gives 'x' after a
// warning, with its digits already consumed.
int hex_escape_value() {
    int32_t v = read_hex_escape();
    if (v < 0) {
        yywarn("\\x must be followed by a valid hex value; interpreting as 'x' instead.");
        return 'x';
    }
    if (v >= 256) {
        yywarn("Illegal character constant.");
        return 'x';
    }
    return v;
}

void illegal_character(unsigned char c) {
    char buf[64];
    snprintf(buf, sizeof buf, "Illegal character (hex %02x) '%c'", c, c);
    yyerror(buf);
}

// The order of the steps matters: token pasting comes first, then macro expansion, and only a name
// that neither takes is looked up as a reserved word or identifier.
int lex_identifier() {
    if (!read_identifier()) return LEX_CONTINUE;
    if (*outp == '#') {
        if (outp[1] != '#') {
            lexerror("Single '#' in identifier -- use '##' for token pasting");
            return LEX_CONTINUE;
        }
        // A macro to the left of ## is expanded first. outp still stands at the ##, which is
        // therefore met again behind the expansion.
        if (expand_define()) return LEX_CONTINUE;
        paste_append(yytext, false);
        outp += 2;
        return LEX_CONTINUE;
    }
    // This name is the right side of an earlier ##, so it is handed on before expand_define could
    // replace it on its own.
    if (paste_pending()) {
        paste_complete();
        return LEX_CONTINUE;
    }
    if (expand_define()) return LEX_CONTINUE;
    ident_hash_elem_t *ihe = lookup_ident(yytext);
    if (!ihe) {
        // Copied, because the next identifier overwrites yytext.
        yylval.string = scratch_copy(yytext);
        return L_IDENTIFIER;
    }
    // The high bits of token are flags, so the mask leaves just the grammar token: 0x8123 yields
    // 0x123.
    if (ihe->token & IDENT_RESERVED) {
        yylval.number = ihe->sem_value;
        return ihe->token & IDENT_TOKEN_MASK;
    }
    yylval.ihe = ihe;
    return L_DEFINED_NAME;
}

// Integer part of a decimal literal, saturating at the largest int.
int32_t decimal_value(const unsigned char *p, const unsigned char *end) {
    // With 64 bits and a clamp after each digit, the multiplication cannot overflow however long
    // the literal is: 4294967296 gives 2147483647.
    uint64_t v = 0;
    for (; p < end; p++) {
        v = v * 10 + (*p - '0');
        if (v > 0x7fffffff) v = 0x7fffffff;
    }
    return static_cast<int32_t>(v);
}

// The first digit is already consumed, hence the start one byte back. A leading 0 does not mean
// octal here: 010 is 10, whereas cond_number reads it as 8.
int lex_number(unsigned char c) {
    unsigned char *start = outp - 1;
    // At least one hex digit must follow the x; otherwise 0 is returned as a decimal number and
    // the x begins the next token.
    if (c == '0' && (*outp == 'x' || *outp == 'X') && hex_value(outp[1]) >= 0) {
        outp++;
        uint64_t v = 0;
        while (hex_value(*outp) >= 0) {
            v = v * 16 + hex_value(*outp++);
            if (v > 0x7fffffff) v = 0x7fffffff;
        }
        yylval.number = static_cast<int32_t>(v);
        return L_NUMBER;
    }
    unsigned char *p = outp;
    while (is_digit(*p))
        p++;
    if (*p != '.') {
        outp = p;
        yylval.number = decimal_value(start, p);
        return L_NUMBER;
    }
    // Digits after the point are optional, so "1." followed by a blank is a real. The character
    // behind them is examined before the literal is accepted as one.
    unsigned char *q = p + 1;
    while (is_digit(*q))
        q++;
    if (*q == '.') {
        // A second point: the integer before the first one, and lexing goes
        // on at the character before the second (so 1..5 is 1, "..", 5).
        outp = q - 1;
        yylval.number = decimal_value(start, p);
        return L_NUMBER;
    }
    outp = q;
    float f = 0;
    // Parses in place: from_chars takes an end pointer, so the buffer needs no terminator behind
    // the number, and it ignores the locale.
    auto res = std::from_chars(reinterpret_cast<const char *>(start),
                               reinterpret_cast<const char *>(q), f);
    if (res.ec == std::errc::result_out_of_range) f = HUGE_VALF;
    yylval.real = f;
    return L_REAL;
}

// Called with outp behind the opening quote. It reads one character or escape into value, then
// insists on the closing quote; with or without an error the grammar gets an L_NUMBER.
int lex_char_constant() {
    unsigned char c = *outp++;
    int value;
    if (c == END_OF_BUFFER) {
        // The end marker is put back so that lex_one meets it again and can ask end_of_input. The
        // missing closing quote is reported below.
        outp--;
        value = 0;
    } else if (c == '\n') {
        value = '\n';
        lex_newline();
    } else if (c != '\\') {
        value = c;
    } else {
        c = *outp++;
        switch (c) {
        case 'n':
            value = '\n';
            break;
        case 't':
            value = '\t';
            break;
        case 'r':
            value = '\r';
            break;
        case 'b':
            value = '\b';
            break;
        case 'a':
            value = '\a';
            break;
        case 'e':
            value = 27;
            break;
        case '\'':
            value = '\'';
            break;
        case '"':
            value = '"';
            break;
        case '\\':
            value = '\\';
            break;
        case '\n':
            value = '\n';
            lex_newline();
            break;
        case 'x':
            value = hex_escape_value();
            break;
        case END_OF_BUFFER:
            outp--;
            value = 0;
            break;
        default:
            if (c >= '0' && c <= '7') {
                uint32_t v = read_octal(c);
                if (v >= 256) {
                    yywarn("Illegal character constant.");
                    v = 'x';
                }
                value = static_cast<int>(v);
            } else {
                yywarn("Unknown \\ escape.");
                value = c;
            }
            break;
        }
    }
    // The unexpected character is not consumed: in 'ab' the constant becomes 0 and lexing goes on
    // at the b.
    if (*outp != '\'') {
        yyerror("Illegal character constant");
        yylval.number = 0;
        return L_NUMBER;
    }
    outp++;
    // Characters are signed, so '\xff' is -1 and '\x41' is 65.
    yylval.number = static_cast<signed char>(value);
    return L_NUMBER;
}

// Collects the literal in a local buffer, resolving escapes on the way, and copies it to the
// scratchpad only when the closing quote is found.
int lex_string() {
    char buf[MAX_STRING_LITERAL + 1];
    int len = 0;
    for (;;) {
        unsigned char c = *outp++;
        if (c == '"') break;
        if (c == END_OF_BUFFER) {
            outp--;
            lexerror("End of file in string");
            // lexerror has set lex_fatal, so yylex ends the token stream on its next turn instead
            // of reading on.
            return LEX_CONTINUE;
        }
        // A bare newline is counted and stays in the string, since c still holds it when it is
        // stored below.
        if (c == '\n') {
            lex_newline();
        } else if (c == '\\') {
            c = *outp++;
            switch (c) {
            case 'n':
                c = '\n';
                break;
            case 't':
                c = '\t';
                break;
            case 'r':
                c = '\r';
                break;
            case 'b':
                c = '\b';
                break;
            case 'a':
                c = '\a';
                break;
            case 'e':
                c = 27;
                break;
            case '"':
            case '\\':
                break;
            case '\n':
                lex_newline();
                // A backslash before the newline joins the two lines: the newline is counted, but
                // neither character is stored.
                continue;
            case 'x':
                c = static_cast<unsigned char>(hex_escape_value());
                break;
            case END_OF_BUFFER:
                outp--;
                lexerror("End of file in string");
                return LEX_CONTINUE;
            default:
                if (c >= '0' && c <= '7') {
                    uint32_t v = read_octal(c);
                    if (v >= 256) {
                        yywarn("Illegal character constant in string.");
                        v = 'x';
                    }
                    c = static_cast<unsigned char>(v);
                } else {
                    // c already holds the character behind the backslash, so \q stores a plain q.
                    yywarn("Unknown \\ escape.");
                }
                break;
            }
        }
        // The test comes before the store, so len never passes MAX_STRING_LITERAL and the extra
        // byte of buf is free for the terminator.
        if (len >= MAX_STRING_LITERAL) {
            lexerror("String too long");
            return LEX_CONTINUE;
        }
        buf[len++] = static_cast<char>(c);
    }
    buf[len] = 0;
    yylval.string = scratch_copy(buf);
    return L_STRING;
}

// After "(" and ":" (not "::"): a function-pointer opener.
int lex_function_open() {
    // Decides between two tokens. A known name directly followed by ':' or ',' can become
    // L_NEW_FUNCTION_OPEN, which carries the function's index; the general form returns
    // L_FUNCTION_OPEN, pushes a context and leaves its contents to be lexed as an expression.
    for (;;) {
        unsigned char c = *outp;
        if (is_blank(c)) {
            outp++;
        } else if (c == '\n') {
            outp++;
            lex_newline();
        } else {
            break;
        }
    }
    if (!is_ident_start(*outp)) {
        push_function_context();
        return L_FUNCTION_OPEN;
    }
    if (!read_identifier()) return LEX_CONTINUE;
    if (*outp == '#') {
        if (outp[1] != '#') {
            lexerror("Single '#' in identifier -- use '##' for token pasting");
            return LEX_CONTINUE;
        }
        if (expand_define()) {
            // Text added last is read first, so the opener now stands before the expansion and
            // this function runs again on the expanded text.
            add_input("(:");
            return LEX_CONTINUE;
        }
        paste_append(yytext, true);
        outp += 2;
        return LEX_CONTINUE;
    }
    // The opener is already consumed, so it has to be put back in front of the expansion here too.
    if (expand_define()) {
        add_input("(:");
        return LEX_CONTINUE;
    }
    ident_hash_elem_t *ihe = lookup_ident(yytext);
    if (!ihe) {
        yylval.string = scratch_copy(yytext);
        return L_IDENTIFIER;
    }
    if (ihe->token & IDENT_RESERVED) {
        // The word goes back into the input, to be returned as its own token right after the
        // opener.
        add_input(yytext);
        push_function_context();
        return L_FUNCTION_OPEN;
    }
    while (is_blank(*outp))
        outp++;
    unsigned char c = *outp;
    int kind = 0, index = 0;
    // Only a name that stands alone, or before a list of arguments, qualifies for the short form.
    // With any other character kind stays 0 and the general form below applies.
    if (c == ':' || c == ',') {
        const defined_name_t &dn = ihe->dn;
        // A local variable hides every other meaning of the name. Followed by a comma it leaves
        // kind at 0, so the general form handles it.
        if (dn.local_num >= 0) {
            if (c == ':') kind = 7, index = dn.local_num;
        } else if (dn.global_num >= 0 && c == ':') {
            kind = 6, index = dn.global_num;
        } else if (dn.function_num >= 0) {
            kind = 2, index = dn.function_num;
        } else if (dn.simul_num >= 0) {
            kind = 4, index = dn.simul_num;
        } else if (dn.efun_num >= 0) {
            kind = 3, index = dn.efun_num;
        }
    }
    if (kind) {
        // The kind sits in the low 8 bits and the index above it: efun row 5 gives 5 * 256 + 3 =
        // 1283. An int16_t index shifted this way still fits in 32 bits. No function context is
        // pushed for this token.
        yylval.number = (index << 8) | kind;
        return L_NEW_FUNCTION_OPEN;
    }
    // The general form: the name is read again as part of an expression.
    size_t len = strlen(yytext);
    // The blanks behind the name were skipped above, so a space takes the terminator's place while
    // the name is pushed back; without it "foo bar" would return as "foobar". The terminator is
    // restored afterwards.
    yytext[len] = ' ';
    add_input(yytext, len + 1);
    yytext[len] = 0;
    push_function_context();
    return L_FUNCTION_OPEN;
}

// Turns $N into a zero-based index and raises num_parameters of the innermost context to the
// highest N seen: after $3 and $1 it is 3, and the two tokens carry 2 and 0.
int lex_parameter() {
    if (!current_function_context) {
        yyerror("$var illegal outside of function pointer.");
        return '$';
    }
    // The value -2 in num_parameters marks a context in which $N is not allowed.
    if (current_function_context->num_parameters == -2) {
        yyerror("$var illegal inside anonymous function pointer.");
        return '$';
    }
    if (!is_digit(*outp)) return '$';
    uint32_t n = 0;
    while (is_digit(*outp)) {
        n = n * 10 + (*outp++ - '0');
        // The clamp keeps a long run of digits from overflowing while all of them are still
        // consumed.
        if (n > 100000) n = 100000;
    }
    // After an error the number becomes 1, so the grammar still receives a valid L_PARAMETER with
    // index 0.
    if (n < 1) {
        yyerror("In function parameter $num, num must be >= 1.");
        n = 1;
    } else if (n > MAX_PARAMETER_NUMBER) {
        yyerror("only 256 parameters allowed.");
        n = 1;
    } else if (current_function_context->num_parameters < static_cast<int>(n)) {
        current_function_context->num_parameters = static_cast<int16_t>(n);
    }
    yylval.number = static_cast<int32_t>(n) - 1;
    return L_PARAMETER;
}

// One token, or LEX_CONTINUE when the input only moved on.
int lex_one() {
    // The character is consumed before the switch, so the cases look ahead at *outp and step back
    // where the character has to be read again.
    unsigned char c = *outp++;
    switch (c) {
    case '\n':
        lex_newline();
        return LEX_CONTINUE;
    case '\t':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
        // The whole run at once: indentation is most of the blanks.
        while (is_blank(*outp))
            outp++;
        return LEX_CONTINUE;
    case END_OF_BUFFER:
        // outp must stand on the marker, not behind it, when end_of_input is asked whether there
        // is more to read; 0 tells the parser that there is not.
        outp--;
        return end_of_input() ? LEX_CONTINUE : 0;
    case '#':
        // outp is already behind the #, so outp[-2] is the character before it. Only a # directly
        // after a newline starts a directive; with a blank in front of it, it is an illegal
        // character.
        if (outp[-2] == '\n') {
            handle_directive();
            return LEX_CONTINUE;
        }
        illegal_character(c);
        return ' ';
    case '@': {
        // A second @ selects the array form of the text block, and is consumed before the block is
        // read.
        bool array_block = *outp == '@';
        if (array_block) outp++;
        return read_text_block(array_block);
    }
    case '\'':
        return lex_char_constant();
    case '"':
        return lex_string();
    case '!':
        if (*outp == '=') {
            outp++;
            return L_NE;
        }
        return L_NOT;
    case '%':
        if (*outp == '=') {
            outp++;
            yylval.number = F_MOD_EQ;
            return L_ASSIGN;
        }
        return '%';
    case '&':
        if (*outp == '&') {
            outp++;
            return L_LAND;
        }
        if (*outp == '=') {
            outp++;
            yylval.number = F_AND_EQ;
            return L_ASSIGN;
        }
        return '&';
    case '*':
        if (*outp == '=') {
            outp++;
            yylval.number = F_MULT_EQ;
            return L_ASSIGN;
        }
        return '*';
    case '+':
        if (*outp == '+') {
            outp++;
            return L_INC;
        }
        if (*outp == '=') {
            outp++;
            yylval.number = F_ADD_EQ;
            return L_ASSIGN;
        }
        return '+';
    case '-':
        if (*outp == '=') {
            outp++;
            yylval.number = F_SUB_EQ;
            return L_ASSIGN;
        }
        if (*outp == '>') {
            outp++;
            return L_ARROW;
        }
        if (*outp == '-') {
            outp++;
            return L_DEC;
        }
        return '-';
    case '.':
        // Longest match first: three points, then two. A single point is no token, so a real
        // literal has to begin with a digit.
        if (*outp == '.') {
            if (outp[1] == '.') {
                outp += 2;
                return L_DOT_DOT_DOT;
            }
            outp++;
            return L_RANGE;
        }
        illegal_character(c);
        return ' ';
    case '/':
        if (*outp == '/') {
            skip_line();
            return LEX_CONTINUE;
        }
        if (*outp == '*') {
            outp++;
            skip_comment();
            return LEX_CONTINUE;
        }
        if (*outp == '=') {
            outp++;
            yylval.number = F_DIV_EQ;
            return L_ASSIGN;
        }
        return '/';
    case ':':
        if (*outp == ':') {
            outp++;
            return L_COLON_COLON;
        }
        return ':';
    case '<':
        if (*outp == '<') {
            // The three-character operator is tested before L_LSH is returned; otherwise "<<="
            // would split into a shift and an assignment.
            if (outp[1] == '=') {
                outp += 2;
                yylval.number = F_LSH_EQ;
                return L_ASSIGN;
            }
            outp++;
            return L_LSH;
        }
        if (*outp == '=') {
            outp++;
            // "<=", ">=" and ">" share the token L_ORDER and differ only in the opcode in yylval,
            // while "<" is returned as its own character.
            yylval.number = F_LE;
            return L_ORDER;
        }
        return '<';
    case '=':
        if (*outp == '=') {
            outp++;
            return L_EQ;
        }
        // Plain assignment shares L_ASSIGN with the compound forms such as "+="; the opcode in
        // yylval tells them apart.
        yylval.number = F_ASSIGN;
        return L_ASSIGN;
    case '>':
        if (*outp == '=') {
            outp++;
            yylval.number = F_GE;
            return L_ORDER;
        }
        if (*outp == '>') {
            if (outp[1] == '=') {
                outp += 2;
                yylval.number = F_RSH_EQ;
                return L_ASSIGN;
            }
            outp++;
            return L_RSH;
        }
        yylval.number = F_GT;
        return L_ORDER;
    case '^':
        if (*outp == '=') {
            outp++;
            yylval.number = F_XOR_EQ;
            return L_ASSIGN;
        }
        return '^';
    case '|':
        if (*outp == '=') {
            outp++;
            yylval.number = F_OR_EQ;
            return L_ASSIGN;
        }
        if (*outp == '|') {
            outp++;
            return L_LOR;
        }
        return '|';
    case ')':
    case ',':
    case ';':
    case '?':
    case '[':
    case ']':
    case '{':
    case '}':
    case '~':
        return c;
    case '(':
        // Blanks and newlines may stand between the parenthesis and the character that completes
        // the opener, so "( {" is also L_ARRAY_OPEN. The newlines still have to be counted.
        for (;;) {
            unsigned char n = *outp;
            if (is_blank(n)) {
                outp++;
            } else if (n == '\n') {
                outp++;
                lex_newline();
            } else {
                break;
            }
        }
        if (*outp == '[') {
            outp++;
            return L_MAPPING_OPEN;
        }
        if (*outp == '{') {
            outp++;
            return L_ARRAY_OPEN;
        }
        // In "(::name" the colons belong to the "::" operator, so only the parenthesis is returned
        // here.
        if (*outp == ':' && outp[1] != ':') {
            outp++;
            return lex_function_open();
        }
        return '(';
    case '$':
        return lex_parameter();
    default:
        if (is_ident_start(c)) {
            // read_identifier starts at outp, so the first character goes back; lex_number instead
            // receives its first digit as an argument.
            outp--;
            return lex_identifier();
        }
        if (is_digit(c)) return lex_number(c);
        illegal_character(c);
        return ' ';
    }
}

} // namespace

// Tab, vertical tab, form feed, carriage return and space; the rest 0.
const unsigned char lex_ctype[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0, //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
    1,
};

// Directives, comments and expansions come back as LEX_CONTINUE and are followed by another turn,
// not by recursion, so any number of them in a row uses no extra stack.
int yylex() {
    for (;;) {
        if (lex_fatal) return 0;
        int token = lex_one();
        if (token != LEX_CONTINUE) return token;
    }
}

// For errors after which lexing cannot go on; a plain yyerror reports and lets the lexer continue.
void lexerror(const char *msg) {
    yyerror(msg);
    lex_fatal = 1;
}

void push_function_context() {
    // The last valid index is MAX_FUNCTION_DEPTH - 1. A refused opener is counted, so that its
    // later pop does not remove the context of an enclosing function pointer.
    if (last_function_context >= MAX_FUNCTION_DEPTH - 1) {
        yyerror("Function pointers nested too deep.");
        refused_function_contexts++;
        return;
    }
    function_context_t *fc = &function_context_stack[++last_function_context];
    fc->num_parameters = 0;
    fc->num_locals = 0;
    fc->bindable = 0;
    parse_node_t *list = new_node_no_line();
    list->kind = 0;
    // The list starts as a single node whose l link points to itself, so it is circular even while
    // it holds no values.
    list->l.expr = list;
    list->r.expr = nullptr;
    fc->values_list = list;
    // The link to the enclosing context must be saved before the current one is replaced; it is
    // null for the outermost opener.
    fc->parent = current_function_context;
    current_function_context = fc;
}

void pop_function_context() {
    // Refused openers are nested inside the accepted ones, so their pops arrive first. After two
    // refusals the next two pops only count down, and the third removes a real entry.
    if (refused_function_contexts > 0) {
        refused_function_contexts--;
        return;
    }
    // A pop on an empty stack does nothing; current_function_context is null then and must not be
    // followed.
    if (last_function_context < 0) return;
    current_function_context = current_function_context->parent;
    last_function_context--;
}

// All three are reset together: a refusal count left over from before would swallow the first pops
// of the next contexts.
void clear_function_contexts() {
    last_function_context = -1;
    current_function_context = nullptr;
    refused_function_contexts = 0;
}
