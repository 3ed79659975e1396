// The trace efuns: the trace level and prefix of the command giver's
// connection. A trace shows every call made for that user, in any object,
// with its arguments and results when asked to, so a change needs the
// master's valid_trace(caller, user); a master without it refuses.
#include <string>

#include "compiler/efun_table.h"
#include "driver/interactive.h"
#include "driver/master.h"
#include "interpreter/frame.h"
#include "interpreter/upcalls.h"
#include "net/connection.h"
#include "values/object.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

interactive_t *traced_connection() {
    if (!command_giver || (command_giver->flags & O_DESTRUCTED)) return nullptr;
    return command_giver->interactive();
}

// The command giver's connection when the master lets the current object
// trace it; null otherwise. The master's code may close or move the
// connection, so it is looked up again after the question.
interactive_t *connection_to_trace() {
    if (!traced_connection()) return nullptr;
    if (!master_allows(APPLY_VALID_TRACE, current_object, command_giver)) return nullptr;
    return traced_connection();
}

} // namespace

// trace(level): the previous level, or -1 when nothing was set.
void f_trace() {
    int level = sp->u.number;
    int previous = -1;
    if (interactive_t *ip = connection_to_trace()) {
        previous = ip->trace_level;
        set_trace_level(ip, level);
    }
    sp->subtype = 0;
    sp->u.number = previous;
}

// traceprefix(prefix): a string (one leading "/" dropped) sets the prefix,
// a number clears it; the previous prefix with its "/", or 0 when there was
// none or nothing was set.
void f_traceprefix() {
    interactive_t *ip = connection_to_trace();
    if (!ip) {
        pop_stack();
        push_number(0);
        return;
    }
    std::string previous;
    bool had = ip->trace_prefix != nullptr;
    if (had) previous = std::string("/") + ip->trace_prefix;
    char *prefix = nullptr;
    if (sp->type == T_STRING) {
        const char *s = sp->u.string;
        prefix = make_shared_string(*s == '/' ? s + 1 : s);
    }
    set_trace_prefix(ip, prefix);
    pop_stack();
    if (had)
        copy_and_push_string(previous.c_str());
    else
        push_number(0);
}
