// Loading, cloning, finding and reloading objects, and the calls that give a
// new object its privileges, its initial variables and its create().
#include "driver/load_object.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/random.h"
#include "base/scope_guard.h"
#include "compiler/compile.h"
#include "compiler/compile_state.h"
#include "compiler/preprocessor.h"
#include "compiler/program.h"
#include "driver/backend.h"
#include "driver/command_giver.h"
#include "base/config.h"
#include "base/debug_log.h"
#include "driver/destruct.h"
#include "base/errors.h"
#include "driver/master.h"
#include "driver/object_table.h"
#include "driver/paths.h"
#include "base/clock.h"
#include "compiler/binaries.h"
#include "driver/call_out.h"
#include "driver/living_names.h"
#include "driver/upcalls.h"
#include "interpreter/upcalls.h"
#include "driver/startup.h"
#include "values/array.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "values/stralloc.h"
#include "values/value_stack.h"
#include "interpreter/apply.h"

// Turns object names into live objects. A normalised name is looked up in the object table;
// failing that, its program comes from a saved binary or a compile, and when that stops at an
// unloaded inherited file, that file is loaded recursively and the work starts over. The finished
// object is linked, approved by the master, given privileges and passed to call_create. Clones
// share their blueprint's program and skip the approval, while names without a source file go to
// the master's compile_object.
int num_objects_this_thread;
uint32_t clone_counter;

namespace {

[[noreturn]] void name_too_long(const char *source) {
    while (*source == '/')
        source++;
    error("Object name too long (more than %zu characters): '/%.40s...'.\n", MAX_LOAD_NAME_LENGTH,
          source);
}

// Normalises a name that is to be loaded; an over-long one is refused.
void normalise_for_load(const char *source, char (&dest)[OBJECT_NAME_BUFFER_SIZE]) {
    // Both tests are needed: strip_name fails when the name does not fit the buffer, and one that
    // fits may still exceed the limit for loads.
    if (!strip_name(source, dest, sizeof dest) || strlen(dest) > MAX_LOAD_NAME_LENGTH)
        name_too_long(source);
}

// A fresh clone name for blueprint in buf: "%s#%u" with the next serial
// number (one still in use after the counter wrapped is skipped).
std::string_view make_clone_name(const char *blueprint, char (&buf)[OBJECT_NAME_BUFFER_SIZE]) {
    int n;
    // The counter moves on at every try. With blueprint obj/torch and counter 7 the name is
    // obj/torch#7, or obj/torch#8 if the first is taken.
    do {
        n = snprintf(buf, sizeof buf, "%s#%u", blueprint, clone_counter++);
    } while (lookup_object_hash(buf));
    return {buf, std::min(static_cast<size_t>(n), sizeof buf - 1)};
}

// An object whose approval or privileges could not be settled is not left
// behind half made: it is destructed before the error goes on.
template <class F> void or_destruct(object_t *ob, F &&step) {
    try {
        step();
    } catch (const error_unwind &) {
        // The step may have destructed the object before raising its error, as ask_valid_object
        // does on a refusal.
        if (!(ob->flags & O_DESTRUCTED)) destruct_object(ob);
        throw;
    }
}

void ask_valid_object(object_t *ob) {
    or_destruct(ob, [ob] {
        push_object(ob);
        master_result_t r = apply_master_ob(APPLY_VALID_OBJECT, 1);
        if (r.answered_zero()) {
            destruct_object(ob);
            error("master object: %s() denied permission to load '/%s'.\n", "valid_object",
                  ob->name);
        }
    });
}

// Step 9 of a load: the compile stopped at an inherited file that is not
// loaded. Load it, then the file itself again.
object_t *load_inherited_then(const char *name, program_t *prog) {
    char inh[OBJECT_NAME_BUFFER_SIZE];
    // Everything needed from inherit_file is copied out first, because the string is freed before
    // the errors below are raised.
    bool fits = strip_name(inherit_file, inh, sizeof inh) && strlen(inh) <= MAX_LOAD_NAME_LENGTH;
    char shown[48]; // enough of an over-long name for its error
    snprintf(shown, sizeof shown, "%s", inherit_file);
    free_string(inherit_file);
    // Cleared before the nested loads: int_load_object takes a set inherit_file as the sign that
    // its own compile stopped.
    inherit_file = nullptr;
    if (prog) free_prog(prog, 1);
    if (!fits)
        error("Inherited file name too long (more than %zu characters).\n", MAX_LOAD_NAME_LENGTH);
    if (strcmp(inh, name) == 0) error("Illegal to inherit self.\n");

    object_t *entry = lookup_object_hash(inh);
    if (entry && !(entry->flags & O_PRECOMPILED)) fatal("Inherited object is already loaded!\n");
    if (!int_load_object(inh, reinterpret_cast<vyn_object_t *>(entry)))
        error("Inherited file '/%s' does not exist!\n", inh);

    // Loading the inherited file ran its create(), which may already have loaded this file, so the
    // table is asked again.
    object_t *ob = lookup_object_hash(name);
    if (!ob || (ob->flags & O_PRECOMPILED)) {
        // The retry may stop at the next inherited file. A file with two unloaded parents is
        // entered three times, each inside the last, and so takes three levels of the nesting
        // limit by itself.
        ob = int_load_object(name, reinterpret_cast<vyn_object_t *>(ob));
        if (!ob) return nullptr;
        ob->load_time = current_time;
    }
    return ob;
}

} // namespace

