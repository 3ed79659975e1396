// The telnet receiver. Each byte moves the connection's reader through its
// states; data bytes land in the input buffer, negotiation is answered at
// once, and a finished subnegotiation goes to the user object's applies.
#include "net/telnet.h"

#include <cstring>
#include <sys/socket.h>

#include "values/object.h"
#include "values/stralloc.h"
#include "values/value_stack.h"
#include "net/user_table.h"
#include "net/output.h"
#include "net/snoop.h"
#include "net/user_apply.h"

namespace {
constexpr unsigned char break_response[] = {28, IAC, WILL, TELOPT_TM};
constexpr unsigned char ip_response[] = {127, IAC, WILL, TELOPT_TM};
constexpr unsigned char abort_response[] = {IAC, DM};
constexpr unsigned char do_tm_response[] = {IAC, WILL, TELOPT_TM};
// Asks the client to report its window size; the report comes back as a TELOPT_NAWS subnegotiation
// and reaches the user object through window_size.
constexpr unsigned char do_naws[] = {IAC, DO, TELOPT_NAWS};
constexpr unsigned char do_ttype[] = {IAC, DO, TELOPT_TTYPE};
// Sent once the client has agreed with WILL TTYPE; its answer carries TELQUAL_IS and ends in the
// terminal_type apply.
constexpr unsigned char term_query[] = {IAC, SB, TELOPT_TTYPE, TELQUAL_SEND, IAC, SE};
constexpr unsigned char no_echo[] = {IAC, WONT, TELOPT_ECHO};
constexpr unsigned char yes_echo[] = {IAC, WILL, TELOPT_ECHO};
constexpr unsigned char no_single[] = {IAC, WONT, TELOPT_SGA};
constexpr unsigned char yes_single[] = {IAC, WILL, TELOPT_SGA};
constexpr unsigned char ga[] = {IAC, GA};
constexpr unsigned char line_mode[] = {IAC, DO, TELOPT_LINEMODE};
constexpr unsigned char lm_mode[] = {IAC, SB, TELOPT_LINEMODE, LM_MODE, MODE_EDIT | MODE_TRAPSIG,
                                     IAC, SE};
constexpr unsigned char char_mode[] = {IAC, DONT, TELOPT_LINEMODE};

// Takes the length from the array's type, so a sequence can grow or shrink without a count to keep
// in step. The result only points at the array, which must therefore have static storage, as the
// tables above do.
template <size_t N> constexpr telnet_bytes_t bytes_of(const unsigned char (&b)[N]) {
    return telnet_bytes_t{reinterpret_cast<const char *>(b), static_cast<int>(N)};
}
} // namespace

const telnet_bytes_t telnet_break_response = bytes_of(break_response);
const telnet_bytes_t telnet_ip_response = bytes_of(ip_response);
const telnet_bytes_t telnet_abort_response = bytes_of(abort_response);
const telnet_bytes_t telnet_do_tm_response = bytes_of(do_tm_response);
const telnet_bytes_t telnet_do_naws = bytes_of(do_naws);
const telnet_bytes_t telnet_do_ttype = bytes_of(do_ttype);
const telnet_bytes_t telnet_term_query = bytes_of(term_query);
const telnet_bytes_t telnet_no_echo = bytes_of(no_echo);
const telnet_bytes_t telnet_yes_echo = bytes_of(yes_echo);
const telnet_bytes_t telnet_no_single = bytes_of(no_single);
const telnet_bytes_t telnet_yes_single = bytes_of(yes_single);
const telnet_bytes_t telnet_ga = bytes_of(ga);
// The length is written by hand: 10 characters, both newlines included. bytes_of would not do for
// a string literal, as it would count the terminating zero too.
const telnet_bytes_t telnet_ayt_response = {"\n[-Yes-] \n", 10};
const telnet_bytes_t telnet_line_mode = bytes_of(line_mode);
const telnet_bytes_t telnet_lm_mode = bytes_of(lm_mode);
const telnet_bytes_t telnet_char_mode = bytes_of(char_mode);

// Both tables are indexed by function code minus one. A level of 0 here marks a function that
// slc_one_function turns down, so giving a function a nonzero level also makes its entry in
// ip->slc changeable by the client.
const unsigned char slc_default_flags[18] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
const unsigned char slc_default_chars[18] = {0, 243, 244, 245, 246, 0, 0, 0, 237,
                                             8, 0,   0,   0,   0,   0, 0, 0, 0};

