// Program replacement: the pending requests, the search among a program's
// inherits, and the switch of programs at the start of a main-loop pass.
#include "driver/replace_program.h"

#include <cstring>

#include "base/xalloc.h"
#include "driver/swap.h"
#include "interpreter/frame.h"

replace_ob_t *obj_list_replace;

namespace {

replace_ob_t *find_request(const object_t *ob) {
    for (replace_ob_t *r = obj_list_replace; r; r = r->next)
        if (r->ob == ob) return r;
    return nullptr;
}

// ob keeps exactly the variables of the new program, those of its own
// inherited part moved to the front with their values.
void keep_variables_of(object_t *ob, uint32_t n, uint32_t var_offset, uint32_t old_count) {
    if (var_offset) {
        for (uint32_t i = 0; i < n; i++) {
            free_svalue(&ob->variables[i], "replace_programs");
            ob->variables[i] = ob->variables[i + var_offset];
            // Moved, not copied: the old slot no longer holds it.
            ob->variables[i + var_offset] = const0u;
        }
    }
    for (uint32_t i = n; i < old_count; i++) {
        free_svalue(&ob->variables[i], "replace_programs");
        ob->variables[i] = const0u;
    }
}

void leave_shadow_chain(object_t *ob) {
    if (!ob->shadowing()) return;
    ob->shadowing()->set_shadowed(ob->shadowed());
    if (ob->shadowed()) ob->shadowed()->set_shadowing(ob->shadowing());
    ob->set_shadowing(nullptr);
    ob->set_shadowed(nullptr);
}

void carry_out(replace_ob_t *r) {
    object_t *ob = r->ob;
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
    program_t *old = ob->prog;
    program_t *new_prog = r->new_prog;
    keep_variables_of(ob, new_prog->num_variables_total, r->var_offset,
                      old->num_variables_total);

    object_aux_t &aux = ob->aux_record();
    free_object_name(aux.replaced_program);
    aux.replaced_program = make_object_name(new_prog->name);

    // The object's swap block holds the old program, which is no longer its.
    remove_swap_file(ob);
    reference_prog(new_prog, "replace_programs");
    ob->prog = new_prog;
    free_prog(old, 1);

    leave_shadow_chain(ob);
}

} // namespace

program_t *search_inherited(const char *name, program_t *prog, uint32_t *offset) {
    for (uint32_t i = 0; i < prog->num_inherited; i++) {
        const inherit_t &inh = prog->inherit[i];
        if (strcmp(inh.prog->name, name) == 0) {
            *offset = inh.variable_index_offset;
            return inh.prog;
        }
        if (program_t *found = search_inherited(name, inh.prog, offset)) {
            *offset += inh.variable_index_offset;
            return found;
        }
    }
    return nullptr;
}

void request_replace_program(object_t *ob, program_t *new_prog, uint32_t var_offset) {
    replace_ob_t *r = find_request(ob);
    if (!r) {
        r = static_cast<replace_ob_t *>(xalloc(sizeof *r));
        ob->ref++;
        *r = {ob, nullptr, 0, obj_list_replace};
        obj_list_replace = r;
    }
    reference_prog(new_prog, "replace_program");
    if (r->new_prog) free_prog(r->new_prog, 1);
    r->new_prog = new_prog;
    r->var_offset = var_offset;
}

int replace_program_pending(object_t *ob) {
    return find_request(ob) != nullptr;
}

replace_ob_t *retrieve_replace_program_entry() {
    return current_object ? find_request(current_object) : nullptr;
}

void replace_programs() {
    while (obj_list_replace) {
        replace_ob_t *r = obj_list_replace;
        obj_list_replace = r->next;
        carry_out(r);
        free_prog(r->new_prog, 1);
        free_object(r->ob, "replace_programs");
        xfree(r);
    }
}