// ==== Loading ====

object_t *int_load_object(const char *lname, vyn_object_t *vyn_obj) {
    // Counted before the test: with a limit of 30, the thirty-first nested load fails. Each normal
    // return takes the count down again.
    if (++num_objects_this_thread > CONFIG_INT(CFG_INHERIT_CHAIN_SIZE))
        error("Inherit chain too deep: > %d when trying to load '%s'.\n",
              CONFIG_INT(CFG_INHERIT_CHAIN_SIZE), lname);
    if (strchr(lname, '#')) error("Cannot load a clone.\n");

    char name[OBJECT_NAME_BUFFER_SIZE];
    normalise_for_load(lname, name);
    // The caller may have spelt a loaded name differently.
    if (object_t *loaded = lookup_object_hash(name); loaded && !(loaded->flags & O_PRECOMPILED)) {
        num_objects_this_thread--;
        return loaded;
    }

    char file[OBJECT_NAME_BUFFER_SIZE + 2];
    snprintf(file, sizeof file, "%s.c", name);
    // The path check comes before any look at the file system, so that the
    // answer never tells whether a file outside the mudlib exists.
    if (!legal_path(file)) {
        debug_message("Illegal pathname: /%s\n", file);
        error("Illegal path name '/%s'.\n", file);
    }

    struct stat st;
    if (stat(file, &st) == -1 || S_ISDIR(st.st_mode)) {
        save_command_giver(command_giver);
        object_t *ob = load_virtual_object(name, 0);
        restore_command_giver();
        num_objects_this_thread--;
        return ob;
    }

    bool compiled = false;
    program_t *prog = int_load_binary(file, vyn_obj);
    // A binary load can also stop at an unloaded parent and leave inherit_file set; the retry
    // below then replaces the compile.
    if (!prog && !inherit_file) {
        if (comp_flag) debug_message(" compiling /%s ...", file);
        int fd = open(file, O_RDONLY);
        if (fd == -1) {
            debug_perror("compile_file", file);
            error("Could not read the file '/%s'.\n", file);
        }
        scope_guard closer([fd] { close(fd); }); // however the compile ends
        save_command_giver(command_giver);
        prog = compile_file(fd, file);
        restore_command_giver();
        compiled = true;
        if (comp_flag) debug_message(" done\n");
        update_compile_av(total_lines);
        total_lines = 0;
    }

    if (inherit_file) {
        object_t *ob = load_inherited_then(name, prog);
        num_objects_this_thread--;
        return ob;
    }
    // The error count is consulted only after a compile in this call; with a program from a binary
    // it may stem from another file.
    if (!prog || (compiled && num_parse_error > 0)) {
        bool reported = compiled && num_parse_error > 0;
        if (prog) free_prog(prog, 1);
        if (!reported) error("No program in object '/%s'!\n", name);
        error("Error in loading object '/%s'\n", name);
    }

    object_t *ob = get_empty_object(static_cast<int>(prog->num_variables_total), name);
    ob->prog = prog; // the compile's reference
    ob->flags |= O_WILL_RESET;
    // Linked and hashed before the master is asked, so the name can already be found while master
    // code runs, and a refusal goes through destruct_object.
    ob->next_all = obj_list;
    obj_list = ob;
    enter_object_hash(ob);

    save_command_giver(command_giver);
    ask_valid_object(ob);
    or_destruct(ob, [ob] { init_object(ob); });
    // This runs outside or_destruct: an error in create() is passed on without destructing the
    // object here.
    call_create(ob, 0);
    if (!(ob->flags & O_DESTRUCTED) && function_exists("clean_up", ob, 1))
        ob->flags |= O_WILL_CLEAN_UP;
    restore_command_giver();
    ob->load_time = current_time;
    num_objects_this_thread--;
    return ob;
}

