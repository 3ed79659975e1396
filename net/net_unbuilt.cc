// Stand-ins until the network is built: ports, connections, the
// address-server client and script sockets. No port is opened and no
// connection or socket ever exists, so nothing can reach the calls that
// need one. Every definition is weak: the real one replaces it.
#include <sys/select.h>

#include "base/debug_log.h"
#include "base/errors.h"
#include "driver/upcalls.h"

#define WEAK __attribute__((weak))

// ---- Ports and connections ----
WEAK fd_set readmask, writemask;
WEAK int max_users;
WEAK void init_user_conn() {} // the main loop logs that no port is opened
WEAK void make_selectmasks() {
    FD_ZERO(&readmask);
    FD_ZERO(&writemask);
}
WEAK void process_io() {}
WEAK int process_user_command() {
    return 0;
}
WEAK void remove_interactive(object_t *, int) {
    fatal("remove_interactive: connections are not built");
}
WEAK int new_set_snoop(object_t *, object_t *) {
    fatal("new_set_snoop: snooping is not built");
}
WEAK fail_message_slot_t connection_fail_message(object_t *) {
    return {nullptr, nullptr}; // no object has a connection
}
WEAK int interactive_bytes() {
    return 0;
}
WEAK void flush_all_users() {}
WEAK void ipc_remove() {}

// ---- Address-server client ----
WEAK void init_addr_server(char *hostname, int port) {
    debug_message("No address-server client: %s %d is not contacted.\n", hostname, port);
}

// ---- Script sockets ----
WEAK void close_referencing_sockets(object_t *) {
    fatal("close_referencing_sockets: script sockets are not built");
}
WEAK void close_vyn_sockets() {}