void send_telnet(interactive_t *ip, const telnet_bytes_t &b) {
    add_binary_message(ip->ob, b.bytes, b.len);
}

// A client that offered LINEMODE is told to use it and then which mode to run; for others,
// withdrawing SGA is the signal to go back to lines. I_USING_LINEMODE must be up to date before
// the call, since it alone picks the sequence.
void set_linemode(interactive_t *ip) {
    if (ip->iflags & I_USING_LINEMODE) {
        send_telnet(ip, telnet_line_mode);
        send_telnet(ip, telnet_lm_mode);
    } else {
        send_telnet(ip, telnet_no_single);
    }
}

// The counterpart of set_linemode: LINEMODE is switched off where it is in use, otherwise SGA is
// offered. I_USING_LINEMODE stays set, so that a later set_linemode still knows the client can do
// LINEMODE.
void set_charmode(interactive_t *ip) {
    send_telnet(ip, (ip->iflags & I_USING_LINEMODE) ? telnet_char_mode : telnet_yes_single);
}

namespace {

// ==== Subnegotiations ====

// The SLC reply. Its worst case is 18 requests for every function, 18
// triples each: the buffer holds that, doubled bytes 255 included.
class slc_reply_t {
  public:
    slc_reply_t() { head(); }
    void body(unsigned char c) {
        put(c);
        if (c == IAC) put(IAC); // a function or value 255 must not read as a command
    }
    // The constructor has already written the 4 header bytes, so a length of 4 means that no
    // triple was added.
    bool empty() const { return len_ == 4; }
    void finish_and_send(interactive_t *ip) {
        put(IAC);
        put(SE);
        add_binary_message(ip->ob, reinterpret_cast<const char *>(buf_), len_);
    }

