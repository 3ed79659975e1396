// Function pointers: making them (the function-constructor instruction)
// and calling them, plain or under an error context.
#include "interpreter/funptr_call.h"

#include <cstddef>
#include <cstring>

#include "compiler/efun_table.h"
#include "compiler/program.h"
#include "base/errors.h"
#include "values/object.h"
#include "base/xalloc.h"
#include "interpreter/apply.h"
#include "values/array.h"
#include "interpreter/error_context.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/upcalls.h"
#include "interpreter/bytecode.h"
#include "values/value_stack.h"

namespace {

// Bytes of a record of the given kind: the header and the one member of
// `f` that kind uses.
size_t funp_size(int type) {
    // The mask drops the flag bits before the choice: the type 0x42 of a local pointer counts as
    // kind 2. A record ends with the member its kind uses, so copying sizeof(funptr_t) bytes from
    // a short one would read past its block.
    switch (type & FP_MASK) {
    case FP_EFUN:
        return offsetof(funptr_t, f) + sizeof(efun_ptr_t);
    case FP_SIMUL:
        return offsetof(funptr_t, f) + sizeof(simul_ptr_t);
    case FP_LOCAL:
        return offsetof(funptr_t, f) + sizeof(local_ptr_t);
    default:
        return offsetof(funptr_t, f) + sizeof(functional_t);
    }
}

// A new record of the given kind owned by the current object.
funptr_t *new_funp(int type, svalue_t *args) {
    funptr_t *f = static_cast<funptr_t *>(xalloc(funp_size(type)));
    // This one reference belongs to whoever asked for the record; f_function_constructor passes it
    // on to the stack.
    f->hdr.ref = 1;
    f->hdr.type = static_cast<int16_t>(type);
    f->hdr.extra_ref = 0;
    f->hdr.owner = current_object;
    if (current_object) current_object->ref++;
    f->hdr.args = nullptr;
    // Only an array binds arguments; another kind of value in the slot means that none are bound.
    // The record takes its own reference, so the slot can be popped afterwards without losing the
    // array.
    if (args && args->type == T_ARRAY) {
        f->hdr.args = args->u.arr;
        args->u.arr->ref++;
    }
    return f;
}

inline uint16_t rd16(const unsigned char *p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

} // namespace

funptr_t *make_efun_funp(int opcode, svalue_t *args) {
    funptr_t *f = new_funp(FP_EFUN, args);
    f->f.efun.index = static_cast<uint16_t>(opcode);
    return f;
}

funptr_t *make_simul_funp(int index, svalue_t *args) {
    funptr_t *f = new_funp(FP_SIMUL, args);
    f->f.simul.index = static_cast<uint16_t>(index);
    return f;
}

// The operand counts from the running program's place in the object, so function_index_offset
// turns it into an index into the object's own table. call_function_pointer looks it up there
// again.
funptr_t *make_lfun_funp(int index, svalue_t *args) {
    if (replace_program_pending(current_object))
        error("cannot bind an lfun fp to an object with a pending replace_program()\n");
    program_t *prog = current_object->prog;
    int idx = index + function_index_offset;
    if (idx >= static_cast<int>(prog->last_inherited + prog->num_functions_defined))
        fatal("Illegal function index\n");
    int flags = prog->function_flags[idx];
    // An alias entry holds the index of the real function in its low 15 bits.
    if (flags & FUNC_ALIAS) idx = flags & 0x7fff;
    funptr_t *f = new_funp(FP_LOCAL | FP_NOT_BINDABLE, args);
    f->f.local.index = static_cast<uint32_t>(idx);
    prog->func_ref++;
    return f;
}

funptr_t *make_functional_funp(int num_arg, int num_local, int len, svalue_t *args, int flag) {
    if (replace_program_pending(current_object))
        error("cannot bind a functional to an object with a pending replace_program()\n");
    // Bound values fill the first parameters, so they add to the count: two own parameters and
    // three bound values are stored as five. The limit is tested before the record exists, so the
    // error leaves nothing allocated: 250 + 6 passes, 250 + 7 does not.
    int bound = args && args->type == T_ARRAY ? static_cast<int>(args->u.arr->size) : 0;
    if (num_arg + bound > MAX_FUNCTIONAL_ARGS) error("Too many arguments bound to a functional.\n");
    funptr_t *f = new_funp(FP_FUNCTIONAL | flag, args);
    f->f.functional.num_arg = static_cast<uint16_t>(num_arg + bound);
    f->f.functional.num_local = static_cast<uint8_t>(num_local);
    // pc must already stand on the first byte of the body, so callers skip their operands first.
    // Adding len below carries execution past the body, which does not run now.
    f->f.functional.offset = static_cast<int32_t>(pc - current_prog->program);
    f->f.functional.prog = current_prog;
    f->f.functional.fio = function_index_offset;
    f->f.functional.vio = variable_index_offset;
    current_prog->func_ref++;
    pc += len;
    return f;
}

funptr_t *copy_funp_for(funptr_t *f, object_t *owner) {
    size_t size = funp_size(f->hdr.type);
    auto *c = static_cast<funptr_t *>(xalloc(size));
    // The byte copy also brings over the counts and the owner of the original, so these are set
    // anew, and what both records share gets one more reference.
    memcpy(static_cast<void *>(c), f, size);
    c->hdr.ref = 1;
    c->hdr.extra_ref = 0;
    c->hdr.owner = owner;
    owner->ref++;
    if (c->hdr.args) c->hdr.args->ref++;
    // The holds on programs that the release gives back.
    switch (c->hdr.type & FP_MASK) {
    case FP_LOCAL:
        // The index of a local pointer is looked up in the program of its owner, so the hold goes
        // on the new owner's program.
        owner->prog->func_ref++;
        break;
    case FP_FUNCTIONAL:
        c->f.functional.prog->func_ref++;
        break;
    default:
        break;
    }
    return c;
}

// Puts the bound arguments beneath those on the stack. With a and b pushed and an array of three
// from start 1, n is 2, the stack becomes item 1, item 2, a, b, and the result is 4.
int merge_arg_lists(int num_arg, array_t *arr, int start) {
    int n = static_cast<int>(arr->size) - start;
    if (n <= 0) return num_arg;
    if (sp + n >= end_of_stack) stack_overflow();
    svalue_t *base = sp - num_arg + 1;
    // The slots move as plain bytes, so no count changes, and they may overlap. The bound values
    // are copied with references of their own, because the array stays with the pointer for later
    // calls.
    memmove(static_cast<void *>(base + n), base, num_arg * sizeof(svalue_t));
    for (int i = 0; i < n; i++)
        assign_svalue_no_free(&base[i], &arr->item[start + i]);
    sp += n;
    return num_arg + n;
}

void f_function_constructor() {
    int kind = *pc++;
    funptr_t *f;
    switch (kind) {
    case FP_LOCAL:
    case FP_EFUN:
    case FP_SIMUL: {
        int index = rd16(pc);
        pc += 2;
        if (kind == FP_LOCAL)
            f = make_lfun_funp(index, sp);
        else if (kind == FP_EFUN)
            f = make_efun_funp(index, sp);
        else
            f = make_simul_funp(index, sp);
        pop_stack();
        break;
    }
    case FP_FUNCTIONAL:
    case FP_FUNCTIONAL | FP_NOT_BINDABLE:
    case FP_FUNCTIONAL | FP_MANY_ARGS:
    case FP_FUNCTIONAL | FP_NOT_BINDABLE | FP_MANY_ARGS: {
        // A count byte of 0 with FP_MANY_ARGS stands for 256 parameters.
        int num_arg = pc[0] + ((kind & FP_MANY_ARGS) ? 256 : 0);
        int len = rd16(pc + 1);
        // This has to come before the call, which records pc as the start of the body.
        pc += 3;
        f = make_functional_funp(num_arg, 0, len, sp, kind & FP_NOT_BINDABLE);
        pop_stack();
        break;
    }
    case FP_ANONYMOUS:
    case FP_ANONYMOUS | FP_NOT_BINDABLE: {
        int num_arg = pc[0];
        int num_local = pc[1];
        int len = rd16(pc + 2);
        pc += 4;
        // This kind binds no arguments: nothing was pushed for it, so nothing is popped here.
        f = make_functional_funp(num_arg, num_local, len, nullptr, kind & FP_NOT_BINDABLE);
        break;
    }
    default:
        fatal("Tried to make unknown type of function pointer.\n");
    }
    push_refed_funp(f);
}

namespace {

// Runs an efun through its pointer: defaults, counts and types as the
// instruction table says, then the efun itself.
void call_efun_pointer(funptr_t *funp, int num_arg) {
    int instr = funp->f.efun.index;
    if (instr < EFUN_BASE) fatal("No case for eoperator %s (%d)\n", query_instr_name(instr), instr);
    if (instr > EFUN_MAX || !efun_dispatch[instr - EFUN_BASE])
        fatal("Undefined instruction %s (%d)\n", query_instr_name(instr), instr);
    const instr_t *ins = &instrs[instr];
    // One missing argument can be filled in from the table; with a minimum of 2 this takes a call
    // with exactly 1. A call that is two short gets the error below.
    if (num_arg == ins->min_arg - 1 && ins->Default != DEFAULT_NONE) {
        if (ins->Default == DEFAULT_THIS_OBJECT)
            push_object(current_object);
        else
            push_number(ins->Default);
        num_arg++;
    } else if (num_arg < ins->min_arg) {
        error("Too few arguments to efun %s in efun pointer.\n", query_instr_name(instr));
    } else if (num_arg > ins->max_arg && ins->max_arg != EFUN_UNLIMITED_ARGS) {
        error("Too many arguments to efun %s in efun pointer.\n", query_instr_name(instr));
    }
    // Up to three arguments of an efun with a fixed maximum are all checked; otherwise only the
    // required ones are. Four arguments with a minimum of 2 give two checks.
    int checked = num_arg <= 3 && ins->max_arg != EFUN_UNLIMITED_ARGS ? num_arg : ins->min_arg;
    if (checked > num_arg) checked = num_arg;
    check_efun_args(instr, num_arg, checked);
    svalue_t *first = sp - num_arg + 1;
    bool novalue = ins->ret_type == TYPE_NOVALUE;
    st_num_arg = num_arg;
    efun_dispatch[instr - EFUN_BASE]();
    // The efun has to consume its arguments and leave its result in the slot of the first one, or
    // leave nothing if it has no value.
    if (sp != (novalue ? first - 1 : first))
        fatal("Bad stack after efun. Instruction %d, num arg %d\n", instr, num_arg);
    free_svalue(&apply_ret_value, "call_function_pointer");
    if (novalue) {
        apply_ret_value = const0;
    } else {
        // The value moves out of its slot, reference included, so the slot is dropped without a
        // release.
        apply_ret_value = *sp;
        sp--;
    }
}

} // namespace

// The arguments are on the stack and are consumed. The result lies in apply_ret_value, which the
// next call through here overwrites, so a caller has to use or copy it first.
svalue_t *call_function_pointer(funptr_t *funp, int num_arg) {
    object_t *owner = funp->hdr.owner;
    if (!owner || (owner->flags & O_DESTRUCTED))
        error("Owner (/%s) of function pointer is destructed.\n",
              owner && owner->name ? owner->name : "(null)");
    setup_fake_frame(funp);
    if (current_object->flags & O_SWAPPED) load_ob_from_swap(current_object);
    array_t *args = funp->hdr.args;
    switch (funp->hdr.type & FP_MASK) {
    case FP_EFUN:
        fp = sp - num_arg + 1;
        if (args) {
            check_for_destr(args);
            num_arg = merge_arg_lists(num_arg, args, 0);
        }
        call_efun_pointer(funp, num_arg);
        remove_fake_frame();
        // call_efun_pointer has stored the result already; going on to the common end would pop a
        // second value.
        return &apply_ret_value;
    case FP_SIMUL:
        if (args) num_arg = merge_arg_lists(num_arg, args, 0);
        call_simul_efun(funp->f.simul.index, num_arg);
        break;
    case FP_FUNCTIONAL: {
        functional_t *fn = &funp->f.functional;
        // The frame comes before the changes to the registers below, since a return restores them
        // from it.
        push_control_stack(FRAME_FUNP);
        csp->fr.funp = funp;
        current_prog = fn->prog;
        caller_type = ORIGIN_FUNCTIONAL;
        if (args) num_arg = merge_arg_lists(num_arg, args, 0);
        csp->num_local_variables = num_arg;
        setup_variables(num_arg, fn->num_local, fn->num_arg);
        function_index_offset = fn->fio;
        variable_index_offset = fn->vio;
        call_program(fn->prog, fn->offset);
        break;
    }
    case FP_LOCAL: {
        program_t *prog = owner->prog;
        int index = static_cast<int>(funp->f.local.index);
        if (prog->function_flags[index] & (FUNC_UNDEFINED | FUNC_PROTOTYPE))
            error("Undefined lfun pointer called: %s\n", function_name(prog, index));
        push_control_stack(FRAME_FUNCTION);
        current_prog = prog;
        caller_type = ORIGIN_LOCAL;
        if (args) num_arg = merge_arg_lists(num_arg, args, 0);
        csp->num_local_variables = num_arg;
        function_t *f = setup_new_frame(index);
        // The address is relative to current_prog as setup_new_frame leaves it, which need not be
        // the owner's program.
        call_program(current_prog, f->address);
        break;
    }
    default:
        error("Unsupported function pointer type.\n");
    }
    free_svalue(&apply_ret_value, "call_function_pointer");
    apply_ret_value = *sp;
    sp--;
    remove_fake_frame();
    return &apply_ret_value;
}

svalue_t *safe_call_function_pointer(funptr_t *funp, int num_arg) {
    // Taken before the call, because sp may stand elsewhere after an error. The arguments go in
    // both cases, and a null result tells the caller that the call did not finish.
    svalue_t *first_arg = sp - num_arg + 1;
    svalue_t *ret = nullptr;
    int ran = run_in_own_context([&] { ret = call_function_pointer(funp, num_arg); });
    if (ran > 0) return ret;
    pop_arguments_from(first_arg); // after an error, or without room for a context
    return nullptr;
}
