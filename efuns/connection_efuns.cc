// Efuns of users and their connections: who is connected, redirected input,
// moving and closing connections, snooping, queries on the peer, output
// straight to the connection.
#include <cstring>

#include "compiler/efun_table.h"
#include "driver/destruct.h"
#include "base/errors.h"
#include "driver/master.h"
#include "values/object.h"
#include "values/array.h"
#include "values/buffer.h"
#include "values/funptr.h"
#include "interpreter/frame.h"
#include "values/stralloc.h"
#include "values/value_stack.h"
#include "net/addr_server.h"
#include "net/connection.h"
#include "net/input_to.h"
#include "net/user_table.h"
#include "net/output.h"
#include "net/scheduler.h"
#include "net/snoop.h"

namespace {

object_t *object_arg(const svalue_t *v) {
    return v->type == T_OBJECT && !(v->u.ob->flags & O_DESTRUCTED) ? v->u.ob : nullptr;
}

// Replaces the top value with ob, or 0 (also for an object the current
// object may not see).
void put_object_result(object_t *ob) {
    pop_stack();
    if (ob && !(ob->flags & O_DESTRUCTED) && object_visible(ob))
        push_object(ob);
    else
        push_number(0);
}

void put_number_result(int n) {
    pop_stack();
    push_number(n);
}

// The optional object argument of the peer queries: the command giver when
// it is left out. The argument, if any, is popped.
object_t *optional_user_arg() {
    if (st_num_arg == 0) return command_giver;
    object_t *ob = object_arg(sp);
    pop_stack();
    return ob;
}

void push_text_or_zero(const char *text) {
    if (text)
        share_and_push_string(text);
    else
        push_number(0);
}

// input_to(fun, [flags,] ...) and get_char alike: an integer second
// argument is the flag word; the values after it go to the handler, whose
// record takes their references.
void register_input(int (*backend)(svalue_t *, int, int, svalue_t *)) {
    int num_arg = st_num_arg;
    svalue_t *args = sp - num_arg + 1;
    int flag = 0, first_extra = 1;
    if (num_arg >= 2 && args[1].type == T_NUMBER) {
        flag = args[1].u.number & 0xff;
        first_extra = 2;
    }
    int extra = num_arg - first_extra;
    int result = backend(&args[0], flag, extra, args + first_extra);
    sp -= extra; // passed on, not released
    pop_n_elems(first_extra);
    push_number(result);
}

} // namespace

// ==== Who is connected ====

void f_users() {
    bool show_hidden =
        num_hidden_users > 0 &&
        ((current_object && (current_object->flags & O_HIDDEN)) || valid_hide(current_object));
    int n = 0;
    for (int i = 0; i < max_users; i++)
        if (all_users[i] && (show_hidden || !(all_users[i]->ob->flags & O_HIDDEN))) n++;
    array_t *a = allocate_empty_array(n);
    int k = 0;
    for (int i = 0; i < max_users && k < n; i++) {
        interactive_t *ip = all_users[i];
        if (!ip || (!show_hidden && (ip->ob->flags & O_HIDDEN))) continue;
        ip->ob->ref++;
        a->item[k++] = svalue_t{T_OBJECT, 0, 0, {.ob = ip->ob}};
    }
    push_refed_array(a);
}

void f_interactive() {
    object_t *ob = object_arg(sp);
    put_number_result(ob && ob->interactive() ? 1 : 0);
}

void f_userp() {
    object_t *ob = object_arg(sp);
    put_number_result(ob && (ob->flags & O_ONCE_INTERACTIVE) ? 1 : 0);
}

void f_in_input() {
    object_t *ob = object_arg(sp);
    put_number_result(ob && ob->interactive() && ob->interactive()->input_to ? 1 : 0);
}

void f_query_idle() {
    put_number_result(query_idle(sp->u.ob));
}

