// Error contexts: opening and closing recovery points, unwinding the stacks
// to one, the script-level catch, throw, and emptying the machine.
#include "interpreter/error_context.h"

#include "compiler/program.h"
#include "base/errors.h"
#include "interpreter/frame.h"
#include "interpreter/interpret.h"
#include "interpreter/lvalue.h"
#include "interpreter/upcalls.h"
#include "interpreter/lvalue.h"
#include "values/value_stack.h"

error_context_t *current_error_context;
svalue_t catch_value = {T_NUMBER, 0, 0, {.number = 0}};

int save_context(error_context_t *econ) {
    // A catch or a protected call needs one more frame.
    if (csp == &control_stack[CONTROL_STACK_SIZE - 1]) return 0;
    econ->save_sp = sp;
    econ->save_csp = csp;
    econ->save_cgsp = cgsp;
    econ->save_refs = global_ref_list;
    econ->save_in_use = stack_in_use_as_temporary;
    econ->save_num_varargs = num_varargs;
    econ->save_context = current_error_context;
    current_error_context = econ;
    return 1;
}

void pop_context(error_context_t *econ) {
    current_error_context = econ->save_context;
}

bool is_catch_context(const error_context_t *econ) {
    // The catch frame sits right above the saved position while it lives.
    control_stack_t *above = econ->save_csp + 1;
    return csp >= above && (above->framekind & FRAME_MASK) == FRAME_CATCH;
}

void restore_context(error_context_t *econ) {
    while (cgsp > econ->save_cgsp)
        restore_command_giver();

    if (csp < econ->save_csp) fatal("csp is below econ->csp before unwinding.\n");
    if (csp > econ->save_csp) {
        control_stack_t *target = econ->save_csp + 1;
        // pop_control_stack profiles with current_prog: the program running
        // in the target frame, saved by the frame above it.
        if (csp > target) current_prog = (target + 1)->prog;
        csp = target;
        pop_control_stack();
    }

    while (sp > econ->save_sp)
        pop_stack();
    release_lvalue_temporaries();
    // The loop states and time measurements above save_sp are gone.
    stack_in_use_as_temporary = econ->save_in_use;
    // The values a spread added for its call are gone with the stack.
    num_varargs = econ->save_num_varargs;

    // Only records made since the context opened die: a catch inside a
    // function leaves that function's own live references alone.
    kill_refs_newer_than(econ->save_refs);
}

void pop_arguments_from(svalue_t *first_arg) {
    if (sp >= first_arg) pop_n_elems(static_cast<int>(sp - first_arg + 1));
}

void reset_machine(int first) {
    csp = control_stack - 1;
    if (first) {
        init_profile_clock();
        install_uncaught_error_handler();
        sp = start_of_stack - 1;
    } else {
        while (sp >= start_of_stack)
            pop_stack();
    }
    stack_in_use_as_temporary = 0;
    num_varargs = 0;
}

void throw_error() {
    if (current_error_context && is_catch_context(current_error_context)) throw error_unwind{};
    error("Throw with no catch.\n");
}

int do_catch(const unsigned char *block, int new_pc_offset) {
    error_context_t econ;
    if (!save_context(&econ)) error("Can't catch too deep recursion error.\n");
    // A catch inside an expression or an argument list has the values of its
    // enclosing expression waiting below it; the statement-end checks inside
    // the block must not take them for a broken stack. An error restores
    // the count with the context.
    bool values_below = sp != fp + csp->num_local_variables - 1;
    if (values_below) stack_in_use_as_temporary++;
    push_control_stack(FRAME_CATCH);
    csp->pc = current_prog->program + new_pc_offset;
    csp->num_local_variables = (csp - 1)->num_local_variables;
    free_svalue(&catch_value, "do_catch");
    catch_value = const1;
    try {
        eval_instruction(block);
    } catch (error_unwind &) {
        restore_context(&econ);
        pop_context(&econ);
        // The caught value moves onto the stack.
        if (sp + 1 >= end_of_stack) {
            free_svalue(&catch_value, "do_catch");
            catch_value = const1;
            stack_overflow();
        }
        *++sp = catch_value;
        catch_value = const1;
        if (max_eval_error) error("Can't catch eval cost too big error.\n");
        if (too_deep_error) error("Can't catch too deep recursion error.\n");
        return 0;
    }
    pop_context(&econ);
    if (values_below) stack_in_use_as_temporary--;
    // A return inside the block left through the catch frame: the function
    // frame under the catch frames is marked.
    control_stack_t *f = csp;
    while (f >= control_stack && (f->framekind & FRAME_MASK) == FRAME_CATCH)
        f--;
    return f >= control_stack && (f->framekind & FRAME_RETURNED_FROM_CATCH) ? 1 : 0;
}
