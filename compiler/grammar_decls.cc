// Grammar actions of the program level: modifiers, inherits, function
// definitions, global variables, classes, parameters and local declarations.
#include <cstring>

#include "compiler/compile.h"
#include "compiler/grammar_state.h"
#include "compiler/ident_table.h"
#include "compiler/lex.h"
#include "compiler/parse_tree.h"
#include "compiler/preprocessor.h"
#include "compiler/program_assembly.h"
#include "compiler/scratchpad.h"
#include "compiler/symbols.h"
#include "compiler/types.h"
#include "values/object.h"
#include "values/stralloc.h"
#include "interpreter/bytecode.h"
#include "interpreter/upcalls.h"

namespace {

// A declaration that names no access level is marked as implicitly public, while one with an
// access bit already set passes through unchanged.
int visibility_or_implicit(int mods) {
    return (mods & DECL_ACCESS_MASK) ? mods : mods | DECL_IMPLICIT_PUBLIC;
}

// The modifiers sit in the upper 16 bits of the declaration word and the type in the lower 16.
// Shifting as unsigned keeps a set top bit from being extended: 0x80000001 gives 0x8000, not
// 0xffff8000.
int decl_modifiers(int decl_type) {
    return static_cast<int>(static_cast<uint32_t>(decl_type) >> 16);
}

// The array bit is masked out before the comparison, so an array of void counts as void too.
bool is_void_base(int type) {
    return (type & TYPE_MOD_MASK & ~TYPE_ARRAY_OF) == TYPE_VOID;
}

// Type of the last parameter read, for the checks of a trailing "...".
int last_param_type = 0;

// The class whose members are being read.
struct class_in_progress_t {
    const char *name = nullptr;
    int string_index = -1;
    int old_class = -1;   // the earlier definition of the same name, or -1
    bool counted = false; // the name got a class meaning here
    // Members are collected as locals, and this is the local count when the class opened, so the
    // members are the locals from this position on.
    int first_local = 0;
} class_open_state;

} // namespace

// ==== Names and types ====

char *defined_name_text(ident_hash_elem_t *ihe) {
    return scratch_copy(ihe->name);
}

// A clash with a visible local is reported, but the name is still returned so that the declaration
// can go on.
char *new_local_name(ident_hash_elem_t *ihe) {
    if (ihe->dn.local_num != -1)
        compile_msg().add("Illegal to redeclare local name '").add(ihe->name).add("'").error();
    return scratch_copy(ihe->name);
}

// The class number is packed into the low bits of the type, where member_node reads it back. An
// unknown class becomes mixed, so later uses of the value are checked loosely instead of failing
// again.
int class_type(ident_hash_elem_t *ihe, const char *name) {
    if (ihe && ihe->dn.class_num != -1) return TYPE_CLASS | ihe->dn.class_num;
    compile_msg().add("Undefined class '").add(name).add("'").error();
    return TYPE_MIXED;
}

// The section's modifiers are ORed into every later inherit, function and global variable. That is
// why varargs is removed after the error: left in, it would spread to each of them.
void set_modifier_section(int mods) {
    if (mods == 0) yyerror("modifier list may not be empty.");
    if (mods & FUNC_VARARGS) {
        yyerror("Illegal modifier 'varargs' in global modifier list.");
        mods &= ~FUNC_VARARGS;
    }
    global_modifiers = visibility_or_implicit(mods);
}

// ==== Inherits ====

bool handle_inherit(int mods, char *name) {
    // The access default is applied after the section modifiers are merged, so a section's access
    // level counts as an explicit one.
    mods = visibility_or_implicit(mods | global_modifiers);
    if (var_defined) yyerror("Illegal to inherit after defining global variables.");

    object_t *ob = find_object2(name);
    if (!ob) {
        // The parent is not loaded. Its name is left in inherit_file, replacing and releasing an
        // earlier one, and the false result comes before any table of this program has been
        // changed.
        if (inherit_file) free_string(inherit_file);
        inherit_file = make_shared_string(name);
        return false;
    }
    if (ob->flags & O_SWAPPED) load_ob_from_swap(ob);
    program_t *prog = ob->prog;

    // The index and both offsets describe the tables as they are before this parent is added, so
    // they must be taken before the allocation and the copy calls below.
    int index = static_cast<int>(area_count<inherit_t>(AREA_INHERITS));
    inherit_t inh{};
    inh.prog = prog;
    inh.function_index_offset = inherited_slots();
    inh.variable_index_offset = area_count<variable_t>(AREA_ALL_VARIABLES);
    inh.type_mod = static_cast<uint16_t>(mods);
    memcpy(allocate_in_mem_block(AREA_INHERITS, sizeof inh), &inh, sizeof inh);

    copy_structures(prog);
    copy_variables(prog, mods);
    int initializer = copy_functions(prog, mods);

    // The inherit's variable initialiser runs first, in inherit order.
    if (initializer >= 0) {
        // The call's operand packs the inherit index in the high half and the initialiser's
        // function index in the low half: inherit 2 and function 5 give 0x00020005.
        int32_t which = static_cast<int32_t>((static_cast<uint32_t>(index) << 16) |
                                             (static_cast<uint32_t>(initializer) & 0xffff));
        parse_node_t *call = make_node_no_line(NODE_CALL_2, TYPE_MIXED, F_CALL_INHERITED, which);
        // Initialisation code accumulates in comp_trees[1], which global_declarator also appends
        // to. The call's result is popped because nothing uses it.
        comp_trees[1] = make_seq(comp_trees[1], insert_pop_value(call));
    }
    return true;
}