// The command giver's pending notify_fail message: a function pointer or a
// shared string; 0 when there is none or no connection.
void f_query_notify_fail() {
    interactive_t *ip = command_giver ? command_giver->interactive() : nullptr;
    if (!ip || !ip->default_err_message.s) {
        push_number(0);
    } else if (ip->iflags & I_NOTIFY_FAIL_FUNC) {
        push_funp(ip->default_err_message.f);
    } else {
        push_shared_string(ip->default_err_message.s);
    }
}

// ==== The peer ====

void f_query_ip_number() {
    push_text_or_zero(query_ip_number(optional_user_arg()));
}

void f_query_ip_name() {
    object_t *ob = optional_user_arg();
    push_text_or_zero(ob && ob->interactive() ? query_ip_name(ob) : nullptr);
}

void f_query_ip_port() {
    object_t *ob = optional_user_arg();
    push_number(ob && ob->interactive() ? ob->interactive()->local_port : 0);
}

// resolve(name, callback): the address server is asked; the callback gets
// the answer later, or at once (with key 0) when none can come.
void f_resolve() {
    int key = query_addr_number((sp - 1)->u.string, sp);
    pop_2_elems();
    push_number(key);
}

void f_query_host_name() {
    const char *name = query_host_name();
    if (name && *name)
        push_constant_string(name);
    else
        push_number(0);
}

// ==== Input, connections and snooping ====

void f_input_to() {
    register_input(input_to);
}

void f_get_char() {
    register_input(get_char);
}

// exec(to, from): the master's valid_exec decides, for moving a connection
// is taking over a user.
void f_exec() {
    object_t *to = (sp - 1)->u.ob, *from = sp->u.ob;
    int result = 0;
    if (master_allows(APPLY_VALID_EXEC, to, from)) result = replace_interactive(to, from);
    pop_2_elems();
    push_number(result);
}

void f_remove_interactive() {
    object_t *ob = object_arg(sp);
    int result = 0;
    if (ob && ob->interactive()) {
        remove_interactive(ob, 0);
        result = 1;
    }
    put_number_result(result);
}

// snoop(snooper, victim) starts snooping with the master's valid_snoop
// consent; snoop(snooper) ends it.
void f_snoop() {
    object_t *result = nullptr;
    if (st_num_arg == 1) {
        object_t *by = sp->u.ob;
        if (new_set_snoop(by, nullptr)) result = by;
    } else {
        object_t *by = (sp - 1)->u.ob, *victim = sp->u.ob;
        if (!(by->flags & O_DESTRUCTED) && !(victim->flags & O_DESTRUCTED) &&
            master_allows(APPLY_VALID_SNOOP, by, victim) && new_set_snoop(by, victim))
            result = victim;
        pop_stack();
    }
    if (result && (result->flags & O_DESTRUCTED)) result = nullptr;
    pop_stack();
    if (result)
        push_object(result);
    else
        push_number(0);
}

void f_query_snoop() {
    put_object_result(query_snoop(sp->u.ob));
}

void f_query_snooping() {
    put_object_result(query_snooping(sp->u.ob));
}

void f_flush_messages() {
    if (st_num_arg == 1) {
        object_t *ob = object_arg(sp);
        if (ob && ob->interactive()) flush_message(ob->interactive());
        pop_stack();
        return;
    }
    for (int i = 0; i < max_users; i++)
        if (all_users[i] && !(all_users[i]->iflags & I_CLOSING)) flush_message(all_users[i]);
}

// ==== Output ====

void f_receive() {
    if (current_object && !(current_object->flags & O_DESTRUCTED) && current_object->interactive()) {
        if (sp->type == T_STRING) {
            size_t len = SVALUE_STRLEN(sp);
            if (len > LARGEST_PRINTABLE_STRING)
                error("Printable strings limited to length of %d.\n", LARGEST_PRINTABLE_STRING);
            add_message(current_object, sp->u.string, static_cast<int>(len));
        } else {
            add_message(current_object, reinterpret_cast<const char *>(sp->u.buf->item),
                        static_cast<int>(sp->u.buf->size));
        }
    }
    pop_stack();
}
