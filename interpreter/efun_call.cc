// The efun calling contract around the loop: argument checks and their
// messages, efun callbacks, simul_efun calls and the evaluate efun.
#include <cstdio>

#include "compiler/efun_table.h"
#include "base/errors.h"
#include "interpreter/funptr_call.h"
#include "values/object.h"
#include "interpreter/apply.h"
#include "interpreter/frame.h"
#include "values/funptr.h"
#include "interpreter/interpret.h"
#include "values/outbuffer.h"
#include "values/stralloc.h"
#include "interpreter/upcalls.h"
#include "interpreter/value_printer.h"
#include "interpreter/bytecode.h"
#include "values/value_stack.h"

namespace {

// The script-visible type bits in the order of their names.
constexpr int type_order[] = {T_NUMBER,   T_STRING, T_ARRAY,  T_OBJECT, T_MAPPING,
                              T_FUNCTION, T_REAL,   T_BUFFER, T_CLASS};

} // namespace

// Names the argument position and instruction alone; bad_argument also prints the accepted types
// and the value received.
void bad_arg(int arg, int instr) {
    error("Bad Argument %d to %s()\n", arg, query_instr_name(instr));
}

// type is a mask of accepted types; their names are joined with "or" in the order of type_order.
// Instructions below EFUN_BASE are named without parentheses.
void bad_argument(svalue_t *val, int type, int arg, int instr) {
    outbuffer_t out;
    outbuf_zero(&out);
    outbuf_addv(&out, "Bad argument %d to %s%s\nExpected: ", arg, query_instr_name(instr),
                instr < EFUN_BASE ? "" : "()");
    bool first = true;
    for (int bit : type_order) {
        if (!(type & bit)) continue;
        if (!first) outbuf_add(&out, " or ");
        outbuf_add(&out, type_name(bit));
        first = false;
    }
    outbuf_add(&out, " Got: ");
    svalue_to_string(val, &out, 0, 0, 0);
    outbuf_add(&out, ".\n");
    outbuf_fix(&out);
    // The message buffer is handed to the error machinery, which frees it, as control does not
    // come back here.
    error_needs_free(out.buffer);
}

void check_efun_args(int instr, int num_arg, int num_checked) {
    const instr_t *ins = &instrs[instr];
    // Checks stop at the fourth argument; later ones are left to the efun itself.
    if (num_checked > 4) num_checked = 4;
    // With three arguments, the first is at sp - 2. num_checked must not exceed num_arg, or the
    // loop would read above the top of the stack.
    svalue_t *first = sp - num_arg + 1;
    for (int i = 0; i < num_checked; i++)
        if (!(first[i].type & ins->type[i])) bad_argument(&first[i], ins->type[i], i + 1, instr);
}

// narg is the zero-based position of the callback among the efun's arguments, and a null ob later
// tells call_efun_callback that f holds a function pointer. The record borrows from the stack, so
// the arguments must stay there while it is in use.
void process_efun_callback(int narg, function_to_call_t *ftc, int f) {
    svalue_t *arg = sp - st_num_arg + 1 + narg;
    if (arg->type == T_FUNCTION) {
        ftc->ob = nullptr;
        ftc->f.fp = arg->u.fp;
        // With four arguments and the callback at position 1, two extras follow a function
        // pointer; a name followed by an object leaves one.
        ftc->narg = st_num_arg - narg - 1;
        ftc->args = arg + 1;
        return;
    }
    if (arg->type != T_STRING) bad_argument(arg, T_FUNCTION | T_STRING, narg + 1, f);
    ftc->f.str = arg->u.string;
    if (st_num_arg <= narg + 1) {
        ftc->ob = current_object;
        ftc->narg = 0;
        ftc->args = nullptr;
        return;
    }
    svalue_t *where = arg + 1;
    object_t *ob = nullptr;
    if (where->type == T_OBJECT) {
        // A destructed object, like a name that finds no visible object, leaves ob null and ends
        // in the bad-argument error below.
        if (!(where->u.ob->flags & O_DESTRUCTED)) ob = where->u.ob;
    } else if (where->type == T_STRING) {
        ob = find_object(where->u.string);
        if (ob && !object_visible(ob)) ob = nullptr;
    }
    if (!ob) bad_argument(where, T_OBJECT | T_STRING, narg + 2, f);
    ftc->ob = ob;
    ftc->narg = st_num_arg - narg - 2;
    ftc->args = arg + 2;
}

// The caller has pushed n values already; the stored extras go on top of them and so become the
// last arguments.
svalue_t *call_efun_callback(function_to_call_t *ftc, int n) {
    // Repeated on each call, since an earlier callback may have destructed the object.
    if (ftc->ob && (ftc->ob->flags & O_DESTRUCTED))
        error("Object destructed during efun callback.\n");
    if (ftc->narg) push_some_svalues(ftc->args, ftc->narg);
    if (ftc->ob) return apply(ftc->f.str, ftc->ob, n + ftc->narg, ORIGIN_EFUN);
    return call_function_pointer(ftc->f.fp, n + ftc->narg);
}

void call_simul_efun(int index, int num_arg) {
    if (current_object && (current_object->flags & O_DESTRUCTED)) {
        // The arguments are replaced by one undefined value, so the caller still finds a single
        // result.
        pop_n_elems(num_arg);
        push_undefined();
        return;
    }
    if (index < 0 || index >= num_simul_efun || !simuls[index].func || !simul_efun_ob)
        error("Function is no longer a simul_efun.\n");
    if (trace_test(TRACE_CALL_OTHER)) do_trace("simul_efun ", simuls[index].func->name, "\n");
    if (simul_efun_ob->flags & O_SWAPPED) fatal("Simulefun object swapped!\n");
    call_direct(simul_efun_ob, simuls[index].index, ORIGIN_SIMUL_EFUN, num_arg);
}

void f__evaluate() {
    svalue_t *arg = sp - st_num_arg + 1;
    if (arg->type != T_FUNCTION) {
        // A value that is not a function evaluates to itself: the extra arguments go and the first
        // stays as the result.
        pop_n_elems(st_num_arg - 1);
        return;
    }
    if (current_object && (current_object->flags & O_DESTRUCTED)) {
        pop_n_elems(st_num_arg);
        push_undefined();
        return;
    }
    svalue_t *v = call_function_pointer(arg->u.fp, st_num_arg - 1);
    // The pointer's slot is the top again; the result takes it.
    free_funp(sp->u.fp);
    // The slot's old pointer was released just above, so the result is written without freeing the
    // slot again.
    assign_svalue_no_free(sp, v);
}
