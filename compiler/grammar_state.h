// State the grammar's actions share while one file is parsed, and the
// helpers those actions call (declarations, statements, expressions, calls).
#pragma once

#include <cstdint>

#include "compiler/program.h"
#include "compiler/symbols.h"
#include "compiler/types.h"

struct parse_node_s;
typedef struct parse_node_s parse_node_t;
struct ident_hash_elem_s;
typedef struct ident_hash_elem_s ident_hash_elem_t;

// ==== Statement context (`context`) ====
constexpr int CTX_LOOP = 0x1;          // break and continue allowed
constexpr int CTX_SWITCH = 0x2;        // break leaves the switch
constexpr int CTX_STRING_LABELS = 0x4; // a string case label was seen
constexpr int CTX_NUMBER_LABELS = 0x8; // a number case label other than 0 was seen
constexpr int CTX_DEFAULT_SEEN = 0x10;
constexpr int CTX_RANGES = 0x20;
constexpr int CTX_FOREACH = 0x40;   // break must end the foreach first
constexpr int CTX_GUARDED = 0x80;   // catch and time_expression
constexpr int CTX_ARG_LIST = 0x100; // ref allowed
constexpr int CTX_MASK = 0x1ff;

// The marks on the types of locals and parameters (symbols.h).
constexpr int LOCAL_MARKS = LOCAL_REF | LOCAL_UNUSED;

// Parameter-list flag: the list ended with "...".
constexpr int ARGS_TRUE_VARARGS = 0x2;

// Limits of the operand bytes and words the code keeps counts in.
constexpr int MAX_CALL_ARGUMENTS = 255;
constexpr int MAX_AGGREGATE_SIZE = 0xffff;
constexpr int MAX_LVALUE_TARGETS = 255;

// ==== Parser state ====
extern int context;
extern int num_refs;
extern int current_type; // modifiers in the high 16 bits until a declarator takes them
extern int global_modifiers;
extern parse_node_t *comp_trees[2]; // function definitions, variable initialisers

// The bison parser.
int yyparse();

// ==== Small builders (grammar_nodes.cc) ====
parse_node_t *make_seq(parse_node_t *a, parse_node_t *b); // a null side is the other side
parse_node_t *make_opcode_node(int op);
parse_node_t *make_opcode_1(int op, int operand, int type);
parse_node_t *make_unary(int op, parse_node_t *operand, int type);
parse_node_t *make_unary_1(int op, int operand, parse_node_t *r, int type);
parse_node_t *make_binary(int op, parse_node_t *l, parse_node_t *r, int type);
parse_node_t *make_return(parse_node_t *value);
parse_node_t *make_real_node(float f);
parse_node_t *make_string_node(const char *text);
parse_node_t *make_jump(int cj);
// Prepends one element to an argument list (null: an empty list).
parse_node_t *prepend_list(parse_node_t *list, parse_node_t *expr);
// Lvalue targets of sscanf and parse_command: a separate head (kind = count,
// l = last element, r = first element), each element's lvalue in l.
parse_node_t *add_lvalue_target(parse_node_t *head, parse_node_t *lvalue);
int list_count(parse_node_t *list);
bool is_number(parse_node_t *n, int32_t value);
bool is_constant_number(parse_node_t *n);
// Text joining for adjacent string literals and const_string '+'.
char *join_scratch(char *a, char *b);

// Messages built with bounded appends into 256-byte buffers.
class compile_msg {
  public:
    compile_msg &add(const char *text);
    compile_msg &add_type(int type);
    compile_msg &add_two_types(int a, int b);
    compile_msg &add_number(long n);
    const char *str() const { return buf_; }
    void error() const;
    void warn() const;

  private:
    static constexpr int SIZE = 256;
    char buf_[SIZE] = {};
    int len_ = 0;
};

// ==== Declarations (grammar_decls.cc) ====
char *defined_name_text(ident_hash_elem_t *ihe);
char *new_local_name(ident_hash_elem_t *ihe);
int class_type(ident_hash_elem_t *ihe, const char *name);
void set_modifier_section(int mods);
// Inherit statement; false when the inherited file is not loaded yet (the
// parse then ends and the loader loads it first).
bool handle_inherit(int mods, char *name);
// Function definitions: [fn-name], [fn-params] and the end of the body.
int function_name_open(int decl_type, int star, const char *name);
int function_params_open(int func_type, int mods, const char *name, int num_arg, int arg_flags);
parse_node_t *function_end(int func_type, int flags, const char *name, int num_arg,
                           parse_node_t *body, bool has_body);
void global_declarator(int star, char *name, int assign_op, parse_node_t *value);
void global_declaration_end(int decl_type);
void class_open(char *name);
void class_member(int star, char *name);
void class_close();
// Parameters: the local slot declared, or -1 for an unnamed void.
int declare_parameter(int type, int star, char *name, bool named);
void parameter_list_varargs();
void local_type_open(int type);
parse_node_t *local_declarator(int star, char *name, int assign_op, parse_node_t *value);
int typed_local(int type, int star, char *name);
parse_node_t *typed_local_init(int slot, int assign_op, parse_node_t *value);
int local_slot_type(int slot);