object_t *load_virtual_object(const char *name, int clone) {
    if (!master_ob) {
        if (clone) pop_n_elems(clone - 1);
        return nullptr;
    }
    // A clone value of 3 means two create arguments; 1 means a clone without any.
    int num_create = clone > 1 ? clone - 1 : 0;
    array_t *args = nullptr;
    if (num_create) {
        args = int_allocate_empty_array(num_create);
        // The values are moved, not copied: the array takes over their references and sp drops
        // without freeing them. With two arguments the copy starts at sp - 1.
        memcpy(static_cast<void *>(args->item), sp - num_create + 1,
               static_cast<size_t>(num_create) * sizeof(svalue_t));
        sp -= num_create;
    }
    // The name may belong to an object that compile_object renames.
    char given[OBJECT_NAME_BUFFER_SIZE];
    snprintf(given, sizeof given, "%s", name);
    push_malloced_string(add_slash(given));
    push_number(clone ? 1 : 0);
    if (args) push_refed_array(args);
    master_result_t r = apply_master_ob(APPLY_COMPILE_OBJECT, args ? 3 : 2);
    if (!r.called() || r.value->type != T_OBJECT || (r.value->u.ob->flags & O_DESTRUCTED))
        return nullptr;
    object_t *ob = r.value->u.ob;

    char *new_name;
    char clone_name[OBJECT_NAME_BUFFER_SIZE];
    if (!clone) {
        object_t *other = lookup_object_hash(given);
        // Master code may have made another object of this name meanwhile. The returned object
        // bearing the name already is no clash, nor is a placeholder.
        if (other && other != ob && !(other->flags & O_PRECOMPILED)) {
            destruct_object(ob);
            error("Virtual object name duplicates an existing object name.\n");
        }
        new_name = make_object_name(given);
    } else {
        ob->flags |= O_CLONE;
        new_name = make_object_name(make_clone_name(given, clone_name));
    }
    // The table is searched by name, so the object must leave it under its old name before it is
    // renamed and entered again.
    remove_object_hash(ob);
    set_object_name(ob, new_name);
    enter_object_hash(ob);
    ob->flags |= O_VIRTUAL;
    ob->load_time = current_time;
    // The privileges belonged to the old name. The field is nulled before they are asked for
    // again, so that master code never meets a freed string there.
    if (ob->privs) free_string(ob->privs);
    ob->privs = nullptr;
    init_privs_for_object(ob);
    return (ob->flags & O_DESTRUCTED) ? nullptr : ob;
}

// ==== Cloning ====

object_t *clone_object(const char *str1, int num_arg) {
    save_command_giver(command_giver);
    num_objects_this_thread = 0;
    object_t *ob = find_object(str1);
    if (ob && !object_visible(ob)) ob = nullptr;
    if (!ob) {
        restore_command_giver();
        pop_n_elems(num_arg);
        return nullptr;
    }
    if (ob->flags & O_CLONE) {
        // A virtual object can have a plain name and still carry O_CLONE, when compile_object
        // returned a clone. Such a name is cloned by asking compile_object again; one with '#' is
        // refused.
        if (!(ob->flags & O_VIRTUAL) || strchr(str1, '#')) error("Cannot clone from a clone\n");
        object_t *v = load_virtual_object(ob->name, num_arg + 1);
        restore_command_giver();
        return v;
    }
    if (ob->flags & O_HEART_BEAT) set_heart_beat(ob, 0);

    char clone_name[OBJECT_NAME_BUFFER_SIZE];
    object_t *new_ob = get_empty_object(static_cast<int>(ob->prog->num_variables_total),
                                        make_clone_name(ob->name, clone_name));
    new_ob->flags |= O_CLONE | (ob->flags & (O_WILL_RESET | O_WILL_CLEAN_UP));
    new_ob->load_time = ob->load_time;
    new_ob->prog = ob->prog;
    // The clone needs its own reference to the shared program; a loaded object instead keeps the
    // one its compile produced.
    reference_prog(ob->prog, "clone_object");
    if (!current_object) fatal("clone_object() from no current_object !\n");
    try {
        init_object(new_ob);
    } catch (const error_unwind &) {
        // Not in any list yet: the record simply goes.
        new_ob->flags |= O_DESTRUCTED;
        free_object(new_ob, "clone_object");
        throw;
    }
    new_ob->next_all = obj_list;
    obj_list = new_ob;
    enter_object_hash(new_ob);
    call_create(new_ob, num_arg);
    restore_command_giver();
    return (new_ob->flags & O_DESTRUCTED) ? nullptr : new_ob;
}

// ==== Finding ====

object_t *find_object(const char *str) {
    char name[OBJECT_NAME_BUFFER_SIZE];
    if (!strip_name(str, name, sizeof name)) name_too_long(str); // it could not be loaded either
    object_t *ob = lookup_object_hash(name);
    if (!ob)
        ob = int_load_object(name, nullptr);
    else if (ob->flags & O_PRECOMPILED)
        ob = int_load_object(name, reinterpret_cast<vyn_object_t *>(ob));
    if (!ob || (ob->flags & O_DESTRUCTED)) return nullptr;
    // Callers such as clone_object read ob->prog straight away, so a swapped object is brought
    // back first.
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
    return ob;
}

