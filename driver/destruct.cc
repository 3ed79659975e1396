// Destruction of objects in two phases, the replacement of the master and
// simul_efun objects, and hidden-object visibility.
#include "driver/destruct.h"

#include <cstring>

#include "compiler/program.h"
#include "driver/backend.h"
#include "base/errors.h"
#include "driver/load_object.h"
#include "driver/master.h"
#include "values/object.h"
#include "driver/object_table.h"
#include "driver/command_verbs.h"
#include "driver/upcalls.h"
#include "interpreter/upcalls.h"
#include "interpreter/frame.h"
#include "values/value_stack.h"
#include "interpreter/apply.h"

object_t *obj_list_destruct;
object_t *obj_list_dangling;
int tot_dangling_object;
object_t *restrict_destruct;
int num_hidden;

namespace {

char *saved_master_name;
char *saved_simul_name;
// The name a master or simul_efun object carries while its file loads again.
char empty_name[] = "";

// Removes the command verbs that a and b offered each other.
void remove_sent_between(object_t *a, object_t *b) {
    remove_sent(a, b);
    remove_sent(b, a);
}

void leave_environment(object_t *ob) {
    object_t *env = ob->super;
    remove_sent_between(env, ob);
    object_t **link = &env->contains;
    while (*link) {
        object_t *o = *link;
        if (o == ob) {
            *link = ob->next_inv;
            continue;
        }
        remove_sent_between(o, ob);
        link = &o->next_inv;
    }
}

// Destructs a shadowed object that shadows nothing itself: its whole chain,
// from the outermost shadow down to ob.
void destruct_shadow_chain(object_t *ob) {
    object_t *s = ob;
    while (s->shadowed)
        s = s->shadowed;
    while (s) {
        object_t *below = s->shadowing;
        if (below) below->shadowed = nullptr;
        s->shadowing = nullptr;
        s->shadowed = nullptr;
        destruct_object(s);
        s = below;
    }
}

// Asks every object of the inventory to move away; those that stay are
// destructed. False when ob itself was destructed meanwhile.
bool empty_inventory(object_t *ob) {
    while (ob->contains) {
        object_t *otmp = ob->contains;
        push_object(ob->super); // the undefined zero without an environment
        object_t *save_restrict = restrict_destruct;
        restrict_destruct = otmp;
        apply("move_or_destruct", otmp, 1, ORIGIN_DRIVER);
        restrict_destruct = save_restrict;
        if (ob->flags & O_DESTRUCTED) return false;
        if (otmp == ob->contains) destruct_object(otmp);
    }
    return true;
}

// A destructed master or simul_efun object is replaced by a fresh copy of
// its file before it goes; it keeps its place when that copy fails.
void replace_vital_object(object_t *ob) {
    check_stack(1);
    *++sp = svalue_t{T_ERROR_HANDLER, 0, 0, {.error_handler = fix_object_names}};
    saved_master_name = master_ob ? master_ob->name : nullptr;
    saved_simul_name = simul_efun_ob ? simul_efun_ob->name : nullptr;
    char *name = ob->name;
    ob->name = empty_name;

    object_t *entry = lookup_object_hash(name);
    vyn_object_t *placeholder =
        entry && (entry->flags & O_PRECOMPILED) ? reinterpret_cast<vyn_object_t *>(entry) : nullptr;
    object_t *new_ob = int_load_object(name, placeholder);
    if (!new_ob || (new_ob->flags & O_DESTRUCTED)) {
        ob->name = name;
        sp--; // the handler goes without running
        error("Destruct on vital object failed: new copy failed to reload.");
    }
    if (ob == master_ob) {
        master_ob = nullptr;
        free_object(ob, "destruct_object master");
        set_master(new_ob);
    } else {
        simul_efun_ob = nullptr;
        free_object(ob, "destruct_object simul_efun");
        set_simul_efun(new_ob);
    }
    sp--;
    ob->name = name;
    // Both carry the name now: blank the new one while the old one leaves.
    char *new_name = new_ob->name;
    new_ob->name = empty_name;
    remove_object_hash(ob);
    new_ob->name = new_name;
}

} // namespace

void fix_object_names() {
    if (master_ob && saved_master_name) master_ob->name = saved_master_name;
    if (simul_efun_ob && saved_simul_name) simul_efun_ob->name = saved_simul_name;
}

void destruct_object(object_t *ob) {
    if (restrict_destruct && restrict_destruct != ob)
        error("Only this_object() can be destructed from move_or_destruct.\n");
    if (ob->flags & O_EFUN_SOCKET) close_referencing_sockets(ob);
    if (ob->pinfo) {
        parse_free(ob->pinfo);
        ob->pinfo = nullptr;
    }
    if (ob->flags & O_DESTRUCTED) return;
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
    remove_object_from_stack(ob);

    if (ob->shadowed && !ob->shadowing) {
        destruct_shadow_chain(ob);
        return;
    }
    if (ob->shadowing) ob->shadowing->shadowed = ob->shadowed;
    if (ob->shadowed) ob->shadowed->shadowing = ob->shadowing;
    ob->shadowing = nullptr;
    ob->shadowed = nullptr;

    if (!empty_inventory(ob)) return;

    if (ob->interactive) save_ed_buffer(ob);
    if (ob->flags & O_SNOOPING) {
        new_set_snoop(ob, nullptr);
        ob->flags &= ~O_SNOOPING;
    }
    if (ob->super) leave_environment(ob);

    if (ob == master_ob || ob == simul_efun_ob)
        replace_vital_object(ob);
    else
        remove_object_hash(ob);

    object_t **link = &obj_list;
    while (*link && *link != ob)
        link = &(*link)->next_all;
    if (!*link) fatal("Failed to delete object.\n");
    *link = ob->next_all;

    remove_living_name(ob);
    ob->super = nullptr;
    ob->next_inv = nullptr;
    ob->contains = nullptr;
    ob->next_all = obj_list_destruct;
    obj_list_destruct = ob;
    set_heart_beat(ob, 0);
    ob->flags |= O_DESTRUCTED;
    if (ob->interactive) remove_interactive(ob, 1);
    if (ob->flags & O_HIDDEN) num_hidden--;
}

void destruct2(object_t *ob) {
    for (int i = 0; i < ob->num_variables; i++) {
        free_svalue(&ob->variables[i], "destruct2");
        ob->variables[i] = const0u;
    }
    free_sentences(ob);
    ob->next_all = obj_list_dangling;
    obj_list_dangling = ob;
    tot_dangling_object++;
    free_object(ob, "destruct_object");
}

int valid_hide(object_t *obj) {
    if (!obj) return 0;
    push_object(obj);
    return permission_rule_b(apply_master_ob(APPLY_VALID_HIDE, 1)) ? 1 : 0;
}

int object_visible(object_t *ob) {
    if (!(ob->flags & O_HIDDEN)) return 1;
    if (current_object && (current_object->flags & O_HIDDEN)) return 1;
    return valid_hide(current_object);
}
