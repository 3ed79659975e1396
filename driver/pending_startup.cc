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

WEAK int max_array_size;
WEAK int max_buffer_size;

// Tables built at start-up.
WEAK void init_identifiers() {}
WEAK void init_locals() {}
WEAK void set_inc_list(char *) {}
WEAK void add_predefines() {}
WEAK void init_binaries(int, char **) {}
WEAK void init_vyn_to_c() {}
WEAK void init_addr_server(char *, int) {}
