// The command-giver stack: the saved values of this_player around every
// driver event.
#include "driver/command_giver.h"

#include "base/errors.h"
#include "values/object.h"

// Keeps the current command giver and its saved predecessors. Saving moves the old reference into
// the stack and restoring moves it back, so its count stays unchanged; slot 0 stays unused.
object_t *command_giver;
object_t *current_interactive;
object_t *command_giver_stack[CG_STACK_SIZE + 1];
int cgsp;

void save_command_giver(object_t *ob) {
    if (cgsp >= CG_STACK_SIZE) fatal("command_giver stack overflow");
    command_giver_stack[++cgsp] = command_giver; // keeps command_giver's reference
    command_giver = ob;
    if (ob) ob->ref++;
}

void restore_command_giver() {
    if (cgsp <= 0) fatal("command_giver stack underflow");
    if (command_giver) free_object(command_giver, "restore_command_giver");
    command_giver = command_giver_stack[cgsp];
    command_giver_stack[cgsp--] = nullptr;
}

void set_command_giver(object_t *ob) {
    // Counting ob first matters when it already is the command giver: freeing first could destroy
    // it.
    if (ob) ob->ref++;
    if (command_giver) free_object(command_giver, "set_command_giver");
    command_giver = ob;
}
