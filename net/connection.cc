// Closing a connection, moving it to another object (exec), and the queries
// on a connection's peer and on the server's host.
#include "net/connection.h"

#include <arpa/inet.h>
#include <cstring>
#include <unistd.h>

#include "driver/command_giver.h"
#include "base/debug_log.h"
#include "base/errors.h"
#include "values/object.h"
#include "driver/upcalls.h"
#include "interpreter/apply.h"
#include "interpreter/interpret.h"
#include "values/stralloc.h"
#include "values/value_stack.h"
#include "driver/verbs.h"
#include "net/user_table.h"
#include "net/output.h"
#include "net/poller.h"
#include "interpreter/upcalls.h"
#include "net/snoop.h"

namespace {

// The reference on the handler's object goes first, because ob is reached through the sentence
// that is freed next. Both pointers are nulled, so a second call finds nothing to free.
void drop_input_handler(interactive_t *ip) {
    if (ip->input_to) {
        free_object(ip->input_to->ob, "remove_interactive");
        free_sentence(ip->input_to);
        ip->input_to = nullptr;
    }
    if (ip->carryover) {
        free_some_svalues(ip->carryover, ip->num_carry);
        ip->carryover = nullptr;
        ip->num_carry = 0;
    }
}

} // namespace

// Does nothing for an object without a connection. The steps that read ip come before
// free_user_record, and the object's own reference is dropped last because ob is used until then.
void remove_interactive(object_t *ob, int dested) {
    interactive_t *ip = ob->interactive();
    if (!ip) return;
    if (ip->iflags & I_CLOSING) {
        if (!dested) debug_message("Double call to remove_interactive()\n");
        return;
    }
    flush_message(ip);
    // Set before net_dead runs, so a nested call for this connection, made by the script, returns
    // at the check above instead of tearing it down twice.
    ip->iflags |= I_CLOSING;
    if (ip->ed_buffer) save_ed_buffer(ob);
    if (!dested) {
        save_command_giver(ob);
        safe_apply("net_dead", ob, 0, ORIGIN_DRIVER);
        restore_command_giver();
        // net_dead may have moved the connection elsewhere with exec.
        ob = ip->ob;
    }
    if (ip->snooped_by) {
        ip->snooped_by->flags &= ~O_SNOOPING;
        ip->snooped_by = nullptr;
    }
    // The poller forgets the descriptor before close, since the system may hand the same number to
    // the next socket opened.
    driver_poller().forget(ip->fd);
    if (close(ip->fd) == -1) debug_perror("remove_interactive: close", nullptr);
    if (ob->flags & O_HIDDEN) num_hidden_users--;
    num_user--;
    clear_notify(ob);
    drop_input_handler(ip);
    // Level 0 takes this connection out of trace_users while its old level can still be read.
    set_trace_level(ip, 0);
    set_trace_prefix(ip, nullptr);
    free_user_record(ip);
    ob->set_interactive(nullptr);
    // Drops the reference the connection held on its object, the one replace_interactive takes for
    // a new holder.
    free_object(ob, "remove_interactive");
}

// Both checks come before any change, so an error leaves both objects as they were. They also
// refuse ob == obfrom.
int replace_interactive(object_t *ob, object_t *obfrom) {
    if (ob->interactive()) error("Bad argument 1 to exec()\n");
    if (!obfrom->interactive()) error("Bad argument 2 to exec()\n");
    bool ob_hidden = ob->flags & O_HIDDEN, from_hidden = obfrom->flags & O_HIDDEN;
    // num_user stays the same, but the hidden count follows the holder: from a visible to a hidden
    // object adds 1, the reverse subtracts 1.
    if (ob_hidden != from_hidden) num_hidden_users += ob_hidden ? 1 : -1;
    interactive_t *ip = obfrom->interactive();
    ob->set_interactive(ip);
    obfrom->set_interactive(nullptr);
    ip->ob = ob;
    ip->iflags |= I_HAS_PROCESS_INPUT | I_HAS_WRITE_PROMPT;
    // obfrom keeps O_ONCE_INTERACTIVE: it has held a user's connection,
    // and userp tells exactly that.
    ob->flags |= O_ONCE_INTERACTIVE;
    ob->ref++;
    if (obfrom == command_giver) set_command_giver(ob);
    free_object(obfrom, "exec");
    break_snoop_loop(ob);
    return 1;
}

// A null ob means command_giver. The text lies in a static buffer that the next call overwrites.
const char *query_ip_number(object_t *ob) {
    if (!ob) ob = command_giver;
    if (!ob || !ob->interactive()) return nullptr;
    static char buf[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &ob->interactive()->addr.sin_addr, buf, sizeof buf)) return nullptr;
    return buf;
}

const char *query_host_name() {
    static char name[40];
    if (gethostname(name, sizeof name) != 0) name[0] = '\0';
    // gethostname may leave a cut-off name without its ending zero.
    name[sizeof name - 1] = '\0';
    return name;
}

// The pointers lead into the connection's record, so they must not be used after
// remove_interactive frees it.
fail_message_slot_t connection_fail_message(object_t *ob) {
    if (!ob || !ob->interactive()) return {nullptr, nullptr};
    return {&ob->interactive()->default_err_message, &ob->interactive()->iflags};
}

void set_trace_level(interactive_t *ip, int level) {
    // Counts connections with a nonzero level: 0 to 3 adds 1, 3 to 5 adds 0, 5 to 0 subtracts 1.
    trace_users += (level != 0) - (ip->trace_level != 0);
    ip->trace_level = level;
}

// Stores the pointer itself and frees it at the next change, so the caller gives up its reference;
// null just clears.
void set_trace_prefix(interactive_t *ip, char *prefix) {
    if (ip->trace_prefix) free_string(ip->trace_prefix);
    ip->trace_prefix = prefix;
}

int command_giver_trace_level() {
    return command_giver && command_giver->interactive() ? command_giver->interactive()->trace_level
                                                       : 0;
}

const char *command_giver_trace_prefix() {
    return command_giver && command_giver->interactive() ? command_giver->interactive()->trace_prefix
                                                       : nullptr;
}
