// What the value layer calls in the layers above it: the release of blocks
// whose owners live there, and calls of function pointers (an array filled
// or folded by a function). Those layers implement it; nothing else in
// values/ reaches up.
#pragma once

#include "values/svalue.h"

// A destructed object record that nothing references any more: releases its
// program, names and swap slot, then the record (driver/object_release.cc).
void dealloc_object(object_t *ob, const char *tag);

// A function pointer of the local or functional kind lets go of its
// program's functions; the program goes once nothing holds it
// (compiler/program.cc).
void unpin_program(program_t *prog);

// A T_REF value lets go of its reference record, which ends once no value
// points at it and its lvalue is gone (interpreter/references.cc).
void release_ref(ref_t *ref);

// Calls f with the num_arg values on top of the value stack; returns the
// result slot (interpreter/funptr_call.cc).
svalue_t *call_function_pointer(funptr_t *f, int num_arg);
