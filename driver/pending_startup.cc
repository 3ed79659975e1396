// stand-in until saved programs, translated programs and the address-server
// client are built. Every definition is weak, so that the real one replaces it.
#include "driver/pending_startup.h"

#define WEAK __attribute__((weak))

WEAK void init_binaries(int, char **) {}
WEAK void init_vyn_to_c() {}
WEAK void init_addr_server(char *, int) {}
