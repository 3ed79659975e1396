// Symbols of a compile: locals and scopes, globals, function records with the
// definitions they override, classes, inheritance and program strings.
#include "compiler/symbols.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "compiler/ident_table.h"
#include "compiler/parse_tree.h"
#include "compiler/scratchpad.h"
#include "compiler/types.h"
#include "compiler/program.h"
#include "base/debug_log.h"
#include "base/errors.h"
#include "base/xalloc.h"
#include "interpreter/bytecode.h"
#include "values/stralloc.h"

namespace {

// Maintains the symbols of one compile, mostly as records appended to mem_block areas, and ties
// each name to its current meanings through its ident_hash_elem_t, whose sem_value rises as the
// name gains them. Locals sit in two tables that nested functions share through a sliding window.
// Each function name has one record heading a chain of the definitions it overrides. For an
// inherited program, copy_structures must come before copy_variables, because types hold class
// indices that fix_class_type translates by class name. Names are shared strings, so the class and
// program string lookups compare addresses.
constexpr int MESSAGE_SIZE = 256;

// The text is cut at 255 characters, so long names cannot overrun the buffer.
[[gnu::format(printf, 1, 2)]] void compile_error(const char *fmt, ...) {
    char buf[MESSAGE_SIZE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    yyerror(buf);
}

[[gnu::format(printf, 1, 2)]] void compile_warning(const char *fmt, ...) {
    char buf[MESSAGE_SIZE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    yywarn(buf);
}

// The record starts zeroed, so callers set only the fields that differ from zero.
template <typename T> T *append_to_area(int area) {
    T *p = reinterpret_cast<T *>(allocate_in_mem_block(area, sizeof(T)));
    std::memset(static_cast<void *>(p), 0, sizeof(T));
    return p;
}

} // namespace

// ==== Locals ====

local_info_t *locals = nullptr;
// Indexed by runtime slot, while locals is indexed by visible name. The two drift apart as soon as
// a block scope ends, because its names go but its slots stay.
uint16_t *type_of_locals = nullptr;
// Start of the current function's window in locals; entries before it belong to enclosing
// functions whose names are hidden for now.
local_info_t *locals_ptr = nullptr;
uint16_t *type_of_locals_ptr = nullptr;
// Names visible in the current function. max_num_locals counts the slots it has handed out, which
// ending a block does not lower.
int current_number_of_locals = 0;
int max_num_locals = 0;
int locals_size = 0;
int type_of_locals_size = 0;

// Drops any earlier tables and starts with room for one function's full allowance of locals.
void init_locals() {
    xfree(locals);
    xfree(type_of_locals);
    locals_size = type_of_locals_size = MAX_LOCAL_VARIABLES;
    locals = static_cast<local_info_t *>(xalloc(sizeof(local_info_t) * size_t(locals_size)));
    type_of_locals =
        static_cast<uint16_t *>(xalloc(sizeof(uint16_t) * size_t(type_of_locals_size)));
    locals_ptr = locals;
    type_of_locals_ptr = type_of_locals;
    current_number_of_locals = max_num_locals = 0;
}

void reallocate_locals() {
    // The windows are kept as offsets across the reallocation, since either table may move and the
    // old pointers would then dangle.
    ptrdiff_t names_at = locals_ptr - locals;
    ptrdiff_t types_at = type_of_locals_ptr - type_of_locals;
    locals_size += MAX_LOCAL_VARIABLES;
    type_of_locals_size += MAX_LOCAL_VARIABLES;
    locals =
        static_cast<local_info_t *>(xrealloc(locals, sizeof(local_info_t) * size_t(locals_size)));
    type_of_locals = static_cast<uint16_t *>(
        xrealloc(type_of_locals, sizeof(uint16_t) * size_t(type_of_locals_size)));
    locals_ptr = locals + names_at;
    type_of_locals_ptr = type_of_locals + types_at;
}

namespace {

// Counts from the start of the table, so the names of enclosing functions are included.
int names_in_use() {
    return int(locals_ptr - locals) + current_number_of_locals;
}
// Slots of enclosing functions count too, and so do those whose block scope has already ended.
int slots_in_use() {
    return int(type_of_locals_ptr - type_of_locals) + max_num_locals;
}

// Ends the scope of one name; a name it shadowed in the same function
// (an error the grammar reports) becomes visible again.
void end_local_scope(const local_info_t &l, bool warn) {
    // The entry must already be off the table and the window must still be that of its function:
    // the loop below looks for older entries, and runtime_index is relative to type_of_locals_ptr.
    ident_hash_elem_t *ihe = l.ihe;
    if (warn && (type_of_locals_ptr[l.runtime_index] & LOCAL_UNUSED))
        compile_warning("Unused local variable '%s'", ihe->name);
    if (ihe->sem_value) ihe->sem_value--;
    ihe->dn.local_num = -1;
    // Searches from the newest entry down, so the innermost remaining declaration of the name is
    // the one that comes back.
    for (int i = current_number_of_locals - 1; i >= 0; i--) {
        if (locals_ptr[i].ihe == ihe) {
            ihe->dn.local_num = int16_t(locals_ptr[i].runtime_index);
            break;
        }
    }
}

} // namespace

// Returns the runtime slot of the new local. When the function's allowance is used up it reports
// an error and returns 0 without adding a name, so 0 alone does not tell success.
int add_local_name(const char *name, int type) {
    if (max_num_locals >= MAX_LOCAL_VARIABLES) {
        yyerror("Too many local variables");
        return 0;
    }
    if (!locals) init_locals();
    // Names and slots are checked separately because either table can fill first.
    while (names_in_use() >= locals_size || slots_in_use() >= type_of_locals_size)
        reallocate_locals();
    ident_hash_elem_t *ihe = find_or_add_ident(name, IDENT_ADD_COPY);
    // One meaning per entry of the table, so that every scope end can take
    // exactly one back.
    ihe->sem_value++;
    ihe->dn.local_num = int16_t(max_num_locals);
    // Slots are never reused within a function: with a in slot 0 and b in slot 1 of a closed
    // block, the next local c gets slot 2 but takes b's place in the name table.
    locals_ptr[current_number_of_locals++] = {max_num_locals, ihe};
    type_of_locals_ptr[max_num_locals] = uint16_t(type);
    return max_num_locals++;
}

// Ends the n newest scopes, newest first, and leaves max_num_locals alone. A count above the
// number of visible names is cut to that number.
void pop_n_locals(int n) {
    if (n < 0) fatal("pop_n_locals called with num < 0");
    if (n > current_number_of_locals) n = current_number_of_locals;
    while (n-- > 0) {
        local_info_t l = locals_ptr[--current_number_of_locals];
        end_local_scope(l, true);
    }
}

// Unlike pop_n_locals it also resets the slot count, so it belongs at the end of a function and
// not of a block.
void free_all_local_names(int warn) {
    while (current_number_of_locals > 0) {
        local_info_t l = locals_ptr[--current_number_of_locals];
        end_local_scope(l, warn != 0);
    }
    max_num_locals = 0;
}

// Hides the names without ending their scopes: the entries and their share of sem_value stay for
// reactivate_current_locals.
void deactivate_current_locals() {
    for (int i = 0; i < current_number_of_locals; i++)
        locals_ptr[i].ihe->dn.local_num = -1;
}

// Goes from oldest to newest, so when a name was declared twice the newer slot is written last and
// wins.
void reactivate_current_locals() {
    for (int i = 0; i < current_number_of_locals; i++)
        locals_ptr[i].ihe->dn.local_num = int16_t(locals_ptr[i].runtime_index);
}

// Hides the enclosing function's locals and opens an empty window just past them. Each call needs
// its own save record, handed to leave_anonymous_locals in reverse order of entry.
void enter_anonymous_locals(anon_locals_save_t *save) {
    if (!locals) init_locals();
    // Makes room for a full allowance while the window still describes the enclosing function,
    // because both counts are measured from it.
    while (type_of_locals_size - slots_in_use() < MAX_LOCAL_VARIABLES ||
           locals_size - names_in_use() < MAX_LOCAL_VARIABLES)
        reallocate_locals();
    deactivate_current_locals();
    save->num_locals = current_number_of_locals;
    save->max_num_locals = max_num_locals;
    // Names and slots advance by different amounts. An outer function with 3 visible names and 5
    // used slots moves the name window by 3 and the slot window by 5.
    locals_ptr += current_number_of_locals;
    type_of_locals_ptr += max_num_locals;
    current_number_of_locals = max_num_locals = 0;
}

void leave_anonymous_locals(const anon_locals_save_t *save) {
    // Must come before the windows move back, since the inner entries are found relative to the
    // inner window. Unused locals are not reported here.
    free_all_local_names(0);
    locals_ptr -= save->num_locals;
    type_of_locals_ptr -= save->max_num_locals;
    current_number_of_locals = save->num_locals;
    max_num_locals = save->max_num_locals;
    reactivate_current_locals();
}

// Abandons all nested functions at once without needing their save records. The tables themselves
// are kept for the next use.
void clean_up_locals() {
    if (!locals) return;
    // The names hidden by enclosing functions lie before locals_ptr.
    int n = names_in_use();
    for (int i = 0; i < n; i++) {
        // Each table entry took one count in add_local_name, so one is given back per entry,
        // hidden or not.
        ident_hash_elem_t *ihe = locals[i].ihe;
        if (ihe->sem_value) ihe->sem_value--;
        ihe->dn.local_num = -1;
    }
    locals_ptr = locals;
    type_of_locals_ptr = type_of_locals;
    current_number_of_locals = max_num_locals = 0;
}

// ==== Modifiers ====

int merge_modifiers(int decl, int mods) {
    // Public on either side wins unless one side is hidden. Otherwise, when both carry an access
    // level, the numerically smaller one is kept; when one side has none, the other's level
    // stands.
    int both = decl | mods;
    // Not visible by name stays so: a private definition of an inherited
    // program never becomes reachable through a public inherit.
    int hidden = both & DECL_HIDDEN;
    if (both & DECL_PUBLIC) {
        if (hidden) return (both & ~DECL_ACCESS_MASK) | DECL_HIDDEN;
        return (both & ~DECL_ACCESS_MASK) | DECL_PUBLIC;
    }
    int vd = decl & DECL_ACCESS_MASK, vm = mods & DECL_ACCESS_MASK;
    if (!vd || !vm) return both;
    return (both & ~DECL_ACCESS_MASK) | (vd < vm ? vd : vm);
}

namespace {

// What is private inside an inherited program still takes up storage or slots in the heir but is
// not to be found by name there.
int private_to_hidden(int flags) {
    if (flags & DECL_PRIVATE) return (flags & ~DECL_PRIVATE) | DECL_HIDDEN;
    return flags;
}

} // namespace

// ==== Globals ====

int var_defined = 0;

// Returns the index of the new variable among all variables, inherited ones included. The name
// pointer is stored as it is, so it must be a string that outlives the compile's tables.
int define_variable(const char *name, int type) {
    int index = num_known_variables();
    ident_hash_elem_t *ihe = find_or_add_ident(name, IDENT_ADD_GLOBAL | IDENT_ADD_COPY);
    if (index >= MAX_GLOBAL_VARIABLES) yyerror("Too many global variables");
    // Past the error the index may no longer fit the identifier's meaning.
    bool fits = index <= INT16_MAX;
    // -1 means the name has no global yet. A hidden variable also claims such a free name.
    if (ihe->dn.global_num == -1) {
        if (fits) {
            ihe->sem_value++;
            ihe->dn.global_num = int16_t(index);
        }
    } else {
        compile_warning("Redeclaration of global variable '%s'.", name);
        const variable_t *old = known_variable(ihe->dn.global_num);
        if (old->type & DECL_NOMASK)
            compile_error("Illegal to redefine 'nomask' variable \"%s\"", name);
        // Two variables now share one name, and only one of them may be saved under it: if the
        // older one is saved, the new one is marked as not saved.
        if (!(old->type & DECL_NOT_SAVED)) type |= DECL_NOT_SAVED;
        // A hidden variable does not take the name away from the older one, though it still gets
        // its own storage below.
        if (!(type & DECL_HIDDEN) && fits) ihe->dn.global_num = int16_t(index);
    }
    variable_t *v = append_to_area<variable_t>(AREA_ALL_VARIABLES);
    v->name = const_cast<char *>(name);
    v->type = uint16_t(type);
    return index;
}

// For variables the program declares itself. They are listed a second time in the areas for own
// names and types, while inherited ones appear in AREA_ALL_VARIABLES only.
int define_new_variable(const char *name, int type) {
    var_defined = 1;
    char *shared = make_shared_string(name);
    // May add DECL_NOT_SAVED to the type, which is why the second list copies the type back from
    // the record.
    int index = define_variable(shared, type);
    *append_to_area<char *>(AREA_VAR_NAMES) = shared;
    *append_to_area<uint16_t>(AREA_VAR_TYPES) = known_variable(index)->type;
    return index;
}

// Adds the variables of prog depth first, inherited ones before its own. If prog inherits a
// program with two variables and defines one, they take three consecutive indices with prog's own
// last. This order fixes where inherited code finds its variables.
void copy_variables(program_t *prog, int mods) {
    // The low byte of the modifiers is no declaration bit (a varargs inherit
    // sets 0x20 there): it must never reach a variable's type.
    mods &= ~TYPE_MOD_MASK;
    for (uint32_t i = 0; i < prog->num_inherited; i++) {
        // Whatever is private at this level becomes hidden before it reaches the deeper programs,
        // so the heir cannot name variables its parent inherited privately.
        int m = private_to_hidden(merge_modifiers(mods, prog->inherit[i].type_mod));
        copy_variables(prog->inherit[i].prog, m & ~TYPE_MOD_MASK);
    }
    for (uint32_t j = 0; j < prog->num_variables_defined; j++) {
        // The variable's own private bit is turned into hidden before merging, whereas a private
        // bit in mods stays private: a private inherit leaves the variables usable in the heir
        // itself.
        int type = merge_modifiers(private_to_hidden(prog->variable_types[j]), mods);
        // The class index in the type is the one used inside prog and must be turned into the
        // compile's index before the variable is recorded.
        fix_class_type(&type, prog);
        define_variable(prog->variable_table[j], type);
    }
}

// ==== Function records ====

overload_warning_t *overload_warnings = nullptr;

namespace {

// Whether a record stands for a function without a body. An own record of a
// function called before any declaration may carry FUNC_INHERITED instead of
// FUNC_UNDEFINED once the call was reported; it has no body either.
bool without_body(const compiler_temp_t *rec) {
    if (rec->flags & (FUNC_UNDEFINED | FUNC_PROTOTYPE)) return true;
    return !rec->prog && (rec->flags & FUNC_INHERITED);
}

// True just for a function of this program whose body has been seen. A record with a prog is
// inherited, whatever its flags say.
bool own_definition(const compiler_temp_t *rec) {
    return !rec->prog && !(rec->flags & (FUNC_INHERITED | FUNC_UNDEFINED | FUNC_PROTOTYPE));
}

// Returns the index of a zeroed record, or -1 after reporting that the table is full.
int new_function_def() {
    int n = num_function_defs();
    if (n >= MAX_FUNCTION_DEFS) {
        yyerror("Too many functions");
        return -1;
    }
    append_to_area<compiler_temp_t>(AREA_FUNCTION_DEFS);
    return n;
}

// Chain nodes live on the heap, unlike the head records in AREA_FUNCTION_DEFS, and are released by
// free_function_def_chains.
compiler_temp_t *new_chain_node(const compiler_temp_t &contents) {
    auto *node = static_cast<compiler_temp_t *>(xalloc(sizeof(compiler_temp_t)));
    *node = contents;
    return node;
}

// Runtime slots the inherits of the compile take: own functions follow them.
uint32_t inherited_function_slots() {
    int n = num_compile_inherits();
    if (!n) return 0;
    // The last inherit is enough because each starts where the earlier ones end: starting at 12
    // with 5 inheritable functions, it puts the first own function at slot 17.
    const inherit_t *last = compile_inherit(n - 1);
    return last->function_index_offset + num_inheritable_functions(last->prog);
}

// Argument, local and reference counts are stored or passed on as single bytes.
bool fits_byte(int n) {
    return n >= 0 && n <= 0xFF;
}

// Records the parameter types of a checked function for call checking.
void record_argument_types(int own_index, int num_arg) {
    // The types of one function lie together in AREA_ARG_TYPES, and this start position is what
    // AREA_ARG_INDEX keeps for it. Arguments hold the first local slots, so they are read from the
    // start of the window.
    uint32_t start = mem_block[AREA_ARG_TYPES].current_size / sizeof(uint16_t);
    if (start + uint32_t(num_arg) >= 0xFFFF) {
        // 0xFFFF means "none" in the u16 start index.
        yyerror("Too many argument types");
        return;
    }
    for (int i = 0; i < num_arg; i++)
        *append_to_area<uint16_t>(AREA_ARG_TYPES) = type_of_locals_ptr[i] & TYPE_MOD_MASK;
    reinterpret_cast<uint16_t *>(mem_block[AREA_ARG_INDEX].block)[own_index] = uint16_t(start);
}

// Prototype and redefinition checks of a checked function against the
// name's earlier record.
void check_against_previous(const compiler_temp_t *old, int num_arg, int flags, int type) {
    // Reports mismatches as warnings only and changes nothing. The older type may come from an
    // inherited program and is first translated to this compile's class indices, or two equal
    // classes could look different.
    const function_t *of = def_function(old);
    int old_type = of->type;
    if (old->prog) fix_class_type(&old_type, old->prog);
    // An earlier record of unknown type has nothing to compare with, so the argument count is not
    // checked either.
    if ((old_type & TYPE_MOD_MASK) == TYPE_UNKNOWN) return;
    if (of->num_arg != num_arg && !((old->flags | flags) & FUNC_VARARGS))
        yywarn("Number of arguments disagrees with previous definition.");
    if (!(old->flags & FUNC_STRICT_TYPES))
        yywarn("Called function not compiled with type testing.");
    if (compatible_types(type, old_type)) return;
    char two[MESSAGE_SIZE];
    get_two_types(two, two + sizeof two, old_type, type);
    if (old->prog)
        compile_warning("Function inherited from '/%s' does not match current function in return "
                        "type %s",
                        old->prog->name, two);
    else if (old->flags & FUNC_PROTOTYPE)
        compile_warning("Previous function prototype does not match current function in return "
                        "type %s",
                        two);
    else
        compile_warning("Previous function declaration does not match current function in "
                        "return type %s",
                        two);
}

} // namespace

// Records a prototype, an undefined function or a definition, and returns its index in
// AREA_FUNCTION_DEFS, not its own-function index. It returns -1 when a limit is hit, a body is
// defined twice or a prototype follows a body. The previous record of the name, if any, moves
// behind the new one.
int define_new_function(const char *name, int num_arg, int num_local, int flags, int type) {
    ident_hash_elem_t *ihe = find_or_add_ident(name, IDENT_ADD_GLOBAL | IDENT_ADD_COPY);
    int def = ihe->dn.function_num;
    // An index beyond the table refers to no record of this compile and is treated as no function
    // at all.
    if (def >= num_function_defs()) def = -1;
    int own_index = -1;
    if (def >= 0) {
        const compiler_temp_t *old = function_def(def);
        if (old->flags & FUNC_ALIAS) fatal("Inconsistent aliasing of functions!\n");
        if (own_definition(old) && !(flags & FUNC_PROTOTYPE)) {
            compile_error("Redeclaration of function %s.", name);
            return -1;
        }
        bool new_without_body = flags & (FUNC_UNDEFINED | FUNC_PROTOTYPE);
        if ((old->flags & DECL_NOMASK) && !without_body(old) && !new_without_body)
            compile_error("Illegal to redefine 'nomask' function \"%s\"", name);
        // Runs before the early return below, so a prototype that comes after the body is still
        // compared with it.
        if (exact_types && ((old->flags | flags) & FUNC_PROTOTYPE))
            check_against_previous(old, num_arg, flags, type);
        // A body is already known, inherited or own, and a prototype must not displace it.
        if ((flags & FUNC_PROTOTYPE) && !without_body(old)) return -1;
        // The program's own function settles which definition applies, so a queued complaint about
        // two inherited ones no longer matters.
        if (pragmas & PRAGMA_WARNINGS) remove_overload_warnings(name);
        // An own record keeps its function; an inherited one needs a new
        // own function. Decided by the defining program, never the flags.
        if (!old->prog) own_index = old->u.index;
    }

    if (own_index < 0) {
        if (inherited_function_slots() + uint32_t(num_own_functions()) + 1 >
            PROG_MAX_FUNCTION_SLOTS) {
            yyerror("Too many functions");
            return -1;
        }
        // Tested before the own function is appended; failing later in new_function_def would
        // leave a function without a record.
        if (def < 0 && num_function_defs() >= MAX_FUNCTION_DEFS) {
            yyerror("Too many functions");
            return -1;
        }
        own_index = num_own_functions();
        // AREA_FUNCTIONS and AREA_ARG_INDEX grow in step, one entry per own function, with 0xFFFF
        // standing for no recorded argument types.
        function_t *func = append_to_area<function_t>(AREA_FUNCTIONS);
        func->name = make_shared_string(name);
        *append_to_area<uint16_t>(AREA_ARG_INDEX) = 0xFFFF;
    }

    if (def < 0) {
        def = new_function_def();
        if (def < 0) return -1;
        ihe->sem_value++;
        ihe->dn.function_num = int16_t(def);
    } else {
        // The earlier definition moves behind the record: it was overridden.
        compiler_temp_t *rec = function_def(def);
        // The copy keeps the old next pointer, so the earlier chain hangs on behind it. The
        // assignments below must leave rec->next alone.
        rec->next = new_chain_node(*rec);
    }

    int record_flags = flags | (exact_types ? FUNC_STRICT_TYPES : 0);
    if (!(record_flags & DECL_ACCESS_MASK)) fatal("No access level for function!\n");
    compiler_temp_t *rec = function_def(def);
    rec->flags = uint16_t(record_flags);
    rec->offset = 0;
    rec->function_index_offset = 0;
    rec->prog = nullptr;
    rec->u.index = own_index;

    if (!fits_byte(num_arg) || !fits_byte(num_local)) {
        yyerror("Too many local variables");
        // The counts are forced into 0 to 255 so that the record stays usable while the compile
        // goes on to fail; 300 becomes 255.
        num_arg = num_arg < 0 ? 0 : (num_arg > 0xFF ? 0xFF : num_arg);
        num_local = num_local < 0 ? 0 : (num_local > 0xFF ? 0xFF : num_local);
    }
    function_t *func = own_function(own_index);
    func->num_arg = uint8_t(num_arg);
    func->num_local = uint8_t(num_local);
    func->type = uint16_t(type);
    func->address = 0;
    func->calls = func->self = func->children = 0;

    if (exact_types && num_arg > 0) {
        if (!(flags & FUNC_PROTOTYPE)) {
            for (int i = 0; i < current_number_of_locals; i++) {
                uint16_t &t = type_of_locals_ptr[locals_ptr[i].runtime_index];
                if (t & LOCAL_UNUSED) {
                    compile_warning("Unused local variable '%s'", locals_ptr[i].ihe->name);
                    // Clearing the flag keeps end_local_scope from reporting the same variable
                    // again when the scope closes.
                    t &= uint16_t(~LOCAL_UNUSED);
                }
            }
        }
        // The argument types are read from local slots, so this is skipped when fewer slots than
        // arguments exist.
        if (num_arg <= max_num_locals) record_argument_types(own_index, num_arg);
    }
    return def;
}

// Frees the overridden definitions only. The head records belong to their area and remain valid
// with an empty chain.
void free_function_def_chains() {
    int n = num_function_defs();
    for (int i = 0; i < n; i++) {
        compiler_temp_t *rec = function_def(i);
        for (compiler_temp_t *node = rec->next; node;) {
            compiler_temp_t *next = node->next;
            xfree(node);
            node = next;
        }
        rec->next = nullptr;
    }
}

// ==== Inheriting functions ====

namespace {

// One runtime slot of an inherited program, resolved to its definition.
struct definition_t {
    program_t *prog;  // the defining program
    function_t *func; // its function_t
    int flags;        // the slot's flags (an alias: the target's, with FUNC_ALIAS)
};

// The last inherit of prog whose first slot is not above index.
uint32_t inherit_holding(const program_t *prog, uint32_t index) {
    // Needs at least one inherit and offsets in rising order. With offsets 0, 4 and 9, index 6
    // first moves low to 1, then 9 is too high, so inherit 1 is returned.
    uint32_t low = 0, high = prog->num_inherited - 1;
    while (low < high) {
        // Rounding up is what ends the loop: with low and high one apart, rounding down would pick
        // low again and never advance.
        uint32_t mid = (low + high + 1) / 2;
        if (prog->inherit[mid].function_index_offset > index)
            high = mid - 1;
        else
            low = mid;
    }
    return low;
}

// Follows an alias once; false for a malformed one.
bool follow_alias(const program_t *prog, uint32_t *index) {
    // A slot that is no alias is left unchanged and counts as success. An alias must lead to a
    // real function in the same program; an alias of an alias is refused.
    uint16_t f = prog->function_flags[*index];
    if (!(f & FUNC_ALIAS)) return true;
    uint32_t target = f & FUNC_ALIAS_TARGET_MASK;
    if (target >= num_runtime_functions(prog) || (prog->function_flags[target] & FUNC_ALIAS))
        return false;
    *index = target;
    return true;
}

// Resolves slot `slot` of prog; false when its tables are inconsistent, in
// which case the slot is left out.
bool find_definition(program_t *prog, uint32_t slot, definition_t *d) {
    // Walks down the inherit tree, rebasing the index at each level, until it reaches the program
    // that defines the function. slot must be a valid runtime slot of prog, and d is filled only
    // on success.
    uint32_t index = slot;
    program_t *p = prog;
    int flags = p->function_flags[slot];
    if (flags & FUNC_ALIAS) {
        if (!follow_alias(p, &index)) return false;
        // The flags come from prog's own view of the slot, so modifiers added along the inherit
        // path are kept rather than those of the defining program.
        flags = p->function_flags[index] | FUNC_ALIAS;
    }
    while (p->function_flags[index] & FUNC_INHERITED) {
        if (!p->num_inherited) return false;
        uint32_t i = inherit_holding(p, index);
        // Slot 6 with an inherit starting at 4 is slot 2 of that inherited program.
        index -= p->inherit[i].function_index_offset;
        p = p->inherit[i].prog;
        if (index >= num_runtime_functions(p) || !follow_alias(p, &index)) return false;
    }
    // A program's own functions start at last_inherited, and function_table holds only those, so
    // the index is shifted by it.
    if (index < p->last_inherited) return false;
    d->prog = p;
    d->func = &p->function_table[index - p->last_inherited];
    d->flags = flags;
    return true;
}

// Private functions turn hidden first, then the modifiers of the inherit apply. FUNC_INHERITED is
// set even for a function defined directly in the inherited program.
int inherited_flags(int slot_flags, int mods) {
    int f = merge_modifiers(private_to_hidden(slot_flags), mods);
    return (f | FUNC_INHERITED) & ~DECL_NOT_SAVED;
}

// Keeps copies of both texts until show_overload_warnings, since a later definition in the program
// itself may make the warning pointless.
void queue_overload_warning(const char *name, const char *text) {
    auto *w = static_cast<overload_warning_t *>(xalloc(sizeof(overload_warning_t)));
    size_t nl = strlen(name) + 1, tl = strlen(text) + 1;
    w->func = static_cast<char *>(xalloc(nl));
    std::memcpy(w->func, name, nl);
    w->warn = static_cast<char *>(xalloc(tl));
    std::memcpy(w->warn, text, tl);
    w->next = nullptr;
    // Added at the tail so that the warnings come out in the order they arose.
    overload_warning_t **tail = &overload_warnings;
    while (*tail)
        tail = &(*tail)->next;
    *tail = w;
}

void free_overload_warning(overload_warning_t *w) {
    xfree(w->func);
    xfree(w->warn);
    xfree(w);
}

// "<name>() inherited from both /N (via /I) and /O (via /J); using the
// definition in /I."
void warn_inherited_twice(const char *name, const definition_t &n, program_t *via,
                          const compiler_temp_t *o) {
    // Needs o to be an inherited record, as its prog is read unchecked; overload_function makes
    // sure of that. strput gets the buffer's end with each piece to bound the text.
    char buf[MESSAGE_SIZE];
    char *end = buf + sizeof buf;
    char *p = strput(buf, end, name);
    p = strput(p, end, "() inherited from both /");
    p = strput(p, end, n.prog->name);
    if (n.prog != via) {
        p = strput(p, end, " (via /");
        p = strput(p, end, via->name);
        p = strput(p, end, ")");
    }
    p = strput(p, end, " and /");
    p = strput(p, end, o->prog->name);
    if (o->offset < num_compile_inherits()) {
        program_t *o_via = compile_inherit(o->offset)->prog;
        if (o_via != o->prog) {
            p = strput(p, end, " (via /");
            p = strput(p, end, o_via->name);
            p = strput(p, end, ")");
        }
    }
    p = strput(p, end, "; using the definition in /");
    p = strput(p, end, via->name);
    strput(p, end, ".");
    queue_overload_warning(name, buf);
}

void copy_new_function(ident_hash_elem_t *ihe, const definition_t &d, int inherit_index,
                       uint32_t slot, int mods) {
    // First definition of this name in the compile. offset holds the number of the inherit and
    // function_index_offset the slot within it, and together they locate the function at run time.
    int def = new_function_def();
    if (def < 0) return;
    compiler_temp_t *rec = function_def(def);
    rec->flags = uint16_t(inherited_flags(d.flags, mods));
    rec->offset = uint16_t(inherit_index);
    rec->function_index_offset = uint16_t(slot);
    rec->prog = d.prog;
    rec->u.func = d.func;
    rec->next = nullptr;
    ihe->sem_value++;
    ihe->dn.function_num = int16_t(def);
}

void overload_function(int def, const definition_t &d, program_t *via, int inherit_index,
                       uint32_t slot, int mods) {
    // Decides between the name's current record and the newly inherited one. The loser is kept in
    // the chain, so no definition is forgotten.
    compiler_temp_t *o = function_def(def);
    const char *name = d.func->name;
    const int nf = d.flags;
    const bool o_alias = o->flags & FUNC_ALIAS, n_alias = nf & FUNC_ALIAS;
    const bool o_no_body = without_body(o), n_no_body = nf & (FUNC_UNDEFINED | FUNC_PROTOTYPE);

    if ((o->flags & DECL_NOMASK) && !o_alias && !n_alias && !o_no_body && !n_no_body)
        compile_error("Illegal to redefine 'nomask' function \"%s\"", name);
    if ((pragmas & PRAGMA_WARNINGS) && o->prog && !o_alias && !n_alias && !o_no_body &&
        !n_no_body && !((o->flags | nf) & (DECL_HIDDEN | DECL_PRIVATE)))
        warn_inherited_twice(name, d, via, o);

    // A new body beats anything except the program's own body, so of two inherited bodies the
    // later wins. A new function without a body replaces only an inherited one that also has none.
    // Aliases yield to anything that is not an alias.
    bool n_wins;
    if (o_alias)
        n_wins = true;
    else if (n_alias)
        n_wins = false;
    else if (!n_no_body)
        n_wins = o->prog || o_no_body;
    else
        n_wins = o->prog && o_no_body;

    compiler_temp_t n{};
    n.flags = uint16_t(inherited_flags(nf, mods));
    n.offset = uint16_t(inherit_index);
    n.function_index_offset = uint16_t(slot);
    n.prog = d.prog;
    n.u.func = d.func;
    if (n_wins) {
        // The old record is copied together with its chain before the new one overwrites it in
        // place, so the name's index stays valid.
        n.next = new_chain_node(*o);
        // An own prototype (or undefined function) that lost leaves the
        // program: its calls reach the inherited slot.
        if (!o->prog) own_function(o->u.index)->address = -1;
        *o = n;
    } else {
        // The loser goes directly behind the head, ahead of definitions overridden earlier.
        n.next = o->next;
        o->next = new_chain_node(n);
    }
}

} // namespace

// Call it after the inherit has been appended to the compile's list, since it takes the last entry
// as the one being copied. Returns the slot of prog's initializer, or -1 when there is none or a
// limit is exceeded.
int copy_functions(program_t *prog, int mods) {
    int inherit_index = num_compile_inherits() - 1;
    if (inherit_index < 0) inherit_index = 0;
    if (inherit_index >= int(PROG_MAX_INHERITS)) {
        yyerror("Too many inherits");
        return -1;
    }
    uint32_t num = num_runtime_functions(prog);
    int initializer = -1;
    // A last function whose name starts with '#' is the initializer. It is kept out of the name
    // tables, and being last it can be cut off by lowering the count.
    if (prog->num_functions_defined &&
        prog->function_table[prog->num_functions_defined - 1].name[0] == '#') {
        num--;
        initializer = int(num);
    }
    uint32_t base =
        num_compile_inherits() ? compile_inherit(inherit_index)->function_index_offset : 0;
    // The sum is taken in 64 bits so that it cannot wrap before the comparison.
    if (uint64_t(base) + num > PROG_MAX_FUNCTION_SLOTS) {
        yyerror("Too many functions");
        return -1;
    }
    for (uint32_t slot = 0; slot < num; slot++) {
        definition_t d;
        if (!find_definition(prog, slot, &d)) continue;
        ident_hash_elem_t *ihe = find_or_add_ident(d.func->name, IDENT_ADD_GLOBAL | IDENT_ADD_COPY);
        int def = ihe->dn.function_num;
        if (def >= 0 && def < num_function_defs())
            overload_function(def, d, prog, inherit_index, slot, mods);
        else
            copy_new_function(ihe, d, inherit_index, slot, mods);
    }
    return initializer;
}

// ==== Overload warnings ====

void show_overload_warnings() {
    // Each warning is unlinked before it is passed on, and the queue is empty afterwards.
    while (overload_warnings) {
        overload_warning_t *w = overload_warnings;
        overload_warnings = w->next;
        yywarn(w->warn);
        free_overload_warning(w);
    }
}

// Drops the warnings for one function, or the whole queue when name is null.
void remove_overload_warnings(const char *name) {
    // Holding the address of the link rather than the entry lets the first warning be removed like
    // any other.
    overload_warning_t **link = &overload_warnings;
    while (*link) {
        overload_warning_t *w = *link;
        if (!name || std::strcmp(w->func, name) == 0) {
            *link = w->next;
            free_overload_warning(w);
        } else {
            link = &w->next;
        }
    }
}

// ==== Inherited calls ====

namespace {

// Gives the node a complete, harmless shape after an error, so that the rest of the parse can go
// on using it.
void dummy_inherited_call(parse_node_t *node) {
    node->kind = NODE_CALL_2;
    node->v.number = F_CALL_INHERITED;
    node->l.number = 0;
    node->type = TYPE_MIXED;
}

// Whether a program name (with ".c") is named by prefix: it ends in
// prefix + ".c", preceded by nothing or by "/".
bool inherit_matches(std::string_view prog_name, std::string_view prefix) {
    constexpr std::string_view ext = ".c";
    // Has to come first: the subtractions below would wrap around on a shorter name.
    if (prog_name.size() < prefix.size() + ext.size()) return false;
    if (prog_name.substr(prog_name.size() - ext.size()) != ext) return false;
    std::string_view stem = prog_name.substr(0, prog_name.size() - ext.size());
    if (stem.substr(stem.size() - prefix.size()) != prefix) return false;
    // For "std/room.c", the prefix "room" leaves 4 characters before it, the last being '/', so it
    // matches. "oom" is preceded by 'r' and does not.
    size_t before = stem.size() - prefix.size();
    return before == 0 || stem[before - 1] == '/';
}

} // namespace

// Returns 1 and fills node when a callable function is found, 0 when there is none and -1 when it
// is private. node->l.number is then the slot relative to prog.
int find_matching_function(program_t *prog, const char *name, parse_node_t *node) {
    int pos = find_own_function(prog, name);
    if (pos >= 0) {
        uint32_t index = prog->last_inherited + uint32_t(pos);
        int flags = prog->function_flags[index];
        // An own entry ends the search even when it cannot be called; prog's inherits are not
        // tried for that name.
        if (flags & (FUNC_UNDEFINED | FUNC_PROTOTYPE | FUNC_ALIAS | DECL_HIDDEN)) return 0;
        if (flags & DECL_PRIVATE) return -1;
        int type = prog->function_table[pos].type;
        fix_class_type(&type, prog);
        node->kind = NODE_CALL_2;
        node->v.number = F_CALL_INHERITED;
        node->l.number = int32_t(index);
        node->type = uint8_t(type & TYPE_MOD_MASK);
        return 1;
    }
    // Later inherits are tried first, which agrees with overload_function letting the later body
    // win.
    for (int i = int(prog->num_inherited) - 1; i >= 0; i--) {
        int r = find_matching_function(prog->inherit[i].prog, name, node);
        if (!r) continue;
        if (r < 0 || (prog->inherit[i].type_mod & DECL_PRIVATE)) return -1;
        // Each level adds its offset on the way back: slot 2 of an inherit that starts at 4 is
        // slot 6 here.
        node->l.number += int32_t(prog->inherit[i].function_index_offset);
        return 1;
    }
    return 0;
}

// Accepts "room::create" for a matching inherit and "::create", ":create" or plain "create" for
// any of them. Returns the function's slot in the program being compiled, or -1 after an error,
// with node then turned into a dummy call.
int arrange_call_inherited(const char *name, parse_node_t *node) {
    std::string_view text(name);
    std::string_view prefix;
    const char *fun = name;
    bool every = !text.empty() && text[0] == ':';
    size_t sep = text.find("::");
    if (sep != std::string_view::npos) {
        prefix = text.substr(0, sep);
        fun = name + sep + 2;
        every = sep == 0;
    } else if (every) {
        fun = name + 1;
    } else {
        every = true;
    }

    // A name that was never shared cannot name any function.
    const char *shared = findstring(fun);
    if (shared) {
        int n = num_compile_inherits();
        // Inherits are tried in the order they were declared, and the first that has the function
        // is used.
        for (int i = 0; i < n; i++) {
            const inherit_t *inh = compile_inherit(i);
            if (!every && !inherit_matches(inh->prog->name, prefix)) continue;
            int r = find_matching_function(inh->prog, shared, node);
            if (!r) continue;
            if (r < 0 || (inh->type_mod & DECL_PRIVATE)) {
                yyerror("Called function is private.");
                dummy_inherited_call(node);
                return -1;
            }
            int index = node->l.number;
            // Packs the inherit number above the slot: slot 5 of inherit 2 gives 0x20005. The
            // return value instead adds the inherit's offset, so with offset 12 it is 17.
            node->l.number = int32_t((uint32_t(i) << 16) | uint32_t(index));
            return int(inh->function_index_offset) + index;
        }
    }
    compile_error("No such inherited function %s", name);
    dummy_inherited_call(node);
    return -1;
}

// num_refs is the number of refs seen while parsing the call. Returns the call unchanged if there
// are none, otherwise wrapped in a node that releases them after it.
parse_node_t *check_refs(int num_refs, parse_node_t *args, parse_node_t *call) {
    int found = 0;
    for (parse_node_t *e = args; e; e = e->r.expr) {
        const parse_node_t *arg = e->v.expr;
        if (arg && arg->kind == NODE_UNARY_OP_1 && arg->v.number == F_MAKE_REF) found++;
    }
    if (found > num_refs) {
        // Error recovery may leave the count of a broken call stale.
        if (!num_parse_error) fatal("Oops, found more refs than is possible!\n");
        num_refs = found;
    }
    // Fewer refs among the arguments than were counted means that one stands inside a larger
    // expression instead of being an argument itself.
    if (found < num_refs) yyerror("Illegal use of ref");
    if (num_refs <= 0) return call;
    if (!fits_byte(num_refs)) yyerror("Too many references in one call");
    return make_node(NODE_UNARY_OP_1, call->type, F_KILL_REFS, num_refs, call);
}

// ==== Classes ====

namespace {

// The compile's class of this shared name, or -1.
int find_compile_class(const char *shared) {
    // Needs a shared string, as names are compared by address; equal text at another address would
    // not be found.
    int n = num_compile_classes();
    int strings = num_prog_strings();
    for (int i = 0; i < n; i++) {
        int s = compile_class(i)->name;
        if (s < strings && prog_string(s) == shared) return i;
    }
    return -1;
}

const char *class_name_of(const program_t *prog, uint32_t which) {
    if (which >= prog->num_classes) return nullptr;
    uint32_t s = prog->classes[which].name;
    return s < prog->num_strings ? prog->strings[s] : nullptr;
}

// Meant for messages: it gives an empty string instead of null when the class or its name is out
// of range.
const char *compile_class_name(int which) {
    if (which < 0 || which >= num_compile_classes()) return "";
    int s = compile_class(which)->name;
    return s < num_prog_strings() && prog_string(s) ? prog_string(s) : "";
}

} // namespace

// Rewrites the class index in the low six bits from prog's numbering to the compile's and keeps
// the other bits. If class 3 of prog is class 0 here, only those bits change. It must be applied
// once per type, because a second pass would read the new index as one of prog's.
void fix_class_type(int *type, program_t *prog) {
    int t = *type;
    if (!(t & TYPE_CLASS)) return;
    const char *name = class_name_of(prog, uint32_t(t & 0x3F));
    int found = name ? find_compile_class(name) : -1;
    if (found < 0) {
        // The class was not copied (the class table was full, which was
        // reported): the compile fails; the type reads as mixed meanwhile.
        if (!num_parse_error)
            compile_error("Cannot find class %s (%s,%d).", name ? name : "?",
                          current_file ? current_file : "", current_line);
        *type = (t & ~(TYPE_CLASS | 0x3F)) | TYPE_MIXED;
        return;
    }
    *type = (t & ~0x3F) | found;
}

// Two definitions agree when they have the same members in the same order with the same types.
// Returns 1 then, or 0 after reporting the first difference.
int check_class(int which, program_t *prog, int prog_class) {
    const class_def_t *mine = compile_class(which);
    const class_def_t &theirs = prog->classes[prog_class];
    const char *name = compile_class_name(which);
    if (mine->size != theirs.size) {
        compile_error("Definitions of class '%s' differ in size.", name);
        return 0;
    }
    int strings = num_prog_strings();
    for (int i = 0; i < theirs.size; i++) {
        const class_member_entry_t &m = prog->class_members[theirs.index + i];
        const class_member_entry_t *own = compile_class_member(mine->index + i);
        int type = m.type;
        // Own members were translated when they were copied, so the other side must be brought to
        // the same numbering before comparing.
        fix_class_type(&type, prog);
        const char *their_name = m.name < prog->num_strings ? prog->strings[m.name] : nullptr;
        const char *own_name = own->name < strings ? prog_string(own->name) : nullptr;
        if (type != own->type || their_name != own_name) {
            compile_error("Definitions of class '%s' disagree.", name);
            return 0;
        }
    }
    return 1;
}

// Works in three passes: count the new classes, register their names, then copy or compare
// members. Counting first means that a program with too many classes leaves the tables untouched.
void copy_structures(program_t *prog) {
    const uint32_t n = prog->num_classes;
    // Names new to this compile (a program may hold an identical second
    // record of one class): only they take an index.
    int fresh = 0;
    for (uint32_t c = 0; c < n; c++) {
        const char *name = class_name_of(prog, c);
        if (!name) continue;
        bool seen = find_compile_class(name) >= 0;
        for (uint32_t e = 0; e < c && !seen; e++)
            seen = class_name_of(prog, e) == name;
        if (!seen) fresh++;
    }
    if (num_compile_classes() + fresh > MAX_CLASSES) {
        compile_error("Too many classes, max is %d.\n", MAX_CLASSES);
        return;
    }

    // Every name first, so that members may name any class of prog,
    // their own class included.
    std::vector<int> made(n, -1);
    for (uint32_t c = 0; c < n; c++) {
        const char *name = class_name_of(prog, c);
        // A class already known keeps its index, and its made entry stays -1, which sends it to
        // check_class in the last pass.
        if (!name || find_compile_class(name) >= 0) continue;
        int which = num_compile_classes();
        int string = store_prog_string(name);
        class_def_t *def = append_to_area<class_def_t>(AREA_CLASSES);
        def->name = uint16_t(string);
        def->size = prog->classes[c].size;
        ident_hash_elem_t *ihe = find_or_add_ident(name, IDENT_ADD_GLOBAL | IDENT_ADD_COPY);
        // A name that already stood for a class only changes its index and gains no further
        // meaning.
        if (ihe->dn.class_num == -1) ihe->sem_value++;
        ihe->dn.class_num = int16_t(which);
        made[c] = which;
    }
    for (uint32_t c = 0; c < n; c++) {
        const char *name = class_name_of(prog, c);
        if (!name) continue;
        const class_def_t &theirs = prog->classes[c];
        if (made[c] < 0) {
            // A repeated record inside prog is compared with the first one, whose members were
            // copied earlier in this same pass.
            check_class(find_compile_class(name), prog, int(c));
            continue;
        }
        int first = num_compile_class_members();
        if (uint32_t(first) + theirs.size > PROG_MAX_CLASS_MEMBERS) {
            yyerror("Too many class members");
            return;
        }
        // The members of a class lie next to each other, so the class needs only this start and
        // its size.
        compile_class(made[c])->index = uint16_t(first);
        for (int i = 0; i < theirs.size; i++) {
            const class_member_entry_t &m = prog->class_members[theirs.index + i];
            int type = m.type;
            fix_class_type(&type, prog);
            int string = m.name < prog->num_strings ? store_prog_string(prog->strings[m.name]) : 0;
            class_member_entry_t *own = append_to_area<class_member_entry_t>(AREA_CLASS_MEMBERS);
            own->name = uint16_t(string);
            own->type = uint16_t(type);
        }
    }
}

// Returns the member's position within the class, not in the member table, or -1. *type is written
// only when the member is found.
int find_class_member(int which, const char *name, int *type) {
    if (which < 0 || which >= num_compile_classes() || !name) return -1;
    // Member names are shared when the class is made; a text that was
    // never shared names no member.
    const char *shared = findstring(name);
    if (!shared) return -1;
    const class_def_t *c = compile_class(which);
    int members = num_compile_class_members();
    int strings = num_prog_strings();
    // The second condition stops at the end of the table for a class whose members have not all
    // been added yet.
    for (int i = 0; i < c->size && c->index + i < members; i++) {
        const class_member_entry_t *m = compile_class_member(c->index + i);
        if (m->name < strings && prog_string(m->name) == shared) {
            *type = m->type;
            return i;
        }
    }
    return -1;
}

// Like find_class_member, but reports a missing member and sets the type to mixed so that the
// caller can carry on.
int lookup_class_member(int which, const char *name, int *type) {
    int m = find_class_member(which, name, type);
    if (m < 0) {
        compile_error("Class '%s' has no member '%s'", compile_class_name(which), name);
        *type = TYPE_MIXED;
    }
    return m;
}

// For a member access where the class is not known. It succeeds if every class with such a member
// has it at one position: x first in two classes gives 0, while x first in one and second in
// another is ambiguous.
int lookup_any_class_member(const char *name, int *type) {
    int found = -1, found_type = TYPE_MIXED;
    bool ambiguous = false;
    int n = num_compile_classes();
    for (int c = 0; c < n; c++) {
        int t;
        int m = find_class_member(c, name, &t);
        if (m < 0) continue;
        if (found < 0) {
            found = m;
            found_type = t;
        } else if (m != found) {
            ambiguous = true;
        } else if (t != found_type) {
            found_type = TYPE_MIXED; // same position, different types
        }
    }
    *type = TYPE_MIXED;
    if (ambiguous) {
        compile_error("More than one class in scope has member '%s'; use a cast to disambiguate",
                      name);
        return -1;
    }
    if (found < 0) {
        compile_error("No class in scope has no member '%s'", name);
        return -1;
    }
    *type = found_type;
    return found;
}

// ==== new(class ...) initialisers ====

static_assert(sizeof(parse_value) >= sizeof(char *), "a member name rides in an operand");

// The list head counts the elements in kind and points to the first through r and the last through
// l, so appending takes no walk. In an element, r links to the next one and l carries the name's
// pointer.
parse_node_t *add_member_init(parse_node_t *list, char *name, parse_node_t *value) {
    parse_node_t *e = new_node_no_line();
    e->v.expr = value;
    // The pointer is copied as bytes into the operand, and member_init_name reads it back the same
    // way.
    std::memcpy(&e->l, &name, sizeof name);
    if (!list) {
        list = new_node_no_line();
        list->kind = 1;
        list->r.expr = e;
        list->l.expr = e;
        return list;
    }
    list->l.expr->r.expr = e;
    list->l.expr = e;
    list->kind++;
    return list;
}

const char *member_init_name(const parse_node_t *element) {
    char *name;
    std::memcpy(&name, &element->l, sizeof name);
    return name;
}

// Turns named initialisers into one value per member, in the order of the class. For members x and
// y with only y set to 5, the list is 0, 5.
parse_node_t *reorder_class_values(int which, parse_node_t *inits) {
    // An unknown class counts as having no members, so the result is an empty list.
    int size = which >= 0 && which < num_compile_classes() ? compile_class(which)->size : 0;
    std::vector<parse_node_t *> slots(size_t(size), nullptr);
    for (parse_node_t *e = inits ? inits->r.expr : nullptr; e; e = e->r.expr) {
        char *name = const_cast<char *>(member_init_name(e));
        if (!name) continue;
        int type;
        int m = lookup_class_member(which, name, &type);
        if (m >= 0 && m < size) {
            // The first value for a member is kept and later ones are only reported.
            if (slots[m])
                compile_error("Redefinition of member '%s' in instantiation of class  '%s'", name,
                              compile_class_name(which));
            else
                slots[m] = e->v.expr;
        }
        // The names are scratch strings and end here, so inits must not be read for names again.
        scratch_free(name);
    }
    parse_node_t *list = nullptr;
    for (parse_node_t *value : slots)
        list = add_list_element(list, value ? value : make_number_node(0), 0);
    return list;
}

// ==== Program strings ====

int32_t string_idx[256];
// One bit per bucket. A head in string_idx means something only while its bit is set.
uint32_t string_tags[8];
// The lowest empty slot left by free_prog_string, or -1 when the table has no holes.
int freed_string = -1;

namespace {

// Hashes the address, which works because equal shared strings have one address. 0x12345678 gives
// 0x78 ^ 0x34 = 0x4C, bucket 76, whose tag is bit 12 of string_tags[2].
int string_bucket(const char *s) {
    uintptr_t a = reinterpret_cast<uintptr_t>(s);
    return int((a ^ (a >> 16)) & 0xFF);
}
bool bucket_used(int b) {
    return (string_tags[b >> 5] >> (b & 31)) & 1;
}
void set_bucket(int b, bool used) {
    if (used)
        string_tags[b >> 5] |= 1u << (b & 31);
    else
        string_tags[b >> 5] &= ~(1u << (b & 31));
}
char **string_slots() {
    return reinterpret_cast<char **>(mem_block[AREA_STRINGS].block);
}
int32_t *string_next() {
    return reinterpret_cast<int32_t *>(mem_block[AREA_STRING_NEXT].block);
}
int32_t *string_refs() {
    return reinterpret_cast<int32_t *>(mem_block[AREA_STRING_REFS].block);
}

} // namespace

// Makes the lookup empty. It does not release any strings, nor does it shrink the string areas.
void reset_prog_strings() {
    std::memset(string_tags, 0, sizeof string_tags);
    for (int32_t &head : string_idx)
        head = -1;
    freed_string = -1;
}

// Returns the index of text in the program's string table, adding it if needed. Every call counts
// as one use, to be undone by one free_prog_string.
int store_prog_string(const char *text) {
    char *s = make_shared_string(text);
    int b = string_bucket(s);
    if (bucket_used(b)) {
        for (int32_t i = string_idx[b]; i >= 0; i = string_next()[i]) {
            if (string_slots()[i] == s) {
                // The table keeps a single shared reference per slot, so the one just taken is
                // given back and only the use count rises.
                free_string(s);
                string_refs()[i]++;
                return i;
            }
        }
    }
    int slot;
    if (freed_string >= 0) {
        slot = freed_string;
        freed_string = -1;
        // Slots are filled from the lowest hole up, so the next hole can only lie above this one.
        for (int j = slot + 1, n = num_prog_strings(); j < n; j++) {
            if (!string_slots()[j]) {
                freed_string = j;
                break;
            }
        }
    } else {
        slot = num_prog_strings();
        // F_STRING and the class tables keep string indices in 16 bits.
        if (uint32_t(slot) == PROG_MAX_STRINGS) yyerror("Too many strings");
        append_to_area<char *>(AREA_STRINGS);
        append_to_area<int32_t>(AREA_STRING_NEXT);
        append_to_area<int32_t>(AREA_STRING_REFS);
    }
    // The accessors fetch the block address anew, which matters after the appends above may have
    // moved the areas.
    string_slots()[slot] = s;
    string_refs()[slot] = 1;
    // New strings go to the front of their bucket's chain. An unused bucket's head may be stale,
    // so -1 ends the chain instead.
    string_next()[slot] = bucket_used(b) ? string_idx[b] : -1;
    string_idx[b] = slot;
    set_bucket(b, true);
    return slot;
}

void free_prog_string(int index) {
    int n = num_prog_strings();
    if (index < 0 || index >= n) {
        debug_message("free_prog_string: index out of range.\n");
        return;
    }
    char *s = string_slots()[index];
    if (!s) {
        debug_message("free_prog_string: string not in prog table.\n");
        return;
    }
    // Other uses remain, so the string and its index stay.
    if (--string_refs()[index] > 0) return;
    int b = string_bucket(s);
    // Finds the link that leads to this slot, which may be the bucket head, so that the slot can
    // be taken out of the chain.
    int32_t *link = bucket_used(b) ? &string_idx[b] : nullptr;
    while (link && *link >= 0 && *link != index)
        link = &string_next()[*link];
    if (!link || *link != index) {
        debug_message("free_prog_string: string not in prog table.\n");
        return;
    }
    *link = string_next()[index];
    // The chain ran empty, so the bucket is marked unused again.
    if (string_idx[b] < 0) set_bucket(b, false);
    free_string(s);
    string_slots()[index] = nullptr;
    // Only the last slot can be cut off. Removing any other would shift the indices of the strings
    // after it, so it becomes a hole for store_prog_string to fill.
    if (index == n - 1) {
        mem_block[AREA_STRINGS].current_size -= sizeof(char *);
        mem_block[AREA_STRING_NEXT].current_size -= sizeof(int32_t);
        mem_block[AREA_STRING_REFS].current_size -= sizeof(int32_t);
    } else if (freed_string < 0 || index < freed_string) {
        freed_string = index;
    }
}
