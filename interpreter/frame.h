// Call frames of the control stack, the interpreter registers shared by all
// subsystems, and call origins.
#pragma once

#include <cstdint>

#include "interpreter/svalue.h"

struct function_t;

constexpr int FRAME_FUNCTION = 0;
constexpr int FRAME_FUNP = 1;
constexpr int FRAME_CATCH = 2;
constexpr int FRAME_FAKE = 3;
constexpr int FRAME_MASK = 3;
constexpr int FRAME_OB_CHANGE = 4;
constexpr int FRAME_EXTERNAL = 8;
constexpr int FRAME_RETURNED_FROM_CATCH = 0x10;

constexpr int ORIGIN_DRIVER = 1;
constexpr int ORIGIN_LOCAL = 2;
constexpr int ORIGIN_CALL_OTHER = 4;
constexpr int ORIGIN_SIMUL_EFUN = 8;
constexpr int ORIGIN_INTERNAL = 16;
constexpr int ORIGIN_EFUN = 32;
constexpr int ORIGIN_FUNCTION_POINTER = 64;
constexpr int ORIGIN_FUNCTIONAL = 128;

constexpr int CONTROL_STACK_SIZE = 50;

struct control_stack_t {
    uint64_t entry_time; // cheap clock at entry, for function profiles
    int16_t framekind;
    union {
        int table_index;
        funptr_t *funp;
    } fr;
    object_t *ob;
    object_t *prev_ob;
    program_t *prog;
    int num_local_variables;
    const unsigned char *pc;
    svalue_t *fp;
    int function_index_offset;
    int variable_index_offset;
    int caller_type;
};

extern control_stack_t control_stack[CONTROL_STACK_SIZE];
extern control_stack_t *csp; // current frame; control_stack - 1 when empty

// Registers.
extern const unsigned char *pc;
extern svalue_t *fp;
extern program_t *current_prog;
extern object_t *current_object;
extern object_t *previous_ob;
extern int function_index_offset;
extern int variable_index_offset;
extern int st_num_arg;
extern int num_varargs;
extern int caller_type;
extern int32_t eval_cost;
extern int32_t max_cost;
extern int max_eval_error;
