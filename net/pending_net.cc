// stand-in until ports, connections and script sockets are built
#include "interpreter/pending.h"

#define WEAK __attribute__((weak))

// No ports, sockets or connections exist yet.
WEAK void ipc_remove() {}
WEAK void close_vyn_sockets() {}
WEAK void flush_all_users() {}
