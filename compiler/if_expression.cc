// The #if evaluator: a precedence parser over the pushed-back argument, with
// defined(), efun_defined() and macro expansion, in 32-bit wrapping
// arithmetic that no operand pair can trap.
#include <cstring>
#include <string>

#include "base/scope_guard.h"
#include "compiler/compile_errors.h"
#include "compiler/ident_table.h"
#include "compiler/lex.h"
#include "compiler/pp_internal.h"
#include "compiler/preprocessor.h"

namespace {

// A lexical error inside the expression: stop evaluating.
bool cond_failed;

// Reports only the first error of a condition. The flag then makes exgetc return 0 and ends the
// loop in cond_expr, so the pending recursion unwinds without further messages.
void cond_lexerror(const char *msg) {
    if (!cond_failed) lexerror(msg);
    cond_failed = true;
}

// The next character of the expression, with identifiers replaced: defined()
// and efun_defined() by " 1 " or " 0 ", macros by their expansion, other
// names by " 0 ". The zero byte that ends the expression is not consumed.
int exgetc() {
    // Replacements are pushed back into the input and read by the next turn of the loop, so an
    // expansion that holds another macro or a defined() is itself resolved.
    for (;;) {
        unsigned char c = *outp;
        if (c == 0 || c == END_OF_BUFFER || cond_failed || lex_fatal) return 0;
        if (!is_ident_start(c)) {
            outp++;
            return c;
        }
        int len = 0;
        while (is_ident_char(*outp) && len < MAX_TOKEN_TEXT)
            yytext[len++] = static_cast<char>(*outp++);
        yytext[len] = 0;
        bool is_defined = strcmp(yytext, "defined") == 0;
        // Tested before expand_define, because the name in the parentheses must be looked up as
        // written: with X defined as 5, an expanded defined(X) would ask about 5.
        if (is_defined || strcmp(yytext, "efun_defined") == 0) {
            while (is_blank(*outp))
                outp++;
            bool paren = *outp == '(';
            if (paren)
                outp++;
            else
                yyerror("Missing ( in defined");
            while (is_blank(*outp))
                outp++;
            std::string name;
            while (is_ident_char(*outp))
                name += static_cast<char>(*outp++);
            while (is_blank(*outp))
                outp++;
            if (paren) {
                if (*outp == ')')
                    outp++;
                else
                    yyerror("Missing ) in defined");
            }
            bool yes;
            if (is_defined) {
                yes = lookup_define(name.c_str()) != nullptr;
            } else {
                ident_hash_elem_t *ihe = lookup_ident(name.c_str());
                yes = ihe && ihe->dn.efun_num >= 0;
            }
            // The blanks keep the digit apart from what follows; without them cond_number would
            // read a digit right behind the closing parenthesis as part of the same number.
            add_input(yes ? " 1 " : " 0 ");
            continue;
        }
        if (!expand_define()) add_input(" 0 ");
    }
}

int next_nonblank() {
    for (;;) {
        int c = exgetc();
        if (c != ' ' && c != '\n' && !(c > 0 && is_blank(static_cast<unsigned char>(c)))) return c;
    }
}

// exgetc consumes nothing when it returns 0, so in that case there is nothing to step back over.
inline void unget(int c) {
    if (c) outp--;
}

enum cond_op {
    OP_NONE,
    OP_MUL,
    OP_DIV,
    OP_MOD,
    OP_ADD,
    OP_SUB,
    OP_LSH,
    OP_RSH,
    OP_LT,
    OP_LE,
    OP_GT,
    OP_GE,
    OP_EQ,
    OP_NE,
    OP_AND,
    OP_XOR,
    OP_OR,
    OP_LAND,
    OP_LOR,
    OP_COND
};

// Higher numbers bind tighter. cond_expr compares them with its minimum, which runs from 1 for a
// whole expression to 12 for a unary operand, a level no binary operator reaches.
constexpr int op_priority(cond_op op) {
    switch (op) {
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
        return 11;
    case OP_ADD:
    case OP_SUB:
        return 10;
    case OP_LSH:
    case OP_RSH:
        return 9;
    case OP_LT:
    case OP_LE:
    case OP_GT:
    case OP_GE:
        return 8;
    case OP_EQ:
    case OP_NE:
        return 7;
    case OP_AND:
        return 6;
    case OP_XOR:
        return 5;
    case OP_OR:
        return 4;
    case OP_LAND:
        return 3;
    case OP_LOR:
        return 2;
    case OP_COND:
        return 1;
    default:
        return 0;
    }
}

// Reads a binary operator; len is the number of its characters.
cond_op read_operator(int &len) {
    int c = next_nonblank();
    len = 1;
    // Accepts the second character only directly behind the first, so "< <" is not a shift. The
    // new len lets cond_expr step back over both characters.
    auto second = [&](unsigned char want) {
        if (*outp != want) return false;
        outp++;
        len = 2;
        return true;
    };
    switch (c) {
    case '*':
        return OP_MUL;
    case '/':
        return OP_DIV;
    case '%':
        return OP_MOD;
    case '+':
        return OP_ADD;
    case '-':
        return OP_SUB;
    case '<':
        return second('<') ? OP_LSH : second('=') ? OP_LE : OP_LT;
    case '>':
        return second('>') ? OP_RSH : second('=') ? OP_GE : OP_GT;
    case '=':
        if (second('=')) return OP_EQ;
        cond_lexerror("illegal operator use in #if");
        return OP_NONE;
    case '!':
        if (second('=')) return OP_NE;
        cond_lexerror("illegal operator use in #if");
        return OP_NONE;
    case '~':
        cond_lexerror("illegal operator use in #if");
        return OP_NONE;
    case '&':
        return second('&') ? OP_LAND : OP_AND;
    case '^':
        return OP_XOR;
    case '|':
        return second('|') ? OP_LOR : OP_OR;
    case '?':
        return OP_COND;
    default:
        // A closing parenthesis, a colon or anything else that is no operator goes back for the
        // caller to judge.
        unget(c);
        len = 0;
        return OP_NONE;
    }
}

// Arithmetic is 32-bit with wrap-around; x / -1 negates and x % -1 is 0, so
// no operand pair can trap or overflow.
int32_t apply_op(cond_op op, int32_t a, int32_t b) {
    uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (op) {
    case OP_MUL:
        return static_cast<int32_t>(ua * ub);
    case OP_DIV:
        if (b == 0) {
            cond_lexerror("division by 0 in #if");
            return a;
        }
        // The smallest int divided by -1 does not fit in 32 bits and can trap; the unsigned
        // negation wraps it back to itself.
        if (b == -1) return static_cast<int32_t>(0u - ua);
        return a / b;
    case OP_MOD:
        if (b == 0) {
            cond_lexerror("modulo by 0 in #if");
            return a;
        }
        if (b == -1) return 0;
        return a % b;
    case OP_ADD:
        return static_cast<int32_t>(ua + ub);
    case OP_SUB:
        return static_cast<int32_t>(ua - ub);
    case OP_LSH:
        // A shift by 32 or more is undefined in C++, so only the low five bits of the count are
        // used: 1 << 33 gives 2.
        return static_cast<int32_t>(ua << (ub & 31));
    case OP_RSH:
        return a >> (ub & 31);
    case OP_LT:
        return a < b;
    case OP_LE:
        return a <= b;
    case OP_GT:
        return a > b;
    case OP_GE:
        return a >= b;
    case OP_EQ:
        return a == b;
    case OP_NE:
        return a != b;
    case OP_AND:
        return a & b;
    case OP_XOR:
        return a ^ b;
    case OP_OR:
        return a | b;
    case OP_LAND:
        return a && b;
    case OP_LOR:
        return a || b;
    default:
        return 0;
    }
}

// Letters beyond f give 16 or more and other characters give 99, so both fail the base test in
// cond_number and end the number.
int digit_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Reads the rest of a number whose first digit is already consumed: 0x1F is 31, 017 is 15, and
// 4294967295 wraps to -1. In 08 the octal number stops before the 8, which stays in the input.
int32_t cond_number(int first) {
    uint32_t base = 10, v = static_cast<uint32_t>(first - '0');
    if (first == '0') {
        if (*outp == 'x' || *outp == 'X') {
            outp++;
            base = 16;
        } else {
            base = 8;
        }
    }
    for (;;) {
        uint32_t d = static_cast<uint32_t>(digit_value(*outp));
        if (d >= base) break;
        v = v * base + d;
        outp++;
    }
    return static_cast<int32_t>(v);
}

int32_t cond_expr(int min_priority);

// Parentheses and unary operators nest by recursion; macros could feed
// any number of them, so the depth is bounded.
constexpr int MAX_COND_NESTING = 1000;
// Number of cond_operand calls now active; eval_condition resets it for each condition.
int cond_depth;

int32_t cond_operand() {
    int c = next_nonblank();
    if (cond_failed) return 0;
    cond_depth++;
    scope_guard leave([] { cond_depth--; });
    if (cond_depth > MAX_COND_NESTING) {
        cond_lexerror("#if expression nested too deep");
        return 0;
    }
    switch (c) {
    case 0:
        cond_lexerror("missing expression in #if");
        return 0;
    case '(': {
        // Inside parentheses the minimum starts again at 1, so even ?: is accepted there.
        int32_t v = cond_expr(1);
        int d = next_nonblank();
        if (d != ')') {
            if (!cond_failed) yyerror("bracket not paired in #if");
            unget(d);
        }
        return v;
    }
    case '!':
        // With 12 as the minimum, cond_expr reads one operand and leaves any binary operator
        // behind it: -2*3 negates 2 first, then multiplies.
        return !cond_expr(12);
    case '~':
        return static_cast<int32_t>(~static_cast<uint32_t>(cond_expr(12)));
    case '-':
        return static_cast<int32_t>(0u - static_cast<uint32_t>(cond_expr(12)));
    case '+':
        return cond_expr(12);
    default:
        if (c >= '0' && c <= '9') return cond_number(c);
        // A zero c was handled above; strchr would otherwise match it against the end of the
        // string.
        if (strchr("*/%<>=&|^?:", c))
            cond_lexerror("illegal unary operator in #if");
        else
            cond_lexerror("illegal character in #if");
        return 0;
    }
}

// Reads an operand, then folds in operators of at least min_priority from left to right. For 2+3*4
// the right side of + is read with minimum 11, which takes 3*4 as 12, and the sum is 14.
int32_t cond_expr(int min_priority) {
    int32_t v = cond_operand();
    while (!cond_failed) {
        int len;
        cond_op op = read_operator(len);
        if (op == OP_NONE) break;
        int prio = op_priority(op);
        if (prio < min_priority) {
            // The operator binds too loosely for this level; stepping back over its characters
            // lets an outer call read it again.
            outp -= len;
            break;
        }
        if (op == OP_COND) {
            int32_t middle = cond_expr(1);
            int c = next_nonblank();
            if (c != ':') {
                if (!cond_failed) yyerror("'?' without ':' in #if");
                unget(c);
                return v ? middle : 0;
            }
            // Reading the last arm with minimum 1 makes ?: group to the right, so a ? b : c ? d :
            // e takes the second conditional as its last arm.
            int32_t last = cond_expr(1);
            v = v ? middle : last;
            continue;
        }
        // One level higher on the right makes equal priorities group to the left: in 10-4-3 the
        // right side stops before the second minus, giving 6 and then 3.
        int32_t rhs = cond_expr(prio + 1);
        v = apply_op(op, v, rhs);
    }
    return v;
}

} // namespace

// Evaluates the argument of #if or #elif; the text is pushed into the input
// behind a zero byte, so that macros expand as everywhere else.
bool eval_condition(const char *arg, bool elif) {
    std::string text = arg;
    // The zero byte becomes part of the string's size and is pushed with it; it stops exgetc from
    // running on into the source behind the condition.
    text += '\0';
    add_input(text.data(), text.size());
    if (lex_fatal) return false;
    cond_failed = false;
    cond_depth = 0;
    int32_t v = cond_expr(1);
    if (!cond_failed) {
        while (is_blank(*outp))
            outp++;
        if (*outp != 0)
            yyerror(elif ? "Condition too complex in #elif" : "Condition too complex in #if");
    }
    // Whatever an error left unread is dropped, and the zero byte with it, so that outp is back at
    // the text that followed the pushed condition.
    while (*outp != 0 && *outp != END_OF_BUFFER)
        outp++;
    if (*outp == 0) outp++;
    return v != 0;
}
