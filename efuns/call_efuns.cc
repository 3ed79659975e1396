// Efuns over calls: call_other, the objects that called the running
// function, the call origins and the call stack, and the program that
// defines a function.
#include <cstring>

#include "compiler/program.h"

#include "compiler/efun_table.h"
#include "driver/destruct.h"
#include "base/errors.h"
#include "driver/load_object.h"
#include "interpreter/funptr_call.h"
#include "values/object.h"
#include "interpreter/upcalls.h"
#include "values/array.h"
#include "interpreter/frame.h"
#include "values/funptr.h"
#include "values/stralloc.h"
#include "values/value_stack.h"
#include "interpreter/interpret.h"
#include "interpreter/apply.h"

namespace {

// The name of a call origin, by the number of its highest set bit (codes 0
// and 1 both name the driver).
const char *origin_name(int code) {
    static const char *const names[] = {"driver",   "local", "call_other",       "simul",
                                        "internal", "efun",  "function pointer", "functional"};
    // Halving counts the position of the highest set bit: code 4 starts as 2 and takes two
    // halvings to reach 0, which gives "call_other". The stop at 7 keeps a larger code inside the
    // table.
    int bit = 0;
    for (unsigned c = static_cast<unsigned>(code) >> 1; c && bit < 7; c >>= 1)
        bit++;
    return names[bit];
}

// The name of the function that runs at one level of the call stack: frame
// f is that level's own frame, prog the program running at it.
svalue_t level_function_name(const control_stack_t *f, const program_t *prog) {
    // Stays the answer for the other frame kinds, and for a function frame whose index has no
    // entry in prog's table.
    const char *name = "<function>";
    switch (f->framekind & FRAME_MASK) {
    case FRAME_CATCH:
        name = "CATCH";
        break;
    case FRAME_FUNCTION:
        // The result takes its own reference on the shared name, so the caller can keep it
        // independently of the program.
        if (prog && f->fr.table_index >= 0 &&
            static_cast<uint32_t>(f->fr.table_index) < prog->num_functions_defined)
            return svalue_t{T_STRING, STRING_SHARED, 0,
                            {.string = ref_string(prog->function_table[f->fr.table_index].name)}};
        break;
    default:
        break;
    }
    return svalue_t{T_STRING, STRING_CONSTANT, 0, {.string = name}};
}

// Replaces the two base arguments of call_other (below the result on top)
// with the result.
void drop_base_arguments() {
    // Lifted off without being freed, so its reference moves with it while the two arguments
    // underneath are released.
    svalue_t result = *sp--;
    pop_2_elems();
    *++sp = result;
}

} // namespace

void f__call_other() {
    int num_arg = st_num_arg;
    svalue_t *arg = sp - num_arg + 1;
    // A destructed caller gets undefined rather than an error, and its arguments are still
    // removed.
    if (current_object && (current_object->flags & O_DESTRUCTED)) {
        pop_n_elems(num_arg);
        push_undefined();
        return;
    }

    const char *funcname;
    if (arg[1].type == T_ARRAY) {
        array_t *v = arg[1].u.arr;
        check_for_destr(v);
        if (v->size == 0 || v->item[0].type != T_STRING)
            error("call_other: 1st elem of array for arg 2 must be a string\n");
        funcname = v->item[0].u.string; // the array stays on the stack
        // Element 0 is the name, so merging starts at 1. From here num_arg also counts the merged
        // values: ({ "f", 1, 2 }) with one further argument raises it from 3 to 5.
        num_arg = 2 + merge_arg_lists(num_arg - 2, v, 1);
    } else {
        funcname = arg[1].u.string;
    }

    object_t *ob;
    if (arg[0].type == T_ARRAY) {
        // The call consumes the arguments above the base pair, so just two values are left to pop;
        // the new array's reference then passes to the stack.
        array_t *results = call_all_other(arg[0].u.arr, funcname, num_arg - 2);
        pop_2_elems();
        push_refed_array(results);
        return;
    }
    if (arg[0].type == T_OBJECT) {
        ob = arg[0].u.ob;
    } else {
        ob = find_object(arg[0].u.string);
        if (!ob || !object_visible(ob)) error("call_other() couldn't find object\n");
    }
    // Tested after both ways of finding the target. Nothing has been called yet, so the merged
    // arguments must be popped here too.
    if (ob->flags & O_DESTRUCTED) {
        pop_n_elems(num_arg);
        push_undefined();
        return;
    }

    if (trace_test(TRACE_CALL_OTHER)) do_trace("Call other ", funcname, "\n");
    // Set directly before apply_low so that the call is recorded as a call_other.
    call_origin = ORIGIN_CALL_OTHER;
    // The call's own arguments are gone either way. On failure the base pair is on top; on success
    // the result lies above it.
    if (!apply_low(funcname, ob, num_arg - 2)) {
        pop_2_elems();
        push_undefined();
        return;
    }
    drop_base_arguments();
}

