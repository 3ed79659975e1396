// The command scheduler. Users are visited round-robin from NextCmdGiver;
// the first with a complete command gets it run as command giver and
// this_interactive, and then its prompt.
#include "net/scheduler.h"

#include <cstring>

#include "driver/backend.h"
#include "driver/command_giver.h"
#include "base/errors.h"
#include "values/object.h"
#include "driver/startup.h"
#include "base/xalloc.h"
#include "interpreter/apply.h"
#include "interpreter/funptr_call.h"
#include "values/funptr.h"
#include "values/stralloc.h"
#include "values/value_stack.h"
#include "net/input_buffer.h"
#include "driver/verbs.h"
#include "net/user_table.h"
#include "net/output.h"
#include "net/telnet.h"

// The editor's line handler (the line editor).
void ed_cmd(char *line);

namespace {

int NextCmdGiver;

// Room for a line that process_input returned in place of the typed one.
char replacement_line[INPUT_BUFFER_SIZE];
// The command being run, copied out of the input buffer: a consumer may
// close the connection (its record and buffer go) while the line is still
// in use, by the command verbs' walk for one.
char command_line[INPUT_BUFFER_SIZE];

bool still_holds(object_t *ob, const interactive_t *ip) {
    return !(ob->flags & O_DESTRUCTED) && ob->interactive() == ip;
}

// The round-robin search: the command of the next user that has one, with
// that user made the command giver.
char *get_user_command(interactive_t **found) {
    for (int n = 0; n < max_users; n++) {
        interactive_t *ip = all_users[NextCmdGiver];
        NextCmdGiver = (NextCmdGiver + 1) % max_users;
        if (!ip || !ip->ob || (ip->ob->flags & O_DESTRUCTED)) continue;
        if (ip->message_length) {
            object_t *ob = ip->ob;
            flush_message(ip);
            if (ob->interactive() != ip) continue;
        }
        if (!(ip->iflags & I_CMD_IN_BUF)) continue;
        char *cmd = first_cmd_in_buf(ip);
        if (!cmd) { // the flag outlived its command
            ip->iflags &= ~I_CMD_IN_BUF;
            continue;
        }
        save_command_giver(ip->ob);
        if ((ip->iflags & I_NO_ECHO) && !(ip->iflags & I_SINGLE_CHAR)) {
            send_telnet(ip, telnet_no_echo);
            ip->iflags &= ~I_NO_ECHO;
        }
        ip->last_time = static_cast<int>(current_time);
        *found = ip;
        return cmd;
    }
    return nullptr;
}

// Releases a handler that will not be called.
void drop_handler(interactive_t *ip) {
    sentence_t *s = ip->input_to;
    ip->input_to = nullptr;
    free_object(s->ob, "call_function_interactive");
    free_sentence(s);
    if (ip->carryover) free_some_svalues(ip->carryover, ip->num_carry);
    ip->carryover = nullptr;
    ip->num_carry = 0;
}

// The escaped line: character mode gives way to line mode first, so that
// the rest of the line can be typed; otherwise the line runs without "!".
void run_escaped(interactive_t *ip, char *cmd) {
    object_t *ob = ip->ob;
    if (ip->iflags & I_SINGLE_CHAR) {
        ip->iflags &= ~I_SINGLE_CHAR;
        ip->iflags |= I_WAS_SINGLE_CHAR;
        ip->text_start = ip->text_end = 0;
        ip->iflags &= ~I_CMD_IN_BUF;
        set_linemode(ip);
        return;
    }
    if (ip->iflags & I_WAS_SINGLE_CHAR) {
        ip->iflags &= ~I_WAS_SINGLE_CHAR;
        ip->iflags |= I_SINGLE_CHAR;
        set_charmode(ip);
        if (!still_holds(ob, ip)) return;
    }
    process_input(ip, cmd + 1);
}

} // namespace

int process_user_command() {
    interactive_t *ip = nullptr;
    char *taken = get_user_command(&ip);
    if (!taken) return 0;
    size_t n = strnlen(taken, sizeof command_line - 1);
    memcpy(command_line, taken, n);
    command_line[n] = '\0';
    char *cmd = command_line;
    object_t *user = command_giver;
    current_interactive = user;
    clear_notify(user);
    update_load_av();
    if (escape_command(ip, cmd))
        run_escaped(ip, cmd);
    else if (ip->ed_buffer)
        ed_cmd(cmd);
    else if (!call_function_interactive(ip, cmd))
        process_input(ip, cmd);
    if (command_giver && still_holds(command_giver, ip)) print_prompt(ip);
    current_interactive = nullptr;
    restore_command_giver();
    return 1;
}

