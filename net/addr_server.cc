// The address-server client. Requests are binary (a length word, a kind and
// a zero-ended text, in the driver's byte order), replies are text lines
// "<request text> <answer>". The server is outside input: a reply line is
// taken only whole and at most 199 bytes long, and nothing it sends reaches
// a script unchecked. The connect never stalls the main loop: at start-up it
// completes before the world loads (so preloaded objects can resolve), in
// the reset scan's retry it completes in a later pass.
#include "net/addr_server.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "base/config.h"
#include "base/debug_log.h"
#include "base/errors.h"
#include "driver/interactive.h"
#include "driver/startup.h"
#include "driver/upcalls.h"
#include "interpreter/apply.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "interpreter/funptr_call.h"
#include "interpreter/upcalls.h"
#include "values/funptr.h"
#include "values/object.h"
#include "values/stralloc.h"
#include "values/value_stack.h"
#include "net/connection.h"
#include "net/poller.h"

int addr_server_fd = -1;

namespace {

struct ipentry_t {
    uint32_t addr; // network byte order; 0: empty
    char *name;    // shared
};
ipentry_t iptable[IPSIZE];
int ipcur;

struct ipnumberentry_t {
    char *name; // the request text, shared; null: a free row
    svalue_t call_back;
    object_t *ob_to_call; // referenced
};
ipnumberentry_t ipnumbertable[IPSIZE];

char reply_buf[ADDR_REPLY_BUFFER];
int reply_fill;

// A connect under way (from the retry), finished by the main loop.
int connecting_fd = -1;
// The host text and port of the connection, for its log lines.
std::string server_host;
int server_port;

// ==== Connecting ====

// The address of the server. A dotted number is taken as it is; a name is
// looked up once, by the first attempt (at start-up), and the answer stands
// for the life of the process, so no later retry can block on a look-up.
bool server_address(const char *hostname, in_addr *out) {
    static std::string looked_up;
    static bool looked, found;
    static in_addr found_addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo *res = nullptr;
    bool numeric = isdigit(static_cast<unsigned char>(hostname[0])) &&
                   getaddrinfo(hostname, nullptr, &hints, &res) == 0;
    if (!numeric && (!looked || looked_up != hostname)) {
        looked = true;
        looked_up = hostname;
        hints.ai_flags = 0;
        found = getaddrinfo(hostname, nullptr, &hints, &res) == 0;
    } else if (!numeric) {
        if (found) *out = found_addr;
        return found;
    }
    if (!res) return false;
    *out = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    if (!numeric) found_addr = *out;
    return true;
}

bool set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags != -1 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != -1;
}

void connect_failed(int fd, int err) {
    if (err == ECONNREFUSED) {
        debug_message("Connection to address server (%s %d) refused.\n", server_host.c_str(),
                      server_port);
    } else {
        errno = err;
        debug_perror("init_addr_server: connect", nullptr);
    }
    driver_poller().forget(fd);
    close(fd);
}

void connected(int fd) {
    if (!driver_poller().watch(fd, POLL_READ)) {
        debug_perror("init_addr_server: watch", nullptr);
        close(fd);
        return;
    }
    addr_server_fd = fd;
    reply_fill = 0;
    debug_message("Connected to address server on %s port %d\n", server_host.c_str(),
                  server_port);
}

// The outcome of a connect that was under way: its socket error.
void finish_connect(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == -1) err = errno;
    if (err)
        connect_failed(fd, err);
    else
        connected(fd);
}

// wait: the connect completes before the return (start-up); otherwise the
// main loop finishes it.
void start_connect(const char *hostname, int port, bool wait) {
    if (!hostname || addr_server_fd >= 0 || connecting_fd >= 0) return;
    server_host = hostname;
    server_port = port;
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<uint16_t>(port));
    if (!server_address(hostname, &sin.sin_addr)) {
        debug_perror("init_addr_server: gethostbyname", nullptr);
        return;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1) {
        debug_perror("init_addr_server: socket", nullptr);
        return;
    }
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == -1) {
        debug_perror("init_addr_server: setsockopt", nullptr);
        close(fd);
        return;
    }
    // Without non-blocking mode the connect and later sends may wait; the
    // connection is still used.
    if (!set_nonblocking(fd)) debug_perror("init_addr_server: set_socket_nonblocking 1", nullptr);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) == 0) {
        connected(fd);
        return;
    }
    if (errno != EINPROGRESS) {
        connect_failed(fd, errno);
        return;
    }
    if (!wait) {
        if (!driver_poller().watch(fd, POLL_WRITE)) {
            debug_perror("init_addr_server: watch", nullptr);
            close(fd);
            return;
        }
        connecting_fd = fd;
        return;
    }
    pollfd p{fd, POLLOUT, 0};
    while (poll(&p, 1, -1) == -1 && errno == EINTR) {
    }
    finish_connect(fd);
}

