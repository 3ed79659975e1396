// The network's part of each main-loop pass. Interest follows the state of
// each record: a user with a command waiting is not read (its next line can
// wait in the kernel), and is waited on for writing only while output is
// queued.
#include "driver/upcalls.h"

#include "base/config.h"
#include "values/object.h"
#include "net/addr_server.h"
#include "net/connection.h"
#include "net/user_table.h"
#include "net/output.h"
#include "net/poller.h"
#include "net/ports.h"
#include "net/user_input.h"

namespace {

unsigned user_interest(const interactive_t *ip) {
    if (ip->iflags & (I_CLOSING | I_CMD_IN_BUF)) return 0;
    return POLL_READ | (ip->message_length ? POLL_WRITE : 0u);
}

} // namespace

void make_selectmasks() {
    poller_t &poller = driver_poller();
    for (const port_def_t &p : external_port)
        if (p.port && p.fd >= 0) poller.watch(p.fd, POLL_READ);
    for (int i = 0; i < max_users; i++)
        if (interactive_t *ip = all_users[i]) poller.watch(ip->fd, user_interest(ip));
    addr_server_selectmasks(poller);
}

int wait_for_network(int64_t timeout_ms) {
    return driver_poller().wait(timeout_ms);
}

void process_io() {
    poller_t &poller = driver_poller();
    for (int i = 0; i < NUM_EXTERNAL_PORTS; i++) {
        const port_def_t &p = external_port[i];
        if (p.port && p.fd >= 0 && (poller.ready(p.fd) & POLL_READ)) new_user_handler(i);
    }
    for (int i = 0; i < max_users; i++) {
        interactive_t *ip = all_users[i];
        if (!ip || (ip->iflags & (I_CLOSING | I_CMD_IN_BUF))) continue;
        if (ip->iflags & I_NET_DEAD) {
            remove_interactive(ip->ob, 0);
            continue;
        }
        // The readiness of the last wait, read before the record can change.
        unsigned ready = poller.ready(ip->fd);
        if (ready & POLL_READ) get_user_data(ip);
        if (all_users[i] == ip && (ready & POLL_WRITE)) flush_message(ip);
    }
    addr_server_io(poller);
}
