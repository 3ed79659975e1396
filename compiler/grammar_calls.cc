// Grammar actions of calls: own, inherited and implicit functions,
// simul_efuns, efuns and their efun:: overrides, call_other through "->",
// calls of function values, new(class ...), and function pointers with
// anonymous functions.
#include <cstring>
#include <string>

#include "compiler/compile.h"
#include "compiler/efun_table.h"
#include "compiler/grammar_state.h"
#include "compiler/ident_table.h"
#include "compiler/lex.h"
#include "compiler/parse_tree.h"
#include "compiler/preprocessor.h"
#include "compiler/scratchpad.h"
#include "compiler/symbols.h"
#include "compiler/types.h"
#include "values/object.h"
#include "interpreter/upcalls.h"
#include "interpreter/bytecode.h"
#include "values/funptr.h"
#include "values/value_stack.h"

namespace {

// Kinds of L_NEW_FUNCTION_OPEN that name variables rather than functions.
constexpr int FUNPTR_GLOBAL = 6;
constexpr int FUNPTR_LOCAL = 7;

// A saved call state is one int: context flags in the low nine bits, the reference count above
// them. This relies on CTX_MASK fitting below bit 9; with 3 references the upper part is 3 << 9 =
// 1536.
constexpr int SAVED_REFS_SHIFT = 9;
// Twenty-two bits of count plus the nine below make 31, so the packed int never turns negative and
// shifts back to the same count.
constexpr int MAX_SAVED_REFS = 0x3fffff;

// The type starts as mixed; callers that know the callee's return type overwrite it afterwards.
parse_node_t *call_node(int kind, int op, int operand, parse_node_t *args) {
    return make_node(kind, TYPE_MIXED, op, operand, args);
}

// No opcode is set here: each caller passes the node on to validate_efun_call. The count is taken
// now, so arguments that must come first have to be prepended before this.
parse_node_t *efun_call_node(parse_node_t *args) {
    return make_node(NODE_EFUN, TYPE_MIXED, {}, list_count(args), args);
}

compiler_temp_t *function_record(int index) {
    return area_items<compiler_temp_t>(AREA_FUNCTION_DEFS) + index;
}

// A called function that no declaration names yet is reported once: the
// record stops being undefined, and becomes a varargs prototype that a later
// definition may replace. (It is never marked inherited: it is an own
// record, whatever later code reads from its flags.)
void report_undefined(int index, const char *name) {
    compile_msg().add("Undefined function ").add(name).error();
    compiler_temp_t *rec = function_record(index);
    rec->flags =
        static_cast<uint16_t>((rec->flags & ~FUNC_UNDEFINED) | FUNC_PROTOTYPE | FUNC_VARARGS);
}

// Makes an entry for a function nobody has declared yet, so that a later definition can fill it
// and the call already has its index.
parse_node_t *implicit_call(const char *name, parse_node_t *args) {
    int index = define_new_function(const_cast<char *>(name), 0, 0,
                                    FUNC_UNDEFINED | DECL_IMPLICIT_PUBLIC, 0);
    // Without an entry there is nothing to call; a constant 0 takes the call's place so that
    // parsing can go on.
    if (index < 0) return make_number_node(0);
    parse_node_t *n = call_node(NODE_CALL_1, F_CALL, index, args);
    if (exact_types) report_undefined(index, name);
    return n;
}

// A call to an own or inherited function refers to this program's function tables, so the
// functional around it must not be bound to another object. Outside a functional there is nothing
// to mark.
void not_bindable() {
    if (current_function_context) current_function_context->bindable = FP_NOT_BINDABLE;
}

// Only reports the error; the caller still builds its node, so the rest of the source gets checked
// too.
void check_argument_count(parse_node_t *args, const char *name) {
    if (list_count(args) > MAX_CALL_ARGUMENTS)
        compile_msg().add("Too many arguments to ").add(name).error();
}

// An index out of range or an entry without a function gives mixed, so the caller needs no check
// of its own.
int simul_type(int index) {
    if (index >= 0 && index < num_simul_efun && simuls[index].func) return simuls[index].func->type;
    return TYPE_MIXED;
}

// Ends a call: its reference arguments are checked, the enclosing list's
// count of references comes back.
parse_node_t *call_finish(parse_node_t *node, parse_node_t *args, int saved) {
    // num_refs counts only this call's references, since call_open zeroed it. The check must
    // therefore come before the outer count is put back.
    node = check_refs(num_refs, args, node);
    num_refs = saved >> SAVED_REFS_SHIFT;
    return node;
}

void call_restore_context(int saved) {
    context = saved & CTX_MASK;
}

} // namespace

