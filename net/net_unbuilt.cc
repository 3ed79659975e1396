// Stand-ins until the address-server client and script sockets are built.
// No socket ever exists and no host name is ever cached, so nothing can
// reach the calls that need one. Every definition is weak: the real one
// replaces it.
#include "base/debug_log.h"
#include "base/errors.h"
#include "driver/upcalls.h"
#include "net/connection.h"

#define WEAK __attribute__((weak))

// ---- Address-server client ----
WEAK void init_addr_server(char *hostname, int port) {
    debug_message("No address-server client: %s %d is not contacted.\n", hostname, port);
}
// No name is ever cached: a peer's name is its dotted number.
WEAK const char *query_ip_name(object_t *ob) {
    return query_ip_number(ob);
}

// ---- Script sockets ----
WEAK void close_referencing_sockets(object_t *) {
    fatal("close_referencing_sockets: script sockets are not built");
}
WEAK void close_vyn_sockets() {}
