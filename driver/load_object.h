// Loading objects from their source files (inherited files first, virtual
// objects through the master), cloning, finding, reloading, and the calls
// that initialise a new object.
#pragma once

#include <cstdint>

#include "interpreter/upcalls.h"
#include "values/object.h"

// Nesting depth of the object loads in progress (an inherit loads its parent
// inside its child's load); cleared by every clone request and by the error
// handler.
extern int num_objects_this_thread;
// Serial number of the next clone name; never reset.
extern uint32_t clone_counter;

// Loads the file lname (+ ".c") as a new object; vyn_obj is the placeholder
// of a program translated to C of that name, or null. Returns the object
// (destructed when its create destructed it), or null when there is no such
// file and no virtual object either. Load failures raise errors.
object_t *int_load_object(const char *lname, vyn_object_t *vyn_obj);
// Asks the master's compile_object for a virtual object: clone 0 for a load,
// else 1 plus the number of create arguments on the value stack (which are
// consumed).
object_t *load_virtual_object(const char *name, int clone);
// A new clone of the blueprint str1, with num_arg create arguments on the
// value stack (consumed); null when it cannot be made.
object_t *clone_object(const char *str1, int num_arg);
// find_object and find_object2: interpreter/upcalls.h.
// Back end of the efun reload_object: fresh variables and create again.
void reload_object(object_t *ob);

// When ob is next reset: at `when` (calendar seconds, held to what the
// record's 32 unsigned bits can keep), or at a time picked between half the
// configured reset period and the whole of it from now.
void set_next_reset(object_t *ob, int64_t when);
void pick_next_reset(object_t *ob);
// Sets the reset time, runs the variable initialisers, then create with the
// num_arg arguments on the stack.
void call_create(object_t *ob, int num_arg);
// A due reset: reset() with no command giver.
void reset_object(object_t *ob);
// Privileges of a new object; always 1.
int init_object(object_t *ob);
void init_privs_for_object(object_t *ob);