// Starts an argument list. The returned value must reach exactly one of the functions that end the
// call, because it holds the only copy of the outer context and reference count.
int call_open() {
    int refs = num_refs < MAX_SAVED_REFS ? num_refs : MAX_SAVED_REFS;
    int saved = (context & CTX_MASK) | (refs << SAVED_REFS_SHIFT);
    context |= CTX_ARG_LIST;
    num_refs = 0;
    return saved;
}

// Ends an argument list without building a call node: the outer state comes back, but the
// references are not checked.
void call_close(int saved) {
    call_restore_context(saved);
    num_refs = saved >> SAVED_REFS_SHIFT;
}

// ==== Calls by name ====

parse_node_t *call_defined_name(ident_hash_elem_t *ihe, parse_node_t *args, int saved) {
    // The name is resolved in a fixed order: own function, simul_efun, efun, and last an implicit
    // declaration. The context is restored first, so the node is built under the flags of the
    // surrounding expression.
    call_restore_context(saved);
    parse_node_t *n;
    // A name that is nothing but an efun skips this limit, as validate_efun_call receives the
    // argument count in the node.
    if (ihe->dn.efun_num == -1 || ihe->dn.function_num != -1 || ihe->dn.simul_num != -1)
        check_argument_count(args, ihe->name);
    if (ihe->dn.function_num != -1) {
        n = call_node(NODE_CALL_1, F_CALL, ihe->dn.function_num, args);
        n->type = static_cast<uint8_t>(validate_function_call(ihe->dn.function_num, args));
        not_bindable();
    } else if (ihe->dn.simul_num != -1) {
        n = call_node(NODE_CALL_1, F_SIMUL_EFUN, ihe->dn.simul_num, args);
        n->type = static_cast<uint8_t>(simul_type(ihe->dn.simul_num));
    } else if (ihe->dn.efun_num != -1) {
        n = validate_efun_call(ihe->dn.efun_num, efun_call_node(args));
        return call_finish(n, args, saved);
    } else {
        n = implicit_call(ihe->name, args);
    }
    return call_finish(n, args, saved);
}

parse_node_t *call_function_ref(char *name, parse_node_t *args, int saved) {
    call_restore_context(saved);
    // Done before the name is looked at, so inherited, own and implicit calls all make the
    // surrounding functional unbindable.
    not_bindable();
    parse_node_t *n;
    // A leading colon is the mark that inherited_name puts on a qualified call; the text after it
    // is the prefix, "::" and the function name.
    if (name[0] == ':') {
        check_argument_count(args, name + 1);
        n = call_node(NODE_CALL_2, F_CALL_INHERITED, 0, args);
        // On success the node's operand holds the inherit index in the upper 16 bits and the
        // function slot in the lower 16: 0x00020005 is slot 5 of inherit 2. On failure the type
        // stays mixed.
        if (arrange_call_inherited(name + 1, n) != -1) {
            uint32_t operand = static_cast<uint32_t>(n->l.number);
            const inherit_t &inh = area_items<inherit_t>(AREA_INHERITS)[operand >> 16];
            int slot = static_cast<int>(operand & 0xffff);
            int flags = inh.prog->function_flags[slot];
            // An alias entry keeps its target's index in its flags, so the flags that tell whether
            // a body exists are read from the target.
            if (flags & FUNC_ALIAS)
                flags = inh.prog->function_flags[flags & FUNC_ALIAS_TARGET_MASK];
            bool undefined = flags & (FUNC_UNDEFINED | FUNC_PROTOTYPE);
            n->type = static_cast<uint8_t>(undefined ? TYPE_MIXED
                                                     : find_func_entry(inh.prog, slot)->type);
        }
        return call_finish(n, args, saved);
    }
    check_argument_count(args, name);
    ident_hash_elem_t *ihe = lookup_ident(name);
    // Only own functions count here. A name known just as a simul_efun or efun is not used as such
    // and becomes an implicit call.
    if (ihe && ihe->dn.function_num != -1) {
        int index = ihe->dn.function_num;
        // Must be read before report_undefined, which clears the flag; the result type below still
        // depends on the old state.
        bool undefined = function_record(index)->flags & FUNC_UNDEFINED;
        if (undefined && exact_types) report_undefined(index, name);
        n = call_node(NODE_CALL_1, F_CALL, index, args);
        // Runs for undefined functions as well, for its look at the arguments, though the type it
        // returns is then dropped in favour of mixed.
        int type = validate_function_call(index, args);
        n->type = static_cast<uint8_t>(undefined ? TYPE_MIXED : type);
    } else {
        n = implicit_call(name, args);
    }
    return call_finish(n, args, saved);
}

