// stand-in until text delivery, the command-giver stack and connections are built
#include <cstdio>

#include "driver/errors.h"
#include "driver/object.h"
#include "interpreter/pending.h"

#define WEAK __attribute__((weak))

// The saved command givers (index 0 unused, so that an empty stack is 0).
namespace {
constexpr int CG_STACK_SIZE = 200;
object_t *cg_stack[CG_STACK_SIZE + 1];
} // namespace

WEAK int cgsp;

WEAK void save_command_giver(object_t *ob) {
    if (cgsp >= CG_STACK_SIZE) fatal("command_giver stack overflow");
    cg_stack[++cgsp] = command_giver;
    command_giver = ob;
    if (ob) ob->ref++;
}

WEAK void restore_command_giver() {
    if (cgsp <= 0) fatal("command_giver stack underflow");
    if (command_giver) free_object(command_giver, "restore_command_giver");
    command_giver = cg_stack[cgsp--];
}

WEAK void set_command_giver(object_t *ob) {
    if (command_giver) free_object(command_giver, "set_command_giver");
    command_giver = ob;
    if (ob) ob->ref++;
}

// Without connections every text goes to the standard error stream.
WEAK void add_message(object_t *, const char *data, int len) {
    fprintf(stderr, "]%.*s", len, data);
}
WEAK void tell_object(object_t *ob, const char *str, int len) {
    add_message(ob, str, len);
}
WEAK void shout_string(const char *) {}
WEAK void print_svalue(svalue_t *) {}
WEAK int command_giver_trace_level() {
    return 0;
}
WEAK const char *command_giver_trace_prefix() {
    return nullptr;
}