// ==== Requests ====

void close_addr_server() {
    driver_poller().forget(addr_server_fd);
    close(addr_server_fd);
    addr_server_fd = -1;
    reply_fill = 0;
}

// One request in one send; false when it did not go out whole.
bool send_request(const char *text, int kind) {
    char buf[12 + ADDR_SERVER_MAX_TEXT + 1];
    int32_t text_len = static_cast<int32_t>(strlen(text));
    int32_t words[3] = {DATALEN, text_len + 5, kind};
    memcpy(buf, words, sizeof words);
    memcpy(buf + 12, text, static_cast<size_t>(text_len) + 1);
    ssize_t want = text_len + 13;
    ssize_t n = send(addr_server_fd, buf, static_cast<size_t>(want), MSG_NOSIGNAL);
    if (n == want) return true;
    if (n >= 0) {
        // Part of a request went out: the server cannot find where the next
        // one starts, so the connection is of no further use.
        debug_message("Address server connection closed: a request was cut short.\n");
        close_addr_server();
    } else if (errno == EBADF) {
        debug_message("Address server has closed connection.\n");
        driver_poller().forget(addr_server_fd);
        addr_server_fd = -1;
        reply_fill = 0;
    } else {
        debug_perror("query_addr_name: write", nullptr);
    }
    return false;
}

// A text a request may carry. A reply repeats the text up to its first
// blank and ends at a line end, so a text with a blank could never be
// answered, and one with a line end or another control character would let
// a script write reply lines of its own (answers to other requests, names
// in the cache).
bool sendable(const char *text) {
    size_t len = 0;
    for (const char *p = text; *p; p++, len++)
        if (static_cast<unsigned char>(*p) <= ' ' || *p == 0x7f) return false;
    return len <= ADDR_SERVER_MAX_TEXT;
}

// Calls a resolve callback with the num_arg values that push_args pushes:
// a function name in ob, or a function pointer.
template <class F> void call_back(const svalue_t &cb, object_t *ob, int num_arg, F &&push_args) {
    push_args();
    if (cb.type == T_FUNCTION)
        call_function_pointer(cb.u.fp, num_arg);
    else
        apply(cb.u.string, ob, num_arg, ORIGIN_INTERNAL);
}

void push_answer(const char *text) {
    if (strcmp(text, "0") == 0)
        push_undefined();
    else
        share_and_push_string(text);
}

void free_row(ipnumberentry_t &row) {
    free_string(row.name);
    row.name = nullptr;
    free_svalue(&row.call_back, "free_row");
    row.call_back = const0u;
    free_object(row.ob_to_call, "free_row");
    row.ob_to_call = nullptr;
}

// ==== Replies ====

bool is_dotted_number(const char *text, in_addr *addr) {
    return isdigit(static_cast<unsigned char>(text[0])) && inet_aton(text, addr);
}

// One reply line (without its LF). A line without a blank, or with a zero
// byte in it, is not a reply and is ignored.
void handle_reply_line(char *line, size_t len) {
    if (memchr(line, '\0', len)) return;
    line[len] = '\0';
    char *blank = strchr(line, ' ');
    if (!blank) return;
    *blank = '\0';
    const char *request = line;
    // An empty answer tells no more than "0" does.
    const char *answer = blank[1] ? blank + 1 : "0";
    got_addr_number(answer, request);
    in_addr addr;
    if (is_dotted_number(request, &addr) && strcmp(answer, "0") != 0)
        add_ip_entry(addr.s_addr, answer);
}

void close_on_read(const char *why) {
    if (why) {
        debug_message("hname_handler: read on fd %d\n", addr_server_fd);
        debug_perror("hname_handler: read", nullptr);
    } else {
        debug_message("hname_handler: closing address server connection.\n");
    }
    close_addr_server();
}

} // namespace

// ==== Connecting: the entry points ====

void init_addr_server(char *hostname, int addr_server_port) {
    start_connect(hostname, addr_server_port, true);
}

void retry_addr_server() {
    const char *host = CONFIG_STR(CFG_ADDRESS_SERVER_IP);
    if (no_ip_demon || !host || !*host) return;
    start_connect(host, CONFIG_INT(CFG_ADDRESS_SERVER_PORT), false);
}

// ==== Requests ====

void query_addr_name(object_t *ob) {
    if (addr_server_fd < 0) return;
    const char *number = query_ip_number(ob);
    if (number) send_request(number, NAMEBYIP);
}