// ==== Functions ====

int function_name_open(int decl_type, int star, const char *name) {
    // No function pointer spans a definition: contexts left open by error
    // recovery in earlier code are dropped.
    if (current_function_context) clear_function_contexts();
    // Only the type half matters here; function_params_open handles the modifiers. exact_types
    // serves both as the declared return type and as the switch for type checks in the body, so it
    // must be set before the parameters and body are read.
    int type = decl_type & 0xffff;
    if (type == 0) {
        if (pragmas & PRAGMA_STRICT_TYPES) {
            // Under strict types, create may omit its return type and is then treated as void,
            // which also turns the checks on for its body.
            if (strcmp(name, "create") == 0) {
                exact_types = TYPE_VOID;
                return TYPE_VOID;
            }
            yyerror("\"#pragma strict_types\" requires type of function");
        }
        // An untyped function is compiled with type checks off, even after the strict_types error
        // above.
        exact_types = 0;
        return star;
    }
    exact_types = type | star;
    return exact_types;
}

// Runs between function_name_open and function_end. The returned flags still include the prototype
// bit and must be handed on to function_end.
int function_params_open(int func_type, int decl_type, const char *name, int num_arg,
                         int arg_flags) {
    int mods = visibility_or_implicit(decl_modifiers(decl_type) | global_modifiers);
    int flags = FUNC_PROTOTYPE | mods;
    if (arg_flags & ARGS_TRUE_VARARGS) flags |= FUNC_TRUE_VARARGS | FUNC_VARARGS;
    // The function is entered as a prototype before its body is read, so the body can already
    // refer to it by name, as recursion needs.
    define_new_function(const_cast<char *>(name), num_arg, 0, flags, func_type);
    context = 0;
    return flags;
}

parse_node_t *function_end(int func_type, int flags, const char *name, int num_arg,
                           parse_node_t *body, bool has_body) {
    parse_node_t *result = nullptr;
    if (has_body) {
        flags &= ~FUNC_PROTOTYPE;
        // Only a return that is the body itself or the right side of its outermost sequence is
        // recognised. Other bodies, such as one ending in an if whose branches both return, get a
        // closing return appended, so control cannot run off the end.
        bool ends_in_return = body->kind == NODE_RETURN ||
                              (body->kind == NODE_TWO_VALUES && body->r.expr->kind == NODE_RETURN);
        if (!ends_in_return) body = make_seq(body, make_return(nullptr));
        // This second definition, now without the prototype bit, supplies the local count, known
        // only after the body is read. Arguments occupy local slots too and are subtracted: 2
        // arguments and a maximum of 5 slots give 3 locals.
        int index = define_new_function(const_cast<char *>(name), num_arg, max_num_locals - num_arg,
                                        flags, func_type);
        // With index -1 the definition was refused, so the body is dropped and the result stays
        // null, as it does for a bare prototype.
        if (index != -1) {
            result = make_node(NODE_FUNCTION, 0, index, max_num_locals, body);
        }
    }
    // Parameter names are released for prototypes as well, since declare_parameter adds them as
    // locals in either case.
    free_all_local_names(has_body ? 1 : 0);
    return result;
}

// ==== Global variables ====

