// Calls by name: function lookup by shared-name address, the apply cache,
// visibility by call origin, shadows, and the driver's call entry points.
#include "interpreter/apply.h"

#include <cstring>

#include "base/clock.h"
#include "compiler/program.h"
#include "base/errors.h"
#include "values/object.h"
#include "values/array.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/upcalls.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

// Direct-mapped: the name's address and the asked program choose one slot, and a new lookup evicts
// what was there. A filled slot owns a reference to each program it names, and a negative one also
// owns its string, so slots must be emptied through release_slot.
cache_entry_t cache[APPLY_CACHE_SIZE];
uint32_t apply_low_call_others;
uint32_t apply_low_cache_hits;
uint32_t apply_low_slots_used;
uint32_t apply_low_collisions;

// Good for one call: apply_low reads it and sets it back to 0, so it has to be set again right
// before each apply_low.
int call_origin;
svalue_t apply_ret_value;
char debug_apply_fun[30];

// ======== Lookup by name ========

program_t *ffbn_recurse(program_t *prog, const char *name, int *index, int *runtime_index) {
    int fio, vio;
    return ffbn_recurse2(prog, name, index, runtime_index, &fio, &vio);
}

// Depth-first search that leaves the outputs relative to prog. While the recursion unwinds, each
// level adds the offsets of the inherit it went through. With last_inherited 5, own function 2
// gets runtime index 7 and fio 0; seen from a program that inherits this one at function offset
// 10, that becomes 17 and 10. So runtime_index equals fio + last_inherited + index, a sum that
// apply_low rebuilds from a cache slot.
program_t *ffbn_recurse2(program_t *prog, const char *name, int *index, int *runtime_index,
                         int *fio, int *vio) {
    // The program's own table goes first, so a definition here hides inherited ones. An own entry
    // that is undefined or only a prototype ends the search at this level without looking at this
    // program's inherits.
    int i = find_own_function(prog, name);
    if (i >= 0) {
        int flags = prog->function_flags[prog->last_inherited + i];
        if (flags & (FUNC_UNDEFINED | FUNC_PROTOTYPE)) return nullptr;
        *index = i;
        *runtime_index = i + static_cast<int>(prog->last_inherited);
        *fio = 0;
        *vio = 0;
        return prog;
    }
    // Runs backwards, so when two inherits define the same name the later one wins.
    for (int j = static_cast<int>(prog->num_inherited) - 1; j >= 0; j--) {
        inherit_t *ih = &prog->inherit[j];
        program_t *found = ffbn_recurse2(ih->prog, name, index, runtime_index, fio, vio);
        if (found) {
            *runtime_index += static_cast<int>(ih->function_index_offset);
            *fio += static_cast<int>(ih->function_index_offset);
            *vio += static_cast<int>(ih->variable_index_offset);
            return found;
        }
    }
    return nullptr;
}

program_t *find_function_by_name(object_t *ob, const char *name, int *index, int *runtime_index) {
    const char *shared = findstring(name);
    // Function names are shared strings, so a name that isn't in the shared table can't belong to
    // any function and the search is skipped.
    if (!shared) return nullptr;
    return ffbn_recurse(ob->prog, shared, index, runtime_index);
}

// Also replaces *name with the shared copy, or with null when there is none, so pass a variable
// whose old value is no longer needed.
program_t *find_function_by_name2(object_t *ob, const char **name, int *index, int *runtime_index,
                                  int *fio, int *vio) {
    const char *shared = findstring(*name);
    *name = shared;
    if (!shared) return nullptr;
    return ffbn_recurse2(ob->prog, shared, index, runtime_index, fio, vio);
}

const char *function_name(program_t *prog, int runtime_index) {
    return find_func_entry(prog, runtime_index)->name;
}

void get_trace_details(program_t *prog, int index, const char **name, int *num_arg,
                       int *num_local) {
    function_t *f = &prog->function_table[index];
    *name = f->name;
    *num_arg = f->num_arg;
    *num_local = f->num_local;
}

// ======== The apply cache ========

