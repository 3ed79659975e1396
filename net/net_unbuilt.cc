// Stand-ins until script sockets are built. No script socket ever exists,
// so nothing can reach the calls that need one. Every definition is weak:
// the real one replaces it.
#include "base/errors.h"
#include "driver/upcalls.h"

#define WEAK __attribute__((weak))

// ---- Script sockets ----
WEAK void close_referencing_sockets(object_t *) {
    fatal("close_referencing_sockets: script sockets are not built");
}
WEAK void close_vyn_sockets() {}
