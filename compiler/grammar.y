/* The Vyn grammar: token set and semantic values. The rules that build the
   program are added with the parser; this file already gives the lexer the
   token numbers (bison generates them in order from 258). */

%code requires {
#include <cstdint>

struct parse_node_s;
typedef struct parse_node_s parse_node_t;
struct ident_hash_elem_s;
typedef struct ident_hash_elem_s ident_hash_elem_t;
struct function_context_s;
typedef struct function_context_s function_context_t;
}

%code {
#include "compiler/compile_errors.h"
#include "compiler/lex.h"
}

/* A plain union: the parser copies values bytewise. Pointers are native. */
%union {
    int32_t number;
    float real;
    char *string;
    int32_t type; /* compile-time type, modifiers in the high 16 bits */
    struct {
        int16_t num_arg;
        uint8_t flags;
    } argument;
    ident_hash_elem_t *ihe;
    parse_node_t *node;
    function_context_t *contextp;
    struct {
        parse_node_t *node;
        uint8_t num;
    } decl;
    struct {
        uint8_t num_local;
        uint8_t max_num_locals;
        int16_t context;
        int16_t save_current_type;
        int16_t save_exact_types;
    } func_block;
}

%token <string> L_STRING
%token <number> L_NUMBER
%token <real> L_REAL
%token <number> L_BASIC_TYPE
%token <number> L_TYPE_MODIFIER
%token <ihe> L_DEFINED_NAME
%token <string> L_IDENTIFIER
%token L_EFUN
%token L_INC L_DEC
%token <number> L_ASSIGN
%token L_LAND L_LOR L_LSH L_RSH
%token <number> L_ORDER
%token L_NOT
%token L_IF L_ELSE
%token L_SWITCH L_CASE L_DEFAULT L_RANGE L_DOT_DOT_DOT
%token L_WHILE L_DO L_FOR L_FOREACH L_IN
%token L_BREAK L_CONTINUE L_RETURN
%token L_ARROW L_INHERIT L_COLON_COLON
%token L_ARRAY_OPEN L_MAPPING_OPEN L_FUNCTION_OPEN
%token <number> L_NEW_FUNCTION_OPEN
%token L_SSCANF L_CATCH L_TREE L_ARRAY L_REF L_PARSE_COMMAND
%token L_TIME_EXPRESSION L_CLASS L_NEW
%token <number> L_PARAMETER
%token LOWER_THAN_ELSE
%token L_NE L_EQ

%%

/* Placeholder until the program grammar is added: accepts an empty file. */
source_file:
    %empty
    ;

%%