void f_previous_object() {
    int n = sp->u.number;
    if (n < -1) error("Illegal negative argument to previous_object()\n");
    if (n == -1) {
        // The first pass sizes the array and the second fills it. Both must use the same test,
        // because the array is allocated without initialized items.
        int count = previous_ob ? 1 : 0;
        for (control_stack_t *p = csp; p >= control_stack; p--)
            if ((p->framekind & FRAME_OB_CHANGE) && p->prev_ob) count++;
        array_t *v = int_allocate_empty_array(count);
        int k = 0;
        auto put = [&](object_t *ob) {
            // A destructed object keeps its place as a zero value, so the count made beforehand
            // still holds; a live one gains a reference for the array.
            if (ob->flags & O_DESTRUCTED) {
                v->item[k++] = const0u;
            } else {
                ob->ref++;
                v->item[k++] = svalue_t{T_OBJECT, 0, 0, {.ob = ob}};
            }
        };
        if (previous_ob) put(previous_ob);
        for (control_stack_t *p = csp; p >= control_stack; p--)
            if ((p->framekind & FRAME_OB_CHANGE) && p->prev_ob) put(p->prev_ob);
        pop_stack();
        push_refed_array(v);
        return;
    }

    object_t *ob = nullptr;
    if (n == 0) {
        ob = previous_ob;
    } else if (n < CONTROL_STACK_SIZE) {
        for (control_stack_t *p = csp; p >= control_stack; p--) {
            // n drops just at frames that changed the object: for n = 2 the first such frame
            // leaves 1, and the second reaches 0 and supplies its prev_ob. Unlike the -1 form, a
            // frame with a null prev_ob counts here. Running out of frames leaves ob null, hence
            // 0.
            if ((p->framekind & FRAME_OB_CHANGE) && --n == 0) {
                ob = p->prev_ob;
                break;
            }
        }
    }
    pop_stack();
    if (ob && !(ob->flags & O_DESTRUCTED))
        push_object(ob);
    else
        push_number(0);
}

void f_function_exists() {
    int num_arg = st_num_arg;
    svalue_t *arg = sp - num_arg + 1;
    object_t *ob = current_object;
    int flag = 0;
    if (num_arg >= 2) {
        // A second argument that is not an object leaves ob null, which skips the lookup and
        // yields 0.
        ob = arg[1].type == T_OBJECT ? arg[1].u.ob : nullptr;
        if (num_arg == 3) flag = arg[2].u.number;
    }
    const char *prog_name = nullptr;
    if (ob && !(ob->flags & O_DESTRUCTED)) prog_name = function_exists(arg[0].u.string, ob, flag);
    char *result = nullptr;
    if (prog_name) {
        size_t len = strlen(prog_name);
        if (len >= 2) len -= 2; // the ".c"
        result = int_new_string(len + 1);
        result[0] = '/';
        memcpy(result + 1, prog_name, len);
    }
    // Popped only now because the lookup reads the function name and the object from these slots.
    pop_n_elems(num_arg);
    if (result)
        push_malloced_string(result);
    else
        push_number(0);
}

void f_origin() {
    // caller_type describes how the running function was called; the names are static text, so the
    // stack needs no copy.
    push_constant_string(origin_name(caller_type));
}

// call_stack(what): one element per call level, the running function first.
// Level 0 is described by the live registers, level i by what frame
// csp - i + 1 saved; level i's own frame is csp - i.
void f_call_stack() {
    int what = sp->u.number;
    if (what < 0 || what > 3) error("First argument of call_stack() must be 0, 1, 2, or 3.\n");
    int levels = csp >= control_stack ? static_cast<int>(csp - control_stack) + 1 : 0;
    array_t *v = int_allocate_empty_array(levels);
    for (int i = 0; i < levels; i++) {
        // With four levels and csp at frame 3, level 2 reads its program, object and origin from
        // frame 2, but its function from frame 1. For level 0 this points above the top frame and
        // must not be read.
        const control_stack_t *saver = csp - i + 1; // for i >= 1
        program_t *prog = i == 0 ? current_prog : saver->prog;
        svalue_t &item = v->item[i];
        switch (what) {
        case 0:
            // The array takes over the newly allocated name; a level without a program gives 0.
            item = prog ? svalue_t{T_STRING, STRING_MALLOC, 0, {.string = add_slash(prog->name)}}
                        : const0;
            break;
        case 1: {
            object_t *ob = i == 0 ? current_object : saver->ob;
            // Destructed objects show as 0, so the array still has one element for each level.
            if (ob && !(ob->flags & O_DESTRUCTED)) {
                ob->ref++;
                item = svalue_t{T_OBJECT, 0, 0, {.ob = ob}};
            } else {
                item = const0;
            }
            break;
        }
        case 2:
            // Function indexes are relative to a program, so the frame must be paired with the
            // program of the same level.
            item = level_function_name(csp - i, prog);
            break;
        default:
            item = svalue_t{T_STRING,
                            STRING_CONSTANT,
                            0,
                            {.string = origin_name(i == 0 ? caller_type : saver->caller_type)}};
            break;
        }
    }
    pop_stack();
    push_refed_array(v);
}
