// Efuns that look into programs: the functions and variables a program
// declares, the size estimates of programs, whether a program could be
// replaced, and which program replaced an object's own.
#include <cstring>

#include "compiler/efun_table.h"
#include "compiler/program.h"
#include "compiler/types.h"
#include "driver/swap.h"
#include "interpreter/frame.h"
#include "interpreter/upcalls.h"
#include "values/array.h"
#include "values/mapping.h"
#include "values/object.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// The program of ob, brought back first when it is swapped out.
program_t *program_of(object_t *ob) {
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
    return ob->prog;
}

// A type as the declarations print it ("int ", "static string array "), as
// a shared string.
svalue_t type_text(int type) {
    char buf[256];
    get_type_name(buf, buf + sizeof buf, type);
    return svalue_t{T_STRING, STRING_SHARED, 0, {.string = make_shared_string(buf)}};
}

svalue_t shared_name(const char *name) {
    return svalue_t{T_STRING, STRING_SHARED, 0, {.string = ref_string(name)}};
}

// ({ name, number of arguments, return type, the argument types }); an
// argument type is 0 when the defining program kept none.
array_t *function_details(const program_t *prog, const function_t *func) {
    array_t *v = int_allocate_array(func->num_arg + 3);
    v->item[0] = shared_name(func->name);
    v->item[1] = svalue_t{T_NUMBER, 0, 0, {.number = func->num_arg}};
    v->item[2] = type_text(func->type);
    uint32_t own = uint32_t(func - prog->function_table);
    if (!prog->argument_types || !prog->type_start || prog->type_start[own] == 0xFFFF) return v;
    const uint16_t *types = prog->argument_types + prog->type_start[own];
    for (int i = 0; i < func->num_arg; i++)
        v->item[3 + i] = type_text(types[i]);
    return v;
}

// Replaces the two arguments with the array result.
void put_array(array_t *v) {
    pop_2_elems();
    push_refed_array(v);
}

} // namespace

// One element per runtime function index, the variable initialiser left
// out: the name, or with a flag ({ name, num_arg, return type, arg types }).
void f_functions() {
    int flag = sp->u.number;
    program_t *prog = program_of((sp - 1)->u.ob);
    uint32_t n = num_inheritable_functions(prog);
    array_t *v = int_allocate_array(static_cast<int>(n));
    for (uint32_t i = 0; i < n; i++) {
        program_t *defining = prog;
        function_t *func = find_func_entry(prog, static_cast<int>(i), &defining);
        if (flag)
            v->item[i] = svalue_t{T_ARRAY, 0, 0, {.arr = function_details(defining, func)}};
        else
            v->item[i] = shared_name(func->name);
    }
    put_array(v);
}

// The variables in index order: the name, or with a flag ({ name, type }).
void f_variables() {
    int flag = sp->u.number;
    program_t *prog = program_of((sp - 1)->u.ob);
    array_t *v = int_allocate_array(static_cast<int>(prog->num_variables_total));
    auto add = [&](uint32_t index, const char *name, int type, bool) {
        if (!flag) {
            v->item[index] = shared_name(name);
            return;
        }
        array_t *pair = int_allocate_array(2);
        pair->item[0] = shared_name(name);
        pair->item[1] = type_text(type);
        v->item[index] = svalue_t{T_ARRAY, 0, 0, {.arr = pair}};
    };
    walk_variables(prog, 0, false, add);
    put_array(v);
}

namespace {

// The size estimates of program_info, summed over the programs added.
struct program_sizes {
    int64_t header = 0, code = 0, functions = 0, strings = 0, vars = 0, classes = 0,
            inherits = 0, saved_types = 0, total = 0;

