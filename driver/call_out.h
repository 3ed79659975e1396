// Call-outs: delayed calls on a timing wheel of one slot per second of the
// driver's clock, the pass that runs them, and their lookup and removal.
#pragma once

#include <cstdint>

#include "values/svalue.h"

struct outbuffer_t;

constexpr int CALLOUT_CYCLE_SIZE = 32;

// One pending call. Within a slot the records are ordered by due time; each
// delta counts wheel turns after the record before it (the head's: after the
// slot's next visit).
struct pending_call_t {
    int delta;
    union {
        char *name;  // shared string, when ob is set
        funptr_t *f; // when ob is null: the pointer's owner is the object
    } function;
    object_t *ob;     // one reference, or null
    array_t *vs;      // the extra arguments, or null
    pending_call_t *next;
    object_t *command_giver; // one reference, or null
    int handle;
};

// Schedules fun (a string naming a function of ob, or a function pointer)
// after delay seconds (a negative delay counts as 0). The num_args values
// from arg on move into the call: the caller gives up its references.
// Returns the call's handle.
int new_call_out(object_t *ob, svalue_t *fun, int delay, int num_args, svalue_t *arg);

// The call-out pass (end of every heart-beat cycle): moves the driver's clock
// up to real time one second at a time, running the calls of each second.
void call_out();

// The first pending call of ob to the function named fun (slots 0 to 31,
// each from its head): removed, or only found. The seconds it had left,
// or -1 when there is none.
int remove_call_out(object_t *ob, const char *fun);
int find_call_out(object_t *ob, const char *fun);
// The same for a handle. Only a call of owner (its object, or the owner of
// its function pointer) answers: a handle is a guessable serial number, and
// no object may probe or cancel the call-outs of another.
int remove_call_out_by_handle(object_t *owner, int handle);
int find_call_out_by_handle(object_t *owner, int handle);

// Removes every call of ob, and every call whose object or function owner is
// destructed or missing (ob may be null for that alone).
void remove_all_call_out(object_t *ob);
// Clean-up for reclaim_objects: the calls of destructed objects go, and the
// remaining calls let go of command givers that were destructed.
void reclaim_call_outs();

// call_out_info: ({ object, function name or "<function>", seconds left })
// for every call whose object is alive, in slot and list order; one reference.
array_t *get_all_call_outs();

// Status lines (verbose 1: the table, 0: one line, -1: none); returns the
// bytes taken by the allocated records.
int print_call_out_usage(outbuffer_t *out, int verbose);
