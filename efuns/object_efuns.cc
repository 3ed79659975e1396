// Efuns over objects: the current and master objects, cloning, finding,
// names, destruction, environments, movement, inventories, heart beats,
// privileges, hiding and swapping.
#include <cstring>

#include "base/clock.h"
#include "compiler/efun_table.h"
#include "driver/backend.h"
#include "driver/destruct.h"
#include "driver/environment.h"
#include "base/errors.h"
#include "driver/load_object.h"
#include "driver/swap.h"
#include "values/object.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "net/user_table.h"
#include "values/stralloc.h"
#include "efuns/efun_results.h"
#include "values/value_stack.h"

void f__this_object() {
    push_object(current_object);
}

void f_master() {
    push_object_or_zero(master_ob);
}

// clone_object(name, ...): the further arguments go to the clone's create.
void f__new() {
    svalue_t *name = sp - st_num_arg + 1;
    object_t *ob = clone_object(name->u.string, st_num_arg - 1);
    put_object_result(ob); // the name is the top value again
}

// find_object(name, load): load_object is the same efun with load 1.
void f_find_object() {
    int load = sp->u.number;
    pop_stack();
    object_t *ob = load ? find_object(sp->u.string) : find_object2(sp->u.string);
    if (ob && !object_visible(ob)) ob = nullptr;
    put_object_result(ob);
}

void f_file_name() {
    object_t *ob = sp->type == T_OBJECT ? sp->u.ob : nullptr;
    if (!ob || (ob->flags & O_DESTRUCTED)) {
        pop_stack();
        push_number(0);
        return;
    }
    char *name = add_slash(ob->name);
    pop_stack();
    push_malloced_string(name);
}

// destruct and reload_object are open to every object, as mudlibs expect;
// a mudlib that restricts them wraps them in simul_efuns.
void f_destruct() {
    if (sp->type == T_OBJECT) destruct_object(sp->u.ob); // the stack's reference becomes 0
    pop_stack();
}

void f_environment() {
    object_t *ob = current_object;
    if (st_num_arg) {
        ob = sp->type == T_OBJECT ? sp->u.ob : nullptr;
        pop_stack();
    }
    if (!ob || (ob->flags & O_DESTRUCTED)) error("environment() of destructed object.\n");
    object_t *env = ob->super;
    if (env && object_visible(env))
        push_object(env);
    else
        push_number(0);
}

// move_object(dest): moves the current object; a destination given by name
// is found (loaded).
void f_move_object() {
    const char *gone = "move_object(): can't move a destructed object\n";
    if (current_object->flags & O_DESTRUCTED) error(gone);
    object_t *dest;
    if (sp->type == T_OBJECT) {
        dest = sp->u.ob;
    } else {
        dest = find_object(sp->u.string);
        if (!dest || !object_visible(dest) || (dest->flags & O_DESTRUCTED))
            error("move_object failed: could not find destination\n");
        // The destination's create (or the master's valid_hide) may have
        // destructed the object to be moved: it must not enter an inventory.
        if (current_object->flags & O_DESTRUCTED) error(gone);
    }
    move_object(current_object, dest);
    pop_stack();
}

// present(what, [env])
void f_present() {
    int num_arg = st_num_arg; // the id calls run efuns of their own
    object_t *env = num_arg == 2 ? sp->u.ob : nullptr;
    object_t *ob = object_present(sp - num_arg + 1, env);
    if (ob && !object_visible(ob)) ob = nullptr;
    pop_n_elems(num_arg);
    push_object_or_zero(ob);
}

// first_inventory(ob): ob may be given by name (loaded); a missing one, or
// a hidden one the current object may not see, has no inventory to show.
void f_first_inventory() {
    object_t *ob = sp->type == T_OBJECT ? sp->u.ob : find_object(sp->u.string);
    if (ob && ((ob->flags & O_DESTRUCTED) || !object_visible(ob))) ob = nullptr;
    put_object_result(ob ? first_inventory(ob) : nullptr);
}

// next_inventory(ob): the next object beside ob that the current object may
// see.
void f_next_inventory() {
    object_t *ob = sp->u.ob;
    put_object_result(first_visible(ob->next_inv));
}

void f_clonep() {
    int clone = sp->type == T_OBJECT && (sp->u.ob->flags & O_CLONE) ? 1 : 0;
    pop_stack();
    push_number(clone);
}

void f_virtualp() {
    int virt = sp->type == T_OBJECT && (sp->u.ob->flags & O_VIRTUAL) ? 1 : 0;
    pop_stack();
    push_number(virt);
}

void f_set_heart_beat() {
    int interval = sp->u.number;
    pop_stack();
    if (current_object) set_heart_beat(current_object, interval);
}

void f_query_heart_beat() {
    int interval = sp->type == T_OBJECT ? query_heart_beat(sp->u.ob) : 0;
    pop_stack();
    push_number(interval);
}

void f_heart_beats() {
    push_refed_array(get_heart_beats());
}

void f_query_privs() {
    object_t *ob = sp->type == T_OBJECT ? sp->u.ob : nullptr;
    char *privs = ob ? ob->privs : nullptr;
    if (privs) ref_string(privs); // before the argument (and perhaps the object) goes
    pop_stack();
    if (privs)
        push_refed_value(svalue_t{T_STRING, STRING_SHARED, 0, {.string = privs}});
    else
        push_number(0);
}

// set_privs(ob, privs): only the master and the simul_efun object (through
// which a mudlib grants it) may set privileges, since the permission checks
// of the mudlib rest on them.
void f_set_privs() {
    if (!current_object || (current_object != master_ob && current_object != simul_efun_ob))
        error("Only the master and the simul_efun object may set privileges.\n");
    object_t *ob = (sp - 1)->u.ob;
    char *privs = sp->type == T_STRING ? make_shared_string(sp->u.string) : nullptr;
    if (ob->privs) free_string(ob->privs);
    ob->privs = privs;
    pop_2_elems();
}

// set_hide(flag): hides or shows the current object when the master allows;
// the counters change only when the flag does.
void f_set_hide() {
    bool hide = sp->u.number != 0;
    pop_stack();
    object_t *ob = current_object;
    if (!ob || (ob->flags & O_DESTRUCTED) || !valid_hide(ob)) return;
    if (ob->flags & O_DESTRUCTED) return; // by the master's valid_hide: counted already
    bool hidden = (ob->flags & O_HIDDEN) != 0;
    if (hide == hidden) return;
    int step = hide ? 1 : -1;
    num_hidden += step;
    if (ob->interactive()) num_hidden_users += step;
    if (hide)
        ob->flags |= O_HIDDEN;
    else
        ob->flags &= ~O_HIDDEN;
}

// swap(ob): writes ob's program out, unless ob is swapped out already or
// has a function running.
void f_swap() {
    object_t *ob = sp->u.ob;
    bool running = ob == current_object;
    for (control_stack_t *c = control_stack; c <= csp && !running; c++)
        running = c->ob == ob;
    if (!running && !(ob->flags & (O_SWAPPED | O_DESTRUCTED))) swap(ob);
    pop_stack();
}

void f_reload_object() {
    if (sp->type == T_OBJECT) reload_object(sp->u.ob);
    pop_stack();
}

// set_reset(ob, seconds): ob's next reset that many seconds from now, or
// without seconds at a time the driver picks.
void f_set_reset() {
    svalue_t *arg = sp - st_num_arg + 1;
    object_t *ob = arg[0].u.ob;
    if (st_num_arg == 2)
        set_next_reset(ob, current_time + int64_t{arg[1].u.number});
    else
        pick_next_reset(ob);
    pop_n_elems(st_num_arg);
}