int query_addr_number(const char *name, svalue_t *cb) {
    // Refused before anything is sent or kept.
    if (cb->type == T_STRING && cb->u.string[0] == '#') error("Illegal function name.\n");
    if (addr_server_fd >= 0 && sendable(name) &&
        send_request(name, isdigit(static_cast<unsigned char>(name[0])) ? NAMEBYIP : IPBYNAME)) {
        for (int i = 0; i < IPSIZE; i++) {
            ipnumberentry_t &row = ipnumbertable[i];
            if (row.name) continue;
            row.name = make_shared_string(name);
            assign_svalue_no_free(&row.call_back, cb);
            row.ob_to_call = current_object;
            current_object->ref++;
            return i + 1;
        }
    }
    // No answer will come: the callback learns so now.
    call_back(*cb, current_object, 2, [&] {
        copy_and_push_string(name);
        push_undefined();
    });
    return 0;
}

// ==== Replies ====

void hname_handler() {
    if (addr_server_fd < 0) return;
    ssize_t n = recv(addr_server_fd, reply_buf + reply_fill,
                     static_cast<size_t>(ADDR_REPLY_BUFFER - 1 - reply_fill), 0);
    if (n < 0) {
        if (errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR) return;
        close_on_read("read");
        return;
    }
    if (n == 0) {
        close_on_read(nullptr);
        return;
    }
    reply_fill += static_cast<int>(n);
    // Each line is taken out of the buffer before its callbacks run, so
    // whatever they do finds the buffer consistent.
    for (;;) {
        char *lf = static_cast<char *>(memchr(reply_buf, '\n', static_cast<size_t>(reply_fill)));
        if (!lf) break;
        char line[ADDR_REPLY_BUFFER];
        size_t len = static_cast<size_t>(lf - reply_buf);
        memcpy(line, reply_buf, len);
        int rest = reply_fill - static_cast<int>(len) - 1;
        memmove(reply_buf, lf + 1, static_cast<size_t>(rest));
        reply_fill = rest;
        handle_reply_line(line, len);
    }
    // A full buffer without a line end can never complete a line.
    if (addr_server_fd >= 0 && reply_fill >= ADDR_REPLY_BUFFER - 1) close_on_read(nullptr);
}

void got_addr_number(const char *number, const char *name) {
    for (ipnumberentry_t &row : ipnumbertable)
        if (row.name && (row.ob_to_call->flags & O_DESTRUCTED)) free_row(row);
    bool by_number = isdigit(static_cast<unsigned char>(name[0]));
    for (int i = 0; i < IPSIZE; i++) {
        ipnumberentry_t &row = ipnumbertable[i];
        if (!row.name || strcmp(row.name, name) != 0) continue;
        // The row is free before the callback runs: a resolve made there
        // may take it.
        svalue_t cb = row.call_back;
        object_t *ob = row.ob_to_call;
        free_string(row.name);
        row = ipnumberentry_t{nullptr, const0u, nullptr};
        // Each callback has a budget of its own: one answer never dies for
        // the work of the others that arrived with it.
        eval_cost = max_cost;
        run_in_own_context([&] {
            call_back(cb, ob, 3, [&] {
                push_answer(by_number ? number : name);
                push_answer(by_number ? name : number);
                push_number(i + 1);
            });
        });
        free_svalue(&cb, "got_addr_number");
        free_object(ob, "got_addr_number");
    }
}

void add_ip_entry(uint32_t addr, const char *name) {
    if (!addr || cached_host_name(addr)) return;
    ipentry_t &e = iptable[ipcur];
    if (e.name) free_string(e.name);
    e.addr = addr;
    e.name = make_shared_string(name);
    ipcur = (ipcur + 1) % IPSIZE;
}

const char *cached_host_name(uint32_t addr) {
    for (const ipentry_t &e : iptable)
        if (e.addr == addr && e.name) return e.name;
    return nullptr;
}

const char *query_ip_name(object_t *ob) {
    if (!ob) ob = command_giver;
    if (!ob || !ob->interactive()) return nullptr;
    const char *name = cached_host_name(ob->interactive()->addr.sin_addr.s_addr);
    return name ? name : query_ip_number(ob);
}

// ==== The main loop's part ====

void addr_server_selectmasks(poller_t &poller) {
    if (addr_server_fd >= 0) poller.watch(addr_server_fd, POLL_READ);
    if (connecting_fd >= 0) poller.watch(connecting_fd, POLL_WRITE);
}

void addr_server_io(poller_t &poller) {
    if (connecting_fd >= 0 && (poller.ready(connecting_fd) & POLL_WRITE)) {
        int fd = connecting_fd;
        connecting_fd = -1;
        poller.watch(fd, 0);
        finish_connect(fd);
    }
    if (addr_server_fd >= 0 && (poller.ready(addr_server_fd) & POLL_READ)) hname_handler();
}