namespace {

void release_slot(cache_entry_t *e) {
    if (!e->oprogp) return;
    free_prog(e->oprogp, 1);
    // progp tells which union member is live: a positive entry points into the program's own table
    // and owns no string, a negative one owns a reference to its name.
    if (e->progp)
        free_prog(e->progp, 1);
    else
        free_string(e->funp.name);
    e->oprogp = nullptr;
    e->progp = nullptr;
    e->funp.func = nullptr;
}

inline const char *slot_name(const cache_entry_t *e) {
    return e->progp ? e->funp.func->name : e->funp.name;
}

// Opens the frame of an apply and runs the body; the result is left on the
// stack in place of the arguments.
void call_found_function(object_t *ob, program_t *progp, function_t *func, int fio, int vio,
                         int num_arg, int origin) {
    control_stack_t *save_csp = csp;
    push_control_stack(FRAME_FUNCTION | FRAME_OB_CHANGE);
    current_prog = progp;
    caller_type = origin;
    csp->num_local_variables = num_arg;
    // func must point into progp's own table, as the subtraction yields its index there. The flags
    // below are indexed by runtime number, where own functions follow the last_inherited inherited
    // ones.
    int table_index = static_cast<int>(func - progp->function_table);
    csp->fr.table_index = table_index;
    csp->entry_time = frame_entry_time();
    func->calls++;
    function_index_offset = fio;
    variable_index_offset = vio;
    int flags = progp->function_flags[progp->last_inherited + table_index];
    if ((flags & FUNC_TRUE_VARARGS) && func->num_arg)
        setup_varargs_variables(num_arg, func->num_local, func->num_arg);
    else
        setup_variables(num_arg, func->num_local, func->num_arg);
    tracedepth++;
    if (trace_test(TRACE_CALL)) do_trace_call(func);
    previous_ob = current_object;
    current_object = ob;
    call_program(progp, func->address);
    if (csp != save_csp) fatal("Bad csp after execution in apply_low.\n");
}

} // namespace

void clear_apply_cache() {
    for (cache_entry_t &e : cache)
        release_slot(&e);
}

int apply_cache_refs(const program_t *prog) {
    int n = 0;
    for (const cache_entry_t &e : cache)
        n += (e.oprogp == prog) + (e.progp == prog);
    return n;
}

void forget_program_in_apply_cache(const program_t *prog) {
    for (cache_entry_t &e : cache)
        if (e.oprogp && (e.oprogp == prog || e.progp == prog)) release_slot(&e);
}

// Returns 1 with the result in place of the arguments, or 0 with the arguments popped; either way
// the caller must not pop them again.
int apply_low(const char *fun, object_t *ob, int num_arg) {
    int origin = call_origin ? call_origin : ORIGIN_DRIVER;
    // Cleared before any code runs, so that calls made from inside the function don't inherit this
    // origin.
    call_origin = 0;
    ob->time_of_ref = current_time;
    ob->flags &= ~O_RESET_STATE;
    note_apply_name(fun);

    // The outermost shadow first, unless the caller is that shadow.
    object_t *cand = ob;
    // If B shadows A and C shadows B, a call to A starts at C. When B itself calls A the walk
    // stops at A, and when C calls A it stops at B, so a shadow can reach what it covers without
    // calling itself again.
    while (cand->shadowed && cand->shadowed != current_object)
        cand = cand->shadowed;

    for (;;) {
        // Must come before cand->prog is read for the slot and the lookup.
        if (cand->flags & O_SWAPPED) load_ob_from_swap(cand);
        if (cand->flags & O_DESTRUCTED) fatal("apply() on destructed object\n");
        apply_low_call_others++;
        program_t *prog = cand->prog;
        cache_entry_t *e = &cache[apply_cache_slot(fun, prog)];
        const char *name;
        // The slot depends on the address of fun, but the match accepts equal text at another
        // address. A negative entry matches too: it skips the search and moves on to the next
        // object in the shadow chain.
        if (e->oprogp == prog && ((name = slot_name(e)) == fun || strcmp(name, fun) == 0)) {
            apply_low_cache_hits++;
            if (e->progp) {
                int runtime_index = static_cast<int>(e->funp.func - e->progp->function_table) +
                                    static_cast<int>(e->progp->last_inherited) +
                                    static_cast<int>(e->function_index_offset);
                // A function that exists but is out of reach for this origin counts as not found
                // here, and the next shadowed object gets its turn.
                if (function_reachable(prog->function_flags[runtime_index], cand, origin)) {
                    call_found_function(
                        cand, e->progp, e->funp.func, static_cast<int>(e->function_index_offset),
                        static_cast<int>(e->variable_index_offset), num_arg, origin);
                    return 1;
                }
            }
        } else {
            // Replacing an occupied slot counts as a collision, filling an empty one as a newly
            // used slot.
            apply_low_collisions += e->oprogp ? 1 : 0;
            apply_low_slots_used += e->oprogp ? 0 : 1;
            release_slot(e);
            const char *shared = fun;
            int index, runtime_index, fio, vio;
            program_t *found =
                find_function_by_name2(cand, &shared, &index, &runtime_index, &fio, &vio);
            // The reference keeps the program in memory while the slot names it, so a later
            // program can't appear at the same address and match a stale entry.
            reference_prog(prog, "apply_low");
            e->oprogp = prog;
            if (found) {
                reference_prog(found, "apply_low");
                e->progp = found;
                e->funp.func = &found->function_table[index];
                e->function_index_offset = static_cast<uint32_t>(fio);
                e->variable_index_offset = static_cast<uint32_t>(vio);
                // Visibility comes from the asked object's program, not the defining one, because
                // the flags are looked up by runtime index.
                if (function_reachable(prog->function_flags[runtime_index], cand, origin)) {
                    call_found_function(cand, found, e->funp.func, fio, vio, num_arg, origin);
                    return 1;
                }
            } else {
                e->progp = nullptr;
                // The slot takes its own shared copy, since the caller's text may not outlive the
                // call.
                e->funp.name = make_shared_string(fun);
                e->function_index_offset = 0;
                e->variable_index_offset = 0;
            }
        }
        // Goes back down the chain from the outermost shadow and ends after ob itself.
        if (cand == ob) break;
        cand = cand->shadowing;
        if (!cand) break;
    }
    pop_n_elems(num_arg);
    return 0;
}