    void add(const program_t *p) {
        header += sizeof(program_t);
        code += p->program_size;
        functions += int64_t(num_runtime_functions(p)) * sizeof(uint16_t) +
                     int64_t(p->num_functions_defined) * sizeof(function_t);
        strings += int64_t(p->num_strings) * sizeof(char *);
        vars += int64_t(p->num_variables_defined) * (sizeof(char *) + sizeof(uint16_t));
        if (p->num_classes) {
            const class_def_t &last = p->classes[p->num_classes - 1];
            classes += int64_t(p->num_classes) * sizeof(class_def_t) +
                       (int64_t(last.index) + last.size) * sizeof(class_member_entry_t);
        }
        inherits += int64_t(p->num_inherited) * sizeof(inherit_t);
        saved_types += int64_t(p->num_functions_defined) * sizeof(uint16_t);
        if (p->argument_types && p->type_start)
            for (uint32_t i = 0; i < p->num_functions_defined; i++)
                if (p->type_start[i] != 0xFFFF)
                    saved_types += int64_t(p->function_table[i].num_arg) * sizeof(uint16_t);
        total += p->total_size;
    }
};

int32_t clamp32(int64_t n) {
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// Adds the program of ob unless ob is a clone (its program is counted with
// its blueprint). Swapping stays invisible: a swapped-out program is read
// back for the estimate and then swapped out again.
void add_blueprint(program_sizes &s, object_t *ob) {
    if (ob->flags & O_CLONE) return;
    bool swapped = ob->flags & O_SWAPPED;
    s.add(program_of(ob));
    if (swapped) swap(ob);
}

} // namespace

// The estimates of ob's program (all zeros for a clone), or summed over
// every blueprint.
void f_program_info() {
    program_sizes s;
    if (st_num_arg == 0) {
        for (object_t *ob = obj_list; ob; ob = ob->next_all)
            add_blueprint(s, ob);
    } else {
        add_blueprint(s, sp->u.ob);
        pop_stack();
    }
    mapping_t *m = allocate_mapping(9);
    push_refed_mapping(m);
    const struct {
        const char *key;
        int64_t value;
    } rows[] = {{"header size", s.header},        {"code size", s.code},
                {"function size", s.functions},   {"string size", s.strings},
                {"var size", s.vars},             {"class size", s.classes},
                {"inherit size", s.inherits},     {"saved type size", s.saved_types},
                {"total size", s.total}};
    for (const auto &r : rows)
        add_mapping_pair(m, r.key, clamp32(r.value));
}

// 1 when ob's program defines no function of its own but create, the
// variable initialiser and the names given, no function pointer refers into
// it, and ob is not the simul_efun object.
void f_replaceable() {
    array_t *names = st_num_arg > 1 ? sp->u.arr : nullptr;
    object_t *ob = (sp - (st_num_arg - 1))->u.ob;
    program_t *prog = program_of(ob);
    auto allowed = [names](const char *name) {
        if (!strcmp(name, "create") || !strcmp(name, "#global_init#")) return true;
        if (names)
            for (uint32_t i = 0; i < names->size; i++)
                if (names->item[i].type == T_STRING && !strcmp(names->item[i].u.string, name))
                    return true;
        return false;
    };
    int result = ob != simul_efun_ob && prog->func_ref == 0;
    constexpr int SKIPPED = FUNC_INHERITED | FUNC_UNDEFINED | FUNC_PROTOTYPE | FUNC_ALIAS;
    for (uint32_t i = prog->last_inherited; result && i < num_runtime_functions(prog); i++)
        if (!(prog->function_flags[i] & SKIPPED) &&
            !allowed(prog->function_table[i - prog->last_inherited].name))
            result = 0;
    pop_n_elems(st_num_arg);
    push_number(result);
}

void f_query_replaced_program() {
    object_t *ob = st_num_arg ? sp->u.ob : current_object;
    char *name = ob->replaced_program() ? add_slash(ob->replaced_program()) : nullptr;
    if (st_num_arg) pop_stack();
    if (name)
        push_malloced_string(name);
    else
        push_number(0);
}
