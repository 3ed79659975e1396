// Program replacement: an object asks for one of the programs it inherits to
// become its program; the switch happens at the start of the next main-loop
// pass, when none of the old program's code is running any more.
// replace_program_pending, which the interpreter asks, is in
// interpreter/upcalls.h.
#pragma once

#include <cstdint>

#include "compiler/program.h"
#include "interpreter/upcalls.h"
#include "values/object.h"

// One pending request.
struct replace_ob_s {
    object_t *ob;         // holds a reference
    program_t *new_prog;  // holds a reference
    uint32_t var_offset;  // where new_prog's variables start among ob's
    replace_ob_s *next;
};
typedef replace_ob_s replace_ob_t;

// The pending requests, newest first; empty between main-loop passes.
extern replace_ob_t *obj_list_replace;

// The program named name (with ".c", no leading "/") among the inherits of
// prog, depth first in inherit order, with the index of its first variable
// among prog's in *offset; null when prog inherits no such program.
program_t *search_inherited(const char *name, program_t *prog, uint32_t *offset);

// Records that ob's program is to become new_prog, whose variables start
// at var_offset; a later request of the same object replaces an earlier one.
void request_replace_program(object_t *ob, program_t *new_prog, uint32_t var_offset);

// The pending request of the current object, or null.
replace_ob_t *retrieve_replace_program_entry();

// Carries out the pending replacements (start of every main-loop pass).
void replace_programs();
