// Snooping. The relation lives in the victims' records (snooped_by, not
// referenced) and in the snoopers' O_SNOOPING flag; no chain of snoopers may
// lead back to where it started, or every text would bounce round it.
#include "net/snoop.h"

#include "base/errors.h"
#include "values/object.h"
#include "net/user_table.h"
#include "net/output.h"

namespace {

// The snooper of ob's connection, or null.
object_t *snooper_of(object_t *ob) {
    return ob && ob->interactive() ? ob->interactive()->snooped_by : nullptr;
}

// True when target is found following the snoopers from start on. The walk
// is bounded by the number of users, the longest chain there can be.
bool in_snooper_chain(object_t *start, object_t *target) {
    int steps = 0;
    for (object_t *s = snooper_of(start); s && steps <= num_user; s = snooper_of(s), steps++)
        if (s == target) return true;
    return false;
}

// The record that by snoops, or null.
interactive_t *record_snooped_by(object_t *by) {
    for (int i = 0; i < max_users; i++)
        if (all_users[i] && all_users[i]->snooped_by == by) return all_users[i];
    return nullptr;
}

// Copies of copies (a snooper snooped in turn) nest; a chain is never longer
// than the users, but the depth is bounded whatever happens.
constexpr int MAX_SNOOP_DEPTH = 64;
int snoop_depth;

} // namespace

int new_set_snoop(object_t *by, object_t *victim) {
    if (by->flags & O_DESTRUCTED) return 0;
    if (victim && (victim->flags & O_DESTRUCTED)) return 0;
    if (!victim) {
        if (by->flags & O_SNOOPING) {
            for (int i = 0; i < max_users; i++)
                if (all_users[i] && all_users[i]->snooped_by == by)
                    all_users[i]->snooped_by = nullptr;
            by->flags &= ~O_SNOOPING;
        }
        return 1;
    }
    if (!victim->interactive()) error("Second argument of snoop() is not interactive!\n");
    if (victim == by || in_snooper_chain(by, victim)) return 0;
    if (by->flags & O_SNOOPING) {
        if (interactive_t *old = record_snooped_by(by)) old->snooped_by = nullptr;
    }
    if (object_t *old_snooper = victim->interactive()->snooped_by) old_snooper->flags &= ~O_SNOOPING;
    by->flags |= O_SNOOPING;
    victim->interactive()->snooped_by = by;
    return 1;
}

object_t *query_snoop(object_t *ob) {
    return snooper_of(ob);
}

object_t *query_snooping(object_t *ob) {
    if (!(ob->flags & O_SNOOPING)) return nullptr;
    interactive_t *ip = record_snooped_by(ob);
    if (!ip) fatal("couldn't find snoop target.\n");
    return ip->ob;
}

void receive_snoop(const char *buf, int len, object_t *snooper) {
    if (snoop_depth >= MAX_SNOOP_DEPTH) return;
    snoop_depth++;
    add_message(snooper, "%", 1);
    add_message(snooper, buf, len);
    snoop_depth--;
}

void break_snoop_loop(object_t *ob) {
    if (!ob->interactive() || !in_snooper_chain(ob, ob)) return;
    object_t *s = ob->interactive()->snooped_by;
    ob->interactive()->snooped_by = nullptr;
    s->flags &= ~O_SNOOPING;
}
