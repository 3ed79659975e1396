/* The Vyn grammar: token set, semantic values, operator precedence and the
   rules of declarations, statements and expressions. The actions call the
   helpers of compiler/grammar_*.cc. */

%code requires {
#include <cstdint>

struct parse_node_s;
typedef struct parse_node_s parse_node_t;
struct ident_hash_elem_s;
typedef struct ident_hash_elem_s ident_hash_elem_t;
struct function_context_s;
typedef struct function_context_s function_context_t;

/* The semantic value is packed to 12 bytes at 4-byte alignment: the parser
   copies it as an 8-byte and a 4-byte word, which the processor forwards
   from the actions' 8-byte pointer stores; a 16-byte copy could not be
   forwarded from them and stalled every reduction. */
#pragma pack(push, 4)
}

%code provides {
#pragma pack(pop)
static_assert(sizeof(YYSTYPE) == 12, "the semantic value is copied as 8 + 4 bytes");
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
        int32_t save_current_type; /* modifiers ride in the high 16 bits */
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

%code {
#include <cstring>

#include "compiler/efun_table.h"
#include "compiler/grammar_state.h"
#include "compiler/ident_table.h"
#include "compiler/parse_tree.h"
#include "interpreter/bytecode.h"

/* Long else-if chains and deep expressions need more than 600 entries; the
   lists of statements and cases are left-recursive and stay shallow. */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
/* The engine's one message of its own besides "syntax error". */
#define YY_(msg) vyn_parser_text(msg)
static const char *vyn_parser_text(const char *msg) {
    return std::strcmp(msg, "memory exhausted") == 0 ? "parser stack overflow" : msg;
}
}

%type <node> definition_list definition
%type <decl> function_body block local_decl_list local_declarators local_declarator
%type <decl> scoped_statement for_statement foreach_statement for_init
%type <decl> foreach_targets foreach_target
%type <node> statements statement if_statement else_part while_statement do_statement
%type <node> switch_statement switch_body case_label case_key return_statement
%type <node> expr_opt comma_expr expr primary lvalue call_expr string_primary
%type <node> arg_list arg_list_opt pair_list pair_list_opt lvalue_targets
%type <node> member_inits catch_expr time_expr tree_expr block_or_paren
%type <node> sscanf_expr parse_command_expr int_literal float_literal
%type <number> star_opt base_type base_type_opt type_spec type_spec_opt param_type
%type <number> modifier_list decl_type case_const_expr efun_override funptr_head
%type <number> call_open parameter typed_local
%type <argument> parameter_list parameters
%type <string> name_token new_name const_string string_literals function_ref

/* An anonymous function that error recovery (or an aborted parse) leaves
   unfinished gives back the enclosing function's locals and state. */
%destructor {
    anon_abandon(saved_anon_state($$.num_local, $$.max_num_locals, $$.context,
                                  $$.save_current_type, $$.save_exact_types));
} <func_block>
/* Likewise the function-pointer context that $( ) stepped out of. */
%destructor { current_function_context = $$; } <contextp>

%precedence L_ASSIGN
%right '?'
%left L_LOR
%left L_LAND
%left '|'
%left '^'
%left '&'
%left L_EQ L_NE
%left L_ORDER '<'
%left L_LSH L_RSH
%left '+' '-'
%left '*' '%' '/'
%precedence L_NOT '~'
%precedence LOWER_THAN_ELSE
%precedence L_ELSE

%%

/* ==== Program level ==== */

source_file:
    definition_list { comp_trees[0] = $1; }
    ;

definition_list:
    %empty { $$ = nullptr; }
  | definition_list definition stray_semicolon { $$ = make_seq($1, $2); }
    ;

stray_semicolon:
    %empty
  | ';' { yywarn("Extra ';'. Ignored."); }
    ;

definition:
    decl_type star_opt name_token
        { $<number>$ = function_name_open($1, $2, $3); }
    '(' parameter_list ')'
        { $<number>$ = function_params_open($<number>4, $1, $3, $6.num_arg, $6.flags); }
    function_body
        { $$ = function_end($<number>4, $<number>8, $3, $6.num_arg, $9.node, $9.num != 0); }
  | decl_type global_declarators ';' { global_declaration_end($1); $$ = nullptr; }
  | modifier_list L_INHERIT const_string ';'
        {
            if (!handle_inherit($1, $3))
                YYACCEPT;
            $$ = nullptr;
        }
  | class_decl { $$ = nullptr; }
  | modifier_list ':' { set_modifier_section($1); $$ = nullptr; }
    ;

function_body:
    block { $$.node = $1.node ? $1.node : make_return(nullptr); $$.num = 1; }
  | ';' { $$.node = nullptr; $$.num = 0; }
  | error { $$.node = nullptr; $$.num = 0; }
    ;

class_decl:
    modifier_list L_CLASS name_token '{' { class_open($3); } member_lists '}' { class_close(); }
    ;

member_lists:
    %empty
  | member_lists type_spec { current_type = $2; } member_declarators ';'
    ;

member_declarators:
    member_declarator
  | member_declarators ',' member_declarator
    ;

member_declarator:
    star_opt name_token { class_member($1, $2); }
    ;

global_declarators:
    global_declarator
  | global_declarators ',' global_declarator
    ;

global_declarator:
    star_opt name_token { global_declarator($1, $2, 0, nullptr); }
  | star_opt name_token L_ASSIGN expr { global_declarator($1, $2, $3, $4); }
    ;

name_token:
    L_DEFINED_NAME { $$ = defined_name_text($1); }
  | L_IDENTIFIER { $$ = $1; }
    ;

new_name:
    L_IDENTIFIER { $$ = $1; }
  | L_DEFINED_NAME { $$ = new_local_name($1); }
    ;

star_opt:
    %empty { $$ = 0; }
  | '*' { $$ = TYPE_ARRAY_OF; }
    ;

base_type:
    L_BASIC_TYPE { $$ = $1; }
  | L_CLASS L_DEFINED_NAME { $$ = class_type($2, $2->name); }
  | L_CLASS L_IDENTIFIER { $$ = class_type(nullptr, $2); }
    ;

base_type_opt:
    base_type
  | %empty { $$ = TYPE_MIXED; }
    ;

type_spec:
    base_type
  | base_type_opt L_ARRAY { $$ = $1 | TYPE_ARRAY_OF; }
    ;

type_spec_opt:
    type_spec
  | %empty { $$ = 0; }
    ;

param_type:
    type_spec
  | type_spec L_REF { $$ = $1 | LOCAL_REF; }
    ;

modifier_list:
    %empty { $$ = 0; }
  | L_TYPE_MODIFIER modifier_list { $$ = $1 | $2; }
    ;

decl_type:
    modifier_list type_spec_opt
        {
            current_type = (int)(((uint32_t)$1 << 16) | (uint32_t)$2);
            $$ = current_type;
        }
    ;

/* Parameters: each one is declared as the next local as it is read. */
parameter_list:
    %empty { $$.num_arg = 0; $$.flags = 0; }
  | parameters { $$.num_arg = $1.num_arg; $$.flags = 0; }
  | parameters L_DOT_DOT_DOT
        {
            $$.num_arg = $1.num_arg;
            $$.flags = ARGS_TRUE_VARARGS;
            parameter_list_varargs();
        }
    ;

parameters:
    parameter
        {
            $$.num_arg = $1 >= 0 ? 1 : 0;
            $$.flags = $1 >= 0 ? 0 : 1; /* 1: a lone void so far */
        }
  | parameters ',' parameter
        {
            if (($1.flags & 1) || $3 < 0) {
                yyerror("argument of type void must be the only argument.");
                $$.flags = $1.flags & ~1;
            } else {
                $$.flags = $1.flags;
            }
            $$.num_arg = $1.num_arg + ($3 >= 0 ? 1 : 0);
        }
    ;

parameter:
    param_type star_opt { $$ = declare_parameter($1, $2, nullptr, false); }
  | param_type star_opt new_name { $$ = declare_parameter($1, $2, $3, true); }
  | new_name { $$ = declare_parameter(-1, 0, $1, true); }
    ;

/* ==== Statements ==== */

block:
    '{' local_decl_list '}' { $$ = $2; }
  | '{' local_decl_list statements '}' { $$.node = make_seq($2.node, $3); $$.num = $2.num; }
    ;

local_decl_list:
    %empty { $$.node = nullptr; $$.num = 0; }
  | local_decl_list type_spec { local_type_open($2); } local_declarators ';'
        { $$.node = make_seq($1.node, $4.node); $$.num = $1.num + $4.num; }
    ;

local_declarators:
    local_declarator
  | local_declarators ',' local_declarator
        { $$.node = make_seq($1.node, $3.node); $$.num = $1.num + $3.num; }
    ;

local_declarator:
    star_opt new_name { $$.node = local_declarator($1, $2, 0, nullptr); $$.num = 1; }
  | star_opt new_name L_ASSIGN expr { $$.node = local_declarator($1, $2, $3, $4); $$.num = 1; }
    ;

/* Left-recursive, so that a long block keeps a flat parser stack. */
statements:
    statement
  | error ';' { $$ = nullptr; }
  | statements statement { $$ = make_seq($1, $2); }
  | statements error ';' { $$ = $1; }
    ;

statement:
    comma_expr ';' { $$ = expression_statement($1); }
  | if_statement
  | while_statement
  | do_statement
  | switch_statement
  | return_statement
  | scoped_statement { pop_n_locals($1.num); $$ = $1.node; }
  | ';' { $$ = nullptr; }
  | L_BREAK ';' { $$ = break_statement(); }
  | L_CONTINUE ';' { $$ = continue_statement(); }
    ;

scoped_statement:
    block
  | for_statement
  | foreach_statement
    ;

if_statement:
    L_IF '(' comma_expr ')' statement else_part { $$ = if_statement($3, $5, $6); }
    ;

else_part:
    %empty %prec LOWER_THAN_ELSE { $$ = nullptr; }
  | L_ELSE statement { $$ = $2; }
    ;

while_statement:
    L_WHILE '(' comma_expr ')' { $<number>$ = context; context = CTX_LOOP; } statement
        {
            $$ = loop_node(LOOP_TEST_FIRST, $6, nullptr, $3);
            context = $<number>5;
        }
    ;

do_statement:
    L_DO { $<number>$ = context; context = CTX_LOOP; } statement L_WHILE '(' comma_expr ')' ';'
        {
            $$ = loop_node(LOOP_DO, $3, nullptr, $6);
            context = $<number>2;
        }
    ;

for_statement:
    L_FOR '(' for_init ';' expr_opt ';' expr_opt ')'
        { $<number>$ = context; context = CTX_LOOP; }
    statement
        {
            parse_node_t *incr = for_increment($7);
            $$.node = make_seq(pop_value($3.node), loop_node(LOOP_TEST_FIRST, $10, incr, $5));
            $$.num = $3.num;
            context = $<number>9;
        }
    ;

for_init:
    expr_opt { $$.node = $1; $$.num = 0; }
  | typed_local L_ASSIGN expr { $$.node = typed_local_init($1, $2, $3); $$.num = 1; }
    ;

expr_opt:
    %empty { $$ = nullptr; }
  | comma_expr
    ;

foreach_statement:
    L_FOREACH '(' foreach_targets L_IN expr ')'
        {
            foreach_collection($3.node, $5);
            $<number>$ = context;
            context = CTX_LOOP | CTX_FOREACH;
        }
    statement
        {
            parse_node_t *next = make_opcode_node(F_NEXT_FOREACH);
            $$.node = make_seq($3.node, loop_node(LOOP_FOREACH, $8, nullptr, next));
            $$.num = $3.num;
            context = $<number>7;
        }
    ;

foreach_targets:
    foreach_target { $$.node = foreach_node($1.node, nullptr); $$.num = $1.num; }
  | foreach_target ',' foreach_target
        { $$.node = foreach_node($1.node, $3.node); $$.num = $1.num + $3.num; }
    ;

foreach_target:
    L_DEFINED_NAME { $$.node = foreach_target_name($1); $$.num = 0; }
  | typed_local { $$.node = foreach_target_local($1); $$.num = 1; }
  | L_IDENTIFIER { $$.node = foreach_target_undefined($1); $$.num = 0; }
    ;

typed_local:
    param_type star_opt new_name { $$ = typed_local($1, $2, $3); }
    ;

switch_statement:
    L_SWITCH '(' comma_expr ')' { $<node>$ = switch_open(); }
    '{' local_decl_list case_label switch_body '}'
        {
            $$ = switch_close($<node>5, $3, make_seq($8, $9));
            pop_n_locals($7.num);
        }
    ;

/* Left-recursive, so that a switch of many cases keeps a flat stack. */
switch_body:
    %empty { $$ = nullptr; }
  | switch_body case_label { $$ = make_seq($1, $2); }
  | switch_body statement { $$ = make_seq($1, $2); }
    ;

case_label:
    L_CASE case_key ':' { $$ = case_label($2); }
  | L_CASE case_key L_RANGE case_key ':' { $$ = case_range($2, $4); }
  | L_DEFAULT ':' { $$ = default_label(); }
    ;

case_key:
    case_const_expr { $$ = case_number($1); }
  | const_string { $$ = case_string($1); }
    ;

return_statement:
    L_RETURN ';' { $$ = return_statement(nullptr); }
  | L_RETURN comma_expr ';' { $$ = return_statement($2); }
    ;

/* ==== Expressions ==== */

comma_expr:
    expr
  | comma_expr ',' expr { $$ = comma_node($1, $3); }
    ;

expr:
    L_REF lvalue { $$ = make_ref_node($2); }
  | lvalue L_ASSIGN expr { $$ = assign_node($2, $1, $3); }
  | error L_ASSIGN expr { $$ = illegal_lhs(); }
  | expr '?' expr ':' expr %prec '?' { $$ = conditional_node($1, $3, $5); }
  | expr L_LOR expr { $$ = land_lor_node(F_LOR, $1, $3); }
  | expr L_LAND expr { $$ = land_lor_node(F_LAND, $1, $3); }
  | expr '|' expr { $$ = bitwise_node(F_OR, "|", $1, $3); }
  | expr '^' expr { $$ = binary_int_op($1, $3, F_XOR, "^"); }
  | expr '&' expr { $$ = bitwise_node(F_AND, "&", $1, $3); }
  | expr L_EQ expr { $$ = equality_node(F_EQ, $1, $3); }
  | expr L_NE expr { $$ = equality_node(F_NE, $1, $3); }
  | expr L_ORDER expr { $$ = order_node($2, $1, $3); }
  | expr '<' expr { $$ = order_node(F_LT, $1, $3); }
  | expr L_LSH expr { $$ = binary_int_op($1, $3, F_LSH, "<<"); }
  | expr L_RSH expr { $$ = binary_int_op($1, $3, F_RSH, ">>"); }
  | expr '+' expr { $$ = add_node($1, $3); }
  | expr '-' expr { $$ = subtract_node($1, $3); }
  | expr '*' expr { $$ = multiply_node($1, $3); }
  | expr '%' expr { $$ = binary_int_op($1, $3, F_MOD, "%"); }
  | expr '/' expr { $$ = divide_node($1, $3); }
  | '(' type_spec star_opt ')' expr %prec L_NOT { $$ = cast_node($2 | $3, $5); }
  | L_INC lvalue { $$ = incdec_node(F_PRE_INC, "++x", $2); }
  | L_DEC lvalue { $$ = incdec_node(F_PRE_DEC, "--x", $2); }
  | L_NOT expr { $$ = not_node($2); }
  | '~' expr { $$ = compl_node($2); }
  | '-' expr %prec L_NOT { $$ = negate_node($2); }
  | lvalue L_INC { $$ = incdec_node(F_POST_INC, "x++", $1); }
  | lvalue L_DEC { $$ = incdec_node(F_POST_DEC, "x--", $1); }
  | primary
  | sscanf_expr
  | parse_command_expr
  | time_expr
  | int_literal
  | float_literal
    ;

lvalue:
    primary { $$ = make_lvalue($1); }
    ;

int_literal:
    L_NUMBER { $$ = make_number_node($1); }
    ;

float_literal:
    L_REAL { $$ = make_real_node($1); }
    ;

primary:
    call_expr
  | L_DEFINED_NAME { $$ = variable_node($1); }
  | L_IDENTIFIER { $$ = undefined_variable($1); }
  | L_PARAMETER { $$ = parameter_node($1); }
  | '$' '('
    <contextp>{
            /* The value is computed where the pointer is made. */
            $$ = current_function_context;
            if (current_function_context)
                current_function_context = current_function_context->parent;
        }
    comma_expr ')'
        {
            current_function_context = $3;
            $$ = eval_value_node($4);
        }
  | primary L_ARROW name_token { $$ = member_node($1, $3); }
  | primary '[' comma_expr ']' { $$ = index_node($1, $3, false); }
  | primary '[' '<' comma_expr ']' { $$ = index_node($1, $4, true); }
  | primary '[' comma_expr L_RANGE comma_expr ']'
        { $$ = range_node($1, $3, false, $5, false); }
  | primary '[' '<' comma_expr L_RANGE comma_expr ']'
        { $$ = range_node($1, $4, true, $6, false); }
  | primary '[' '<' comma_expr L_RANGE '<' comma_expr ']'
        { $$ = range_node($1, $4, true, $7, true); }
  | primary '[' comma_expr L_RANGE '<' comma_expr ']'
        { $$ = range_node($1, $3, false, $6, true); }
  | primary '[' comma_expr L_RANGE ']' { $$ = range_node($1, $3, false, nullptr, false); }
  | primary '[' '<' comma_expr L_RANGE ']' { $$ = range_node($1, $4, true, nullptr, false); }
  | string_primary
  | '(' comma_expr ')' { $$ = $2; }
  | catch_expr
  | tree_expr
  | L_BASIC_TYPE
    <func_block>{
            anon_saved_t s = anon_open($1);
            $$.num_local = (uint8_t)s.num_local;
            $$.max_num_locals = (uint8_t)s.max_num_locals;
            $$.context = (int16_t)s.context;
            $$.save_current_type = s.current_type;
            $$.save_exact_types = (int16_t)s.exact_types;
        }
    '(' parameter_list ')' block
        {
            anon_saved_t s = saved_anon_state($2.num_local, $2.max_num_locals, $2.context,
                                              $2.save_current_type, $2.save_exact_types);
            $$ = anon_close(s, $4.num_arg, $4.flags, $6.node);
        }
  | funptr_head ':' ')' { $$ = funptr_node($1, nullptr); }
  | funptr_head ',' arg_list ':' ')' { $$ = funptr_node($1, $3); }
  | L_FUNCTION_OPEN comma_expr ':' ')' { $$ = functional_node($2); }
  | L_MAPPING_OPEN pair_list_opt ']' ')' { $$ = mapping_literal($2); }
  | L_ARRAY_OPEN arg_list_opt '}' ')' { $$ = array_literal($2); }
    ;

funptr_head:
    L_NEW_FUNCTION_OPEN { $$ = $1; }
  | L_FUNCTION_OPEN efun_override { $$ = funptr_efun_head($2); }
    ;

arg_list_opt:
    %empty { $$ = nullptr; }
  | arg_list
  | arg_list ','
    ;

arg_list:
    expr { $$ = add_list_element(nullptr, $1, 0); }
  | expr L_DOT_DOT_DOT { $$ = add_list_element(nullptr, $1, 1); }
  | arg_list ',' expr { $$ = add_list_element($1, $3, 0); }
  | arg_list ',' expr L_DOT_DOT_DOT { $$ = add_list_element($1, $3, 1); }
    ;

pair_list_opt:
    %empty { $$ = nullptr; }
  | pair_list
  | pair_list ','
    ;

pair_list:
    expr ':' expr { $$ = add_list_element(add_list_element(nullptr, $1, 0), $3, 0); }
  | pair_list ',' expr ':' expr { $$ = add_list_element(add_list_element($1, $3, 0), $5, 0); }
    ;

call_open:
    %empty { $$ = call_open(); }
    ;

call_expr:
    efun_override '(' call_open arg_list_opt ')' { $$ = call_efun($1, $4, $3); }
  | L_NEW '(' call_open arg_list_opt ')' { $$ = call_efun(new_efun, $4, $3); }
  | L_NEW '(' call_open L_CLASS L_DEFINED_NAME member_inits ')'
        { $$ = new_class_node($5, $5->name, $6, $3); }
  | L_NEW '(' call_open L_CLASS L_IDENTIFIER member_inits ')'
        { $$ = new_class_node(nullptr, $5, $6, $3); }
  | L_DEFINED_NAME '(' call_open arg_list_opt ')' { $$ = call_defined_name($1, $4, $3); }
  | function_ref '(' call_open arg_list_opt ')' { $$ = call_function_ref($1, $4, $3); }
  | primary L_ARROW name_token '(' call_open arg_list_opt ')'
        { $$ = call_other_node($1, $3, $6, $5); }
  | '(' '*' comma_expr ')' '(' call_open arg_list_opt ')' { $$ = call_evaluate($3, $7, $6); }
    ;

member_inits:
    %empty { $$ = nullptr; }
  | member_inits ',' name_token ':' expr { $$ = add_member_init($1, $3, $5); }
    ;

efun_override:
    L_EFUN L_COLON_COLON name_token { $$ = efun_override($3); }
  | L_EFUN L_COLON_COLON L_NEW { $$ = efun_override("new"); }
    ;

function_ref:
    L_IDENTIFIER { $$ = $1; }
  | L_COLON_COLON name_token { $$ = inherited_name("", $2); }
  | L_BASIC_TYPE L_COLON_COLON name_token { $$ = inherited_name(basic_type_word($1), $3); }
  | name_token L_COLON_COLON name_token { $$ = inherited_name($1, $3); }
    ;

block_or_paren:
    block { pop_n_locals($1.num); $$ = $1.node; }
  | '(' comma_expr ')' { $$ = insert_pop_value($2); }
    ;

catch_expr:
    L_CATCH { $<number>$ = context; context = CTX_GUARDED; } block_or_paren
        {
            context = $<number>2;
            $$ = guarded_node(NODE_CATCH, $3);
        }
    ;

time_expr:
    L_TIME_EXPRESSION { $<number>$ = context; context = CTX_GUARDED; } block_or_paren
        {
            context = $<number>2;
            $$ = guarded_node(NODE_TIME_EXPRESSION, $3);
        }
    ;

tree_expr:
    L_TREE block { pop_n_locals($2.num); $$ = tree_node($2.node); }
  | L_TREE '(' comma_expr ')' { $$ = tree_node($3); }
    ;

sscanf_expr:
    L_SSCANF '(' expr ',' expr lvalue_targets ')' { $$ = sscanf_node($3, $5, $6); }
    ;

parse_command_expr:
    L_PARSE_COMMAND '(' expr ',' expr ',' expr lvalue_targets ')'
        { $$ = parse_command_node($3, $5, $7, $8); }
    ;

lvalue_targets:
    %empty { $$ = nullptr; }
  | lvalue_targets ',' lvalue { $$ = add_lvalue_target($1, $3); }
    ;

string_primary:
    string_literals { $$ = make_string_node($1); }
    ;

string_literals:
    L_STRING
  | string_literals L_STRING { $$ = join_scratch($1, $2); }
    ;

const_string:
    string_literals
  | '(' const_string ')' { $$ = $2; }
  | const_string '+' const_string { $$ = join_scratch($1, $3); }
    ;

case_const_expr:
    L_NUMBER
  | '-' L_NUMBER { $$ = fold_case_unary(F_NEGATE, $2); }
  | L_NOT L_NUMBER { $$ = fold_case_unary(F_NOT, $2); }
  | '~' L_NUMBER { $$ = fold_case_unary(F_COMPL, $2); }
  | '(' case_const_expr ')' { $$ = $2; }
  | case_const_expr '|' case_const_expr { $$ = fold_case_binary(F_OR, $1, $3); }
  | case_const_expr '^' case_const_expr { $$ = fold_case_binary(F_XOR, $1, $3); }
  | case_const_expr '&' case_const_expr { $$ = fold_case_binary(F_AND, $1, $3); }
  | case_const_expr L_EQ case_const_expr { $$ = fold_case_binary(F_EQ, $1, $3); }
  | case_const_expr L_NE case_const_expr { $$ = fold_case_binary(F_NE, $1, $3); }
  | case_const_expr L_ORDER case_const_expr { $$ = fold_case_binary($2, $1, $3); }
  | case_const_expr '<' case_const_expr { $$ = fold_case_binary(F_LT, $1, $3); }
  | case_const_expr L_LSH case_const_expr { $$ = fold_case_binary(F_LSH, $1, $3); }
  | case_const_expr L_RSH case_const_expr { $$ = fold_case_binary(F_RSH, $1, $3); }
  | case_const_expr '+' case_const_expr { $$ = fold_case_binary(F_ADD, $1, $3); }
  | case_const_expr '-' case_const_expr { $$ = fold_case_binary(F_SUBTRACT, $1, $3); }
  | case_const_expr '*' case_const_expr { $$ = fold_case_binary(F_MULTIPLY, $1, $3); }
  | case_const_expr '%' case_const_expr { $$ = fold_case_binary(F_MOD, $1, $3); }
  | case_const_expr '/' case_const_expr { $$ = fold_case_binary(F_DIVIDE, $1, $3); }
    ;

%%