// ==== Statements (grammar_stmts.cc) ====
parse_node_t *expression_statement(parse_node_t *expr);
parse_node_t *break_statement();
parse_node_t *continue_statement();
parse_node_t *if_statement(parse_node_t *cond, parse_node_t *then_part, parse_node_t *else_part);
parse_node_t *loop_node(int loop_type, parse_node_t *body, parse_node_t *incr, parse_node_t *cond);
parse_node_t *for_increment(parse_node_t *incr);
parse_node_t *foreach_target_name(ident_hash_elem_t *ihe);
parse_node_t *foreach_target_undefined(const char *name);
parse_node_t *foreach_target_local(int slot);
parse_node_t *foreach_node(parse_node_t *first, parse_node_t *second);
void foreach_collection(parse_node_t *foreach, parse_node_t *collection);
parse_node_t *switch_open();
parse_node_t *switch_close(parse_node_t *sw, parse_node_t *value, parse_node_t *body);
parse_node_t *case_number(int32_t key);
parse_node_t *case_string(char *text);
parse_node_t *case_label(parse_node_t *key);
parse_node_t *case_range(parse_node_t *low, parse_node_t *high);
parse_node_t *default_label();
parse_node_t *return_statement(parse_node_t *value);
// Constant case expressions, folded as 32-bit signed numbers.
int32_t fold_case_binary(int op, int32_t a, int32_t b);
int32_t fold_case_unary(int op, int32_t a);

// ==== Expressions (grammar_exprs.cc) ====
parse_node_t *comma_node(parse_node_t *l, parse_node_t *r);
parse_node_t *land_lor_node(int op, parse_node_t *l, parse_node_t *r);
parse_node_t *conditional_node(parse_node_t *cond, parse_node_t *a, parse_node_t *b);
parse_node_t *bitwise_node(int op, const char *text, parse_node_t *l, parse_node_t *r);
parse_node_t *equality_node(int op, parse_node_t *l, parse_node_t *r);
parse_node_t *order_node(int op, parse_node_t *l, parse_node_t *r);
parse_node_t *add_node(parse_node_t *l, parse_node_t *r);
parse_node_t *subtract_node(parse_node_t *l, parse_node_t *r);
parse_node_t *multiply_node(parse_node_t *l, parse_node_t *r);
parse_node_t *divide_node(parse_node_t *l, parse_node_t *r);
parse_node_t *not_node(parse_node_t *e);
parse_node_t *compl_node(parse_node_t *e);
parse_node_t *negate_node(parse_node_t *e);
parse_node_t *incdec_node(int op, const char *text, parse_node_t *lv);
parse_node_t *cast_node(int type, parse_node_t *e);
parse_node_t *assign_node(int op, parse_node_t *lv, parse_node_t *value);
parse_node_t *illegal_lhs();
parse_node_t *make_lvalue(parse_node_t *e);
parse_node_t *make_ref_node(parse_node_t *lv);
parse_node_t *variable_node(ident_hash_elem_t *ihe);
parse_node_t *undefined_variable(const char *name);
parse_node_t *parameter_node(int n);
parse_node_t *eval_value_node(parse_node_t *expr);
parse_node_t *member_node(parse_node_t *value, const char *name);
parse_node_t *index_node(parse_node_t *value, parse_node_t *index, bool reverse);
// Range forms: `low_rev` / `high_rev` say which bounds were written with "<";
// a null high bound means "to the end".
parse_node_t *range_node(parse_node_t *value, parse_node_t *low, bool low_rev, parse_node_t *high,
                         bool high_rev);
parse_node_t *array_literal(parse_node_t *list);
parse_node_t *mapping_literal(parse_node_t *pairs);
parse_node_t *guarded_node(int kind, parse_node_t *body);
parse_node_t *tree_node(parse_node_t *expr);
parse_node_t *sscanf_node(parse_node_t *s, parse_node_t *fmt, parse_node_t *targets);
parse_node_t *parse_command_node(parse_node_t *s, parse_node_t *ob, parse_node_t *pattern,
                                 parse_node_t *targets);

// ==== Calls and function pointers (grammar_calls.cc) ====
// [call-open]: saves context and num_refs (packed) and opens an argument list.
int call_open();
void call_close(int saved);
parse_node_t *call_defined_name(ident_hash_elem_t *ihe, parse_node_t *args, int saved);
parse_node_t *call_function_ref(char *name, parse_node_t *args, int saved);
parse_node_t *call_other_node(parse_node_t *ob, const char *name, parse_node_t *args, int saved);
parse_node_t *call_evaluate(parse_node_t *fn, parse_node_t *args, int saved);
parse_node_t *call_efun(int efun, parse_node_t *args, int saved);
parse_node_t *new_class_node(ident_hash_elem_t *ihe, const char *name, parse_node_t *inits,
                             int saved);
char *inherited_name(const char *prefix, const char *name);
const char *basic_type_word(int type);
int efun_override(const char *name);
// Function pointers.
int funptr_efun_head(int efun);
parse_node_t *funptr_node(int head, parse_node_t *args);
parse_node_t *functional_node(parse_node_t *expr);
// Anonymous functions: what [anon-open] saved, restored at the end.
struct anon_saved_t {
    int num_local;
    int max_num_locals;
    int context; // with ANON_CONTEXT_PUSHED when a function context was opened
    int current_type;
    int exact_types;
};
constexpr int ANON_CONTEXT_PUSHED = 0x4000;
anon_saved_t anon_open(int type_word);
anon_saved_t saved_anon_state(int num_local, int max_num_locals, int context, int current_type,
                              int exact_types);
parse_node_t *anon_close(const anon_saved_t &saved, int num_arg, int arg_flags, parse_node_t *body);
// An anonymous function left unfinished: the state anon_open saved returns.
void anon_abandon(const anon_saved_t &saved);