// Unlike find_object this never loads, and an over-long name gives null instead of an error.
object_t *find_object2(const char *str) {
    char name[OBJECT_NAME_BUFFER_SIZE];
    if (!strip_name(str, name, sizeof name)) return nullptr; // no object has such a name
    object_t *ob = lookup_object_hash(name);
    if (!ob || (ob->flags & (O_PRECOMPILED | O_DESTRUCTED))) return nullptr;
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
    return ob;
}

// ==== A new object's initialisation ====

void set_next_reset(object_t *ob, int64_t when) {
    // The record keeps 32 unsigned bits of calendar seconds.
    ob->next_reset = static_cast<uint32_t>(when < 0 ? 0 : when > UINT32_MAX ? UINT32_MAX : when);
}

// With a period of 1800 the reset lies 900 seconds ahead plus a draw from random_number(900), so
// objects made in the same second need not fall due together.
void pick_next_reset(object_t *ob) {
    int t = CONFIG_INT(CFG_TIME_TO_RESET);
    set_next_reset(ob, current_time + t / 2 + random_number(t / 2));
}

void call_create(object_t *ob, int num_arg) {
    pick_next_reset(ob);
    call___INIT(ob);
    // The variable initialisers may destruct the object. The arguments meant for create() are then
    // still on the stack and must be popped here.
    if (ob->flags & O_DESTRUCTED) {
        pop_n_elems(num_arg);
        return;
    }
    apply("create", ob, num_arg, ORIGIN_DRIVER);
    ob->flags |= O_RESET_STATE;
}

void reset_object(object_t *ob) {
    // Set before reset() runs, so that an error in it does not leave the object due again at once.
    pick_next_reset(ob);
    save_command_giver(nullptr);
    if (!apply("reset", ob, 0, ORIGIN_DRIVER)) ob->flags &= ~O_WILL_RESET;
    restore_command_giver();
    ob->flags |= O_RESET_STATE;
}

void init_privs_for_object(object_t *ob) {
    if (!current_object) {
        ob->privs = nullptr;
        return;
    }
    push_malloced_string(add_slash(ob->name));
    const svalue_t *v;
    if (master_ob) {
        master_result_t r = apply_master_ob(APPLY_PRIVS_FILE, 1);
        v = r.called() ? r.value : nullptr;
    } else {
        // The master itself is being loaded: it names its own privileges.
        v = apply(applies_table[APPLY_PRIVS_FILE], ob, 1, ORIGIN_DRIVER);
    }
    // The answer lies in the shared return value, which a later apply overwrites, so the object
    // takes its own string. Any other type gives null.
    ob->privs = (v && v->type == T_STRING) ? make_shared_string(v->u.string) : nullptr;
}

int init_object(object_t *ob) {
    init_privs_for_object(ob);
    return 1;
}

// ==== Reloading ====

void reload_object(object_t *ob) {
    // The record keeps its name, program and privileges; only its running state is thrown away.
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
    if (!ob->prog) return;
    for (int i = 0; i < ob->num_variables; i++) {
        free_svalue(&ob->variables[i], "reload_object");
        ob->variables[i] = const0u;
    }
    if (ob->flags & O_EFUN_SOCKET) close_referencing_sockets(ob);
    if (ob->shadowed() && !ob->shadowing()) {
        // Every shadow above it goes, the nearest first.
        object_t *s = ob->shadowed();
        // If A shadows this object and B shadows A, A is cut loose from both neighbours and
        // destructed, then B. The next shadow is read before the links are cleared, or the walk
        // would lose it.
        ob->set_shadowed(nullptr);
        while (s) {
            object_t *next = s->shadowed();
            s->set_shadowing(nullptr);
            s->set_shadowed(nullptr);
            if (next) next->set_shadowing(nullptr);
            destruct_object(s);
            s = next;
        }
    }
    // These links remain only when this object itself shadows another: its neighbours are joined
    // to each other and none is destructed.
    if (ob->shadowing()) ob->shadowing()->set_shadowed(ob->shadowed());
    if (ob->shadowed()) ob->shadowed()->set_shadowing(ob->shadowing());
    ob->set_shadowing(nullptr);
    ob->set_shadowed(nullptr);
    remove_living_name(ob);
    set_heart_beat(ob, 0);
    remove_all_call_out(ob);
    // create() comes last because it may set a living name, heart beat or call-outs, which the
    // steps above would remove.
    call_create(ob, 0);
}
