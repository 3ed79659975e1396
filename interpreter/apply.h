// Calls by name: function lookup, the apply cache, call origins and
// visibility, shadows, and the entry points the driver uses to run code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/program.h"
#include "values/object.h"
#include "interpreter/frame.h"

#include "values/svalue.h"

struct function_t;

constexpr int APPLY_CACHE_BITS = 12;
constexpr int APPLY_CACHE_SIZE = 1 << APPLY_CACHE_BITS;

// One apply-cache slot. A positive entry names the function found and the
// program that defines it; a negative entry (progp null) keeps the name.
struct cache_entry_s {
    program_t *oprogp; // the program of the object asked
    program_t *progp;  // the defining program, null in a negative entry
    union {
        function_t *func;
        char *name; // shared string, negative entries
    } funp;
    uint32_t function_index_offset;
    uint32_t variable_index_offset;
};
typedef cache_entry_s cache_entry_t;

extern cache_entry_t cache[APPLY_CACHE_SIZE];
extern uint32_t apply_low_call_others;
extern uint32_t apply_low_cache_hits;
extern uint32_t apply_low_slots_used;
extern uint32_t apply_low_collisions;

extern int call_origin;          // origin the next apply_low records (0: the driver)
extern svalue_t apply_ret_value; // last result of apply and pointer calls
extern char debug_apply_fun[30];

program_t *find_function_by_name(object_t *ob, const char *name, int *index, int *runtime_index);
program_t *find_function_by_name2(object_t *ob, const char **name, int *index, int *runtime_index,
                                  int *fio, int *vio);
// The same for a program and a shared name.
program_t *ffbn_recurse(program_t *prog, const char *name, int *index, int *runtime_index);
program_t *ffbn_recurse2(program_t *prog, const char *name, int *index, int *runtime_index,
                         int *fio, int *vio);

const char *function_name(program_t *prog, int runtime_index);
void get_trace_details(program_t *prog, int index, const char **name, int *num_arg, int *num_local);

int apply_low(const char *fun, object_t *ob, int num_arg);
// True when a function with `flags` in `ob`'s program may be reached by a
// call of `origin` (the current object calling itself reaches protected).
inline bool function_reachable(int flags, object_t *ob, int origin) {
    int access = flags & DECL_ACCESS_MASK;
    int threshold = origin == ORIGIN_DRIVER                               ? DECL_HIDDEN
                    : (ob == current_object || origin == ORIGIN_INTERNAL) ? DECL_PROTECTED
                                                                          : DECL_IMPLICIT_PUBLIC;
    return access >= threshold;
}

// Keeps the first characters of the name being applied for crash reports.
inline void note_apply_name(const char *fun) {
    size_t i = 0;
    for (; i < sizeof debug_apply_fun - 1 && fun[i]; i++)
        debug_apply_fun[i] = fun[i];
    debug_apply_fun[i] = '\0';
}
// The same for a name whose length is known.
inline void note_apply_name(const char *fun, size_t len) {
    size_t n = len < sizeof debug_apply_fun - 1 ? len : sizeof debug_apply_fun - 1;
    memcpy(debug_apply_fun, fun, n);
    debug_apply_fun[n] = '\0';
}

// The cache slot of a name (by the address of its text) asked of a program.
inline uint32_t apply_cache_slot(const char *fun, program_t *prog) {
    int32_t n = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fun)));
    int32_t p = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(prog)));
    return static_cast<uint32_t>((n >> 2) ^ (n >> 14) ^ (p >> 2) ^ (p >> 14)) &
           (APPLY_CACHE_SIZE - 1);
}

// The apply cache's answer for calling fun in ob (no shadow, in memory) by a
// caller that runs the function itself: the function when the cache already
// holds it for ob's program and `origin` may reach it, counted as apply_low
// counts a hit; *progp, *fio and *vio as apply_low would use them. Null, with
// nothing counted, in every other case (apply_low then does the work).
inline function_t *cached_apply_target(const char *fun, object_t *ob, int origin, program_t **progp,
                                       int *fio, int *vio) {
    program_t *prog = ob->prog;
    cache_entry_t *e = &cache[apply_cache_slot(fun, prog)];
    if (e->oprogp != prog || !e->progp) return nullptr;
    function_t *func = e->funp.func;
    if (func->name != fun && strcmp(func->name, fun) != 0) return nullptr;
    int runtime_index = static_cast<int>(func - e->progp->function_table) +
                        static_cast<int>(e->progp->last_inherited) +
                        static_cast<int>(e->function_index_offset);
    if (!function_reachable(prog->function_flags[runtime_index], ob, origin)) return nullptr;
    apply_low_call_others++;
    apply_low_cache_hits++;
    *progp = e->progp;
    *fio = static_cast<int>(e->function_index_offset);
    *vio = static_cast<int>(e->variable_index_offset);
    return func;
}

svalue_t *apply(const char *fun, object_t *ob, int num_arg, int where);
svalue_t *safe_apply(const char *fun, object_t *ob, int num_arg, int where);
void call_direct(object_t *ob, int offset, int origin, int num_arg);
int call___INIT(object_t *ob);
array_t *call_all_other(array_t *v, const char *func, int numargs);
const char *function_exists(const char *fun, object_t *ob, int flag);
int is_static(const char *fun, object_t *ob);
const char *check_shadow_functions(program_t *shadow, program_t *victim);
int validate_shadowing(object_t *ob);

// Empties the apply cache (tests and program reloads).
void clear_apply_cache();
// The references that apply-cache slots hold to prog (a slot may hold two:
// as the program asked and as the defining one).
int apply_cache_refs(const program_t *prog);
// Empties every slot that names prog, so that it can leave memory.
void forget_program_in_apply_cache(const program_t *prog);
