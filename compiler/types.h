// Compile-time types: the compatibility rules, their rendering in messages,
// and the checking of calls to the file's own functions and to efuns.
#pragma once

#include <cstdint>

struct parse_node_s;
typedef struct parse_node_s parse_node_t;

// 0 while the current function is not type checked, else its return type.
extern int exact_types;

constexpr int NUM_BASE_TYPES = 11; // TYPE_UNKNOWN .. TYPE_BUFFER

// By base code; code 2 (an efun that returns nothing) prints as void.
extern const char *const compiler_type_names[NUM_BASE_TYPES];
// Bit u of row t: a value of base type u may be used where t is declared.
extern const uint16_t compatible[NUM_BASE_TYPES];
// Bit u of row t: type t counts as type u.
extern const uint16_t is_type[NUM_BASE_TYPES];

// Whether base type t counts as u (is_type); false for arrays and classes.
bool type_counts_as(int t, int u);
// Whether bit u is in the compatible row of base type t; false for arrays
// and classes.
bool type_row_has(int t, int u);

// The assignment rule, with modifier bits ignored: (value, declared).
int compatible_types(int t1, int t2);
// The symmetric rule of == != ?: and the comparisons.
int compatible_types2(int t1, int t2);

// Bounded appends: text goes before `end`, the result is NUL-terminated,
// and the returned pointer is its terminating NUL.
char *get_type_modifiers(char *buf, char *end, int type);
char *get_type_name(char *buf, char *end, int type);
char *get_two_types(char *buf, char *end, int a, int b);
// Reports msg + ": \"<type>\"".
void type_error(const char *msg, int type);

int validate_function_call(int def_index, parse_node_t *args);
parse_node_t *validate_efun_call(int efun, parse_node_t *call);

parse_node_t *promote_to_float(parse_node_t *node);
parse_node_t *promote_to_int(parse_node_t *node);
parse_node_t *do_promotions(parse_node_t *node, int type);

// The side effects of a discarded array or mapping literal, or null.
parse_node_t *throw_away_call(parse_node_t *node);
parse_node_t *throw_away_mapping(parse_node_t *node);