  private:
    void head() {
        for (unsigned char c : {IAC, SB, TELOPT_LINEMODE, LM_SLC})
            put(c);
    }
    // Bytes past the end of the buffer are dropped instead of written.
    void put(unsigned char c) {
        if (len_ < static_cast<int>(sizeof buf_)) buf_[len_++] = c;
    }
    // 4 header bytes, 18 * 18 triples of up to 5 bytes each, and 2 for the closing IAC SE: 1626
    // bytes.
    unsigned char buf_[4 + 18 * 18 * 5 + 2];
    // Initialised before the constructor's body runs, so head() starts writing at index 0.
    int len_ = 0;
};

// Answers a request about all functions at once. SLC_DEFAULT first puts each entry of ip->slc back
// to its default; SLC_VARIABLE changes nothing and reports the levels and values now in force.
void slc_all_functions(interactive_t *ip, slc_reply_t &reply, unsigned char level) {
    for (int f = 1; f <= NUM_SLC; f++) {
        slc_t &s = ip->slc[f - 1];
        reply.body(static_cast<unsigned char>(f));
        if (level == SLC_DEFAULT) {
            s = slc_t{slc_default_flags[f - 1], slc_default_chars[f - 1]};
            reply.body(SLC_DEFAULT);
        } else {
            reply.body(s.level);
        }
        reply.body(s.value);
    }
}

// Answers one triple and updates ip->slc to match. For example, function 3 with SLC_CANTCHANGE and
// value 5 is acknowledged and stored; a later SLC_VARIABLE request for 3 with value 9 is then
// answered with SLC_CANTCHANGE and the stored 5.
void slc_one_function(interactive_t *ip, slc_reply_t &reply, unsigned char f, unsigned char l,
                      unsigned char v) {
    reply.body(f);
    // Codes outside 1 to NUM_SLC, 0 and 255 among them, get level 0 and leave through the refusal
    // below, before f - 1 is used as an index into ip->slc.
    unsigned char def_level = f >= 1 && f <= NUM_SLC ? slc_default_flags[f - 1] : 0;
    if (!def_level) {
        reply.body(0);
        reply.body(v);
        return;
    }
    slc_t &s = ip->slc[f - 1];
    switch (l & SLC_LEVELBITS) {
    case SLC_CANTCHANGE:
        reply.body(SLC_ACK | SLC_CANTCHANGE);
        reply.body(v);
        // The level is stored with its flag bits, not just the part under SLC_LEVELBITS.
        s = slc_t{l, v};
        break;
    case SLC_NOSUPPORT:
    case SLC_VARIABLE:
        // Where the default level is SLC_CANTCHANGE the client's wish is not taken over: it is
        // told the value in force, and the entry stays as it is.
        if (def_level == SLC_CANTCHANGE) {
            reply.body(SLC_CANTCHANGE);
            reply.body(s.value);
        } else if ((l & SLC_LEVELBITS) == SLC_NOSUPPORT) {
            reply.body(SLC_ACK | SLC_NOSUPPORT);
            reply.body(v);
            s = slc_t{0, 0};
        } else {
            reply.body(SLC_ACK | SLC_VARIABLE);
            reply.body(v);
            s = slc_t{l, v};
        }
        break;
    default: // SLC_DEFAULT
        reply.body(def_level);
        reply.body(slc_default_chars[f - 1]);
        s = slc_t{def_level, slc_default_chars[f - 1]};
        break;
    }
}

// Gathers the answers to all triples of one request into a single reply.
void slc_exchange(interactive_t *ip) {
    // Reads past the received bytes give 0, so a cut-off last triple is completed with zeros: with
    // sb_pos 7, the second triple is bytes 5 and 6 and a value of 0.
    auto byte = [ip](int i) -> unsigned char {
        return i < ip->sb_pos ? static_cast<unsigned char>(ip->sb_buf[i]) : 0;
    };
    slc_reply_t reply;
    // Bytes 0 and 1 are the option and LM_SLC; the triples of function, level and value start at
    // 2.
    for (int i = 2; i < ip->sb_pos; i += 3) {
        unsigned char f = byte(i), l = byte(i + 1), v = byte(i + 2);
        // An acknowledgement gets no answer, or the two sides could go on acknowledging each other
        // without end.
        if (l & SLC_ACK) continue;
        if (f == 0 && v == 0 && (l == SLC_DEFAULT || l == SLC_VARIABLE))
            slc_all_functions(ip, reply, l);
        else
            slc_one_function(ip, reply, f, l, v);
    }
    // A request made up of acknowledgements alone produces no message.
    if (!reply.empty()) reply.finish_and_send(ip);
}

void linemode_subnegotiation(interactive_t *ip) {
    if (ip->sb_pos < 2) return;
    unsigned char what = static_cast<unsigned char>(ip->sb_buf[1]);
    unsigned char arg = ip->sb_pos > 2 ? static_cast<unsigned char>(ip->sb_buf[2]) : 0;
    switch (what) {
    case LM_MODE:
        // Only a mode the client proposes is answered, not its acknowledgement of ours. The answer
        // names the server's own mode, whatever arg asked for.
        if (!(arg & MODE_ACK)) {
            const unsigned char ack[] = {
                IAC, SB, TELOPT_LINEMODE, LM_MODE, MODE_EDIT | MODE_TRAPSIG | MODE_ACK, IAC, SE};
            add_binary_message(ip->ob, reinterpret_cast<const char *>(ack), sizeof ack);
        }
        break;
    case LM_SLC:
        slc_exchange(ip);
        break;
    case WILL:
    case DO: {
        // Options within LINEMODE are refused: WILL is met with DONT, and DO with WONT, for the
        // same arg.
        const unsigned char no[] = {IAC, SB, TELOPT_LINEMODE, what == WILL ? DONT : WONT, arg,
                                    IAC, SE};
        add_binary_message(ip->ob, reinterpret_cast<const char *>(no), sizeof no);
        break;
    }
    default: // FORWARDMASK, WONT, DONT
        break;
    }
}

// A finished subnegotiation; false when the record is gone afterwards.
bool handle_subnegotiation(interactive_t *ip) {
    const unsigned char *sb = reinterpret_cast<const unsigned char *>(ip->sb_buf);
    // An empty subnegotiation counts as option 0, and codes from 128 up turn negative; both end in
    // the default case.
    int option = ip->sb_pos > 0 ? static_cast<signed char>(sb[0]) : 0;
    switch (option) {
    case TELOPT_NAWS:
        // The option byte and two 16-bit numbers, high byte first: 0, 80, 0, 24 gives the
        // arguments 80 and 24. A shorter report is ignored.
        if (ip->sb_pos < 5) return true;
        push_number(sb[1] * 256 + sb[2]);
        push_number(sb[3] * 256 + sb[4]);
        return apply_in_user(ip, "window_size", 2, nullptr);
    case TELOPT_TTYPE:
        if (ip->sb_pos < 2 || sb[1] != TELQUAL_IS) return true;
        // copy_chars has put a zero after the last byte, so the name can be read as a C string
        // from index 2.
        copy_and_push_string(ip->sb_pos > 2 ? ip->sb_buf + 2 : "");
        return apply_in_user(ip, "terminal_type", 1, nullptr);
    case TELOPT_LINEMODE:
        linemode_subnegotiation(ip);
        return true;
    default: {
        // Zero bytes would end the string early for the receiving code, so each is replaced by a
        // letter, the option byte included. The length stays the same.
        for (int i = 0; i < ip->sb_pos; i++)
            if (!ip->sb_buf[i]) ip->sb_buf[i] = 'I';
        char *s = int_new_string(static_cast<size_t>(ip->sb_pos));
        memcpy(s, ip->sb_buf, static_cast<size_t>(ip->sb_pos));
        s[ip->sb_pos] = '\0';
        push_malloced_string(s);
        return apply_in_user(ip, "telnet_suboption", 1, nullptr);
    }
    }
}

// ==== Negotiation ====

void answer(interactive_t *ip, unsigned char verb, unsigned char option) {
    const unsigned char b[] = {IAC, verb, option};
    add_binary_message(ip->ob, reinterpret_cast<const char *>(b), sizeof b);
}

void on_will(interactive_t *ip, unsigned char option) {
    // print_prompt sends GA only to connections with this flag, so a client that has never sent
    // WILL or WONT gets none.
    ip->iflags |= I_USING_TELNET;
    switch (option) {
    case TELOPT_TTYPE:
        send_telnet(ip, telnet_term_query);
        break;
    case TELOPT_ECHO:
    case TELOPT_NAWS:
        break;
    case TELOPT_LINEMODE:
        // The flag goes first: set_linemode would otherwise take the client for one without
        // LINEMODE and send WONT SGA.
        ip->iflags |= I_USING_LINEMODE;
        set_linemode(ip);
        break;
    default:
        // Every other offer is declined, so that the client does not start using an option this
        // receiver has no code for.
        answer(ip, DONT, option);
        break;
    }
}

void on_wont(interactive_t *ip, unsigned char option) {
    ip->iflags |= I_USING_TELNET;
    // In character mode a WONT is the expected answer to the DONT LINEMODE from set_charmode and
    // says nothing about what the client can do. Clearing the flag then would make the return to
    // line mode use SGA instead of LINEMODE.
    if (option == TELOPT_LINEMODE && !(ip->iflags & I_SINGLE_CHAR)) ip->iflags &= ~I_USING_LINEMODE;
}

void on_do(interactive_t *ip, unsigned char option) {
    switch (option) {
    case TELOPT_SGA:
        // With LINEMODE, SGA has its plain meaning: it is granted and print_prompt stops sending
        // GA. Without it, SGA stands for character mode, so the answer depends on the mode the
        // connection is in.
        if (ip->iflags & I_USING_LINEMODE) {
            ip->iflags |= I_SUPPRESS_GA;
            send_telnet(ip, telnet_yes_single);
        } else {
            send_telnet(ip, (ip->iflags & I_SINGLE_CHAR) ? telnet_yes_single : telnet_no_single);
        }
        break;
    case TELOPT_ECHO:
        break;
    case TELOPT_TM:
        send_telnet(ip, telnet_do_tm_response);
        break;
    default:
        answer(ip, WONT, option);
        break;
    }
}

void on_dont(interactive_t *ip, unsigned char option) {
    // Undoes the grant made in on_do, after which prompts are followed by GA again. Without
    // LINEMODE nothing was recorded, so there is nothing to undo.
    if (option == TELOPT_SGA && (ip->iflags & I_USING_LINEMODE)) {
        ip->iflags &= ~I_SUPPRESS_GA;
        send_telnet(ip, telnet_no_single);
    }
}

void on_command(interactive_t *ip, unsigned char c) {
    // Most commands are complete with this byte, so data is the default next state; SB and the
    // four negotiation verbs override it below because more bytes belong to them.
    ip->state = TS_DATA;
    switch (c) {
    case IAC:
        // A doubled IAC is one data byte 255.
        if (ip->text_end < INPUT_BUFFER_SIZE) ip->text[ip->text_end++] = static_cast<char>(IAC);
        break;
    case BREAK:
        send_telnet(ip, telnet_break_response);
        break;
    case IP:
        send_telnet(ip, telnet_ip_response);
        break;
    case AO:
        // Output already queued is flushed before out_of_band is set, so that the urgent marking
        // is meant for the abort response and not for earlier text.
        flush_message(ip);
        ip->out_of_band = MSG_OOB;
        send_telnet(ip, telnet_abort_response);
        break;
    case AYT:
        send_telnet(ip, telnet_ayt_response);
        break;
    case SB:
        ip->state = TS_SB;
        // Starts the buffer afresh, so bytes of an earlier subnegotiation cannot mix with this
        // one.
        ip->sb_pos = 0;
        break;
    case WILL:
        ip->state = TS_WILL;
        break;
    case WONT:
        ip->state = TS_WONT;
        break;
    case DO:
        ip->state = TS_DO;
        break;
    case DONT:
        ip->state = TS_DONT;
        break;
    default: // EC, EL, GA, and everything below BREAK
        break;
    }
}

// Backspace in line mode: erases the last byte received, never a line end
// and nothing before the unprocessed data, so a command already complete
// in the buffer stays as it was typed.
void erase_one(interactive_t *ip) {
    if (ip->text_end <= ip->text_start) return;
    char last = ip->text[ip->text_end - 1];
    if (last == '\r' || last == '\n') return;
    ip->text_end--;
}

// Bytes beyond SB_SIZE are dropped, and an overlong subnegotiation is handled in its shortened
// form.
void store_sb(interactive_t *ip, unsigned char c) {
    if (ip->sb_pos < SB_SIZE) ip->sb_buf[ip->sb_pos++] = static_cast<char>(c);
}

} // namespace

