// The listening ports: opened once at start-up (a socket handed over on
// descriptor 6 can stand in for an unconfigured one), each accepted
// connection handed to an object through the master's connect apply.
#include "net/ports.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "driver/backend.h"
#include "driver/command_giver.h"
#include "base/config.h"
#include "base/debug_log.h"
#include "driver/master.h"
#include "values/object.h"
#include "values/value_stack.h"
#include "net/addr_server.h"
#include "net/connection.h"
#include "net/user_table.h"
#include "net/output.h"
#include "net/poller.h"
#include "net/telnet.h"

namespace {

constexpr int EXIT_PORT_SOCKET = 1;
constexpr int EXIT_PORT_SETSOCKOPT = 2;
constexpr int EXIT_PORT_BIND = 3;
constexpr int EXIT_PORT_GETSOCKNAME = 4;
constexpr int EXIT_SIGPIPE_HANDLER = 5;
constexpr int EXIT_PORT_NONBLOCKING = 8;
constexpr int EXIT_PORT_LISTEN = 10;
constexpr int INHERITED_FD = 6;

// Set by probe_inherited_fd6 before anything else opens a descriptor.
bool fd6_pending;

bool set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags != -1 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != -1;
}

[[noreturn]] void port_failure(const char *what, int status) {
    debug_perror(what, nullptr);
    exit(status);
}

// Creates and binds the socket of a configured port.
int open_port_socket(const port_def_t &p) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd == -1) port_failure("init_user_conn: socket", EXIT_PORT_SOCKET);
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == -1)
        port_failure("init_user_conn: setsockopt", EXIT_PORT_SETSOCKOPT);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    const char *ip = CONFIG_STR(CFG_MUD_IP);
    sin.sin_addr.s_addr = ip && *ip ? inet_addr(ip) : htonl(INADDR_ANY);
    sin.sin_port = htons(static_cast<uint16_t>(p.port));
    if (bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) == -1)
        port_failure("init_user_conn: bind", EXIT_PORT_BIND);
    return fd;
}

// The failures of an adopted descriptor are only logged.
void listen_failure(bool adopted, const char *what, int status) {
    if (!adopted) port_failure(what, status);
    debug_perror(what, nullptr);
}

void start_listening(port_def_t &p, bool adopted) {
    sockaddr_in sin{};
    socklen_t len = sizeof sin;
    if (getsockname(p.fd, reinterpret_cast<sockaddr *>(&sin), &len) == -1)
        listen_failure(adopted, "init_user_conn: getsockname", EXIT_PORT_GETSOCKNAME);
    if (!set_nonblocking(p.fd))
        listen_failure(adopted, "init_user_conn: set_socket_nonblocking 1", EXIT_PORT_NONBLOCKING);
    if (listen(p.fd, 128) == -1 || !driver_poller().watch(p.fd, POLL_READ))
        listen_failure(adopted, "init_user_conn: listen", EXIT_PORT_LISTEN);
}

// Moves a new record from the master to the object connect returned.
void hand_over(interactive_t *ip, object_t *master, object_t *ob) {
    master->set_interactive(nullptr);
    master->flags &= ~O_ONCE_INTERACTIVE;
    ob->set_interactive(ip);
    ob->flags |= O_ONCE_INTERACTIVE;
    ip->ob = ob;
    ip->iflags |= I_HAS_PROCESS_INPUT | I_HAS_WRITE_PROMPT;
    if (ob->flags & O_HIDDEN) num_hidden_users++;
    free_object(master, "new_user_handler");
}

// connect may hand the connection only to a live object that has none yet
// and is not the master: anything else would leave two records on one
// object, or a record the master's code reads.
bool fit_for_connection(object_t *ob, object_t *master) {
    return ob && !(ob->flags & O_DESTRUCTED) && !ob->interactive() && ob != master;
}

} // namespace