svalue_t *apply(const char *fun, object_t *ob, int num_arg, int where) {
    tracedepth = 0;
    call_origin = where;
    if (trace_test(TRACE_APPLY)) do_trace("Apply", "", "\n");
    // Where the result must land: the first argument's place, or one above sp when there are no
    // arguments.
    svalue_t *expected = sp - num_arg + 1;
    if (!apply_low(fun, ob, num_arg)) return nullptr;
    if (sp != expected) fatal("Corrupt stack pointer.\n");
    free_svalue(&apply_ret_value, "sapply");
    // The value is moved off the stack without a new reference. The returned pointer is to this
    // global, so its contents last only until the next call that stores a result there.
    apply_ret_value = *sp;
    sp--;
    return &apply_ret_value;
}

svalue_t *safe_apply(const char *fun, object_t *ob, int num_arg, int where) {
    // Noted before the call, because after an error sp no longer tells how many arguments are left
    // to release.
    svalue_t *first_arg = sp - num_arg + 1;
    svalue_t *ret = nullptr;
    int ran = run_in_own_context([&] {
        if (ob->flags & O_DESTRUCTED)
            pop_n_elems(num_arg);
        else
            ret = apply(fun, ob, num_arg, where);
    });
    if (ran > 0) return ret;
    pop_arguments_from(first_arg); // after an error, or without room for a context
    return nullptr;
}

void call_direct(object_t *ob, int offset, int origin, int num_arg) {
    program_t *prog = ob->prog;
    // The offset is a runtime index, so the valid range covers inherited functions as well as own
    // ones. No shadow, name or visibility is considered, and the result stays on the stack for the
    // caller.
    if (offset < 0 ||
        offset >= static_cast<int>(prog->last_inherited + prog->num_functions_defined))
        fatal("Illegal function index\n");
    ob->time_of_ref = current_time;
    push_control_stack(FRAME_FUNCTION | FRAME_OB_CHANGE);
    caller_type = origin;
    csp->num_local_variables = num_arg;
    current_prog = prog;
    function_t *f = setup_new_frame(offset);
    previous_ob = current_object;
    current_object = ob;
    call_program(current_prog, f->address);
}

int call___INIT(object_t *ob) {
    tracedepth = 0;
    if (trace_test(TRACE_APPLY)) do_trace("Apply", "", "\n");
    ob->flags &= ~O_RESET_STATE;
    program_t *prog = ob->prog;
    int n = static_cast<int>(prog->num_functions_defined);
    // The initialiser is recognised by being last in the table with a name that starts with '#'.
    // Without one, nothing runs and 0 is returned.
    if (!n || prog->function_table[n - 1].name[0] != '#') return 0;
    function_t *f = &prog->function_table[n - 1];
    control_stack_t *save_csp = csp;
    svalue_t *save_sp = sp;
    push_control_stack(FRAME_FUNCTION | FRAME_OB_CHANGE);
    current_prog = prog;
    caller_type = ORIGIN_DRIVER;
    csp->num_local_variables = 0;
    csp->fr.table_index = n - 1;
    csp->entry_time = frame_entry_time();
    f->calls++;
    function_index_offset = 0;
    variable_index_offset = 0;
    setup_variables(0, f->num_local, f->num_arg);
    tracedepth++;
    previous_ob = current_object;
    current_object = ob;
    call_program(prog, f->address);
    if (csp != save_csp) fatal("Bad csp after execution in apply_low\n");
    if (sp != save_sp + 1) fatal("Corrupt stack pointer.\n");
    pop_stack();
    return 1;
}