// The reader's state is kept in ip, so a sequence may be split between calls: an IAC ending one
// block and a DO starting the next are still read together. On false the record is gone, and the
// caller must not touch ip again.
bool copy_chars(interactive_t *ip, const char *from, int num_bytes) {
    // Where this call's data begins, for the snooper's copy at the end.
    int start_end = ip->text_end;
    for (int i = 0; i < num_bytes; i++) {
        unsigned char c = static_cast<unsigned char>(from[i]);
        switch (ip->state) {
        case TS_DATA:
            if (c == IAC) {
                ip->state = TS_IAC;
            } else if ((c == 8 || c == 127) && !(ip->iflags & I_SINGLE_CHAR)) {
                erase_one(ip);
            } else if (ip->text_end < INPUT_BUFFER_SIZE) {
                ip->text[ip->text_end++] = static_cast<char>(c);
            }
            break;
        case TS_IAC:
            on_command(ip, c);
            break;
        case TS_WILL:
            ip->state = TS_DATA;
            on_will(ip, c);
            break;
        case TS_WONT:
            ip->state = TS_DATA;
            on_wont(ip, c);
            break;
        case TS_DO:
            ip->state = TS_DATA;
            on_do(ip, c);
            break;
        case TS_DONT:
            ip->state = TS_DATA;
            on_dont(ip, c);
            break;
        case TS_SB:
            if (c == IAC)
                ip->state = TS_SB_IAC;
            else
                store_sb(ip, c);
            break;
        case TS_SB_IAC:
            // Inside a subnegotiation a doubled IAC is one data byte, so a window width of 255
            // arrives here as two bytes and is stored as one.
            if (c == IAC) {
                store_sb(ip, c);
                ip->state = TS_SB;
            } else if (c == SE) {
                // The state is reset before the handler runs, because the applies it makes can
                // remove the record.
                ip->state = TS_DATA;
                // sb_pos can be as high as SB_SIZE here, so sb_buf needs one byte more than
                // SB_SIZE for this terminator.
                ip->sb_buf[ip->sb_pos] = '\0';
                if (!handle_subnegotiation(ip)) return false;
            } else {
                // IAC followed by anything else is skipped together with that byte, and the
                // subnegotiation goes on.
                ip->state = TS_SB;
            }
            break;
        default: // a state no byte leads to: start again with data
            ip->state = TS_DATA;
            break;
        }
    }
    // The snooper gets what this call added to the buffer, without telnet commands: from 10 to 14
    // after five typed bytes and one erased, so 4 bytes. Input typed while I_NO_ECHO is set, such
    // as a password, is not passed on.
    if (ip->text_end > start_end && !(ip->iflags & I_NO_ECHO) && ip->snooped_by)
        receive_snoop(ip->text + start_end, ip->text_end - start_end, ip->snooped_by);
    return true;
}
