// Function pointers: efun, simul_efun, local-function and functional kinds,
// with bound arguments, made by the function-constructor instruction.
#pragma once

#include <cstdint>

#include "interpreter/svalue.h"

constexpr int FP_LOCAL = 2;
constexpr int FP_EFUN = 3;
constexpr int FP_SIMUL = 4;
constexpr int FP_FUNCTIONAL = 5;
constexpr int FP_ANONYMOUS = 8;
constexpr int FP_MASK = 0x0f;
constexpr int FP_NOT_BINDABLE = 0x40;
// Only in the kind byte of F_FUNCTION_CONSTRUCTOR for a functional: its
// parameter count is 256 more than the count byte ($256 is the highest
// parameter, and a byte holds at most 255).
constexpr int FP_MANY_ARGS = 0x80;
// The most arguments a functional takes, bound ones included: the operand
// that names a local slot is one byte.
constexpr int MAX_FUNCTIONAL_ARGS = 256;

struct funptr_hdr_t {
    uint32_t ref;
    int16_t type;
    int32_t extra_ref;
    object_t *owner;
    array_t *args;
};

struct efun_ptr_t {
    uint16_t index;
};
struct simul_ptr_t {
    uint16_t index;
};
struct local_ptr_t {
    uint32_t index;
};
struct functional_t {
    uint16_t num_arg; // up to MAX_FUNCTIONAL_ARGS
    uint8_t num_local;
    int32_t offset;
    program_t *prog;
    int32_t fio;
    int32_t vio;
};

struct funptr_s {
    funptr_hdr_t hdr;
    union {
        efun_ptr_t efun;
        simul_ptr_t simul;
        local_ptr_t local;
        functional_t functional;
    } f;
};

funptr_t *make_efun_funp(int opcode, svalue_t *args);
funptr_t *make_simul_funp(int index, svalue_t *args);
funptr_t *make_lfun_funp(int index, svalue_t *args);
funptr_t *make_functional_funp(int num_arg, int num_local, int len, svalue_t *args, int flag);
void free_funp(funptr_t *f);
void dealloc_funp(funptr_t *f);
void push_funp(funptr_t *f);
void push_refed_funp(funptr_t *f);
int merge_arg_lists(int num_arg, array_t *arr, int start);
svalue_t *call_function_pointer(funptr_t *f, int num_arg);
svalue_t *safe_call_function_pointer(funptr_t *f, int num_arg);
