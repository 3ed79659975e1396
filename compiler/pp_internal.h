// Shared by the preprocessor's files: line counting outside the lexer's
// loop, the macro work the directives call, and the #if evaluator.
#pragma once

#include <string>

// A newline read outside the lexer's own loop: counts it and refills the
// input when it was the last one buffered.
void count_newline();

// The first word of a directive's argument (cut at the first blank).
std::string first_word(const char *arg);

// Macros (macros.cc).
void handle_define(const char *arg);
void handle_undef(const char *arg);
// Start of a file: the previous file's macros go, __FILE__ and __DIR__ are
// defined for `file`, and no paste or expansion is pending.
void begin_file_macros(const char *file);
void end_file_macros();

// The condition of #if or #elif (if_expression.cc).
bool eval_condition(const char *arg, bool elif);