parse_node_t *call_other_node(parse_node_t *ob, const char *name, parse_node_t *args, int saved) {
    call_restore_context(saved);
    // Prepending works backwards: the name goes in first, then the object, so ob->foo(1) gets the
    // arguments ob, "foo", 1.
    args = prepend_list(prepend_list(args, make_string_node(name)), ob);
    parse_node_t *n;
    ident_hash_elem_t *ihe = lookup_ident("call_other");
    // A simul_efun named call_other takes over the arrow too, so it cannot be bypassed by writing
    // "->".
    if (ihe && ihe->dn.simul_num != -1) {
        n = call_node(NODE_CALL_1, F_SIMUL_EFUN, ihe->dn.simul_num, args);
        n->type = static_cast<uint8_t>(simul_type(ihe->dn.simul_num));
    } else {
        n = validate_efun_call(arrow_efun, efun_call_node(args));
        // The function is found by name at run time, so nothing is known about its result.
        n->type = TYPE_MIXED;
    }
    return call_finish(n, args, saved);
}

parse_node_t *call_evaluate(parse_node_t *fn, parse_node_t *args, int saved) {
    call_restore_context(saved);
    // The function value becomes the first argument, with the written arguments behind it.
    args = prepend_list(args, fn);
    parse_node_t *n = validate_efun_call(evaluate_efun, efun_call_node(args));
    n->type = TYPE_MIXED;
    return call_finish(n, args, saved);
}

// For an efun that is already chosen: no own function or simul_efun of the same name is looked up.
parse_node_t *call_efun(int efun, parse_node_t *args, int saved) {
    call_restore_context(saved);
    parse_node_t *n = validate_efun_call(efun, efun_call_node(args));
    return call_finish(n, args, saved);
}

// Builds the form that call_function_ref recognizes: "base" and "create" give ":base::create".
char *inherited_name(const char *prefix, const char *name) {
    std::string text = std::string(":") + prefix + "::" + name;
    // The text is copied to the scratchpad because the std::string ends with this function; the
    // extra byte holds the terminating zero.
    char *s = scratch_alloc(text.size() + 1);
    memcpy(s, text.c_str(), text.size() + 1);
    return s;
}

// Compares whole values, so a type with array or class bits added gives "unknown".
const char *basic_type_word(int type) {
    switch (type) {
    case TYPE_MIXED:
        return "mixed";
    case TYPE_VOID:
        return "void";
    case TYPE_INT:
        return "int";
    case TYPE_STRING:
        return "string";
    case TYPE_OBJECT:
        return "object";
    case TYPE_MAPPING:
        return "mapping";
    case TYPE_FUNCTION:
        return "function";
    case TYPE_FLOAT:
        return "float";
    case TYPE_BUFFER:
        return "buffer";
    default:
        return "unknown";
    }
}

