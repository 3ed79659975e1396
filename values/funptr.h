// Function pointer records: efun, simul_efun, local-function and functional
// kinds, with bound arguments (made and called by interpreter/funptr_call.h).
#pragma once

#include <cstdint>

#include "values/svalue.h"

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

void free_funp(funptr_t *f);
// Lets go of f's owner (a destructed object); calling f then raises the
// destructed-owner error.
void release_funp_owner(funptr_t *f);
// Releases a record whose last reference went: its owner, its bound
// arguments and its hold on the program's functions.
void dealloc_funp(funptr_t *f);
void push_funp(funptr_t *f);
void push_refed_funp(funptr_t *f);
