// The lexer: turns the preprocessed input into grammar tokens with their
// values in yylval, and keeps the stack of function-pointer contexts.
#pragma once

#include <cstdint>

struct parse_node_s;
typedef struct parse_node_s parse_node_t;

constexpr int MAXLINE = 1024;        // size of yytext
constexpr int MAX_TOKEN_TEXT = 1019; // longest text written into yytext
constexpr int MAX_STRING_LITERAL = 1022;
constexpr int MAX_FUNCTION_DEPTH = 10;
constexpr int MAX_PARAMETER_NUMBER = 256; // $256 reads local slot 255, the last a byte names

// The function pointer being compiled: its bound values, whether it may be
// bound to another object, the highest $N used (-2 inside an anonymous
// function), the enclosing function's locals it reads, and its parent.
struct function_context_s {
    parse_node_t *values_list;
    int16_t bindable;
    int16_t num_parameters;
    int16_t num_locals;
    function_context_s *parent;
};
typedef struct function_context_s function_context_t;

extern function_context_t function_context_stack[MAX_FUNCTION_DEPTH];
extern function_context_t *current_function_context;
extern int last_function_context;

// Set by a lexical error: the next yylex returns end of input.
extern int lex_fatal;
extern char yytext[MAXLINE];

// Blank characters of the lexer and preprocessor (tab, vertical tab, form
// feed, carriage return, space; not newline).
extern const unsigned char lex_ctype[256];
inline bool is_blank(unsigned char c) {
    return lex_ctype[c] != 0;
}
inline bool is_ident_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline bool is_ident_char(unsigned char c) {
    return is_ident_start(c) || (c >= '0' && c <= '9');
}

int yylex();
// Reports a lexical error: counted like a compile error, and ends the input.
void lexerror(const char *msg);

void push_function_context();
void pop_function_context();
// Empties the context stack at the start of a compile.
void clear_function_contexts();
