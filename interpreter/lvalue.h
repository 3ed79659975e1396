// Lvalues (places on the stack that designate storage) and references
// (lvalues that outlive their instruction, tied to the frame that made them).
#pragma once

#include <cstdint>

#include "interpreter/svalue.h"

struct control_stack_t;

struct lvalue_range_t {
    int ind1;       // first position of the range
    int ind2;       // one past its last position
    int size;       // the container's length when the lvalue was made
    svalue_t *owner; // the value that holds the container
};

struct ref_s {
    uint32_t ref; // T_REF values pointing here
    ref_s *next, *prev;
    control_stack_t *csp; // frame current when made
    svalue_t *lvalue;     // designated slot; null once invalid
    svalue_t sv;          // owner container with one reference, or the number 0
    svalue_t byte_lvalue; // own byte lvalue for a character or byte target
};

extern svalue_t global_lvalue_byte;
extern lvalue_range_t global_lvalue_range;
extern svalue_t global_lvalue_range_sv;
extern ref_t *global_ref_list;
extern svalue_t lv_owner;

void push_indexed_lvalue(int code);
void push_lvalue_range(int code);
void assign_lvalue_range(svalue_t *from);
void copy_lvalue_range(svalue_t *from);
ref_t *make_ref();
void kill_ref(ref_t *ref);
