// Debugging efuns: an object's record, program and variables
// (debug_info), reference counts, the destructed objects still referenced,
// and per-function profiles.
#include "base/scope_guard.h"
#include "compiler/efun_table.h"
#include "compiler/program.h"
#include "driver/destruct.h"
#include "driver/master.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/upcalls.h"
#include "interpreter/value_printer.h"
#include "values/array.h"
#include "values/mapping.h"
#include "values/object.h"
#include "values/outbuffer.h"
#include "values/stralloc.h"
#include "values/value_stack.h"

namespace {

// Gives scripts a view of the driver's own records, taking arguments from the value stack and
// leaving one result there. debug_info picks one of three reports by number, writes it into a text
// buffer and pushes the finished text. The other efuns answer with a number or an array, and an
// array is pushed before it is filled, so the stack owns it throughout. Variable dumps and
// profiles load a swapped-out object first, while the program report only says that it is swapped.
const char *truth(const object_t *ob, int flag) {
    return ob->flags & flag ? "TRUE" : "FALSE";
}

// The record: its flags, counters and name, and where it is in obj_list.
void object_details(outbuffer_t *out, const object_t *ob) {
    // Each row's format must hold exactly one %s, since the loop below passes it a single
    // argument, the text from truth.
    static const struct {
        const char *format;
        int flag;
    } flags[] = {{"O_HEART_BEAT      : %s\n", O_HEART_BEAT},
                 {"O_ENABLE_COMMANDS : %s\n", O_ENABLE_COMMANDS},
                 {"O_CLONE           : %s\n", O_CLONE},
                 {"O_VIRTUAL         : %s\n", O_VIRTUAL},
                 {"O_DESTRUCTED      : %s\n", O_DESTRUCTED},
                 {"O_SWAPPED         : %s\n", O_SWAPPED},
                 {"O_ONCE_INTERACTIVE: %s\n", O_ONCE_INTERACTIVE},
                 {"O_RESET_STATE     : %s\n", O_RESET_STATE},
                 {"O_WILL_CLEAN_UP   : %s\n", O_WILL_CLEAN_UP},
                 {"O_WILL_RESET: %s\n", O_WILL_RESET}};
    for (const auto &f : flags)
        outbuf_addv(out, f.format, truth(ob, f.flag));
    outbuf_addv(out, "next_reset  : %d\n", static_cast<int>(ob->next_reset));
    outbuf_addv(out, "time_of_ref : %d\n", static_cast<int>(ob->time_of_ref));
    outbuf_addv(out, "ref         : %d\n", static_cast<int>(ob->ref));
    outbuf_addv(out, "extra_ref   : %d\n", static_cast<int>(ob->extra_ref));
    outbuf_addv(out, "swap_num    : %d\n", static_cast<int>(ob->swap_num));
    outbuf_addv(out, "name        : '/%s'\n", ob->name);
    outbuf_addv(out, "next_all    : OBJ(/%s)\n", ob->next_all ? ob->next_all->name : "NULL");
    if (obj_list == ob) outbuf_add(out, "This object is the head of the object list.\n");
    // The list is singly linked, so the predecessor is found by walking from the head. The
    // position printed is the predecessor's, counted from 1: in a list A, B, C, asking for C stops
    // at B and prints 2. The head has no predecessor, so neither line appears for it.
    int position = 1;
    for (const object_t *p = obj_list; p; p = p->next_all, position++) {
        if (p->next_all != ob) continue;
        outbuf_addv(out, "Previous object in object list: OBJ(/%s)\n", p->name);
        outbuf_addv(out, "position in object list:%d\n", position);
        break;
    }
}

// Sizes are printed as a count followed by the bytes in parentheses. The swapped case returns
// before ob->prog is read, so asking for this report does not bring the program back in.
void program_details(outbuffer_t *out, const object_t *ob) {
    if (ob->flags & O_SWAPPED) {
        outbuf_add(out, "Swapped\n");
        return;
    }
    const program_t *p = ob->prog;
    auto bytes = [](uint32_t n, size_t each) { return static_cast<int>(n * each); };
    uint32_t flag_slots = p->last_inherited + p->num_functions_defined;
    outbuf_addv(out, "program ref's %d\n", static_cast<int>(p->ref));
    outbuf_addv(out, "Name /%s\n", p->name);
    outbuf_addv(out, "program size %d\n", static_cast<int>(p->program_size));
    outbuf_addv(out, "function flags table %d (%d) \n", static_cast<int>(flag_slots),
                bytes(flag_slots, sizeof *p->function_flags));
    outbuf_addv(out, "compiler function table %d (%d) \n",
                static_cast<int>(p->num_functions_defined),
                bytes(p->num_functions_defined, sizeof(function_t)));
    outbuf_addv(out, "num strings %d\n", static_cast<int>(p->num_strings));
    // A variable costs one entry in each of two parallel tables, hence the sum of both sizes. Only
    // num_variables_defined counts here, whereas variable_values runs up to num_variables_total.
    outbuf_addv(
        out, "num vars %d (%d)\n", static_cast<int>(p->num_variables_defined),
        bytes(p->num_variables_defined, sizeof *p->variable_table + sizeof *p->variable_types));
    outbuf_addv(out, "num inherits %d (%d)\n", static_cast<int>(p->num_inherited),
                bytes(p->num_inherited, sizeof(inherit_t)));
    outbuf_addv(out, "total size %d\n", static_cast<int>(p->total_size));
}

// Each variable by name and value. The value is printed from a counted copy
// on the value stack: printing may ask the master for object names, and
// code run for that must not free a value halfway through its print.
void variable_values(outbuffer_t *out, object_t *ob) {
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
    program_t *prog = ob->prog;
    int n = static_cast<int>(prog->num_variables_total);
    // The smaller of the two counts bounds the loop, so neither the program's names nor the
    // object's slots are read past their end: with 5 and 3, three variables are printed.
    if (n > ob->num_variables) n = ob->num_variables;
    for (int i = 0; i < n; i++) {
        outbuf_addv(out, "%s: ", variable_name(prog, i));
        push_svalue(&ob->variables[i]);
        svalue_to_string(sp, out, 2, 0, 0);
        pop_stack();
        outbuf_add(out, "\n");
    }
}

// An object's variables are its own to print; those of another object only
// with the master's consent.
bool may_print_variables(object_t *ob) {
    // The comparison comes first, so the master is not asked when an object inspects itself.
    return ob == current_object || master_allows(APPLY_VALID_DEBUG_INFO, current_object, ob);
}

} // namespace