// efun::name: the master's valid_override decides (no master: allowed).
int efun_override(const char *name) {
    int efun = -1;
    // "new" has its efun number in new_efun and is not looked up in the identifier table.
    if (strcmp(name, "new") == 0) {
        efun = new_efun;
    } else {
        ident_hash_elem_t *ihe = lookup_ident(name);
        // Only the efun number is read, so an own function or simul_efun that hides the efun makes
        // no difference here.
        if (ihe) efun = ihe->dn.efun_num;
    }
    // Covers both a name that is not in the table and one that is there without an efun.
    if (efun < 0) {
        compile_msg().add("Unknown efun: ").add(name).error();
        return -1;
    }
    if (!master_ob) return efun;
    // The three pushes are the apply's arguments in order: current file, efun name, main file.
    // Their number must match the 3 given to the apply.
    push_malloced_string(the_file_name(current_file ? current_file : ""));
    push_constant_string(name);
    std::string main_file = std::string("/") + main_file_name();
    copy_and_push_string(main_file.c_str());
    master_result_t ret = safe_apply_master_ob(APPLY_VALID_OVERRIDE, 3);
    // A refusal, a missing apply and an error in it all refuse.
    if (!permission_rule_a(ret)) {
        yyerror("Invalid simulated efunction override");
        return -1;
    }
    return efun;
}

// ==== new(class ...) ====

namespace {

// The member values in member order, as one sequence that pushes them.
parse_node_t *value_sequence(parse_node_t *list) {
    parse_node_t *seq = nullptr;
    // Each step wraps the sequence so far with the next value, so the values are pushed in list
    // order; an empty list gives null.
    for (parse_node_t *e = list; e; e = e->r.expr)
        seq = make_seq(seq, e->v.expr);
    return seq;
}

} // namespace

parse_node_t *new_class_node(ident_hash_elem_t *ihe, const char *name, parse_node_t *inits,
                             int saved) {
    call_restore_context(saved);
    parse_node_t *n;
    if (!ihe || ihe->dn.class_num == -1) {
        compile_msg().add("Undefined class '").add(name).add("'").error();
        n = make_number_node(0);
    } else {
        int cls = ihe->dn.class_num;
        // Without initial values a separate opcode makes the class and nothing is pushed.
        // Otherwise the values, written in any order, are first put into member order, since the
        // opcode carries only the class number.
        if (!inits)
            n = make_opcode_1(F_NEW_EMPTY_CLASS, cls, TYPE_CLASS | cls);
        else
            n = make_unary_1(F_NEW_CLASS, cls, value_sequence(reorder_class_values(cls, inits)),
                             TYPE_CLASS | cls);
    }
    return call_finish(n, nullptr, saved);
}

// ==== Function pointers ====

int funptr_efun_head(int efun) {
    // "(:" opened a context for a general functional; efun::name needs none.
    pop_function_context();
    // Packs the kind into the low byte and the efun number above it, as funptr_node unpacks them:
    // efun 5 gives 0x500 | FP_EFUN. A refused efun stays -1.
    return efun < 0 ? -1 : (efun << 8) | FP_EFUN;
}

