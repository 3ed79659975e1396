// Declarations of the operators, lvalue builders and container services that
// the interpreter loop calls out of line, until their own headers exist.
#pragma once

#include "interpreter/svalue.h"

// Operators on the top of the stack.
void f_add();
void f_subtract();
void f_multiply();
void f_divide();
void f_mod();
void f_index();
void f_rindex();
void f_add_eq(int is_void);
void f_eq();
void f_ne();
void f_lt();
void f_le();
void f_gt();
void f_ge();
void f_and();
void f_or();
void f_xor();
void f_lsh();
void f_rsh();
void f_range(int code);
void f_extract_range(int code);
void f_sub_eq();
void f_and_eq();
void f_or_eq();
void f_xor_eq();
void f_lsh_eq();
void f_rsh_eq();
void f_mult_eq();
void f_div_eq();
void f_mod_eq();

// Mappings.
svalue_t *find_in_mapping(mapping_t *m, svalue_t *key);
array_t *mapping_indices(mapping_t *m);
mapping_t *load_mapping_from_aggregate(svalue_t *sv, int n);
svalue_t *insert_in_mapping(mapping_t *m, const char *name);

// The sscanf and parse_command instructions (operand read from pc).
void f_sscanf();
void f_parse_command();
