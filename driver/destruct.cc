// Destruction of objects in two phases, the replacement of the master and
// simul_efun objects, and hidden-object visibility.
#include "driver/destruct.h"

#include <cstring>
#include <vector>

#include "base/scope_guard.h"
#include "compiler/program.h"
#include "driver/backend.h"
#include "base/errors.h"
#include "driver/environment.h"
#include "driver/living_names.h"
#include "driver/load_object.h"
#include "driver/master.h"
#include "values/object.h"
#include "driver/object_table.h"
#include "driver/upcalls.h"
#include "driver/verbs.h"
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

namespace {

// The outermost shadow of the chain that ob is the bottom of, taken off the
// chain.
object_t *take_outermost_shadow(object_t *ob) {
    object_t *s = ob;
    while (s->shadowed())
        s = s->shadowed();
    s->shadowing()->set_shadowed(nullptr);
    s->set_shadowing(nullptr);
    return s;
}

enum class start_t { done, shadowed, empty_inventory };

// The steps before the inventory is emptied: done when there is nothing
// more to do for ob, shadowed when its shadows must go first.
start_t start_destruct(object_t *ob) {
    if (ob->flags & O_EFUN_SOCKET) close_referencing_sockets(ob);
    if (ob->pinfo()) {
        parse_free(ob->pinfo());
        ob->set_pinfo(nullptr);
    }
    if (ob->flags & O_DESTRUCTED) return start_t::done;
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
    remove_object_from_stack(ob);
    if (ob->shadowed() && !ob->shadowing()) return start_t::shadowed;
    if (ob->shadowing()) ob->shadowing()->set_shadowed(ob->shadowed());
    if (ob->shadowed()) ob->shadowed()->set_shadowing(ob->shadowing());
    ob->set_shadowing(nullptr);
    ob->set_shadowed(nullptr);
    return start_t::empty_inventory;
}

// The steps after the inventory is empty: ob leaves the tree, the name
// table and obj_list.
void finish_destruct(object_t *ob) {
    if (ob->interactive()) save_ed_buffer(ob);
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
    if (ob->interactive()) remove_interactive(ob, 1);
    if (ob->flags & O_HIDDEN) num_hidden--;
}

// One object being destructed, and whether its first steps have run.
struct pending_t {
    object_t *ob;
    bool started;
};

// Destructs root and, depth first, every object of its inventory that does
// not move away, and every shadow of a shadowed object, outermost first.
// Inventories nest as deep as scripts build them, so the objects being
// emptied are kept on a list here, never on the C stack. The objects that
// go this way are the driver's own doing: the restriction of
// move_or_destruct applies only to the object a script destructs.
void destruct_tree(object_t *root) {
    std::vector<pending_t> todo{{root, false}};
    while (!todo.empty()) {
        pending_t &top = todo.back();
        object_t *ob = top.ob;
        if (!top.started) {
            switch (start_destruct(ob)) {
            case start_t::done:
                todo.pop_back();
                continue;
            case start_t::shadowed:
                // ob stays unstarted below its shadow until the chain is gone.
                todo.push_back({take_outermost_shadow(ob), false});
                continue;
            case start_t::empty_inventory:
                top.started = true;
                break;
            }
        }
        if (ob->flags & O_DESTRUCTED) { // by a move_or_destruct of its inventory
            todo.pop_back();
            continue;
        }
        if (object_t *first = ob->contains) {
            push_object(ob->super); // the undefined zero without an environment
            {
                // restrict_destruct comes back when the call ends, by return
                // or by error.
                object_t *saved = restrict_destruct;
                restrict_destruct = first;
                scope_guard restore([saved] { restrict_destruct = saved; });
                apply("move_or_destruct", first, 1, ORIGIN_DRIVER);
            }
            if (!(ob->flags & O_DESTRUCTED) && first == ob->contains)
                todo.push_back({first, false});
            continue;
        }
        finish_destruct(ob);
        todo.pop_back();
    }
}

} // namespace

void destruct_object(object_t *ob) {
    if (restrict_destruct && restrict_destruct != ob)
        error("Only this_object() can be destructed from move_or_destruct.\n");
    destruct_tree(ob);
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
