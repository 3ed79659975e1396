// The command giver (this_player) with its stack of saved values, and the
// delivery of text to objects through their catch_tell apply.
#pragma once

#include "interpreter/upcalls.h"
#include "values/svalue.h"

// The user whose input is being run (this_interactive), or null.
extern object_t *current_interactive;

// Saved command givers: index 1 upwards, cgsp the most recent (0 when none
// is saved). Every driver event saves the command giver and restores it;
// error unwinding restores it to an error context's position. The stack has
// room for four saves per call frame, more than nested events can make
// before the call depth runs out, so that no script reaches its limit.
constexpr int CG_STACK_SIZE = 200;
extern object_t *command_giver_stack[CG_STACK_SIZE + 1];
// cgsp, command_giver, restore_command_giver and print_svalue are declared
// in interpreter/upcalls.h, which the interpreter calls them through.

// Pushes the current command giver and makes ob (which may be null) the
// command giver, with a reference of its own.
void save_command_giver(object_t *ob);
// Replaces the command giver without touching the stack.
void set_command_giver(object_t *ob);

// Texts are limited to LARGEST_PRINTABLE_STRING characters.
// Delivers str to ob (catch_tell); a missing or destructed ob sends the len
// bytes to the driver's standard error stream after "]".
void tell_object(object_t *ob, const char *str, int len);
// Calls catch_tell in ob with a copy of str; a missing function is no error.
void tell_npc(object_t *ob, const char *str);
// Every object with O_ENABLE_COMMANDS that has an environment and is not the
// command giver gets str through tell_object.
void shout_string(const char *str);
// Back end of write: the value's text to the command giver (or to the
// current object when it is a shadow and there is no command giver).
void do_write(svalue_t *arg);
