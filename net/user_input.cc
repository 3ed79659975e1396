// Reading a user's socket: one recv per readable event, then what arrived is
// handled by the port's kind (telnet into the input buffer; ascii lines,
// binary reads and MUD frames straight to the process_input apply).
#include "net/user_input.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>

#include "base/config.h"
#include "base/debug_log.h"
#include "values/object.h"
#include "driver/save_format.h"
#include "values/buffer.h"
#include "values/stralloc.h"
#include "values/value_stack.h"
#include "net/connection.h"
#include "net/input_buffer.h"
#include "net/user_table.h"
#include "net/telnet.h"
#include "net/user_apply.h"

namespace {

constexpr int MIN_ROOM = 128;
// The longest MUD frame: its length word, the text and a terminating zero.
constexpr int MAX_MUD_MESSAGE = INPUT_BUFFER_SIZE - 4 - 1;

char scratch[INPUT_BUFFER_SIZE];

// Room for the next telnet read: compacts the buffer when little is left,
// and gives it up (the line in it is too long) when compacting is no help.
int telnet_room(interactive_t *ip) {
    int room = INPUT_BUFFER_SIZE - ip->text_end;
    if (room < MIN_ROOM && ip->text_start > 0) {
        memmove(ip->text, ip->text + ip->text_start,
                static_cast<size_t>(ip->text_end - ip->text_start));
        ip->text_end -= ip->text_start;
        ip->text_start = 0;
        room = INPUT_BUFFER_SIZE - ip->text_end;
    }
    if (room < MIN_ROOM) {
        ip->iflags |= I_SKIP_LINE;
        ip->text_start = ip->text_end = 0;
        room = INPUT_BUFFER_SIZE;
    }
    return room;
}

void count_read(interactive_t *ip, size_t n) {
    inet_in_packets++;
    inet_in_volume += n;
    if (ip->external_port >= 0 && ip->external_port < NUM_EXTERNAL_PORTS) {
        port_def_t &p = external_port[ip->external_port];
        p.in_packets++;
        p.in_volume += n;
    }
}

// ==== Ascii lines ====

// Cuts every complete line out of the buffer and hands it on; false when
// the record went away in an apply.
bool ascii_lines(interactive_t *ip) {
    for (;;) {
        char *start = ip->text + ip->text_start;
        char *lf = static_cast<char *>(
            memchr(start, '\n', static_cast<size_t>(ip->text_end - ip->text_start)));
        if (!lf) break;
        *lf = '\0';
        if (lf > start && lf[-1] == '\r') lf[-1] = '\0';
        ip->text_start = static_cast<int>(lf - ip->text) + 1;
        copy_and_push_string(start);
        if (!apply_in_user(ip, "process_input", 1, nullptr)) return false;
    }
    if (ip->text_start >= ip->text_end) ip->text_start = ip->text_end = 0;
    return true;
}

// A line longer than the buffer is thrown away up to its LF, as on telnet
// ports; the bytes after the LF are kept. Every byte read is taken, piece
// by piece as room allows, so complete lines are never lost.
void read_ascii(interactive_t *ip, const char *data, int n) {
    while (n > 0) {
        if (ip->iflags & I_SKIP_LINE) {
            const char *lf = static_cast<const char *>(memchr(data, '\n', static_cast<size_t>(n)));
            if (!lf) return;
            ip->iflags &= ~I_SKIP_LINE;
            n -= static_cast<int>(lf + 1 - data);
            data = lf + 1;
            continue;
        }
        if (ip->text_start > 0) {
            memmove(ip->text, ip->text + ip->text_start,
                    static_cast<size_t>(ip->text_end - ip->text_start));
            ip->text_end -= ip->text_start;
            ip->text_start = 0;
        }
        int room = INPUT_BUFFER_SIZE - ip->text_end;
        if (room == 0) { // full, and no LF in it
            ip->iflags |= I_SKIP_LINE;
            ip->text_start = ip->text_end = 0;
            continue;
        }
        int take = n < room ? n : room;
        memcpy(ip->text + ip->text_end, data, static_cast<size_t>(take));
        ip->text_end += take;
        data += take;
        n -= take;
        if (!ascii_lines(ip)) return;
    }
}

// ==== MUD frames ====

// How much of the current frame is still to come.
int mud_wanted(const interactive_t *ip) {
    if (ip->text_end < 4) return 4 - ip->text_end;
    int32_t len;
    memcpy(&len, ip->text, 4);
    return len + 4 - ip->text_end;
}

void read_mud(interactive_t *ip, int n, int asked) {
    ip->text_end += n;
    if (n < asked) return;
    int32_t len;
    if (ip->text_end == 4) {
        uint32_t net;
        memcpy(&net, ip->text, 4);
        len = static_cast<int32_t>(ntohl(net));
        if (len <= 0 || len > MAX_MUD_MESSAGE) {
            remove_interactive(ip->ob, 0);
            return;
        }
        memcpy(ip->text, &len, 4);
        return;
    }
    memcpy(&len, ip->text, 4);
    if (ip->text_end < len + 4) return;
    ip->text[ip->text_end] = '\0';
    ip->text_end = 0;
    svalue_t value;
    if (restore_svalue(ip->text + 4, &value)) value = const0u;
    push_refed_value(value);
    apply_in_user(ip, "process_input", 1, nullptr);
}

} // namespace

void get_user_data(interactive_t *ip) {
    int asked;
    char *into = scratch;
    switch (ip->connection_type) {
    case PORT_TELNET:
        asked = telnet_room(ip);
        break;
    case PORT_MUD:
        asked = mud_wanted(ip);
        into = ip->text + ip->text_end;
        break;
    default: // binary, ascii, and a port without a kind
        asked = INPUT_BUFFER_SIZE;
        break;
    }
    ssize_t got = recv(ip->fd, into, static_cast<size_t>(asked), 0);
    if (got < 0 && (errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR)) return;
    if (got <= 0) {
        if (got < 0) {
            debug_message("get_user_data: read on fd %d\n", ip->fd);
            debug_perror("get_user_data: read", nullptr);
        } else if (ip->iflags & I_CLOSING) {
            debug_message("get_user_data: tried to read from closing fd.\n");
        }
        ip->iflags |= I_NET_DEAD;
        remove_interactive(ip->ob, 0);
        return;
    }
    int n = static_cast<int>(got);
    count_read(ip, static_cast<size_t>(n));
    switch (ip->connection_type) {
    case PORT_TELNET:
        if (!copy_chars(ip, scratch, n)) return;
        if (cmd_in_buf(ip)) ip->iflags |= I_CMD_IN_BUF;
        break;
    case PORT_ASCII:
        read_ascii(ip, scratch, n);
        break;
    case PORT_BINARY: {
        buffer_t *b = allocate_buffer(n);
        memcpy(b->item, scratch, static_cast<size_t>(n));
        push_refed_buffer(b);
        apply_in_user(ip, "process_input", 1, nullptr);
        break;
    }
    case PORT_MUD:
        read_mud(ip, n, asked);
        break;
    default: // a port opened without a kind: its bytes are dropped
        break;
    }
}
