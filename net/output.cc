// Output to users: every byte for a connection passes through its 4096-byte
// ring and leaves by non-blocking sends. Text for no usable connection goes
// to standard error instead.
#include "net/output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>

#include "base/config.h"
#include "base/debug_log.h"
#include "values/object.h"
#include "net/user_table.h"
#include "net/snoop.h"

namespace {

// The record that text for who may be queued in, or null.
interactive_t *deliverable(object_t *who) {
    if (!who || (who->flags & O_DESTRUCTED)) return nullptr;
    interactive_t *ip = who->interactive();
    return is_usable(ip) ? ip : nullptr;
}

inline void put_byte(interactive_t *ip, char c) {
    ip->message_buf[ip->message_producer] = c;
    ip->message_producer = (ip->message_producer + 1) % MESSAGE_BUFFER_SIZE;
    ip->message_length++;
}

enum class queued { all, dropped, failed };

// Queues len bytes, sending whenever the ring is full. With crlf every LF
// goes out as CR LF, the two never split by a full ring. A ring that stays
// full drops the rest; a failed send stops at once.
queued queue_bytes(interactive_t *ip, const char *data, int len, bool crlf) {
    for (int i = 0; i < len; i++) {
        if (ip->message_length == MESSAGE_BUFFER_SIZE) {
            if (!flush_message(ip)) return queued::failed;
            if (ip->message_length == MESSAGE_BUFFER_SIZE) return queued::dropped;
        }
        if (crlf && data[i] == '\n') {
            if (ip->message_length == MESSAGE_BUFFER_SIZE - 1) {
                if (!flush_message(ip)) return queued::failed;
                if (ip->message_length == MESSAGE_BUFFER_SIZE - 1) return queued::dropped;
            }
            put_byte(ip, '\r');
        }
        put_byte(ip, data[i]);
    }
    return queued::all;
}

void count_send(interactive_t *ip, size_t n) {
    inet_packets++;
    inet_out_packets++;
    inet_volume += n;
    inet_out_volume += n;
    if (ip->external_port >= 0 && ip->external_port < NUM_EXTERNAL_PORTS) {
        port_def_t &p = external_port[ip->external_port];
        p.out_packets++;
        p.out_volume += n;
    }
}

} // namespace

void write_to_stderr(const char *data, int len) {
    fputc(']', stderr);
    write_escaped(stderr, data, len > 0 ? static_cast<size_t>(len) : 0);
}

void add_message(object_t *who, const char *data, int len) {
    interactive_t *ip = deliverable(who);
    if (!ip) {
        write_to_stderr(data, len);
        return;
    }
    if (queue_bytes(ip, data, len, ip->connection_type != PORT_BINARY) == queued::failed) return;
    if (ip->snooped_by) receive_snoop(data, len, ip->snooped_by);
    add_message_calls++;
}

void add_vmessage(object_t *who, const char *format, ...) {
    char buf[8192];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    int len = static_cast<int>(strlen(buf));
    interactive_t *ip = deliverable(who);
    if (!ip) {
        write_to_stderr(buf, len);
        return;
    }
    if (queue_bytes(ip, buf, len, true) == queued::failed) return;
    if (ip->message_length && !flush_message(ip)) return;
    if (ip->snooped_by) receive_snoop(buf, len, ip->snooped_by);
    add_message_calls++;
}

int add_binary_message(object_t *who, const char *data, int len) {
    interactive_t *ip = deliverable(who);
    if (!ip) return 0;
    if (queue_bytes(ip, data, len, false) == queued::failed) return 0;
    int result = flush_message(ip);
    add_message_calls++;
    return result;
}

int flush_message(interactive_t *ip) {
    if (!is_usable(ip)) return 0;
    while (ip->message_length > 0) {
        int start = ip->message_consumer;
        int end = ip->message_producer > start ? ip->message_producer : MESSAGE_BUFFER_SIZE;
        ssize_t n = send(ip->fd, ip->message_buf + start, static_cast<size_t>(end - start),
                         ip->out_of_band | MSG_NOSIGNAL);
        if (n > 0) {
            ip->message_consumer = (start + static_cast<int>(n)) % MESSAGE_BUFFER_SIZE;
            ip->message_length -= static_cast<int>(n);
            ip->out_of_band = 0;
            count_send(ip, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR)) return 1;
        if (n < 0) debug_perror("flush_message: write", nullptr);
        ip->iflags |= I_NET_DEAD;
        return 0;
    }
    // An empty ring starts again at its front, so the next text goes out in
    // one send.
    ip->message_producer = ip->message_consumer = 0;
    return 1;
}

void flush_all_users() {
    for (int i = 0; i < max_users; i++)
        if (all_users[i] && !(all_users[i]->iflags & I_CLOSING)) flush_message(all_users[i]);
}