void probe_inherited_fd6() {
    int one = 1, accepting = 0;
    socklen_t len = sizeof accepting;
    fd6_pending = setsockopt(INHERITED_FD, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
                  getsockopt(INHERITED_FD, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) == 0 &&
                  accepting;
}

void init_user_conn() {
    for (port_def_t &p : external_port) {
        p.in_packets = p.in_volume = p.out_packets = p.out_volume = 0;
        bool adopted = false;
        if (p.port) {
            p.fd = open_port_socket(p);
        } else if (fd6_pending) {
            fd6_pending = false;
            if (!CONFIG_INT(CFG_FD6_KIND) || CONFIG_INT(CFG_FD6_PORT) <= 0) {
                debug_message("Socket passed to fd 6 ignored (support is disabled).\n");
                continue;
            }
            debug_message("Accepting connections on fd 6 (port %d).\n", CONFIG_INT(CFG_FD6_PORT));
            p.kind = CONFIG_INT(CFG_FD6_KIND);
            p.port = CONFIG_INT(CFG_FD6_PORT);
            p.fd = INHERITED_FD;
            adopted = true;
        } else {
            continue;
        }
        start_listening(p, adopted);
    }
    if (fd6_pending) debug_message("No more ports available; fd #6 ignored.\n");
    // Writes to a closed peer are errors of the write, never a signal.
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGPIPE, &sa, nullptr) == -1)
        port_failure("init_user_conn: signal SIGPIPE", EXIT_SIGPIPE_HANDLER);
}

void ipc_remove() {
    for (port_def_t &p : external_port) {
        if (!p.port || p.fd < 0) continue;
        driver_poller().forget(p.fd);
        if (close(p.fd) == -1) debug_perror("ipc_remove: close", nullptr);
        p.fd = -1;
    }
    debug_message("closed external ports\n");
}

void new_user_handler(int which) {
    port_def_t &p = external_port[which];
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int fd = accept(p.fd, reinterpret_cast<sockaddr *>(&addr), &len);
    if (fd == -1) {
        if (errno != EWOULDBLOCK && errno != EAGAIN)
            debug_perror("new_user_handler: accept", nullptr);
        return;
    }
    if (!set_nonblocking(fd)) {
        debug_perror("new_user_handler: set_socket_nonblocking 1", nullptr);
        close(fd);
        return;
    }
    // Every descriptor the readiness wait cannot take is refused at once.
    if (!driver_poller().watch(fd, POLL_READ)) {
        debug_perror("new_user_handler: watch", nullptr);
        close(fd);
        return;
    }
    object_t *master = master_ob;
    if (!master) {
        driver_poller().forget(fd);
        close(fd);
        debug_message("Connection from %s aborted.\n", inet_ntoa(addr.sin_addr));
        return;
    }
    save_command_giver(master);
    interactive_t *ip = new_user_record(master, fd, p.kind);
    ip->local_port = p.port;
    ip->external_port = which;
    ip->addr = addr;
    // Under its own error context: an error must not leave the connection
    // on the master.
    push_number(p.port);
    master_result_t r = safe_apply_master_ob(APPLY_CONNECT, 1);
    object_t *ob = r.called() && r.value->type == T_OBJECT ? r.value->u.ob : nullptr;
    restore_command_giver();
    bool on_master = !(master->flags & O_DESTRUCTED) && master->interactive() == ip;
    if (!on_master || !fit_for_connection(ob, master)) {
        if (on_master) remove_interactive(master, 0);
        debug_message("Connection from %s aborted.\n", inet_ntoa(addr.sin_addr));
        return;
    }
    ob->ref++; // the record's reference, before any apply replaces the result
    hand_over(ip, master, ob);
    save_command_giver(ob);
    query_addr_name(ob);
    if (p.kind == PORT_TELNET) {
        send_telnet(ip, telnet_do_ttype);
        send_telnet(ip, telnet_do_naws);
    }
    logon(ob);
    restore_command_giver();
}
