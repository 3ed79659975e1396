// The command giver (this_player) with its stack of saved values. Text
// delivery, which changes the command giver around its calls, comes with it.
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

#include "driver/text_delivery.h"