int escape_command(interactive_t *ip, const char *user_command) {
    if (user_command[0] != '!') return 0;
    if (ip->ed_buffer) return 1;
    return ip->input_to && !(ip->iflags & I_NO_ESCAPE);
}

void process_input(interactive_t *ip, char *user_command) {
    object_t *user = command_giver;
    char *line = user_command;
    if (ip->iflags & I_HAS_PROCESS_INPUT) {
        copy_and_push_string(user_command);
        svalue_t *r = apply("process_input", user, 1, ORIGIN_DRIVER);
        if (!user || !still_holds(user, ip)) return;
        if (!r) {
            ip->iflags &= ~I_HAS_PROCESS_INPUT;
        } else if (r->type == T_STRING) {
            size_t n = strlen(r->u.string);
            if (n > sizeof replacement_line - 1) n = sizeof replacement_line - 1;
            memcpy(replacement_line, r->u.string, n);
            replacement_line[n] = '\0';
            line = replacement_line;
        } else if (r->type == T_NUMBER && r->u.number) {
            return;
        }
    }
    parse_command(line, user);
}

int call_function_interactive(interactive_t *ip, char *str) {
    ip->iflags &= ~I_NO_ESCAPE;
    sentence_t *s = ip->input_to;
    if (!s) return 0;
    if (s->ob->flags & O_DESTRUCTED) {
        drop_handler(ip);
        return 0;
    }
    object_t *user = ip->ob;
    object_t *handler_ob = s->ob;
    // The function stays on the stack during the call: the handler's code
    // may register a new handler and free everything else about this one.
    bool is_funp = s->flags & SENT_FUNCTION;
    if (is_funp) {
        push_refed_funp(s->function.f);
        s->function.f = nullptr;
    } else {
        check_stack(1);
        *++sp = svalue_t{T_STRING, STRING_SHARED, 0, {.string = s->function.s}};
        s->function.s = nullptr;
    }
    svalue_t *args = ip->carryover;
    int num_carry = ip->num_carry;
    ip->carryover = nullptr;
    ip->num_carry = 0;
    ip->input_to = nullptr;
    free_sentence(s);
    free_object(handler_ob, "call_function_interactive");

    bool left_single = false, left_no_echo = false;
    if (ip->iflags & I_SINGLE_CHAR) {
        ip->iflags &= ~I_SINGLE_CHAR;
        left_single = true;
        if (ip->iflags & I_NO_ECHO) {
            ip->iflags &= ~I_NO_ECHO;
            left_no_echo = true;
        }
    }
    copy_and_push_string(str);
    if (num_carry) {
        check_stack(num_carry);
        memcpy(sp + 1, args, static_cast<size_t>(num_carry) * sizeof *args);
        sp += num_carry;
        xfree(args);
    }
    svalue_t *fun = sp - num_carry - 1;
    if (is_funp) {
        call_function_pointer(fun->u.fp, 1 + num_carry);
    } else {
        if (fun->u.string[0] == '#') error("Illegal function name.\n");
        apply(fun->u.string, handler_ob, 1 + num_carry, ORIGIN_INTERNAL);
    }
    pop_stack();
    if (!still_holds(user, ip)) return 1;
    if (left_single && !(ip->iflags & I_SINGLE_CHAR)) {
        ip->text_start = ip->text_end = 0;
        ip->iflags &= ~I_CMD_IN_BUF;
        set_linemode(ip);
    }
    if (left_no_echo && !(ip->iflags & I_NO_ECHO)) send_telnet(ip, telnet_no_echo);
    return 1;
}

void print_prompt(interactive_t *ip) {
    object_t *ob = ip->ob;
    if (!ip->input_to) {
        if (!(ip->iflags & I_HAS_WRITE_PROMPT) || ip->ed_buffer) {
            tell_object(ob, ip->prompt, static_cast<int>(strlen(ip->prompt)));
        } else if (!apply("write_prompt", ob, 0, ORIGIN_DRIVER)) {
            if (!still_holds(ob, ip)) return;
            ip->iflags &= ~I_HAS_WRITE_PROMPT;
            tell_object(ob, ip->prompt, static_cast<int>(strlen(ip->prompt)));
        }
    }
    if (still_holds(ob, ip) && (ip->iflags & I_USING_TELNET) && !(ip->iflags & I_SUPPRESS_GA))
        send_telnet(ip, telnet_ga);
}

void set_prompt(const char *str) {
    if (command_giver && command_giver->interactive()) command_giver->interactive()->prompt = str;
}

int query_idle(object_t *ob) {
    if (!ob->interactive()) error("query_idle() of non-interactive object.\n");
    return static_cast<int>(current_time) - ob->interactive()->last_time;
}
