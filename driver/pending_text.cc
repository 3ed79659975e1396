// stand-in until output buffers and connections are built
#include <cstdio>

#include "base/errors.h"
#include "values/object.h"
#include "interpreter/pending.h"

#define WEAK __attribute__((weak))

// Without connections every text goes to the standard error stream.
WEAK void add_message(object_t *, const char *data, int len) {
    fprintf(stderr, "]%.*s", len, data);
}
WEAK int command_giver_trace_level() {
    return 0;
}
WEAK const char *command_giver_trace_prefix() {
    return nullptr;
}
