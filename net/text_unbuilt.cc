// Stand-ins until output buffers and connections are built. No object is
// interactive, so text for an object goes to the driver's standard error
// stream after "]", as text for an object without a receiver does, and the
// command giver has no per-connection trace settings. Weak: the real
// definitions replace them.
#include <cstdio>

#include "interpreter/upcalls.h"

#define WEAK __attribute__((weak))

WEAK void add_message(object_t *, const char *data, int len) {
    fprintf(stderr, "]%.*s", len, data);
}
WEAK int command_giver_trace_level() {
    return 0;
}
WEAK const char *command_giver_trace_prefix() {
    return nullptr;
}
