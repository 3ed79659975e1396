// The telnet receiver: option negotiation, subnegotiations, line editing of
// received bytes into the input buffer, and line/character mode switching.
#pragma once

struct interactive_s;

// Reader states.
enum : int {
    TS_DATA = 0,
    TS_IAC,
    TS_WILL,
    TS_WONT,
    TS_DO,
    TS_DONT,
    TS_SB,
    TS_SB_IAC,
};

// Telnet bytes.
constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, GA = 249,
                        EL = 248, EC = 247, AYT = 246, AO = 245, IP = 244, BREAK = 243, DM = 242,
                        SE = 240;
constexpr unsigned char TELOPT_ECHO = 1, TELOPT_SGA = 3, TELOPT_TM = 6, TELOPT_TTYPE = 24,
                        TELOPT_NAWS = 31, TELOPT_LINEMODE = 34;
constexpr unsigned char TELQUAL_IS = 0, TELQUAL_SEND = 1;
constexpr unsigned char LM_MODE = 1, LM_FORWARDMASK = 2, LM_SLC = 3;
constexpr unsigned char MODE_EDIT = 1, MODE_TRAPSIG = 2, MODE_ACK = 4;
constexpr unsigned char SLC_ACK = 0x80, SLC_LEVELBITS = 3;
constexpr unsigned char SLC_NOSUPPORT = 0, SLC_CANTCHANGE = 1, SLC_VARIABLE = 2, SLC_DEFAULT = 3;

// The server's fixed replies.
struct telnet_bytes_t {
    const char *bytes;
    int len;
};
extern const telnet_bytes_t telnet_break_response, telnet_ip_response, telnet_abort_response,
    telnet_do_tm_response, telnet_do_naws, telnet_do_ttype, telnet_term_query, telnet_no_echo,
    telnet_yes_echo, telnet_no_single, telnet_yes_single, telnet_ga, telnet_ayt_response,
    telnet_line_mode, telnet_lm_mode, telnet_char_mode;

// The LINEMODE special characters every connection starts with, by SLC
// function number minus 1.
extern const unsigned char slc_default_flags[18];
extern const unsigned char slc_default_chars[18];

// Queues one of the fixed replies for ip's user.
void send_telnet(interactive_s *ip, const telnet_bytes_t &b);

// Runs num_bytes received bytes through the reader into ip's input buffer.
// The subnegotiation applies may run; false when ip's object no longer
// holds ip afterwards (ip must then not be touched).
bool copy_chars(interactive_s *ip, const char *from, int num_bytes);

// Ask the client to leave or enter character mode.
void set_linemode(interactive_s *ip);
void set_charmode(interactive_s *ip);