array_t *call_all_other(array_t *v, const char *func, int numargs) {
    array_t *ret = allocate_array(static_cast<int>(v->size));
    push_refed_array(ret); // released by an error
    // The array now lies above the arguments: with two arguments at 4 and 5 and the array at 6,
    // args is 4.
    svalue_t *args = sp - numargs;
    for (uint32_t i = 0; i < v->size; i++) {
        svalue_t *e = &v->item[i];
        object_t *ob;
        if (e->type == T_OBJECT) {
            ob = e->u.ob;
            if (ob->flags & O_DESTRUCTED) continue;
        } else if (e->type == T_STRING) {
            ob = find_object(e->u.string);
            if (!ob || !object_visible(ob)) continue;
        } else {
            continue;
        }
        // apply_low consumes its arguments, so each target gets fresh copies and the originals
        // stay until the end.
        push_some_svalues(args, numargs);
        call_origin = ORIGIN_CALL_OTHER;
        if (apply_low(func, ob, numargs)) {
            free_svalue(&ret->item[i], "call_all_other");
            // Moved, not copied, so sp drops without a free. Skipped targets and failed calls keep
            // the element that allocate_array put there.
            ret->item[i] = *sp;
            sp--;
        }
    }
    sp--; // the caller takes the result array's reference
    pop_n_elems(numargs);
    return ret;
}

const char *function_exists(const char *fun, object_t *ob, int flag) {
    if (ob->flags & O_DESTRUCTED) fatal("function_exists() on destructed object\n");
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
    // Names starting with '#' are reserved for generated functions such as the initialiser and are
    // reported as absent.
    if (fun[0] == '#') return nullptr;
    int index, runtime_index;
    program_t *prog = find_function_by_name(ob, fun, &index, &runtime_index);
    if (!prog) return nullptr;
    int flags = ob->prog->function_flags[runtime_index];
    if (flags & FUNC_UNDEFINED) return nullptr;
    // A nonzero flag lets the caller see functions with restricted access too.
    if (!flag && (flags & (DECL_HIDDEN | DECL_PRIVATE | DECL_PROTECTED))) return nullptr;
    return prog->name;
}

int is_static(const char *fun, object_t *ob) {
    if (ob->flags & O_DESTRUCTED) fatal("is_static() on destructed object\n");
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
    int index, runtime_index;
    if (!find_function_by_name(ob, fun, &index, &runtime_index)) return 0;
    int flags = ob->prog->function_flags[runtime_index];
    if (flags & (FUNC_UNDEFINED | FUNC_PROTOTYPE)) return 0;
    return (flags & (DECL_HIDDEN | DECL_PRIVATE | DECL_PROTECTED)) ? 1 : 0;
}

// ======== Shadows ========

const char *check_shadow_functions(program_t *shadow, program_t *victim) {
    for (uint32_t i = 0; i < shadow->num_functions_defined; i++) {
        const char *name = shadow->function_table[i].name;
        int index, runtime_index;
        if (ffbn_recurse(victim, name, &index, &runtime_index) &&
            (victim->function_flags[runtime_index] & DECL_NOMASK))
            return name;
    }
    return nullptr;
}

// The current object is the would-be shadow. Broken structural rules raise an error, while a
// refusal by the master object returns 0.
int validate_shadowing(object_t *ob) {
    object_t *me = current_object;
    if (me->shadowing) error("shadow: Already shadowing.\n");
    if (me->shadowed) error("shadow: Can't shadow when shadowed.\n");
    if (me->super) error("shadow: The shadow must not reside inside another object.\n");
    if (ob == master_ob) error("shadow: cannot shadow the master object.\n");
    if (ob->shadowing) error("shadow: Can't shadow a shadow.\n");
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
    if (const char *name = check_shadow_functions(me->prog, ob->prog))
        error("Illegal to shadow 'nomask' function \"%s\".\n", name);
    push_object(ob);
    master_result_t ret = apply_master_ob(APPLY_VALID_SHADOW, 1);
    // The master's code may have destructed ob, so this is checked before its answer is used.
    if (ob->flags & O_DESTRUCTED) return 0;
    return permission_rule_a(ret);
}