namespace {

// Bound arguments of an efun pointer: the count against the efun's maximum
// and, when checked, each one against the efun's allowed types.
parse_node_t *check_efun_bindings(int efun, parse_node_t *args) {
    const keyword_t &e = predefs[efun];
    // With no maximum, neither the count nor the types are checked.
    if (e.max_args == EFUN_UNLIMITED_ARGS) return args;
    bool spread = false;
    // The low bit of a list node's type marks an argument that expands to several values. Their
    // number is unknown at compile time, so one such argument switches off the count check.
    for (parse_node_t *a = args; a; a = a->r.expr)
        spread |= (a->type & 1) != 0;
    if (!spread && list_count(args) > e.max_args)
        compile_msg().add("Too many arguments to ").add(visible_efun_name(e.word)).error();
    if (!exact_types) return args;
    // Index into efun_arg_types, where each parameter has a list of allowed types ended by 0. If
    // the first list is two types at 0 and 1, its end is at 2 and the next parameter starts at 3.
    int argp = e.arg_index;
    int i = 0;
    // Stops at the first expanding argument, because from there on positions no longer correspond
    // to parameters.
    for (parse_node_t *a = args; a && i < e.max_args && !(a->type & 1); a = a->r.expr, i++) {
        int matched = -1, at = argp;
        // Keeps going after a match, since the end of the list is needed to find the next
        // parameter's list.
        for (; efun_arg_types[at] != 0; at++) {
            if (matched < 0 && compatible_types(a->v.expr->type, efun_arg_types[at])) matched = at;
        }
        int list_end = at;
        argp = list_end + 1;
        if (matched < 0) {
            compile_msg()
                .add("Bad argument ")
                .add_number(i + 1)
                .add(" to efun ")
                .add(visible_efun_name(e.word))
                .add("()")
                .error();
            // argp has already moved on, so the next argument is still checked against its own
            // list.
            continue;
        }
        // Looks only behind the first match. An int for a parameter allowing float, then int,
        // matches float first but stays an int; if only float is allowed, it is converted.
        auto in_rest = [&](int t) {
            for (int k = matched + 1; k < list_end; k++)
                if (efun_arg_types[k] == t) return true;
            return false;
        };
        int arg_type = a->v.expr->type;
        if (arg_type == TYPE_INT && efun_arg_types[matched] == TYPE_FLOAT && !in_rest(TYPE_INT))
            a->v.expr = promote_to_float(a->v.expr);
        else if (arg_type == TYPE_FLOAT && efun_arg_types[matched] == TYPE_INT &&
                 !in_rest(TYPE_FLOAT))
            a->v.expr = promote_to_int(a->v.expr);
    }
    return args;
}

parse_node_t *constructor(int v, parse_node_t *bound, parse_node_t *body) {
    return make_node(NODE_FUNCTION_CONSTRUCTOR, TYPE_FUNCTION, v, body, bound);
}

} // namespace

parse_node_t *funptr_node(int head, parse_node_t *args) {
    // The error was reported when the head was made; a constant 0 stands in for the pointer.
    if (head < 0) return make_number_node(0);
    int kind = head & 0xff;
    int index = head >> 8;
    switch (kind) {
    case FP_EFUN:
        return constructor(head, args ? check_efun_bindings(index, args) : nullptr, nullptr);
    case FP_LOCAL:
    case FP_SIMUL:
        return constructor(head, args, nullptr);
    // A variable has no function to point at, so it becomes a functional whose body reads it. The
    // variable index belongs to this program, hence FP_NOT_BINDABLE.
    case FUNPTR_GLOBAL: {
        if (args) yyerror("Can't give parameters to functional.");
        const variable_t &var = area_items<variable_t>(AREA_ALL_VARIABLES)[index];
        if (var.type & DECL_HIDDEN)
            compile_msg().add("Illegal to use private variable '").add(var.name).add("'").error();
        parse_node_t *body = make_opcode_1(F_GLOBAL, index, var.type & TYPE_MOD_MASK);
        return constructor(FP_FUNCTIONAL | FP_NOT_BINDABLE, nullptr, body);
    }
    case FUNPTR_LOCAL:
        if (args) yyerror("Can't give parameters to functional.");
        yyerror("Illegal to use local variable in a functional.");
        // The local's slot belongs to the enclosing function's frame. After the error a functional
        // returning 0 keeps the tree complete.
        return constructor(FP_FUNCTIONAL, nullptr, make_number_node(0));
    default:
        return make_number_node(0);
    }
}

