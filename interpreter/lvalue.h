// Lvalues (places on the stack that designate storage) and references
// (lvalues that outlive their instruction, tied to the frame that made them).
#pragma once

#include <cstdint>

#include "values/svalue.h"

struct control_stack_t;

// An lvalue is a T_LVALUE value whose `lvalue` member points at its target:
// - a plain slot (a local, an object variable, an array or class element, a
//   mapping value);
// - a byte lvalue: a value of type T_LVALUE_BYTE (global_lvalue_byte, or the
//   own byte lvalue of a reference record), subtype LVALUE_BYTE_STRING or
//   LVALUE_BYTE_BUFFER, `lvalue_byte` pointing at the byte;
// - global_lvalue_range_sv (type T_LVALUE_RANGE): the range described by
//   global_lvalue_range.
// So a consumer decides by the target's type, never by its address.

struct lvalue_range_t {
    int ind1;        // first position of the range
    int ind2;        // one past its last position (never below ind1)
    int size;        // the container's length when the lvalue was made
    svalue_t *owner; // the value that holds the container
};

struct ref_s {
    uint32_t ref;    // T_REF values pointing here
    uint32_t linked; // 1 while the record is in global_ref_list (alive)
    ref_s *next, *prev;
    control_stack_t *csp; // frame current when made
    svalue_t *lvalue;     // designated slot; null while invalid
    svalue_t sv;          // owner container with one reference, or the number 0
    svalue_t byte_lvalue; // own byte lvalue for a character or byte target
};

extern svalue_t global_lvalue_byte;
extern lvalue_range_t global_lvalue_range;
extern svalue_t global_lvalue_range_sv;
extern ref_t *global_ref_list; // newest first
// The container of the most recent indexed or member lvalue: its type and
// block, holding no reference. F_MEMBER_LVALUE sets it to the class value.
extern svalue_t lv_owner;

// ==== Lvalues ====
// i lv -> lv of x[i] (code 0) or x[<i] (code 1); also i x -> lv for a
// container x that is the result of an expression.
void push_indexed_lvalue(int code);
// i j lv -> range lvalue; code bit 0x10: i counts from the end, 0x01: j does.
void push_lvalue_range(int code);
// Stores from into the current range lvalue: assign_ leaves from as it is
// (the expression's value), copy_ consumes it.
void assign_lvalue_range(svalue_t *from);
void copy_lvalue_range(svalue_t *from);

// F_ASSIGN and F_VOID_ASSIGN through any lvalue target: a plain slot, a byte
// lvalue ("Illegal rhs to char lvalue\n") or the range lvalue. move_ consumes
// from (a T_INVALID value is dropped, the target left unchanged).
void assign_to_lvalue(svalue_t *target, svalue_t *from);
void move_to_lvalue(svalue_t *target, svalue_t *from);

// The byte a byte lvalue designates (0..255), and a store through it: the
// value is cut to 8 bits; a string character may not become 0. Returns the
// byte stored.
inline int lvalue_byte_value(const svalue_t *b) {
    return *b->u.lvalue_byte;
}
int store_lvalue_byte(svalue_t *b, int32_t value);

// An indexed lvalue into a container that only the value stack held (a
// function result) keeps that container alive until the lvalue has been
// consumed. release_lvalue_temporaries lets go of the containers whose
// lvalues are gone; the lvalue operations call it themselves, and the
// interpreter calls it after its own lvalue consumers (assignments, sscanf
// results) and after unwinding the stack.
extern int num_lvalue_temporaries;
void release_consumed_lvalue_temporaries();
inline void release_lvalue_temporaries() {
    if (num_lvalue_temporaries) release_consumed_lvalue_temporaries();
}

// ==== References ====
// A new record with count 1, linked at the head of global_ref_list, made by
// the current frame, designating nothing yet.
ref_t *make_ref();
// Ends a reference: unlocks a mapping owner that no other live record owns,
// releases the owner, unlinks the record and makes it invalid; frees it when
// no T_REF value points at it any more. Also called (by the release of the
// last T_REF value) on a record that is already dead, which it then frees.
// A caller that holds a T_REF value to the record kills it before letting
// the value go.
void kill_ref(ref_t *ref);
// The record takes a counted copy of owner as its owner; a mapping owner is
// locked while the record lives.
void set_ref_owner(ref_t *ref, const svalue_t *owner);
// Points a record at a byte (its own byte lvalue), for a character or a
// buffer byte; subtype LVALUE_BYTE_STRING or LVALUE_BYTE_BUFFER.
void ref_point_at_byte(ref_t *ref, int subtype, unsigned char *byte);

// F_MAKE_REF: the lvalue on top becomes a T_REF value. The producer is the
// opcode that made the lvalue: a variable's lvalue gives a record without an
// owner, an indexed or member lvalue one that holds lv_owner.
void f_make_ref(int producer);
// F_KILL_REFS: kills the n newest records made by the current frame (those
// made for the call just finished), and any record left by a frame that has
// ended.
void kill_refs(int n);
// Kills every record made by a frame above `frame` (frames that have ended).
// A function return calls it with the caller's frame.
void kill_refs_above(control_stack_t *frame);
// Error unwinding: kills every record made after `mark` was the newest one
// (mark null: every record), and records of frames above the current one.
void kill_refs_newer_than(ref_t *mark);

// F_REF and F_REF_LVALUE on a local: the designated value (a character as a
// number 0..255) or an lvalue of it. "Non-reference value passed as
// reference argument.\n" for a local that is no reference, "Reference is
// invalid.\n" for a dead one.
void push_ref_value(svalue_t *local);
void push_ref_lvalue(svalue_t *local);
