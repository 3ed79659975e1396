// stand-in until script sockets are built
#include "interpreter/pending.h"

#define WEAK __attribute__((weak))

// No script socket exists yet.
WEAK void close_vyn_sockets() {}
