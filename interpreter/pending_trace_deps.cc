// stand-in until frames, the interpreter loop, objects and the swapper are built
#include "interpreter/pending_trace_deps.h"

#include "compiler/program.h"
#include "driver/object.h"
#include "interpreter/frame.h"

#define WEAK __attribute__((weak))

// Registers of the interpreter and the object layer.
WEAK const unsigned char *pc;
WEAK svalue_t *fp;
WEAK program_t *current_prog;
WEAK object_t *current_object;
WEAK object_t *previous_ob;
WEAK int st_num_arg;
WEAK int max_eval_error;
WEAK object_t *command_giver;
WEAK object_t *master_ob;

constexpr program_t make_fake_prog() {
    program_t p{};
    p.name = const_cast<char *>("<function>");
    p.line_swap_index = -1;
    return p;
}
WEAK constinit program_t fake_prog = make_fake_prog();

WEAK void get_trace_details(program_t *prog, int index, const char **name, int *num_arg,
                            int *num_local) {
    function_t *f = &prog->function_table[index];
    *name = f->name;
    *num_arg = f->num_arg;
    *num_local = f->num_local;
}

// Nothing records instructions yet.
WEAK void last_instructions() {}

// Nothing is swapped out yet: a block is in memory or there is none.
WEAK void load_line_numbers(program_t *) {}
