// The call_other site cache: for each call site of call_other (by the
// address after its instruction), what the apply cache answered there
// last, decoded for making the frame. A site entry is used only while the
// apply-cache slot it came from still holds the same answer, so every hit
// of a site is a hit of the apply cache and is counted as one; entries that
// name a program leave with the program's code.
#pragma once

#include <cstdint>

#include "interpreter/apply.h"
#include "interpreter/code_runs.h"

struct call_other_site_t {
    const unsigned char *site; // null when empty
    program_t *oprog;          // the program of the object called
    const char *fun;           // the name, by address
    cache_entry_t *slot;       // the apply-cache slot that answered
    call_target_t target;      // the function the slot holds, decoded
};

constexpr int CALL_OTHER_SITE_BITS = 8;
extern call_other_site_t call_other_sites[1 << CALL_OTHER_SITE_BITS];

inline call_other_site_t *call_other_site(const unsigned char *site) {
    uintptr_t a = reinterpret_cast<uintptr_t>(site);
    return &call_other_sites[(a ^ (a >> CALL_OTHER_SITE_BITS)) & ((1 << CALL_OTHER_SITE_BITS) - 1)];
}

// The entry of `site` when it still answers a call of fun in an object of
// oprog: the apply cache would hit with the same function.
inline call_other_site_t *call_other_site_hit(const unsigned char *site, program_t *oprog,
                                              const char *fun) {
    call_other_site_t *s = call_other_site(site);
    if (s->site != site || s->oprog != oprog || s->fun != fun) return nullptr;
    // A function lies in its defining program's block, so the slot's
    // function names the defining program as well.
    if (s->slot->oprogp != oprog || s->slot->funp.func != s->target.funp) return nullptr;
    return s;
}

// Records what the apply cache answered for fun in an object of oprog at
// site (cached_apply_target found funp in prog with these offsets), when a
// call from any object may reach it.
void remember_call_other_site(const unsigned char *site, program_t *oprog, const char *fun,
                              function_t *funp, program_t *prog, int fio, int vio);

// Empties the entries that name prog (its code is leaving memory), or all.
void forget_call_other_sites(const program_t *prog);
void clear_call_other_sites();
