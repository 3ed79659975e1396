// The connection record of one user and its flags. The network layer
// (net/) makes, fills and frees records; the driver's command verbs read
// the notify_fail message kept in one.
#pragma once

#include <cstdint>
#include <netinet/in.h>

#include "driver/sentence.h"
#include "driver/upcalls.h"
#include "values/svalue.h"

struct ed_buffer_s;
typedef struct ed_buffer_s ed_buffer_t;

constexpr int INPUT_BUFFER_SIZE = 2048;
constexpr int MESSAGE_BUFFER_SIZE = 4096;
constexpr int SB_SIZE = 56; // bytes of one subnegotiation kept (a zero follows)
constexpr int NUM_SLC = 18;

// iflags. The low three are also the flag values of input_to and get_char.
constexpr int I_NO_ECHO = 0x1;
constexpr int I_NO_ESCAPE = 0x2;
constexpr int I_SINGLE_CHAR = 0x4;
constexpr int I_WAS_SINGLE_CHAR = 0x8;
constexpr int I_HAS_PROCESS_INPUT = 0x10;
constexpr int I_HAS_WRITE_PROMPT = 0x20;
constexpr int I_CLOSING = 0x40;
constexpr int I_CMD_IN_BUF = 0x80;
constexpr int I_NET_DEAD = 0x100;
// I_NOTIFY_FAIL_FUNC (0x200) is in driver/upcalls.h, beside the message.
constexpr int I_USING_TELNET = 0x400;
constexpr int I_SKIP_LINE = 0x800;
constexpr int I_SUPPRESS_GA = 0x1000;
constexpr int I_USING_LINEMODE = 0x2000;

struct slc_t {
    unsigned char level;
    unsigned char value;
};

struct interactive_s {
    object_t *ob;         // holds one reference
    sentence_t *input_to; // pending input_to/get_char handler, or null
    svalue_t *carryover;  // the handler's extra arguments, owned
    int num_carry;
    int connection_type; // PORT_*
    int fd;
    sockaddr_in addr;
    int local_port;
    int external_port;  // index in external_port
    const char *prompt; // not owned: a constant or permanent string
    char text[INPUT_BUFFER_SIZE];
    int text_end;
    int text_start;
    int last_time;
    object_t *snooped_by; // not referenced
    string_or_func default_err_message;
    int trace_level;
    char *trace_prefix;
    ed_buffer_t *ed_buffer;
    int message_producer, message_consumer, message_length;
    char message_buf[MESSAGE_BUFFER_SIZE];
    int iflags;
    int out_of_band; // send flags of the next send (MSG_OOB after abort-output)
    int state;       // TS_*
    int sb_pos;
    char sb_buf[SB_SIZE + 1];
    slc_t slc[NUM_SLC];
};
typedef struct interactive_s interactive_t;

// A record belongs to a user that may still be written to and read from.
inline bool is_usable(const interactive_t *ip) {
    return ip && !(ip->iflags & (I_CLOSING | I_NET_DEAD));
}