void global_declarator(int star, char *name, int assign_op, parse_node_t *value) {
    // current_type holds the whole declaration word shared by all declarators of the statement,
    // while star applies to this name alone.
    int mods = decl_modifiers(current_type);
    if (mods & FUNC_VARARGS) {
        yyerror("Illegal to declare varargs variable.");
        mods &= ~FUNC_VARARGS;
    }
    mods = visibility_or_implicit(mods | global_modifiers);
    int base = current_type & 0xffff;
    if (is_void_base(base)) yyerror("Illegal to declare global variable of type void.");
    int declared = (base | star) & TYPE_MOD_MASK;

    if (!value) {
        define_new_variable(name, declared | mods);
        return;
    }
    // After this error the initialiser is still compiled as a plain assignment.
    if (assign_op != F_ASSIGN) yyerror("Only '=' is legal in initializers.");
    if (!compatible_types(declared, value->type)) {
        compile_msg()
            .add("Type mismatch ")
            .add_two_types(declared, value->type)
            .add(" when initializing ")
            .add(name)
            .error();
    }
    value = do_promotions(value, declared);
    int index = define_new_variable(name, declared | mods);
    parse_node_t *target = make_opcode_1(F_GLOBAL_LVALUE, index, declared);
    // Assignments are appended, so initialisers run in the order of declaration.
    comp_trees[1] = make_seq(comp_trees[1], make_binary(F_VOID_ASSIGN, value, target, declared));
}

void global_declaration_end(int decl_type) {
    if ((pragmas & PRAGMA_STRICT_TYPES) && decl_type == 0)
        yyerror("Missing type for global variable declaration");
}

// ==== Classes ====

void class_open(char *name) {
    // The state is reset first, so nothing from an earlier class that failed to close can leak
    // into this one.
    class_in_progress_t &c = class_open_state;
    c = class_in_progress_t{};
    c.name = name;
    c.string_index = store_prog_string(name);
    c.first_local = current_number_of_locals;
    ident_hash_elem_t *ihe = find_or_add_ident(name, IDENT_ADD_GLOBAL | IDENT_ADD_COPY);
    if (ihe->dn.class_num != -1) {
        c.old_class = ihe->dn.class_num;
        return;
    }
    int index = static_cast<int>(area_count<class_def_t>(AREA_CLASSES));
    // A class number has to fit the six bits that member_node extracts with 0x3f, so 63 is the
    // highest. On overflow counted stays false and class_close records nothing.
    if (index > 63) {
        compile_msg().add("Too many classes, max is 64.\n").error();
        return;
    }
    // The number is assigned before the members are read, so a member can have the type of its own
    // class. It equals the position at which class_close appends the definition.
    ihe->dn.class_num = static_cast<int16_t>(index);
    ihe->sem_value++;
    c.counted = true;
}

// Members borrow the local variable table, which gives them an order and a type until class_close
// moves them to the class tables.
void class_member(int star, char *name) {
    if (is_void_base(current_type)) yyerror("Illegal to declare class member of type void.");
    add_local_name(name, (current_type | star) & TYPE_MOD_MASK);
}

void class_close() {
    class_in_progress_t &c = class_open_state;
    int n = current_number_of_locals - c.first_local;
    // If the locals were released while the class was open, the difference would be negative; the
    // class is then treated as having no members.
    if (n < 0) n = 0;
    auto member_name = [&](int i) { return locals_ptr[c.first_local + i].ihe->name; };
    // A local's type is found through its runtime index, not its position in the name table. The
    // marks are stripped because they are not part of the declared type and would upset the
    // comparison with recorded members.
    auto member_type = [&](int i) {
        return type_of_locals_ptr[locals_ptr[c.first_local + i].runtime_index] & ~LOCAL_MARKS;
    };

    bool record = c.counted;
    if (c.old_class != -1) {
        // These pointers into the table areas are used only for the comparison, before anything
        // below is added to those areas.
        const class_def_t &old = area_items<class_def_t>(AREA_CLASSES)[c.old_class];
        const class_member_entry_t *members = area_items<class_member_entry_t>(AREA_CLASS_MEMBERS);
        char **strings = area_items<char *>(AREA_STRINGS);
        // A redefinition must agree in member count, and in the name and type of each member in
        // order. Swapping two members is therefore a different class.
        bool same = old.size == n;
        for (int i = 0; same && i < n; i++) {
            const class_member_entry_t &m = members[old.index + i];
            same = strcmp(strings[m.name], member_name(i)) == 0 && m.type == member_type(i);
        }
        if (same)
            record = true;
        else
            compile_msg().add("Illegal to redefine class ").add(c.name).error();
    }
    if (record) {
        class_def_t def{};
        def.name = static_cast<uint16_t>(c.string_index);
        def.type = 0;
        def.size = static_cast<uint16_t>(n);
        // The members form one consecutive run, starting at the current end of the member table,
        // so this is read before the loop appends them.
        def.index = static_cast<uint16_t>(area_count<class_member_entry_t>(AREA_CLASS_MEMBERS));
        memcpy(allocate_in_mem_block(AREA_CLASSES, sizeof def), &def, sizeof def);
        for (int i = 0; i < n; i++) {
            class_member_entry_t m{};
            m.name = static_cast<uint16_t>(store_prog_string(member_name(i)));
            m.type = static_cast<uint16_t>(member_type(i));
            memcpy(allocate_in_mem_block(AREA_CLASS_MEMBERS, sizeof m), &m, sizeof m);
        }
    }
    free_all_local_names(0);
}

