// The regular-expression engine: compiles a pattern into a compact node
// program, matches it against zero-terminated strings by backtracking and
// expands replacement templates. It serves the script efuns and the line
// editor; errors go to the sink the caller chose (regexp_user).
#pragma once

#include <cstdint>
#include <memory>

constexpr int REGEXP_SLOTS = 10;             // the whole match and groups 1..9
constexpr unsigned char REGEXP_MAGIC = 0x9C; // byte 0 of every program
constexpr int REGEXP_MAX_PROGRAM = 32766;    // node offsets are 16 bits

// One compiled expression: a single allocation from regcomp, released with
// xfree (or held by a regexp_ptr).
struct regexp {
    // After a successful regexec: slot 0 the whole match, slots 1..9 the
    // groups; a group that took no part keeps null pointers. They point into
    // the string of the last successful regexec.
    const char *startp[REGEXP_SLOTS];
    const char *endp[REGEXP_SLOTS];
    unsigned char regstart;  // the character every match begins with, or 0
    unsigned char reganch;   // non-zero: matches only at the start of the string
    const char *regmust;     // a literal every match contains (in program), or null
    int32_t regmlen;         // its length
    unsigned char program[]; // REGEXP_MAGIC, then the nodes
};

// Compiles exp. With excompat zero "(" and ")" group and "\(" "\)" are the
// literal parentheses; non-zero (the editor's excompatible option) swaps the
// two. Null after reporting an error; nothing is left allocated then.
regexp *regcomp(const char *exp, int excompat);
// 1 when prog matches somewhere in string (startp/endp set), else 0: no
// match, an error (reported), or the evaluation budget ran out (see below).
int regexec(regexp *prog, const char *string);
// Copies source into dest (room for n bytes, the terminating zero included),
// replacing "&" and "\0" by the last match of prog and "\1".."\9" by its
// groups; "\\" gives "\" and "\&" gives "&". The address of the terminating
// zero written, or null after an error.
char *regsub(regexp *prog, const char *source, char *dest, int n);

// Matching charges the interpreter's evaluation budget (eval_cost) for the
// work it does. When the budget runs out regexec stops, returns 0 and sets
// this flag (cleared by every regexec); callers running under the budget
// must then raise the runaway error instead of taking the 0 as "no match".
extern int regexp_out_of_budget;

// ---- The error sink ----
constexpr int REGEXP_USER_EFUN = 1;   // the text is kept in regexp_error for the caller
constexpr int REGEXP_USER_EDITOR = 2; // the text goes to the command giver
// Set by the caller before compiling or matching; other values drop errors.
extern int regexp_user;
// The text of the latest error in efun mode (a constant string).
extern const char *regexp_error;
void regerror(const char *msg);

struct regexp_free {
    void operator()(regexp *r) const;
};
using regexp_ptr = std::unique_ptr<regexp, regexp_free>;

// ---- Efun mode ----
// (What sscanf needs, regexp_first_match, is in interpreter/upcalls.h.)
// Compiles pattern with the efun sink; a bad pattern raises its error text.
regexp_ptr efun_regcomp(const char *pattern);
// regexec for efuns: an engine error raises its text, and running out of
// budget raises "Too long evaluation. Execution aborted.\n".
bool efun_regexec(regexp *prog, const char *string);
