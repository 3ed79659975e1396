// Output to users: the circular buffer of each connection, filled by text,
// formatted text and raw protocol bytes, and drained by non-blocking sends.
// add_message (interpreter/upcalls.h) queues text: LF becomes CR LF except on
// binary ports, the snooper gets a copy, and a target that cannot be
// written to gets the text on the driver's standard error after "]".
// flush_all_users (driver/upcalls.h) sends for every connection not being
// closed.
#pragma once

#include "driver/upcalls.h"
#include "interpreter/upcalls.h"
#include "values/svalue.h"

struct interactive_s;

// Formats like printf (at most 8191 characters), queues and sends.
void add_vmessage(object_t *who, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Queues raw bytes (telnet replies) and sends; the send's result, 0 when
// nothing could be queued.
int add_binary_message(object_t *who, const char *data, int len);
// Sends what is queued: 1 when the buffer is empty or the socket takes no
// more for now, 0 when the connection is unusable or the send failed (it is
// then marked net-dead).
int flush_message(interactive_s *ip);
// Text for no connection: "]" and the bytes on standard error, control
// characters escaped so that script text cannot drive the console.
void write_to_stderr(const char *data, int len);
