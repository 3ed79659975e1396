// Efuns over the inheritance of programs: whether an object inherits a
// loaded file's program, and the lists of inherited programs.
#include <cstring>

#include "compiler/efun_table.h"
#include "compiler/program.h"
#include "interpreter/frame.h"
#include "interpreter/upcalls.h"
#include "values/array.h"
#include "values/object.h"
#include "values/value_stack.h"

namespace {

// deep_inherit_list collects at most this many programs, the object's own
// included.
constexpr int MAX_DEEP_INHERITS = 256;

// 1 when prog inherits target at any depth, 2 when a direct inherit is a
// different program of the same name, else 0.
int inherits_program(const program_t *prog, const program_t *target) {
    for (uint32_t i = 0; i < prog->num_inherited; i++) {
        const program_t *p = prog->inherit[i].prog;
        if (p == target) return 1;
        if (strcmp(p->name, target->name) == 0) return 2;
        if (inherits_program(p, target)) return 1;
    }
    return 0;
}

// An array of "/" and the name of each of n programs, program(i) the i-th.
template <class F> array_t *program_names(int n, F &&program) {
    if (n == 0) return &the_null_array;
    array_t *v = int_allocate_empty_array(n);
    for (int i = 0; i < n; i++)
        v->item[i] = svalue_t{T_STRING, STRING_MALLOC, 0, {.string = add_slash(program(i)->name)}};
    return v;
}

void put_array_result(array_t *v) {
    pop_stack();
    push_refed_array(v);
}

} // namespace

// inherits(file, ob): nothing is loaded; a file without a loaded object is 0.
void f_inherits() {
    object_t *ob = sp->u.ob;
    object_t *base = find_object2((sp - 1)->u.string);
    int result = 0;
    if (base && !(base->flags & O_SWAPPED)) {
        if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
        result = inherits_program(ob->prog, base->prog);
    }
    pop_2_elems();
    push_number(result);
}

// A swapped-out program is brought back first: swapping is invisible to
// scripts, so an idle object must not seem to inherit nothing.
void f_shallow_inherit_list() {
    object_t *ob = sp->u.ob;
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
    program_t *prog = ob->prog;
    put_array_result(program_names(static_cast<int>(prog->num_inherited),
                                   [prog](int i) { return prog->inherit[i].prog; }));
}

// Breadth first: the direct inherits, then the inherits of the first of
// them, and so on; a program reached along two paths is listed twice.
void f_deep_inherit_list() {
    object_t *ob = sp->u.ob;
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
    program_t *progs[MAX_DEEP_INHERITS];
    int n = 1;
    progs[0] = ob->prog;
    for (int i = 0; i < n && n < MAX_DEEP_INHERITS; i++)
        for (uint32_t j = 0; j < progs[i]->num_inherited && n < MAX_DEEP_INHERITS; j++)
            progs[n++] = progs[i]->inherit[j].prog;
    put_array_result(program_names(n - 1, [&progs](int i) { return progs[i + 1]; }));
}