// (: expression :): the bound $( ) values become the pointer's arguments.
parse_node_t *functional_node(parse_node_t *expr) {
    function_context_t *ctx = current_function_context;
    int params = 0, bindable = 0;
    parse_node_t *bound = nullptr;
    if (ctx) {
        if (ctx->num_locals > 0) yyerror("Illegal to use local variable in functional.");
        // A negative parameter count stands for no parameters here; shifted up as it is, it would
        // spoil the packed value below.
        params = ctx->num_parameters > 0 ? ctx->num_parameters : 0;
        bindable = ctx->bindable ? FP_NOT_BINDABLE : 0;
        parse_node_t *head = ctx->values_list;
        // A positive kind means that values were collected. The first real node takes over the
        // head's kind and l.expr, so the list can be used without its head.
        if (head && head->kind > 0) {
            bound = head->r.expr;
            bound->kind = head->kind;
            bound->l.expr = head->l.expr;
        }
    }
    if (expr->kind == NODE_STRING)
        yywarn("Function pointer returning string constant is NOT a function call");
    // Has to follow every use of ctx; the parameter count, bindable flag and bound values were
    // taken out above.
    pop_function_context();
    // The parameter count sits above the low byte: two parameters add 0x200 to the functional's
    // kind and flag.
    return constructor((FP_FUNCTIONAL | bindable) | (params << 8), bound, expr);
}

// ==== Anonymous functions ====

anon_saved_t anon_open(int type_word) {
    if (type_word != TYPE_FUNCTION) yyerror("Reserved type name unexpected.");
    // Taken before anything changes, as these values are what anon_abandon puts back.
    anon_saved_t s{current_number_of_locals, max_num_locals, context, current_type, exact_types};
    // The body's locals continue behind the enclosing function's, which are
    // hidden meanwhile.
    anon_locals_save_t locals_save;
    enter_anonymous_locals(&locals_save);
    // Comparing the index before and after shows whether a context was really pushed; if not, the
    // current one belongs to the enclosing code and must not be altered.
    int before = last_function_context;
    push_function_context();
    if (last_function_context != before && current_function_context) {
        current_function_context->num_parameters = -2;
        // Carried in the saved context so that anon_close knows whether the current context is its
        // own. anon_abandon masks the context with CTX_MASK when restoring it.
        s.context |= ANON_CONTEXT_PUSHED;
    }
    exact_types = TYPE_MIXED;
    // Flags of the surrounding code, such as being inside an argument list, do not apply to the
    // statements of the body.
    context = 0;
    return s;
}

parse_node_t *anon_close(const anon_saved_t &saved, int num_arg, int arg_flags,
                         parse_node_t *body) {
    if (arg_flags & ARGS_TRUE_VARARGS) yyerror("Anonymous varargs functions aren't implemented");
    if (!body) {
        // The body must end in a return so that execution cannot run past its end. An empty body
        // gets a bare one, and so does a body whose last statement is something else.
        body = make_return(nullptr);
    } else if (body->kind != NODE_RETURN &&
               !(body->kind == NODE_TWO_VALUES && body->r.expr->kind == NODE_RETURN)) {
        body = make_seq(body, make_return(nullptr));
    }
    // Has to be read before anon_abandon pops the context.
    bool not_bindable_fn = (saved.context & ANON_CONTEXT_PUSHED) && current_function_context &&
                           current_function_context->bindable;
    // The arguments are included in max_num_locals, so a maximum of 5 with 2 arguments leaves 3
    // further locals. This too must be read before the enclosing function's counts return.
    parse_node_t *n = make_node(NODE_ANON_FUNC, TYPE_FUNCTION,
                                num_arg | (not_bindable_fn ? ANON_NOT_BINDABLE : 0),
                                max_num_locals - num_arg, body);

    // Unused locals of the body are reported as its names are released.
    free_all_local_names(1);
    anon_abandon(saved);
    return n;
}

// Rebuilds the saved state from separately kept values; their order must match the fields, as in
// anon_open.
anon_saved_t saved_anon_state(int num_local, int max_num_locals, int context, int current_type,
                              int exact_types) {
    return anon_saved_t{num_local, max_num_locals, context, current_type, exact_types};
}

// Undoes anon_open, both when a body is given up and as the last step of anon_close. Names still
// present are released without the report on unused locals.
void anon_abandon(const anon_saved_t &saved) {
    free_all_local_names(0);
    pop_function_context();
    anon_locals_save_t locals_save{saved.num_local, saved.max_num_locals};
    leave_anonymous_locals(&locals_save);
    context = saved.context & CTX_MASK;
    current_type = saved.current_type;
    exact_types = saved.exact_types;
}
