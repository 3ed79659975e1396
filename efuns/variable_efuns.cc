// Efuns over global variables by name: reading and writing one of the
// current object's, and the memory estimate of every object's variables.
#include "compiler/efun_table.h"
#include "compiler/program.h"
#include "base/errors.h"
#include "driver/data_size.h"
#include "driver/save_object.h"
#include "interpreter/frame.h"
#include "interpreter/upcalls.h"
#include "values/mapping.h"
#include "values/object.h"
#include "values/value_stack.h"

namespace {

// The current object's global variable of that name, inherited ones
// included; an unknown name raises an error naming it.
svalue_t *current_variable(const char *name) {
    int type;
    int index = find_global_variable(current_object->prog, name, &type, 0);
    if (index < 0) error("No variable named '%s'!\n", name);
    return &current_object->variables[index];
}

// The slot of a shared-string key in m, made (holding 0) when missing.
svalue_t *entry_of(mapping_t *m, const char *shared) {
    svalue_t key{T_STRING, STRING_SHARED, 0, {.string = shared}};
    return find_for_insert(m, &key, 0);
}

} // namespace

void f_store_variable() {
    assign_svalue(current_variable((sp - 1)->u.string), sp);
    pop_2_elems();
}

void f_fetch_variable() {
    svalue_t *var = current_variable(sp->u.string);
    // A destructed object reads as 0, as it does from the variable itself.
    if (var->type == T_OBJECT && (var->u.ob->flags & O_DESTRUCTED)) {
        free_svalue(var, "f_fetch_variable");
        *var = const0u;
    }
    svalue_t value;
    assign_svalue_no_free(&value, var);
    free_svalue(sp, "f_fetch_variable");
    *sp = value;
}

// ([ program name: ([ variable name: estimated bytes ]) ]) over every
// object; the variables of one name in one program add up, over its clones
// and over the inherited programs that declare that name.
void f_memory_summary() {
    mapping_t *result = allocate_mapping(0);
    // On the stack while it fills, so that an error releases it.
    push_refed_mapping(result);
    for (object_t *ob = obj_list; ob; ob = ob->next_all) {
        if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
        program_t *prog = ob->prog;
        svalue_t *entry = entry_of(result, prog->name);
        if (entry->type != T_MAPPING)
            *entry = svalue_t{T_MAPPING, 0, 0, {.map = allocate_mapping(0)}};
        mapping_t *vars = entry->u.map;
        // Each variable is an estimate of its own: one that holds a large
        // shared structure cannot leave the others uncounted.
        auto add = [&](uint32_t index, const char *name, int, bool) {
            int share = memory_share(&ob->variables[index]);
            svalue_t *slot = entry_of(vars, name);
            int64_t sum = int64_t(slot->u.number) + share;
            *slot = svalue_t{T_NUMBER, 0, 0, {.number = sum > INT32_MAX ? INT32_MAX : int32_t(sum)}};
        };
        walk_variables(prog, 0, false, add);
    }
}
