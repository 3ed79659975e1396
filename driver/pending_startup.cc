// stand-in until the subsystems that start-up calls are built
// Every definition is weak, so that the real one replaces it when it arrives.
#include "driver/errors.h"
#include "driver/pending_startup.h"
#include "driver/xalloc.h"
#include "interpreter/array.h"
#include "interpreter/buffer.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "interpreter/stralloc.h"
#include "interpreter/svalue.h"
#include "interpreter/value_stack.h"

#define WEAK __attribute__((weak))

// Interpreter registers and limits.
WEAK int32_t eval_cost;
WEAK int32_t max_cost;
WEAK int max_array_size;
WEAK int max_buffer_size;

// Error contexts: only the chain of open contexts is kept.
WEAK error_context_t *current_error_context;
WEAK int save_context(error_context_t *econ) {
    econ->save_context = current_error_context;
    current_error_context = econ;
    return 1;
}
WEAK void pop_context(error_context_t *econ) {
    current_error_context = econ->save_context;
}
WEAK void restore_context(error_context_t *) {}
WEAK void reset_machine(int) {}

// Tables built at start-up.
WEAK void init_identifiers() {}
WEAK void init_locals() {}
WEAK void set_inc_list(char *) {}
WEAK void add_predefines() {}
WEAK void init_binaries(int, char **) {}
WEAK void init_vyn_to_c() {}
WEAK void init_addr_server(char *, int) {}

WEAK void startshutdownOrvex() {
    fatal("startshutdownOrvex: not built");
}
