// The call_other site cache (see call_sites.h).
#include "interpreter/call_sites.h"

#include "compiler/program.h"

call_other_site_t call_other_sites[1 << CALL_OTHER_SITE_BITS];

void remember_call_other_site(const unsigned char *site, program_t *oprog, const char *fun,
                              function_t *funp, program_t *prog, int fio, int vio) {
    int table_index = static_cast<int>(funp - prog->function_table);
    int runtime_index = table_index + static_cast<int>(prog->last_inherited) + fio;
    // Protected functions are reached only by the object itself: such a site
    // goes on asking the apply cache.
    if ((oprog->function_flags[runtime_index] & DECL_ACCESS_MASK) < DECL_IMPLICIT_PUBLIC) return;
    call_other_site_t *s = call_other_site(site);
    s->site = site;
    s->oprog = oprog;
    s->fun = fun;
    s->slot = &cache[apply_cache_slot(fun, oprog)];
    describe_target(&s->target, prog, funp, fio, vio,
                    prog->function_flags[prog->last_inherited + table_index], true);
}

void forget_call_other_sites(const program_t *prog) {
    for (call_other_site_t &s : call_other_sites)
        if (s.site && (s.oprog == prog || s.target.prog == prog)) s = call_other_site_t{};
}

void clear_call_other_sites() {
    for (call_other_site_t &s : call_other_sites)
        s = call_other_site_t{};
}