void f_debug_info() {
    int what = (sp - 1)->u.number;
    object_t *ob = sp->u.ob;
    if (what < 0 || what > 2) bad_arg(1, F_DEBUG_INFO);
    if (what == 2 && !may_print_variables(ob)) {
        pop_2_elems();
        push_number(0);
        return;
    }
    outbuffer_t out;
    outbuf_zero(&out);
    // Printing can raise an error, and the guard then frees the text gathered so far. It also runs
    // on the normal path, after outbuf_push, and frees only if out.buffer is still set.
    scope_guard release([&out] {
        if (out.buffer) free_malloc_string(out.buffer);
    });
    if (what == 0)
        object_details(&out, ob);
    else if (what == 1)
        program_details(&out, ob);
    else
        variable_values(&out, ob);
    pop_2_elems();
    outbuf_push(&out);
}

void f_refs() {
    // Stays -1 for values outside the cases below, such as numbers and strings. An array held by
    // one variable has two references during the call and gives 1.
    int count = -1;
    switch (sp->type) {
    case T_ARRAY:
    case T_OBJECT:
    case T_MAPPING:
    case T_FUNCTION:
    case T_BUFFER:
    case T_CLASS:
        // Less the reference of the efun's own argument.
        count = static_cast<int>(sp->u.refed->ref) - 1;
        break;
    default:
        break;
    }
    // The count has to be read before this, as the release may free the block it came from.
    free_svalue(sp, "f_refs");
    *sp = svalue_t{T_NUMBER, 0, 0, {.number = count}};
}

void f_destructed_objects() {
    int n = 0;
    for (object_t *ob = obj_list_dangling; ob; ob = ob->next_all)
        n++;
    array_t *list = int_allocate_array(n);
    push_refed_array(list);
    int k = 0;
    // A second walk over the same list fills the array sized by the first; the check on k keeps
    // the writes inside it.
    for (object_t *ob = obj_list_dangling; ob && k < n; ob = ob->next_all, k++) {
        array_t *entry = int_allocate_array(2);
        // The entry is stored in the list before its own items are set, so it already has an owner
        // when the name string is made.
        list->item[k] = svalue_t{T_ARRAY, 0, 0, {.arr = entry}};
        entry->item[0] =
            svalue_t{T_STRING, STRING_SHARED, 0, {.string = make_shared_string(ob->name)}};
        entry->item[1] = svalue_t{T_NUMBER, 0, 0, {.number = static_cast<int32_t>(ob->ref)}};
    }
}

// One mapping per own function: its calls, the microseconds spent in it
// alone and in the calls it made, and its name. Timing starts with the
// first profile asked for.
void f_function_profile() {
    object_t *ob = sp->u.ob;
    enable_profile_timing();
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
    program_t *prog = ob->prog;
    int n = static_cast<int>(prog->num_functions_defined);
    array_t *result = int_allocate_array(n);
    push_refed_array(result);
    for (int i = 0; i < n; i++) {
        const function_t &f = prog->function_table[i];
        mapping_t *m = allocate_mapping(4);
        result->item[i] = svalue_t{T_MAPPING, 0, 0, {.map = m}};
        add_mapping_pair(m, "calls", static_cast<int32_t>(f.calls));
        // f.self includes the time of the calls made, so that part is taken off: 500 in all with
        // 300 in children gives 200 here.
        add_mapping_pair(m, "self", static_cast<int32_t>(f.self - f.children));
        add_mapping_pair(m, "children", static_cast<int32_t>(f.children));
        add_mapping_shared_string(m, "name", f.name);
    }
    // The argument lies under the result.
    sp[-1] = sp[0];
    // The result was copied over the argument's slot without releasing what was there, so dropping
    // the top slot leaves one reference to the result and none on the stack to the object. That
    // object reference is given back by hand below, last, because ob and its program are used up
    // to this point.
    sp--;
    free_object(ob, "f_function_profile");
}
