// Stand-in until the bytecode definition, the interpreter's argument errors
// and the container operators are built: the declarations the operators use.
#pragma once

#include "interpreter/svalue.h"

// Opcodes named by the operators' messages and by the reference instruction.
enum : int {
    F_EQ = 49, F_NE = 50, F_LE = 51, F_LT = 52, F_GE = 53, F_GT = 54,
    F_LOCAL_LVALUE = 65, F_REF_LVALUE = 67, F_GLOBAL_LVALUE = 69, F_MEMBER_LVALUE = 71,
    F_INDEX_LVALUE = 73, F_RINDEX_LVALUE = 75,
    F_ADD_EQ = 86,
    F_ADD = 100, F_SUBTRACT = 101, F_MULTIPLY = 102, F_DIVIDE = 103, F_MOD = 104,
    F_AND = 105, F_OR = 106, F_XOR = 107, F_LSH = 108, F_RSH = 109,
};

[[noreturn]] void bad_arg(int arg, int instr);
[[noreturn]] void bad_argument(svalue_t *val, int type, int arg, int instr);

array_t *slice_array(array_t *a, int from, int to);
array_t *add_array(array_t *a, array_t *b);
array_t *subtract_array(array_t *a, array_t *b);
array_t *intersect_array(array_t *a, array_t *b);
array_t *union_array(array_t *a, array_t *b);
void free_empty_array(array_t *a);

svalue_t *find_in_mapping(mapping_t *m, svalue_t *key);
svalue_t *find_for_insert(mapping_t *m, svalue_t *key, int doTheFree);
mapping_t *add_mapping(mapping_t *m1, mapping_t *m2);
mapping_t *compose_mapping(mapping_t *m1, mapping_t *m2, int flag);
void absorb_mapping(mapping_t *m1, mapping_t *m2);