// ==== Parameters and locals ====

int declare_parameter(int type, int star, char *name, bool named) {
    // A type of -1 means that none was written. This is an error only if the function itself has a
    // type.
    if (type == -1) {
        if (exact_types) yyerror("Missing type for argument");
        type = TYPE_MIXED;
    }
    if (is_void_base(type)) {
        // An unnamed void is the empty list f(void): it takes no slot, and -1 says so.
        if (!named) return -1;
        yyerror("Illegal to declare argument of type void.");
    }
    last_param_type = type | star;
    // An unnamed parameter still takes a slot, under an empty name, so that those after it keep
    // their positions.
    return add_local_name(named ? name : const_cast<char *>(""), type | star);
}

// Must follow the declare_parameter call of the last parameter, whose type it examines. Mixed is
// accepted without a warning because it can hold an array.
void parameter_list_varargs() {
    if (last_param_type & LOCAL_REF)
        yyerror("Variable to hold remainder of args may not be a reference");
    if (!(last_param_type & TYPE_ARRAY_OF) && (last_param_type & TYPE_MOD_MASK) != TYPE_MIXED)
        yywarn("Variable to hold remainder of arguments should be an array.");
}

void local_type_open(int type) {
    if (is_void_base(type)) yyerror("Illegal to declare local variable of type void.");
    current_type = type;
}

parse_node_t *local_declarator(int star, char *name, int assign_op, parse_node_t *value) {
    int type = current_type | star;
    if (type & LOCAL_REF) {
        yyerror("Illegal to declare local variable as reference");
        type &= ~LOCAL_REF;
    }
    if (!value) {
        // Without an initialiser the local starts out marked unused; variable_node clears the mark
        // at the first reference.
        add_local_name(name, type | LOCAL_UNUSED);
        return nullptr;
    }
    if (assign_op != F_ASSIGN) yyerror("Only '=' is allowed in initializers.");
    if (exact_types && !compatible_types(value->type, type)) {
        compile_msg()
            .add("Type mismatch ")
            .add_two_types(type, value->type)
            .add(" when initializing ")
            .add(name)
            .error();
    }
    value = do_promotions(value, type);
    // The name is added only now, after its initialiser has been built, so a use of the same name
    // inside the initialiser does not refer to this local.
    int slot = add_local_name(name, type);
    return make_unary_1(F_VOID_ASSIGN_LOCAL, slot, value, type);
}

// Adds the local before any initialiser is handled. The returned slot is what typed_local_init
// takes later to attach the value.
int typed_local(int type, int star, char *name) {
    if (is_void_base(type)) yyerror("Illegal to declare local variable of type void.");
    return add_local_name(name, type | star);
}

int local_slot_type(int slot) {
    return type_of_locals_ptr[slot];
}

parse_node_t *typed_local_init(int slot, int assign_op, parse_node_t *value) {
    int type = local_slot_type(slot);
    if (type & LOCAL_REF) {
        yyerror("Illegal to declare local variable as reference");
        // The reference bit is cleared in the table as well, so later reads of the variable
        // compile as ordinary local reads.
        type_of_locals_ptr[slot] = static_cast<uint16_t>(type & ~LOCAL_REF);
        type &= ~LOCAL_REF;
    }
    if (assign_op != F_ASSIGN) yyerror("Only '=' is allowed in initializers.");
    int declared = type & TYPE_MOD_MASK;
    if (exact_types && !compatible_types(value->type, declared)) {
        compile_msg()
            .add("Type mismatch ")
            .add_two_types(declared, value->type)
            .add(" when initializing.")
            .error();
    }
    value = do_promotions(value, declared);
    // Unlike local_declarator, this builds an assignment that is itself an expression with a
    // value, of the declared type.
    return make_binary(F_ASSIGN, value, make_opcode_1(F_LOCAL_LVALUE, slot, declared), declared);
}
